/*
 * Skips bad blocks and guards a protected area, blocks 0 to 9, in which a reported bad block fails
 * the socket. Initialize admits devices by their spare size, and ReportBadBlock passes the area
 * held in the two members to the shared helper.
 */
#include "bbm/skip/BBMgr_Skip_Inventec.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_Inventec";
constexpr uint32_t kProtectStart = 0;
constexpr uint32_t kProtectBlocks = 10;
}  // namespace

BBMgr_Skip_Inventec::BBMgr_Skip_Inventec(BB_SCHEME_CTOR_PARAMS)
    : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile), m_protect_start(kProtectStart), m_protect_blocks(kProtectBlocks) {}

BBMgr_Skip_Inventec::~BBMgr_Skip_Inventec() { dbgprintf("BBMgr_Skip_Inventec: dtor\n"); }

BadBlockMgr* BBMgr_Skip_Inventec::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_Inventec>(params);
}

void BBMgr_Skip_Inventec::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    // The size is counted in device words, so 64 words are 64 bytes on an 8-bit device and 128
    // bytes on a 16-bit one.
    if (m_spare_sz_words != 64) {
        RaiseHere(553, __LINE__, "Only Large page devices supportted by this BBM now");
        return;
    }
    m_protect_start = kProtectStart;
    m_protect_blocks = kProtectBlocks;
}

// Forwards with start 0 to the virtual overload below, so a subclass that overrides the
// three-argument form changes this path as well.
void BBMgr_Skip_Inventec::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip_Inventec::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    SkipTranslate(logical, phys, start);
}

int BBMgr_Skip_Inventec::ReportBadBlock(uint16_t socketMask, uint32_t block) {
    return ReportBadBlockOutsideArea(socketMask, block, m_protect_start, m_protect_blocks, "BBMgr_Skip_Inventec");
}

namespace {
BBSchemeRecord gRecord = {"Skip_Inventec", "..\\BBMgr_Skip_Inventec.cpp", 88, &BBMgr_Skip_Inventec::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Inventec = {QueryBBScheme, &gRecord._BBDummy};
