#include "bbm/qualcomm/BBMgr_Qualcomm.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

BBMgr_Qualcomm::BBMgr_Qualcomm(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Qualcomm>(params);
}

void BBMgr_Qualcomm::NewImageDataNotify() {}

namespace {
BBSchemeRecord gRecord = {"Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm.cpp", 6, &BBMgr_Qualcomm::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Qualcomm = {QueryBBScheme, &gRecord._BBDummy};
