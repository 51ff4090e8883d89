// The FlashFX 4.1 schemes: the FlashFX 3.0 layout with the spare area of
// page 0 of both BMP blocks patched into the header pages the 4.1 driver
// checks. "Datalight FlashFX Pro 4.1" writes a block-status byte and two
// copies of the header code per 512-byte sector; "FlashFX Pro 4.1 with
// OMAP" clears spare byte 3 and expects the OMAP controller's ECC (on-chip
// ECC off) on the boot blocks at the device start.
#pragma once

#include "bbm/vendorfs/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgrDatalight_v41() override;

private:
    // Status byte and code copies into one BMP page buffer; the same result
    // however often it runs.
    void PatchHeader(uint8_t* page);

    uint16_t m_ecc1_pos;
    uint16_t m_ecc2_pos;
    uint16_t m_blk_status_pos;
    bool m_hw_ecc;
    bool m_header_ecc;
};

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                            uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                            uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                            uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    // 0 (on-chip ECC off) on the first m_omap_ecc_blk_cnt blocks, 15 beyond.
    int QueryExpOnChipECCState(int block) override;
    ~BBMgrDatalight_v41_OMAP() override;

private:
    uint16_t m_ecc_pos;
    uint32_t m_omap_ecc_blk_cnt;
};
