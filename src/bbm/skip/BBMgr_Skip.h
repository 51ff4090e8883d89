// "Skip Bad Blocks": logical block n lands on the n-th good block of each
// device, so every socket skips its own factory bad blocks. Base of the
// skip-style schemes; devices with too many bad blocks, a bad block 0 or one
// in the required-good area are failed by the base checks.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    BBMgr_Skip(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
               uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The skip walk from block 0, through the three-argument form below so
    // that a derived scheme's own form takes effect.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The smaller of the image blocks and the device blocks less the most
    // bad blocks a device may have: every such block fits on a device that
    // passed the checks.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    ~BBMgr_Skip() override;

    // Blocks below `start` map to themselves; from `start` on, logical n
    // lands on the (n - start + 1)-th block at or above `start` not listed
    // bad. Error 40 when a socket runs past the device, active or not.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);
};
