// "Generic MPF NFC_IMX_ECC & BBT": up to 16 partitions, each but the last
// used one skip-mapped inside itself; the last is the table area. Page 0 of
// the image's last logical block is a template that becomes, per socket, the
// "Bbt0" table page (two bits per block at the page start, the signature
// behind the bitmap, two Hamming codes behind that), placed in the table
// area's highest good block. Tables that devices already carry are read at
// power-up, so re-programmed devices keep their recorded bad blocks.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/bbt_page.h"
#include "bbm/qualcomm/imx_bbt.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_GMPF_NFC_IMX_ECC_BBT";
const uint8_t kSignature[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
// Behind the bitmap: the signature (6), the 512-byte code (3), the code of
// the signature's first three bytes (2).
constexpr uint32_t kTrailerBytes = 11;

}  // namespace

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_Qualcomm, public ImxTablePartitions {
public:
    BBMgr_GMPF_NFC_IMX_ECC_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_GMPF_NFC_IMX_ECC_BBT>(params);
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
    ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override {
        dbgprintf("BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor\n");
        FreeTableBuffers(m_flashapi_p);
    }

    bool MapBlocks();

private:
    // Bitmap bytes at the page start; the signature follows them.
    uint32_t TableBytes() const { return m_mainarea_sz_words / 4; }
    void BuildTable(int socket, const uint8_t* image);
    uint32_t DebugLevel();

    static const Style kStyle;
    uint32_t m_alg_debug = 0;
};

const ImxTablePartitions::Style BBMgr_GMPF_NFC_IMX_ECC_BBT::kStyle = {
    kFile, false, "device data width specified nither 16 nor 8!?"};

uint32_t BBMgr_GMPF_NFC_IMX_ECC_BBT::DebugLevel() {
    m_alg_debug = 0;
    if (m_flashapi_p) m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &m_alg_debug);
    return m_alg_debug;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::Initialize() {
    char msg[100];
    std::snprintf(msg, sizeof msg, "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
    if (m_flashapi_p) m_flashapi_p->Post2EvtLog(msg);
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        Raise(553, __LINE__, kFile, kStyle.width_msg);
        return;
    }
    // The page must hold the bitmap and what follows it, and the bitmap
    // every block: a table that left bad blocks out would call them good.
    if (TableBytes() < 3 || TableBytes() + kTrailerBytes > m_page_sz_bytes || m_page_sz_bytes < 512) {
        Raise(553, __LINE__, kFile, "Bad block table does not fit the page.");
        return;
    }
    if (uint64_t(m_dev_blocks) > uint64_t(TableBytes()) * bbt_page::kBlocksPerByte) {
        std::snprintf(msg, sizeof msg, "Bad block table holds at most %u blocks.",
                      unsigned(TableBytes() * bbt_page::kBlocksPerByte));
        Raise(553, __LINE__, kFile, msg);
        return;
    }
    if (!GetTableBuffers(api, kStyle, m_page_sz_bytes, m_dev_blocks, "No Enough memory allocated\n")) return;
    if (!ReadOrderedPartitions(*this, api, kStyle, m_dev_blocks)) return;
    FlagPartitionBlocks(api, m_dev_blocks, m_max_partitions, false);
    if (!GetMaps(api, kFile, m_dev_blocks)) return;
    BuildImxMarkTable(api, kStyle, m_dev_word_size, m_mainarea_sz_words);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical > m_dev_blocks - 1) {
        Raise(552, __LINE__, kFile, "Wrong Block # Passed In");
        return;
    }
    TranslateFromMaps(logical, phys, m_dev_blocks);
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::GetPreProgBlock(uint32_t, uint32_t* phys) {
    BlockNumTranslate(m_dev_blocks - 1, phys);
    char msg[100];
    std::snprintf(msg, sizeof msg, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", int(m_dev_blocks - 1));
    if (m_flashapi_p) m_flashapi_p->Post2EvtLog(msg);
    return int(m_dev_blocks - 1);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::BuildTable(int socket, const uint8_t* image) {
    uint8_t* pg = m_bbt_page_p[socket];
    if (!pg) return;
    const uint32_t n = TableBytes();
    std::memcpy(pg, image, m_page_sz_bytes);
    std::memset(pg, 0xFF, n);
    std::memcpy(pg + n, kSignature, sizeof kSignature);
    for (uint32_t k = 0; k < m_bad_blk_cnt[socket]; ++k)
        bbt_page::MarkBad(pg, n, m_bad_blk_tbl_p[socket][k].BlockNum);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(pg, m_page_sz_bytes, nullptr, 16);
    // The codes go over the page as the device stores it.
    const uint32_t e512 = imx_bbt::make_ecc_512byte(pg);
    const uint32_t e3 = imx_bbt::make_ecc_3byte(pg + n);
    pg[n + 6] = uint8_t(e512);
    pg[n + 7] = uint8_t(e512 >> 8);
    pg[n + 8] = uint8_t(e512 >> 16);
    pg[n + 9] = uint8_t(e3);
    pg[n + 10] = uint8_t(e3 >> 8);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                             ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data || !data[0] || block < m_dev_blocks - 1 || page != 0) return;
    mode = DATA_PER_SOCKET;
    const uint8_t* image = data[0];
    if (std::memcmp(image, kSignature, sizeof kSignature) != 0) {
        char msg[100];
        std::snprintf(msg, sizeof msg, "BB-TABLE not found in image.bin - %d", int(page));
        if (m_flashapi_p) m_flashapi_p->Post2EvtLog(msg);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        Raise(552, __LINE__, kFile, "Bbt0 Signature not found in image.bin");
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        BuildTable(s, image);
        data[s] = m_bbt_page_p[s];
    }
}

bool BBMgr_GMPF_NFC_IMX_ECC_BBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    if (m_alg_debug) LogPartitionTables(m_flashapi_p, m_bad_blk_tbl_p, m_bad_blk_cnt, m_dev_blocks);
    return false;
}

