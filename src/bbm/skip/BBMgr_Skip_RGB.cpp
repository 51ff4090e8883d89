#include "bbm/skip/BBMgr_Skip_RGB.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_RGB";
}  // namespace

BBMgr_Skip_RGB::BBMgr_Skip_RGB(BB_SCHEME_CTOR_PARAMS)
    : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile), m_rgb_start_blk(0), m_rgb_num_blks(0) {}

BBMgr_Skip_RGB::~BBMgr_Skip_RGB() { dbgprintf("BBMgr_Skip_RGB: dtor\n"); }

BadBlockMgr* BBMgr_Skip_RGB::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip_RGB>(params); }

void BBMgr_Skip_RGB::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (m_spare_sz_words != 64) {
        RaiseHere(553, __LINE__, "Only Large page devices supportted by this BBM now");
        return;
    }
    if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_rgb_start_blk)) {
        RaiseHere(553, __LINE__, "Missed Special Feature 'Required good block area: Start block'");
        return;
    }
    if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_rgb_num_blks)) {
        RaiseHere(553, __LINE__, "Missed Special Feature 'Required good block area: Number of blocks'");
        return;
    }
    dbgprintf("RequiredGood Block start=#%u, Number of Required good block=#%u\n", unsigned(m_rgb_start_blk),
              unsigned(m_rgb_num_blks));
}

void BBMgr_Skip_RGB::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip_RGB::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    SkipTranslate(logical, phys, start);
}

int BBMgr_Skip_RGB::ReportBadBlock(uint16_t socketMask, uint32_t block) {
    return ReportBadBlockOutsideArea(socketMask, block, m_rgb_start_blk, m_rgb_num_blks, "BBMgr_Skip_RGB");
}

namespace {
BBSchemeRecord gRecord = {"Skip with Required Good Blocks", "..\\BBMgr_Skip_RGB.cpp", 94, &BBMgr_Skip_RGB::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_RGB = {QueryBBScheme, &gRecord._BBDummy};
