// "EMP File System for SDKR2A": the image with bad blocks skipped from
// block 0 on. The file system keeps its master (MBBS) and information (IFBS)
// blocks in blocks 0 and 1, so both must be good on every socket; the factory
// mark is read through a spare-area template of the scheme's own.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_EMP_SDKR2A : public BadBlockMgr {
public:
    BBMgr_EMP_SDKR2A(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t devUserDataMax, uint32_t bbMarkOffset);
    ~BBMgr_EMP_SDKR2A() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // Skip walk from block 0; error 40 when any socket, active or not, runs
    // past the device.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    // The base checks, then a socket with a bad block 0 or 1 is failed.
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override;
    // Null until Initialize obtained the template from the host.
    uint16_t* GetSpecialBBmark() override;

private:
    uint16_t* m_special_bbmark = nullptr;  // 9 codes, host memory
};
