// "Multi bad block scheme multi partition style" (249): a boot group of
// partitions 0..BBS0 used in place in groups of blocks, later partitions
// skipped; and per socket a two-bit bad-block table in the two last logical
// blocks ("Bbt0" main, "1tbB" mirror), placed on the good blocks of a
// reserved area at the device end, its four 512-byte sectors guarded by a
// 4-bit-correcting BCH parity. Tables found at power-up are used instead of
// the factory marks and carried forward with their version advanced.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/sector_codes.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/bbt_page.h"
#include "bbm/qualcomm/mbbs_partitions.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_MBBS_MPF_BCH4";

// The table page: 2048 main bytes in four sectors, each sector's parity in
// the spare area, signature and version behind them.
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kParityBytes = 8;
constexpr uint32_t kParityAt = 2048;   // logical: 2048 + 8i
constexpr uint32_t kTailAt = 2080;     // the last 32 bytes, in both layouts
constexpr uint32_t kSignatureAt = 2104;
constexpr uint32_t kVersionAt = 2108;

const char kTableMagic[2][4] = {{'B', 'b', 't', '0'}, {'1', 't', 'b', 'B'}};

}  // namespace

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_Qualcomm, public MbbsPartitions {
public:
    BBMgr_MBBS_MPF_BCH4(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_bbt_location(devBlocks - 1) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_MBBS_MPF_BCH4>(params);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return true; }
    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
    int BB_TableGetNumPages() override { return int(m_bbt_reserved); }
    bool BB_GetBadBlockInfo(uint8_t* map) override;
    ~BBMgr_MBBS_MPF_BCH4() override {
        dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
        FreeMbbsBuffers(m_flashapi_p);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            for (uint8_t** p : {&m_bbt_page_p[s], &m_bbt_phys_page_p[s]}) {
                if (*p && m_flashapi_p) m_flashapi_p->HostBufFree(*p);
                *p = nullptr;
            }
        }
    }

    bool MapBlocks();
    void MapBlocks_BBT(int socket, uint32_t reserved);
    void CreateBBT();
    bool ConvertLogicPageToPhysicalPage(uint8_t* phys, const uint8_t* logical);
    bool ConvertPhysicalPageToLogicPage(uint8_t* logical, const uint8_t* phys);

private:
    bool ReadTableSettings();
    bool IsTableBlock(uint32_t block, uint32_t* j) const {
        if (block + 2 < m_dev_blocks) return false;
        *j = m_dev_blocks - 1 - block;
        return true;
    }

    uint32_t m_bbs_part = 0;
    uint32_t m_bbt_location;
    uint32_t m_bbt_reserved = 4;
    uint32_t m_uboot_group = 3;
    uint32_t m_bbt_init_version = 0;
    bool m_bbt_reset_version = false;
    uint8_t* m_bbt_page_p[MAX_SOCKET_NUM] = {};
    uint8_t* m_bbt_phys_page_p[MAX_SOCKET_NUM] = {};
    uint8_t m_BBTExist = 0;
};

