// "Skip_iMX51_2Kpage": devices with 2048-byte main areas. Partitions named
// by byte address decide which blocks are programmed; logical blocks 0
// upward go onto the good blocks from block 0, and page 0 of the last two
// logical blocks carries the socket's two-bit bad-block table: the mirror
// ("1tbB") in block m_dev_blocks - 2, the main table ("Bbt0") in the last
// block, each with a 4-bit BCH code over its first 520 bytes.
#pragma once

#include "bbm/skip/mapped_skip.h"

class BBMgr_Skip_iMX51_2Kpage : public MappedSkip {
public:
    static constexpr int kMaxPartitions = 16;
    static constexpr uint32_t kTableBlocks = 2048;  // blocks the 512 table bytes describe

    // Reads "Bad Block Marker Offset", taken as the mark offset unchecked.
    BBMgr_Skip_iMX51_2Kpage(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                            uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                            uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                            uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Reads the partitions ("SMP Partition Number" and the Start, End and
    // Length of each, in bytes), checks the page size, sets the program
    // flags and prepares the table pages.
    void Initialize() override;
    // The image page; page 0 of the last two blocks: the socket's table page.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    // The base checks (a refusal is answered at once), the maps and both
    // table pages of every socket from the new lists.
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_iMX51_2Kpage() override;

    // Byte and clearing mask of a block's two bits in the table.
    static void ParseBlockNum(uint32_t block, uint32_t& byteIndex, uint32_t& mask);

private:
    bool ReadPartitions();
    void SetBlockUsage();
    // Socket k's mirror (copy 0) or main (copy 1) table page.
    uint8_t* TablePage(int socket, int copy) const;
    void SealTablePage(uint8_t* page);

    uint8_t* m_bbt_page_p;
    uint32_t m_part_start[kMaxPartitions];
    uint32_t m_part_end[kMaxPartitions];
    uint32_t m_part_length[kMaxPartitions];
    uint32_t m_part_num;
};
