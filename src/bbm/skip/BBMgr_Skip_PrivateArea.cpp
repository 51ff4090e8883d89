#include "bbm/skip/BBMgr_Skip_PrivateArea.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_PrivateArea";
}  // namespace

BBMgr_Skip_PRA::BBMgr_Skip_PRA(BB_SCHEME_CTOR_PARAMS) : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile), m_pra_blocks(0) {}

BBMgr_Skip_PRA::~BBMgr_Skip_PRA() { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

BadBlockMgr* BBMgr_Skip_PRA::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip_PRA>(params); }

void BBMgr_Skip_PRA::Initialize() {
    dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (m_spare_sz_words != 64) {
        RaiseHere(553, __LINE__, "Only Large page devices supportted by this BBM now");
        return;
    }
    uint32_t blocks = 0;
    if (!m_flashapi_p->SFValueGet("Blocks of Private Area", &blocks)) {
        RaiseHere(553, __LINE__, "Missed Special Feature 'Blocks of Private Area'");
        return;
    }
    // Every block of the area must fit a device that passed the checks.
    const uint32_t room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    if (blocks > room) {
        RaiseHere(553, __LINE__, "the value of 'Blocks of Private Area' is over range!");
        return;
    }
    m_pra_blocks = blocks;
    dbgprintf("Blocks of Private Area=#%u\n", unsigned(m_pra_blocks));
}

void BBMgr_Skip_PRA::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip_PRA::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    SkipTranslate(logical, phys, start);
}

uint32_t BBMgr_Skip_PRA::NumBlocksProgGet() { return m_img_blocks < m_pra_blocks ? m_img_blocks : m_pra_blocks; }

namespace {
BBSchemeRecord gRecord = {"Skip Bad Blocks within PrivateArea", "..\\BBMgr_Skip_PrivateArea.cpp", 107,
                          &BBMgr_Skip_PRA::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_PrivateArea = {QueryBBScheme, &gRecord._BBDummy};
