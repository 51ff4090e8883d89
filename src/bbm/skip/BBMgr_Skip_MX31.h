// "Skip_MX31": the DPS-page skip layout of the i.MX31 (see dps_page_copies.h)
// with 8 pages of 2112 bytes and a Hamming code per 528-byte sector.
#pragma once

#include "bbm/skip/dps_page_copies.h"

class BBMgr_Skip_MX31 : public DpsCopySkip {
public:
    // Reads "Bad Block Marker Offset": 1 moves the factory mark to offset 48,
    // allowed only with 2048-word main areas (else error 553).
    BBMgr_Skip_MX31(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Pages 0 to 7 of the last four blocks: the socket's own DPS copy; every
    // other page from the image.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    ~BBMgr_Skip_MX31() override;

protected:
    void DpsBlockUsage() override;
    void DpsSectorEcc(uint8_t* copy) override;
    uint32_t DpsEccExtent() const override;
};
