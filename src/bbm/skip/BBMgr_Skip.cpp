#include "bbm/skip/BBMgr_Skip.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip";
}  // namespace

BBMgr_Skip::BBMgr_Skip(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip>(params); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

uint32_t BBMgr_Skip::NumBlocksProgGet() {
    // Unsigned on purpose: with more allowed bad blocks than blocks the count
    // is the image's, and the walk reports the blocks that do not fit.
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    if (!phys) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = logical;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = SkipWalk(i, logical, start);
        if (phys[i] >= m_dev_blocks) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
    }
}

namespace {
BBSchemeRecord gRecord = {"Skip Bad Blocks", "..\\BBMgr_Skip.cpp", 1, &BBMgr_Skip::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip = {QueryBBScheme, &gRecord._BBDummy};
