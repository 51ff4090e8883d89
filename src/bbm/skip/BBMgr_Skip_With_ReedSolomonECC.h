// "Skip With ReedSolomonECC": the layout of the MTK 6516 scheme without its
// mark block pages: every page, the mark block's included, comes from the
// image, whose spare bytes carry their own ECC.
#pragma once

#include "bbm/skip/BBMgr_MTK_Android_NAND_6516.h"

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_MTK6516 {
public:
    BBMgr_Skip_With_ReedSolomonECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                   uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                   uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                   uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                   uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
