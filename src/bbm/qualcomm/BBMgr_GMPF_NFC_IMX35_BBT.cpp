// "Generic MPF NFC BBT ECC": the i.MX table partition scheme for the i.MX35
// controller. Unless "BBT Enabled" says the image brings its own tables,
// page 0 of the last logical block receives a main table ("Bbt0") and page 0
// of the one below it a mirror ("1tbB"), both built from scratch per socket
// in 528-byte sectors, each of the first two sectors guarded by the
// Reed-Solomon sector code. Tables that devices carry are read back at
// power-up as for the i.MX Hamming scheme.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/sector_codes.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/bbt_page.h"
#include "bbm/qualcomm/imx_bbt.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_GMPF_NFC_IMX35_BBT";
const char kNoMemory[] = "Malloc is not successful.";

constexpr uint32_t kSectorBytes = 528;
constexpr uint32_t kSectorMain = 512;
constexpr uint32_t kSignatureAt = 512;
constexpr uint32_t kEccAt = 519;
constexpr uint32_t kEccBytes = 9;
constexpr uint32_t kSectorBlocks = kSectorMain * bbt_page::kBlocksPerByte;  // 2048 per sector
const uint8_t kFound[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
// The code of each table sector without a bad block.
const uint8_t kEmptyEcc[2][kEccBytes] = {{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB},
                                         {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}};

}  // namespace

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_Qualcomm, public ImxTablePartitions {
public:
    BBMgr_GMPF_NFC_IMX35_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                             uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_GMPF_NFC_IMX35_BBT>(params);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    uint32_t GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(uint32_t index, uint32_t* phys) override;
    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override { return InitialHandle(m_dev_blocks); }
    int BB_TableQueryPage(int idx, int& block, int& page) override {
        return TableQueryPage(idx, m_dev_blocks, block, page);
    }
    int BB_TableAnalyzeResult(int idx, uint16_t** data) override;
    int BB_TableGetNumPages() override { return 4; }
    bool BB_GetBadBlockInfo(uint8_t* map) override { return GetBadBlockInfo(m_flashapi_p, map, m_dev_blocks); }
    ~BBMgr_GMPF_NFC_IMX35_BBT() override {
        dbgprintf("BBMgr_GMPF_NFC_IMX35_BBT: dtor\n");
        FreeTableBuffers(m_flashapi_p);
    }

    bool MapBlocks();

private:
    // 1 when the tables are written (the last used partition is then the
    // table area), 0 when the image's own pages are programmed.
    uint32_t Written() const { return m_bbt_enabled ? 0 : 1; }
    // Sectors of the page that carry table bits: 1 or 2.
    uint32_t TableSectors() const { return m_page_sz_bytes >= 2 * kSectorBytes ? 2 : 1; }
    bool BuildTable(int socket, uint32_t block);
    void Log();
    void LogEcc(const char* what, const uint8_t* ecc);

    static const Style kStyle;
    uint32_t m_bbt_enabled = 0;
    uint32_t m_debug = 1;
    char m_msg_buf[100] = {};
};

const ImxTablePartitions::Style BBMgr_GMPF_NFC_IMX35_BBT::kStyle = {
    kFile, true, "device data width specified nither 16 nor 8!?"};

void BBMgr_GMPF_NFC_IMX35_BBT::Log() {
    if (m_flashapi_p) m_flashapi_p->Post2EvtLog(m_msg_buf);
}

void BBMgr_GMPF_NFC_IMX35_BBT::LogEcc(const char* what, const uint8_t* e) {
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "%s %X %X %X %X %X %X %X %X %X", what, e[0], e[1], e[2], e[3], e[4],
                  e[5], e[6], e[7], e[8]);
    Log();
}

void BBMgr_GMPF_NFC_IMX35_BBT::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    if (api) {
        api->SFValueGet("BBT Enabled", &m_bbt_enabled);
        api->SFValueGet("Debug Messages in Eventlog", &m_debug);
    }
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d",
                  __DATE__, __TIME__, int(m_bbt_enabled), int(m_debug));
    Log();
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        Raise(553, __LINE__, kFile, kStyle.width_msg);
        return;
    }
    // A table that left bad blocks out would call them good.
    if (Written() && (m_page_sz_bytes < kSectorBytes || m_dev_blocks > TableSectors() * kSectorBlocks)) {
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "Bad block table holds at most %u blocks.",
                      unsigned(m_page_sz_bytes < kSectorBytes ? 0 : TableSectors() * kSectorBlocks));
        Raise(553, __LINE__, kFile, m_msg_buf);
        return;
    }
    if (!GetTableBuffers(api, kStyle, m_page_sz_bytes, m_dev_blocks, kNoMemory)) return;
    if (!ReadOrderedPartitions(*this, api, kStyle, m_dev_blocks)) return;
    FlagPartitionBlocks(api, m_dev_blocks, m_max_partitions - Written(), Written() != 0);
    if (!GetMaps(api, kFile, m_dev_blocks, kNoMemory)) return;
    BuildImxMarkTable(api, kStyle, m_dev_word_size, m_mainarea_sz_words);
}

void BBMgr_GMPF_NFC_IMX35_BBT::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical > m_dev_blocks - 1) {
        Raise(552, __LINE__, kFile, "Wrong Block # Passed In");
        return;
    }
    TranslateFromMaps(logical, phys, m_dev_blocks);
}

