#include "bbm/skip/BBMgr_Skip_With_ReedSolomonECC.h"

#include "bbm/BBSchemeFrame.h"

BBMgr_Skip_With_ReedSolomonECC::BBMgr_Skip_With_ReedSolomonECC(
    uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,
    uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
    uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_MTK6516(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                    dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset, false) {}

BadBlockMgr* BBMgr_Skip_With_ReedSolomonECC::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_With_ReedSolomonECC>(params);
}

namespace {
BBSchemeRecord gRecord = {"Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC.cpp", 242,
                          &BBMgr_Skip_With_ReedSolomonECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_With_ReedSolomonECC = {QueryBBScheme, &gRecord._BBDummy};
