// "None": the image goes one to one onto the device; bad blocks are listed
// and reported but never skipped, and no socket is failed for them.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    // Reads "Bad Block Marker Offset": 1 moves the factory mark to offset 48,
    // allowed only with 2048-word main areas (else error 553).
    BBMgr_None(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
               uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_None() override;
};
