// "Qualcomm MSM6100 style": on its own the plain skip scheme (logical block n
// on the n-th good block of each device, the base checks on the lists); and
// the common base of the partition schemes, which inherit from it the skip
// translation, the counts of BBMgr_Skip and every base default.
//
// A derived class keeps the virtual order of BBMgr_Skip and appends its own
// operations after the three-argument BlockNumTranslate.
#pragma once

#include "bbm/skip/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    BBMgr_Qualcomm(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void NewImageDataNotify() override;
    ~BBMgr_Qualcomm() override;
};
