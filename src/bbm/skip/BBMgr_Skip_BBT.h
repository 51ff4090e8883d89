// "Skip BBT": block 0 of every device holds a table of the physical block of
// every logical block. The image's logical blocks are moved up by one good
// block, and its last logical block is replaced by that table, built per
// socket and programmed into block 0.
#pragma once

#include "bbm/skip/BBMgr_Skip.h"

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    BBMgr_Skip_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Reads "Special partition end block" (blocks from it on are not
    // programmed), sets the program flags and gets the table buffers.
    void Initialize() override;
    // The table's logical block: each socket's table pages; else the image.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    // The base checks, then the tables rebuilt whatever they answered.
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_BBT() override;

    // The table's logical block goes to block 0; logical n to the (n+1)-th
    // good block from `start` + 1 on (error 40 past the device).
    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override;
    using BBMgr_Skip::BlockNumTranslate;

    // Rebuilds the four tables from the lists; answers 1.
    int mapblock();

private:
    uint32_t TableBlock() { return NumBlocksProgGet() - 1; }
    // Entries of a socket's table that are written to the device.
    uint32_t WrittenEntries(int socket) const;
    void BuildPage(int socket, uint32_t page);

    uint16_t m_special_end_blk;
    uint16_t* m_bbt_table_p[MAX_SOCKET_NUM];
    uint8_t* m_bbt_page_p[MAX_SOCKET_NUM];
    uint32_t m_user_blocks;
};
