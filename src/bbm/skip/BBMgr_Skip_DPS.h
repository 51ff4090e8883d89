// "Skip with DPS": plain bad-block skipping, except the image's last four
// blocks (the DPS blocks), which go to the four last good blocks at the top
// of each device. Page 0 of each DPS block carries block numbers that the
// scheme rewrites per socket into that device's physical blocks, with the
// Hamming ECC of the page's four sectors recomputed.
//
// DPS page (8-bit, 2048 + 64 bytes as four sectors of 512 data and 16 spare
// bytes; numbers 32-bit, low byte first):
//   52..55                  a logical block, translated upward from block 0
//   68..71                  the socket's number of listed bad blocks
//   104 + 48k (k = 0..8),   block numbers of records 0 to 15 (from record 9
//   120 + 48k (k = 9..15)   on past the first sector's spare bytes): the
//                           leading strictly increasing ones (at most 14)
//                           translated upward, record 15 downward from the
//                           top, the others kept
//   528s + 518..520         ECC of sector s's 512 data bytes, bits 0-7, 8-15,
//                           16-23
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class BBMgr_Skip_DPS : public SkipStyleScheme {
public:
    static constexpr uint32_t kDpsBlocks = 4;
    static constexpr uint32_t kMarkEntries = 56;
    static constexpr uint32_t kSectorBytes = 528;
    static constexpr uint32_t kPageBytesNeeded = 4 * kSectorBytes;

    BBMgr_Skip_DPS(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Base Initialize, the mark descriptor (8-bit devices only) and the four
    // page buffers; error 553 when the host gives no memory, the page is
    // shorter than four sectors or the image holds fewer than the DPS blocks.
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The DPS blocks are not read back.
    uint32_t NumBlocksReadGet() override;
    // Page 0 of a DPS block: a per-socket copy of the image page with its
    // block numbers translated and its ECC recomputed.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~BBMgr_Skip_DPS() override;

    // Image blocks from the bottom by skipping; the DPS blocks from the top:
    // logical P - d on the d-th good block counted down from the last block.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

private:
    uint32_t FirstDpsBlock();
    // The block of v when the socket's listed bad blocks from block 0 are
    // passed over; error 40 past the device (answer false).
    bool TranslateUp(const std::vector<uint32_t>& ascending, uint32_t& v) const;
    // The block of v counted down past the listed bad blocks at or above it;
    // error 40 below block 0 (answer false).
    bool TranslateDown(const std::vector<uint32_t>& ascending, uint32_t& v) const;
    bool BuildDpsPage(int socket, const uint8_t* image);

    uint8_t* m_dps_page_p[MAX_SOCKET_NUM];
    uint16_t* m_special_bb_mark_p;
};
