/*
 * Puts a Reed-Solomon guarded bad-block table on the last two logical blocks of an i.MX device and
 * finds such tables again on re-programmed parts. Initialize reads the settings, buffers,
 * partitions and flags that everything else depends on. During the factory scan
 * BB_TableAnalyzeResult looks for signatures; after the bad blocks are read, BadBlocksReadNotify
 * builds the maps. While programming, PageDataGet replaces the image data of the table pages with
 * one page per socket, built by BuildTable. The page buffers serve both the scan and the building,
 * so their content does not outlast either.
 */
#include "bbm/qualcomm/imx_rs_table.h"

#include <cstdio>
#include <cstring>

#include "bbm/ecc/sector_codes.h"
#include "bbm/qualcomm/bbt_page.h"
#include "platform/ose.h"

namespace {

const char kNoMemory[] = "Malloc is not successful.";

// A sector is 512 bitmap bytes and 16 spare bytes; the code's 9 bytes from 519 on end exactly at
// 528.
constexpr uint32_t kSectorBytes = 528;
constexpr uint32_t kSectorMain = 512;
constexpr uint32_t kSignatureAt = 512;
constexpr uint32_t kEccAt = 519;
constexpr uint32_t kEccBytes = 9;
// Two bits per block put four blocks in a byte: 512 * 4 = 2048.
constexpr uint32_t kSectorBlocks = kSectorMain * bbt_page::kBlocksPerByte;  // 2048 per sector
const uint8_t kFound[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
// The code of each table sector without a bad block.
const uint8_t kEmptyEcc[2][kEccBytes] = {{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB},
                                         {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}};

}  // namespace


// The `true` in m_style selects the checks that skip ends of 0xFFFFFFFF and compare length with
// size.
ImxRsTableMgr::ImxRsTableMgr(const RsStyle& rs, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                             uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                             uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                             uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_rs(rs),
      m_style{rs.file, true, "device data width specified nither 16 nor 8!?"} {}

// Releases the buffers through the host interface, which must therefore outlive this object.
ImxRsTableMgr::~ImxRsTableMgr() { FreeTableBuffers(m_flashapi_p); }

// A page of 1056 bytes or more holds both sectors, enough for 4096 blocks; a 528-byte page holds
// one, for 2048.
uint32_t ImxRsTableMgr::TableSectors() const { return m_page_sz_bytes >= 2 * kSectorBytes ? 2 : 1; }

int ImxRsTableMgr::BB_InitialHandleBBMark() {
    // Without this, a found block from an earlier device would make GetBadBlockInfo take a fresh
    // device for a re-programmed one.
    if (m_rs.forget_found_blocks)
        for (uint32_t& b : m_bbt_found_blk) b = 0;
    return InitialHandle(m_dev_blocks);
}

void ImxRsTableMgr::Log() {
    if (m_flashapi_p) m_flashapi_p->Post2EvtLog(m_msg_buf);
}

// Reads nine bytes from `e` and overwrites m_msg_buf, so a message still needed must be posted
// first.
void ImxRsTableMgr::LogEcc(const char* what, const uint8_t* e) {
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "%s %X %X %X %X %X %X %X %X %X", what, e[0], e[1], e[2], e[3], e[4],
                  e[5], e[6], e[7], e[8]);
    Log();
}

// The steps build on each other: the base set-up supplies the geometry, and the partition check
// supplies m_max_partitions for the flags. Each failure ends the set-up, leaving the later buffers
// and maps untouched.
void ImxRsTableMgr::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    if (api) {
        api->SFValueGet("BBT Enabled", &m_bbt_enabled);
        api->SFValueGet("Debug Messages in Eventlog", &m_debug);
    }
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "%s was built on %s %s    Bbt-P?:%d dbg:%d", m_rs.built_name,
                  __DATE__, __TIME__, int(m_bbt_enabled), int(m_debug));
    Log();
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        Raise(553, __LINE__, m_rs.file, m_style.width_msg);
        return;
    }
    // A table that left bad blocks out would call them good.
    if (Written() && (m_page_sz_bytes < kSectorBytes || m_dev_blocks > TableSectors() * kSectorBlocks)) {
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "Bad block table holds at most %u blocks.",
                      unsigned(m_page_sz_bytes < kSectorBytes ? 0 : TableSectors() * kSectorBlocks));
        Raise(553, __LINE__, m_rs.file, m_msg_buf);
        return;
    }
    if (!GetTableBuffers(api, m_style, m_page_sz_bytes, m_dev_blocks, kNoMemory)) return;
    if (!ReadOrderedPartitions(*this, api, m_style, m_dev_blocks)) return;
    // With a table written, the last partition is flagged down from its End, as the table takes
    // the top of that area. If no partition is used the difference may wrap, but the flag loops
    // also stop at m_max_partitions.
    FlagPartitionBlocks(api, m_dev_blocks, m_max_partitions - Written(), Written() != 0);
    if (!GetMaps(api, m_rs.file, m_dev_blocks, kNoMemory)) return;
    BuildImxMarkTable(api, m_style, m_dev_word_size, m_mainarea_sz_words);
}

