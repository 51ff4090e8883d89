#include "bbm/skip/BBMgr_None.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_None";
}  // namespace

BBMgr_None::BBMgr_None(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {
    uint32_t v = 0;
    if (!api || !api->SFValueGet("Bad Block Marker Offset", &v) || v != 1) return;
    if (m_mainarea_sz_words == 2048)
        m_bb_mark_offset = 48;
    else
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
}

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_None>(params); }

void BBMgr_None::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = logical;
}

uint32_t BBMgr_None::NumBlocksProgGet() { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }

uint32_t BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

bool BBMgr_None::BadBlocksReadNotify() { return false; }

namespace {
BBSchemeRecord gRecord = {"None", "..\\BBMgr_None.cpp", 0, &BBMgr_None::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_None = {QueryBBScheme, &gRecord._BBDummy};
