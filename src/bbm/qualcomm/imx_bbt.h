// The i.MX bad-block table partition schemes: up to 16 partitions in
// ascending order, all but the last skip-mapped inside themselves, the last
// used one the table area whose top good block carries the device's
// two-bit "Bbt0" table page at logical block devBlocks - 1; the table query
// of the factory scan (page 0 of the last four blocks), which hands the bad
// blocks of tables found on re-programmed devices back to the algorithm and
// fails a job that mixes fresh and re-programmed devices; the 64-entry
// special bad-block-mark descriptor; and the Hamming codes that guard the
// table page.
//
// A scheme derives from BBMgr_Qualcomm and from ImxTablePartitions; it
// passes its own file name and wording in a Style so that messages and
// errors read as its own.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/FlashProgAPI.h"

namespace imx_bbt {

// Hamming code of 512 bytes, 24 bits: bits 0..15 the line parities of byte
// address bits 1..8 (bit k = 0 half first), bits 16..21 the column
// parities CP0..CP5, bit 22 and 23 the line parities of address bit 0; every
// parity complemented.
uint32_t make_ecc_512byte(const uint8_t* data512);
// The same over 3 bytes, 10 bits: bits 0, 1 line parities of address bit
// 1, bits 2..7 CP0..CP5, bits 8, 9 those of address bit 0.
uint32_t make_ecc_3byte(const uint8_t* data3);

// The 4-byte Hamming code of the MECC scheme over 512 bytes: with E = the
// even-half parities (CP0, CP2, CP4 in bits 0..2, the "address bit k = 0"
// line parities in bits 3..11) and O the odd halves likewise, the bytes
// ~(O >> 8), ~O, ~(E >> 8), ~E.
void EccV1(const uint8_t* data512, uint8_t* ecc4);

}  // namespace imx_bbt

class ImxTablePartitions : public QmpPartitionSet {
protected:
    // What the schemes word or check differently.
    struct Style {
        const char* file;
        bool imx35;             // ends 0xFFFFFFFF pass the checks, lengths checked; bitmap in two sectors
        const char* width_msg;  // the word-size error
    };

    ImxTablePartitions();
    ~ImxTablePartitions() = default;

    // Reads the 48 features (ReadPartitions) and checks the partitions'
    // order: an end below its start, and a partition that does not start
    // above the previous one's end (a previous partition not used ends at
    // 0xFFFFFFFF), raise 553; sets m_max_partitions. False after an error.
    bool ReadOrderedPartitions(BadBlockMgr& mgr, FlashProgAPI* api, const Style& st, uint32_t devBlocks);

    // Program flags (map 1): every block 0, then the data blocks of the
    // first `fromStart` partitions below m_max_partitions from their start;
    // with `lastFromEnd`, the last used partition's Length blocks counted
    // down from its End. Commits.
    void FlagPartitionBlocks(FlashProgAPI* api, uint32_t devBlocks, uint32_t fromStart, bool lastFromEnd);

    // The four table pages and the info buffer when they do not exist;
    // `refusal` null: a refused buffer is not looked at again until it is
    // needed. False after an error.
    bool GetTableBuffers(FlashProgAPI* api, const Style& st, uint32_t pageBytes, uint32_t devBlocks,
                         const char* refusal);
    // The 64-entry descriptor when none exists (see the scheme's notes).
    bool BuildImxMarkTable(FlashProgAPI* api, const Style& st, uint32_t wordSize, uint32_t mainWords);
    void FreeTableBuffers(FlashProgAPI* api);

    // Every socket's map: the identity, then the partitions below
    // `walked` by the per-partition skip walk, and when `walked` leaves the
    // last used partition out, its table block: the highest good block of
    // the area, mapped from logical devBlocks - 1; with `mirror`, logical
    // devBlocks - 2 (the mirror table) on the next good block below it. False
    // after an error.
    bool MapImx(const partition_walk::Reporter& r, BadBlockMgr::BadBlkTable* const lists[4],
                const uint32_t counts[4], uint32_t walked, bool mirror = false);

    // The table query (factory scan): page 0 of blocks devBlocks - 4 .. - 1.
    int InitialHandle(uint32_t devBlocks);
    static int TableQueryPage(int idx, uint32_t devBlocks, int& block, int& page);
    // Records on the info buffer the blocks a socket's table found at
    // `block` marks bad (`tableBytes` bytes of bitmap read, `sector2` the
    // second-sector layout); the table's own block is answered true when
    // its mark was seen and not recorded.
    // Bytes past `pageBytes` are never read.
    bool RecordTable(int socket, const uint8_t* page, uint32_t pageBytes, uint32_t tableBytes, uint32_t devBlocks,
                     uint32_t ownBlock, bool sector2);
    bool GetBadBlockInfo(FlashProgAPI* api, uint8_t* map, uint32_t devBlocks);

    // Event-log listings: per active socket its partitions, then every
    // socket's listed bad blocks with their map entries.
    void LogPartitionTables(FlashProgAPI* api, BadBlockMgr::BadBlkTable* const lists[4], const uint32_t counts[4],
                            uint32_t devBlocks);

    uint32_t m_max_partitions = 0;
    uint8_t* m_bbt_page_p[BadBlockMgr::MAX_SOCKET_NUM] = {};
    int32_t m_bbt_found_idx = -1;
    uint8_t* m_bbt_info_p = nullptr;
    uint32_t m_bbt_found_blk[BadBlockMgr::MAX_SOCKET_NUM] = {};

private:
    bool MapTableBlock(const partition_walk::Reporter& r, int socket, const BadBlockMgr::BadBlkTable* list,
                       uint32_t count, int p, bool mirror);
};