// After the error `phys` is left as the caller passed it.
void ImxRsTableMgr::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical > m_dev_blocks - 1) {
        Raise(552, __LINE__, m_rs.file, "Wrong Block # Passed In");
        return;
    }
    TranslateFromMaps(logical, phys, m_dev_blocks);
}

// Returns the logical block, while the physical block of each socket goes into `phys`.
int ImxRsTableMgr::GetPreProgBlock(uint32_t, uint32_t* phys) {
    BlockNumTranslate(m_dev_blocks - 1, phys);
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "PreProgram (BB-table) Block # %d ", int(m_dev_blocks - 1));
    Log();
    return int(m_dev_blocks - 1);
}

// Expects the socket's page filled with 0xFF, since only bad blocks are marked in it. The order
// matters: check the empty table's code, add the bad blocks, swap the bytes, then compute the
// final codes. False means the page must not be used.
bool ImxRsTableMgr::BuildTable(int socket, uint32_t block) {
    uint8_t* pg = m_bbt_page_p[socket];
    const bool main = block == m_dev_blocks - 1;
    bbt_page::WriteSignature(pg + kSignatureAt, main ? bbt_page::Table::Main : bbt_page::Table::Mirror, false);
    std::memcpy(pg + kEccAt, kEmptyEcc[main ? 0 : 1], kEccBytes);

    // The stored code of the empty table must be what the encoder gives.
    uint8_t ecc[kEccBytes];
    // The check is made with 0xFF in the first code byte, which is then put back for the
    // comparison. It has to come before the bad blocks are added, because the stored code fits
    // only an empty table.
    const uint8_t saved = pg[kEccAt];
    pg[kEccAt] = 0xFF;
    RsSectorEcc(pg, ecc);
    pg[kEccAt] = saved;
    if (m_debug) LogEcc("ecc-SanityChk", ecc);
    for (uint32_t k = 0; k < kEccBytes; ++k) {
        if (ecc[k] == pg[kEccAt + k]) continue;
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "BB-TABLE ECC Calculation Error! %X %X %X ", unsigned(k),
                      unsigned(pg[kEccAt + k]), unsigned(ecc[k]));
        Log();
        Raise(552, __LINE__, m_rs.file, "Bbt0 Signature has wrong ECC value.");
        return false;
    }

    // Block 2050 falls in sector 1 as entry 2, so its bits are in page byte 528, where RecordTable
    // looks for them as bitmap byte 512.
    for (uint32_t k = 0; k < m_bad_blk_cnt[socket]; ++k) {
        const uint32_t b = m_bad_blk_tbl_p[socket][k].BlockNum;
        const uint32_t sector = b / kSectorBlocks;
        if (sector >= TableSectors()) continue;  // past the device: Initialize keeps real blocks inside
        bbt_page::MarkBad(pg + sector * kSectorBytes, kSectorMain, b % kSectorBlocks);
        if (m_debug > 1) {
            const uint32_t at = b / 4 + sector * (kSectorBytes - kSectorMain);
            std::snprintf(m_msg_buf, sizeof m_msg_buf, "Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
                          unsigned(SocketNumChange(uint32_t(socket) + 1)), unsigned(m_dev_blocks - block), int(b),
                          unsigned(at), unsigned(pg[at]), unsigned(b % 4));
            Log();
        }
    }
    // Swapped before the codes are computed, so that they cover the bytes in the order they are
    // handed to the programmer.
    if (m_dev_word_size == 2 && !BBMgr_SwapEndian(pg, m_page_sz_bytes, nullptr, 16)) return false;
    for (uint32_t sector = 0; sector < TableSectors(); ++sector) {
        uint8_t* at = pg + sector * kSectorBytes;
        // Overwrites the empty table's code placed above; a page with one sector gets one code.
        RsSectorEcc(at, at + kEccAt);
    }
    if (m_debug > 1) LogEcc("ecc-tbl0Check", pg + kEccAt);
    if (m_debug && TableSectors() > 1) LogEcc("ecc-tbl1Check", pg + kSectorBytes + kEccAt);
    return true;
}

