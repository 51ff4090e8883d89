// "Skip_MX51": the DPS-page skip layout of the i.MX51 (see dps_page_copies.h)
// on 4096 + 224-byte pages: 4 DPS pages of 4320 bytes with an 8-bit BCH code
// per 538-byte unit, a per-socket bad-block table page in page 0 of a block
// named by the DPS table, and a special bad-block mark descriptor.
#pragma once

#include "bbm/skip/dps_page_copies.h"

class BBMgr_Skip_MX51 : public DpsCopySkip {
public:
    static constexpr int kMarkEntries = 200;

    // Prints the page pattern; reads "Bad Block Marker Offset": 0, 2, 3 set
    // the mark offset 0, 96, 183, allowed only with 4096-word main areas
    // (else error 553).
    BBMgr_Skip_MX51(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The DPS initialisation, then the table block from the DPS table, the
    // mark descriptor and the table page buffers.
    void Initialize() override;
    // Pages 0 to 3 of the last four blocks: the socket's DPS copy; page 0 of
    // the table block: the image page with the socket's bad-block list
    // (sockets without bad blocks get the image page); else the image.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~BBMgr_Skip_MX51() override;

protected:
    bool DpsGeometryOk() override;
    void DpsBlockUsage() override;
    void DpsBadSignature() override;
    void DpsHeaderExtras(uint8_t* copy) override;
    void DpsSectorEcc(uint8_t* copy) override;
    uint32_t DpsEccExtent() const override;

private:
    bool BuildMarkDescriptor();
    // Socket k's table page from the image page; false when the host refused
    // a socket failure.
    bool BuildTablePage(int socket, const uint8_t* imagePage);

    uint16_t* m_special_bb_mark_p;
    uint32_t m_bbt_blk;  // logical block of the table page; kUnmapped: none
    uint8_t* m_bbt_page_p[MAX_SOCKET_NUM];
};