bool BBMgr_MBBS_MPF_BCH4::ReadTableSettings() {
    FlashProgAPI* api = m_flashapi_p;
    m_bbs_part = Boundary(api, 0);
    dbgprintf("BBS %d End block 0x%X\n", 0, unsigned(m_bbs_part));
    if (m_bbs_part >= uint32_t(kPartitions)) {
        Raise(553, __LINE__, kFile, "Invalid setting for \"ALG_MBBS: BBS 0 partition\"");
        return false;
    }
    api->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_uboot_group);
    // A group of no blocks could never hold the boot data.
    if (m_uboot_group == 0 ||
        (IsPartitionUsed(m_bbs_part) && m_part_len[m_bbs_part] % m_uboot_group != 0)) {
        Raise(553, __LINE__, kFile, "U-Boot Size must be multiple of Blocks Group.");
        return false;
    }
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", int(m_uboot_group));
    api->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_bbt_init_version);
    dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", int(m_bbt_init_version));
    uint32_t again = 0;
    m_bbt_reset_version = api->SFValueGet("MBBS BCH4: BB-Table Init Version", &again) != 0 && again != 0;
    dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", int(m_bbt_reset_version));
    return true;
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (m_mainarea_sz_bytes != kMainBytes) {
        Raise(553, __LINE__, kFile, "This BBM only support large page device.");
        return;
    }
    // The table's tail lies in the last spare bytes of a 2048 + 64-byte page.
    if (m_dev_blocks > 4 * m_mainarea_sz_bytes || m_page_sz_bytes < kPageBytes) {
        Raise(553, __LINE__, kFile, "BBTable format is wrong.");
        return;
    }
    if (!ReadMbbsPartitions(api, kFile, true)) return;
    if (!ReadTableSettings()) return;
    WithholdGaps(api, m_dev_blocks, GapRules{true, true});

    api->SFValueGet("BB-Table location", &m_bbt_location);
    dbgprintf("BB-Table location %d\n", int(m_bbt_location));
    api->SFValueGet("BB-Table reserved block number", &m_bbt_reserved);
    dbgprintf("BB-Table reserved block number %d\n", int(m_bbt_reserved));
    if (!(m_bbt_location < m_dev_blocks && m_bbt_reserved - 1 <= m_bbt_location && m_bbt_reserved >= 2)) {
        Raise(553, __LINE__, kFile, "BB-Table location or reserved block number error.");
        return;
    }
    for (uint32_t j = 0; j < 2; ++j) {
        const uint32_t b = m_dev_blocks - 1 - j;
        if (api->BlockUsageGet(1, b)) {
            char msg[100];
            std::snprintf(msg, sizeof msg, "Warning: BBT reserved block %d may be replaced with BBT information!\n",
                          int(m_dev_blocks - j));
            api->Post2EvtLog(msg);
        }
        api->BlockUsageSet(1, b, 1);
    }
    api->BlockUsageCommit();

    if (!GetMbbsBuffers(api, kFile, m_dev_blocks)) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint8_t** p : {&m_bbt_page_p[s], &m_bbt_phys_page_p[s]}) {
            if (*p) continue;
            *p = static_cast<uint8_t*>(api->HostBufGet(m_page_sz_bytes));
            if (!*p) {
                Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
                return;
            }
            std::memset(*p, 0xFF, m_page_sz_bytes);
        }
    }
}

bool BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(uint8_t* phys, const uint8_t* logical) {
    if (!phys || !logical) {
        Raise(553, __LINE__, kFile, "ConvertLogicPageToPhysicalPage() Parameter error");
        return false;
    }
    for (uint32_t i = 0; i < kSectors; ++i) {
        const uint32_t at = i * (kSectorBytes + kParityBytes);
        std::memcpy(phys + at, logical + i * kSectorBytes, kSectorBytes);
        std::memcpy(phys + at + kSectorBytes, logical + kParityAt + i * kParityBytes, kParityBytes);
    }
    std::memcpy(phys + kTailAt, logical + kTailAt, kPageBytes - kTailAt);
    return true;
}

bool BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(uint8_t* logical, const uint8_t* phys) {
    if (!phys || !logical) {
        Raise(553, __LINE__, kFile, "ConvertPhysicalPageToLogicPage() Parameter error");
        return false;
    }
    for (uint32_t i = 0; i < kSectors; ++i) {
        const uint32_t at = i * (kSectorBytes + kParityBytes);
        std::memcpy(logical + i * kSectorBytes, phys + at, kSectorBytes);
        std::memcpy(logical + kParityAt + i * kParityBytes, phys + at + kSectorBytes, kParityBytes);
    }
    std::memcpy(logical + kTailAt, phys + kTailAt, kPageBytes - kTailAt);
    return true;
}

bool BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    CreateBBT();
    return false;
}

bool BBMgr_MBBS_MPF_BCH4::MapBlocks() {
    FlashProgAPI* api = m_flashapi_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ResetSocket(s, m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], m_dev_blocks);
        MapInPlace(api, s, 0, m_bbs_part, m_uboot_group, true, m_dev_blocks);
        if (!MapSkipped(api, kFile, s, m_bbs_part + 1, m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], m_dev_blocks))
            return false;
        MapBlocks_BBT(s, m_bbt_reserved);
    }
    return true;
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks_BBT(int socket, uint32_t reserved) {
    uint32_t* map = m_blk_map_p[socket];
    const uint8_t* bad = m_blk_bad_p[socket];
    if (!map || !bad) return;
    uint32_t placed = 0;
    for (uint32_t k = 0; k < reserved && k <= m_bbt_location && placed < 2; ++k) {
        const uint32_t b = m_bbt_location - k;
        if (bad[b]) continue;
        map[m_dev_blocks - 1 - placed] = b;
        ++placed;
    }
    if (placed) return;
    char msg[100];
    std::snprintf(msg, sizeof msg, "Not enough blocks to store BBTable on SKT %d \n",
                  int(SocketNumChange(uint32_t(socket) + 1)));
    m_flashapi_p->Post2EvtLog(msg);
    m_flashapi_p->DUTErrorSet(6, uint8_t(1u << socket), 0, 1);
}

