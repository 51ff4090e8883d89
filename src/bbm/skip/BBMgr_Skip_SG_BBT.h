// "Skip_SG_BBT": devices with 2048-word main areas. Logical blocks 0 upward
// go onto the good blocks from block 0; the last two logical blocks onto the
// two highest good blocks, whose first two pages carry two copies of the
// socket's bad-block table (a header page and a two-bit bitmap page, with a
// 16-bit Hamming code per 256 main bytes in the spare area).
#pragma once

#include "bbm/skip/mapped_skip.h"

class BBMgr_SG_BBT : public MappedSkip {
public:
    static constexpr uint32_t kWorkSpaceMin = 0x8400;

    // Moves the factory mark to offset 48; other main areas than 2048 words:
    // error 553 "Not supported NAND GEOMETRY ".
    BBMgr_SG_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                 uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                 uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // Pages 0 and 1 of the last block: table 0; of the block before: table 1;
    // every other page from the image.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    // The base, then both tables of every socket reset.
    void NewDevicesNotify() override;
    // The base checks (a refusal is answered at once), the maps, the tables
    // and their codes.
    bool BadBlocksReadNotify() override;
    ~BBMgr_SG_BBT() override;

    // One 16-bit code per 256 bytes of data into out.
    static void NAND_m_Ecc1Calculate(const uint8_t* data, uint16_t* out, uint32_t nbytes);
    static uint32_t SwapDWORD(uint32_t value, bool swap);
    void PutWordIntoWorkspace(uint32_t value, uint32_t offset);
    // Sets a block's two bits to `code` in the bitmap at work-space offset
    // `offset` and in the same byte of the other table.
    void SetMarkerInBBT0_and_BBT1(uint8_t code, uint32_t block, uint32_t offset);

private:
    // Work-space offset of socket k's page: 0 header of table 0, 1 its
    // bitmap, 2 header of table 1, 3 its bitmap.
    uint32_t PageOffset(int socket, uint32_t page) const;
    void ResetTables();

    uint8_t* m_work_p;
};