bool BBMgr_GMPF_NFC_IMX_ECC_BBT::MapBlocks() {
    DebugLevel();
    const partition_walk::Reporter r{m_flashapi_p, kFile, "Not enough blocks in partition %d on DUT%d \n",
                                     m_dev_blocks};
    return MapImx(r, m_bad_blk_tbl_p, m_bad_blk_cnt, m_max_partitions > 0 ? m_max_partitions - 1 : 0);
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BB_TableAnalyzeResult(int idx, uint16_t** data) {
    FlashProgAPI* api = m_flashapi_p;
    char msg[100];
    if (idx == 0 && api) {
        std::snprintf(msg, sizeof msg, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", idx,
                      unsigned(m_mainarea_sz_words));
        api->Post2EvtLog(msg);
    }
    DebugLevel();
    if (idx < 0 || idx >= 4 || !data || m_dev_blocks < 4) return 0;
    const uint32_t block = m_dev_blocks - 4 + uint32_t(idx);
    const uint32_t n = TableBytes();
    const uint16_t active = ActiveSockets();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* pg = m_bbt_page_p[s];
        if (!(active & (1u << s)) || !data[s] || !pg) continue;
        if (!BBTable_Flexmemcpy(pg, reinterpret_cast<uint8_t*>(data[s]), 0, 0)) return 0;
        if (m_dev_word_size == 2 && !BBMgr_SwapEndian(pg, 0, nullptr, 0)) return 0;
        if (std::memcmp(pg + n, kSignature, sizeof kSignature) != 0) continue;
        const int user = int(SocketNumChange(uint32_t(s) + 1));
        if (m_alg_debug > 1 && api) {
            std::snprintf(msg, sizeof msg, "BB-Signature found in device: %d  block: %d  index: %d", user,
                          int(block), idx);
            api->Post2EvtLog(msg);
        }
        const bool ownMarked = RecordTable(s, pg, m_page_sz_bytes, n, m_dev_blocks, block, false);
        if (ownMarked && m_alg_debug >= 1 && api) {
            const uint32_t flag = m_alg_debug > 1 ? 1 : 0;
            std::snprintf(msg, sizeof msg, "BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.",
                          user, int(block), idx, flag ? "Enabling" : "Disabling");
            api->Post2EvtLog(msg);
            api->BlockUsageSet(0, m_dev_blocks - 1, flag);
            api->BlockUsageSet(1, m_dev_blocks - 1, flag);
            api->BlockUsageCommit();
        }
        m_bbt_found_blk[s] = block;
        m_bbt_found_idx = idx;
    }
    return 1;
}

namespace {
BBSchemeRecord gRecord = {"Generic MPF NFC_IMX_ECC & BBT", "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp", 173,
                          &BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GMPF_NFC_IMX_ECC_BBT = {QueryBBScheme, &gRecord._BBDummy};