void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* page = m_bbt_page_p[s];
        const uint8_t* bad = m_blk_bad_p[s];
        if (!page || !bad) continue;
        page[kVersionAt] = uint8_t(page[kVersionAt] + 1);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", s, int(page[kVersionAt]));
        if (!(m_BBTExist & (1u << s))) {
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", s);
            for (uint32_t b = 0; b < m_dev_blocks; ++b)
                if (bad[b]) bbt_page::MarkBad(page, kMainBytes, b);
        }
        if (m_bbt_reset_version) page[kVersionAt] = uint8_t(m_bbt_init_version);
    }
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data || !data[0]) return;
    uint32_t j = 0;
    if (IsTableBlock(block, &j)) {
        if (page != 0) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            return;
        }
        mode = DATA_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* logical = m_bbt_page_p[s];
            uint8_t* phys = m_bbt_phys_page_p[s];
            data[s] = nullptr;
            if (!logical || !phys) continue;
            std::memcpy(logical + kSignatureAt, kTableMagic[j], sizeof kTableMagic[j]);
            for (uint32_t i = 0; i < kSectors; ++i)
                Bch4SectorParity(logical + i * kSectorBytes, kSectorBytes, logical + kParityAt + i * kParityBytes);
            if (!ConvertLogicPageToPhysicalPage(phys, logical)) return;
            if (m_dev_word_size == 2 && !BBMgr_SwapEndian(phys, 0, nullptr, 0)) return;
            data[s] = phys;
        }
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_blk_map_p[s];
        if (map && map[block] != partition_walk::kUnmapped) continue;
        mode = DATA_PER_SOCKET;
        data[s] = nullptr;
    }
}

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    m_BBTExist = 0xF0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_flashapi_p || m_flashapi_p->SocketActiveGet(SocketNumChange(uint32_t(s) + 1)) != 1)
            m_BBTExist = uint8_t(m_BBTExist | (1u << s));
        for (uint8_t* p : {m_bbt_page_p[s], m_bbt_phys_page_p[s]})
            if (p) std::memset(p, 0xFF, m_page_sz_bytes);
    }
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", unsigned(m_BBTExist));
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int index, int& block, int& page) {
    // Only the reserved area is searched.
    if (index < 0 || uint32_t(index) >= m_bbt_reserved || uint32_t(index) > m_bbt_location) return 0;
    block = int(m_bbt_location - uint32_t(index));
    page = 0;
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int index, uint16_t** pages) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", index);
    for (int s = 0; s < MAX_SOCKET_NUM && pages; ++s) {
        uint8_t* logical = m_bbt_page_p[s];
        uint8_t* phys = m_bbt_phys_page_p[s];
        if ((m_BBTExist & (1u << s)) || !pages[s] || !logical || !phys) continue;
        if (!BBTable_Flexmemcpy(phys, reinterpret_cast<uint8_t*>(pages[s]), 0, 0)) return 0;
        if (!ConvertPhysicalPageToLogicPage(logical, phys)) return 0;
        if (m_dev_word_size == 2 && !BBMgr_SwapEndian(logical, 0, nullptr, 0)) return 0;
        for (const char* magic : kTableMagic) {
            if (std::memcmp(logical + kSignatureAt, magic, 4) != 0) continue;
            m_BBTExist = uint8_t(m_BBTExist | (1u << s));
            dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", s);
            break;
        }
    }
    return (m_BBTExist & 0x0F) != 0x0F ? 1 : 0;
}

bool BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(uint8_t* map) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", unsigned(m_BBTExist));
    if ((m_BBTExist & 0x0F) != 0x0F) return false;
    if (!map) return true;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint8_t* logical = m_bbt_page_p[s];
        if (!logical || !m_flashapi_p || m_flashapi_p->SocketActiveGet(SocketNumChange(uint32_t(s) + 1)) != 1)
            continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            if (((logical[b / 4] >> (2 * (b % 4))) & 3u) == 0) map[b] = uint8_t(map[b] | (1u << s));
    }
    return true;
}

namespace {
BBSchemeRecord gRecord = {"Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF_BCH4.cpp", 249,
                          &BBMgr_MBBS_MPF_BCH4::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MBBS_MPF_BCH4 = {QueryBBScheme, &gRecord._BBDummy};