int BBMgr_GMPF_NFC_IMX35_BBT::GetPreProgBlock(uint32_t, uint32_t* phys) {
    BlockNumTranslate(m_dev_blocks - 1, phys);
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "PreProgram (BB-table) Block # %d ", int(m_dev_blocks - 1));
    Log();
    return int(m_dev_blocks - 1);
}

bool BBMgr_GMPF_NFC_IMX35_BBT::BuildTable(int socket, uint32_t block) {
    uint8_t* pg = m_bbt_page_p[socket];
    const bool main = block == m_dev_blocks - 1;
    bbt_page::WriteSignature(pg + kSignatureAt, main ? bbt_page::Table::Main : bbt_page::Table::Mirror, false);
    std::memcpy(pg + kEccAt, kEmptyEcc[main ? 0 : 1], kEccBytes);

    // The stored code of the empty table must be what the encoder gives.
    uint8_t ecc[kEccBytes];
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
        Raise(552, __LINE__, kFile, "Bbt0 Signature has wrong ECC value.");
        return false;
    }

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
    if (m_dev_word_size == 2 && !BBMgr_SwapEndian(pg, m_page_sz_bytes, nullptr, 16)) return false;
    for (uint32_t sector = 0; sector < TableSectors(); ++sector) {
        uint8_t* at = pg + sector * kSectorBytes;
        RsSectorEcc(at, at + kEccAt);
    }
    if (m_debug > 1) LogEcc("ecc-tbl0Check", pg + kEccAt);
    if (m_debug && TableSectors() > 1) LogEcc("ecc-tbl1Check", pg + kSectorBytes + kEccAt);
    return true;
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data || !data[0] || block < m_dev_blocks - 2 || page != 0) return;
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", int(block), int(page),
                  int(m_page_sz_bytes), unsigned(m_bbt_enabled));
    Log();
    if (!Written()) return;
    mode = DATA_PER_SOCKET;
    for (uint8_t* p : m_bbt_page_p) std::memset(p, 0xFF, m_page_sz_bytes);
    const uint16_t active = ActiveSockets();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s))) continue;
        if (!BuildTable(s, block)) {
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

bool BBMgr_GMPF_NFC_IMX35_BBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    LogPartitionTables(m_flashapi_p, m_bad_blk_tbl_p, m_bad_blk_cnt, m_dev_blocks);
    return false;
}

bool BBMgr_GMPF_NFC_IMX35_BBT::MapBlocks() {
    const partition_walk::Reporter r{m_flashapi_p, kFile, "Not enough blocks in partition %d on DUT%d \n",
                                     m_dev_blocks};
    return MapImx(r, m_bad_blk_tbl_p, m_bad_blk_cnt, m_max_partitions - Written());
}

int BBMgr_GMPF_NFC_IMX35_BBT::BB_TableAnalyzeResult(int idx, uint16_t** data) {
    if (m_debug && (idx == 0 || (m_debug > 2 && idx < 10))) {
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X",
                      idx, unsigned(m_dev_blocks - 4 + uint32_t(idx)), unsigned(m_mainarea_sz_words));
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
        if (m_dev_word_size == 2 && !BBMgr_SwapEndian(pg, 0, nullptr, 0)) return 0;
        if (m_debug > 1 && m_page_sz_bytes > kSignatureAt + 1) {
            std::snprintf(m_msg_buf, sizeof m_msg_buf,
                          "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", s,
                          unsigned(block), idx, unsigned(m_mainarea_sz_words), unsigned(active), unsigned(s),
                          unsigned(pg[512]), unsigned(pg[513]));
            Log();
        }
        if (m_page_sz_bytes < kSignatureAt + sizeof kFound ||
            std::memcmp(pg + kSignatureAt, kFound, sizeof kFound) != 0)
            continue;
        const int user = int(SocketNumChange(uint32_t(s) + 1));
        if (m_debug) {
            std::snprintf(m_msg_buf, sizeof m_msg_buf, "BB-Signature found in device: %d  block: %d  index: %d", user,
                          int(block), idx);
            Log();
        }
        const uint32_t bitmap = m_mainarea_sz_bytes < 2 * kSectorMain ? m_mainarea_sz_bytes : 2 * kSectorMain;
        if (RecordTable(s, pg, m_page_sz_bytes, bitmap, m_dev_blocks, block, true) && m_debug && api) {
            std::snprintf(m_msg_buf, sizeof m_msg_buf,
                          "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.", user,
                          int(block), idx);
            Log();
            api->BlockUsageSet(0, m_dev_blocks - 1, 1);
            api->BlockUsageSet(1, m_dev_blocks - 1, 1);
            api->BlockUsageCommit();
        }
        m_bbt_found_blk[s] = block;
        m_bbt_found_idx = idx;
    }
    return 1;
}

namespace {
BBSchemeRecord gRecord = {"Generic MPF NFC BBT ECC", "..\\BBMgr_GMPF_NFC_IMX35_BBT.cpp", 220,
                          &BBMgr_GMPF_NFC_IMX35_BBT::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GMPF_NFC_IMX35_BBT = {QueryBBScheme, &gRecord._BBDummy};