// The base call fills in the image data first, and that stays valid for every page except page 0
// of the last two blocks, and there too when no table is written.
void ImxRsTableMgr::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data || !data[0] || block < m_dev_blocks - 2 || page != 0) return;
    if (!Written() && m_rs.log_built_pages_only) return;
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", int(block), int(page),
                  int(m_page_sz_bytes), unsigned(m_bbt_enabled));
    Log();
    if (!Written()) return;
    mode = DATA_PER_SOCKET;
    // Erased bits read as good blocks, and marks from the other table or from the scan must not
    // remain. Needs the pages obtained by Initialize.
    for (uint8_t* p : m_bbt_page_p) std::memset(p, 0xFF, m_page_sz_bytes);
    const uint16_t active = ActiveSockets();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s))) continue;
        if (!BuildTable(s, block)) {
            // One failed socket withdraws the data of all, including pages already built.
            for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = nullptr;
            return;
        }
        data[s] = m_bbt_page_p[s];
    }
    if (m_debug) {
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "Added BB-TABLE in image.bin %d %d %x %x", int(block), int(page),
                      unsigned(m_bbt_page_p[0][512]), unsigned(m_bbt_page_p[0][513]));
        Log();
    }
}

// Mapping has to precede the listing, which prints the bad-block counts and map entries it
// computes. When the base call answers true, neither is done.
bool ImxRsTableMgr::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    LogPartitionTables(m_flashapi_p, m_bad_blk_tbl_p, m_bad_blk_cnt, m_dev_blocks);
    return false;
}

// Without a written table the last partition is walked like the others; with one, both the table
// and its mirror are placed.
bool ImxRsTableMgr::MapBlocks() {
    const partition_walk::Reporter r{m_flashapi_p, m_rs.file, "Not enough blocks in partition %d on DUT%d \n",
                                     m_dev_blocks};
    return MapImx(r, m_bad_blk_tbl_p, m_bad_blk_cnt, m_max_partitions - Written(), true);
}

// Looks at one queried page of each active socket. The answer is 1 whether or not a table was
// found; 0 means an index out of range, no data or a failed copy or swap.
int ImxRsTableMgr::BB_TableAnalyzeResult(int idx, uint16_t** data) {
    if (m_debug && (idx == 0 || (m_debug > 2 && idx < 10))) {
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "%s- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X",
                      m_rs.prefix, idx, unsigned(m_dev_blocks - 4 + uint32_t(idx)), unsigned(m_mainarea_sz_words));
        Log();
        if (idx == 0 && m_debug > 2) Log();
    }
    if (idx < 0 || idx > 3 || !data || m_dev_blocks < 4) return 0;
    FlashProgAPI* api = m_flashapi_p;
    const uint32_t block = m_dev_blocks - 4 + uint32_t(idx);
    const uint16_t active = ActiveSockets();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* pg = m_bbt_page_p[s];
        if (!(active & (1u << s)) || !data[s] || !pg) continue;
        if (!BBTable_Flexmemcpy(pg, reinterpret_cast<uint8_t*>(data[s]), 0, 0)) return 0;
        // Undoes the 16-bit byte order so that the signature and bitmap can be read as bytes.
        if (m_dev_word_size == 2 && !BBMgr_SwapEndian(pg, 0, nullptr, 0)) return 0;
        if (m_debug > 1 && m_page_sz_bytes > kSignatureAt + 1) {
            std::snprintf(m_msg_buf, sizeof m_msg_buf,
                          "%s- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", m_rs.prefix, s,
                          unsigned(block), idx, unsigned(m_mainarea_sz_words), unsigned(active), unsigned(s),
                          unsigned(pg[512]), unsigned(pg[513]));
            Log();
        }
        // The length test comes first, as a page shorter than 518 bytes cannot hold the compared
        // signature.
        if (m_page_sz_bytes < kSignatureAt + sizeof kFound ||
            std::memcmp(pg + kSignatureAt, kFound, sizeof kFound) != 0)
            continue;
        const int user = int(SocketNumChange(uint32_t(s) + 1));
        if (m_debug) {
            std::snprintf(m_msg_buf, sizeof m_msg_buf, "BB-Signature found in device: %d  block: %d  index: %d", user,
                          int(block), idx);
            Log();
        }
        // At most two sectors of bitmap are read: a main area of 2048 bytes gives 1024, one of 512
        // gives 512.
        const uint32_t bitmap = m_mainarea_sz_bytes < 2 * kSectorMain ? m_mainarea_sz_bytes : 2 * kSectorMain;
        // RecordTable stands first in the condition so that the bad blocks are recorded whatever
        // the debug level is.
        if (RecordTable(s, pg, m_page_sz_bytes, bitmap, m_dev_blocks, block, true) && m_debug && api) {
            std::snprintf(m_msg_buf, sizeof m_msg_buf,
                          "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.", user,
                          int(block), idx);
            Log();
            api->BlockUsageSet(0, m_dev_blocks - 1, 1);
            api->BlockUsageSet(1, m_dev_blocks - 1, 1);
            api->BlockUsageCommit();
        }
        // A later index overwrites an earlier one, so the last table found counts; GetBadBlockInfo
        // needs both values.
        m_bbt_found_blk[s] = block;
        m_bbt_found_idx = idx;
    }
    return 1;
}

