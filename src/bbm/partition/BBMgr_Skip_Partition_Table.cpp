// "Skip in Partitions with Table": the device is handled in block pairs (an
// even and an odd block placed together), and a pair that holds a bad block
// is skipped whole. Partition 0 lies below the table partition; the table
// partition runs from its start up to the free blocks at the device end,
// which serve as its reserve. The first eight blocks of the table partition
// carry table pages of the image in which each socket's copy is patched with
// where the image's blocks really went, the socket's bad and usable block
// counts and its spare pairs; the BCH parity of each changed sector is
// recomputed. Every other page comes unchanged from the image.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/table_sector_bch.h"
#include "bbm/skip/skip_style.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_Partition_Table";
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
constexpr uint32_t kTableBlocks = 8;
// The table fields reach byte 3291 of the main area and the parity slot of
// sector 6 ends 112 bytes into the spare area.
constexpr uint32_t kMinMainBytes = 4096;
constexpr uint32_t kMinSpareBytes = 112;
// Spare-pair entries that fit between offset 2260 and the usable-block field.
constexpr uint32_t kMaxListedPairs = (3284 - 2260) / 4;
}  // namespace

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    BBMgr_Skip_Partition_Table(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
          m_pdwBlockMap(),
          m_dwDataWidth(dataWidth),
          m_pucPageBuf(),
          m_dwDevPartitionSt(),
          m_dwDevPartitionLen(),
          m_dwDataPartitionSt(112),
          m_dwFreeBlockNum(208),
          m_dwUsableBlocks(),
          m_dwBadPairBlocks(),
          m_dwExtraPairs() {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Skip_Partition_Table>(params);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Tr(s, logical);
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t data = m_dev_blocks - m_dwFreeBlockNum;
        return m_img_blocks < data ? m_img_blocks : data;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    ~BBMgr_Skip_Partition_Table() override {
        dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
        FreeSocketBuffers(m_flashapi_p, m_pucPageBuf);
        for (uint32_t*& map : m_pdwBlockMap) {
            if (map) m_flashapi_p->HostBufFree(map);
            map = nullptr;
        }
    }

    void MapBlocks();
    static void UpdateInfo(uint8_t* field, uint32_t value) {
        field[0] = uint8_t(value);
        field[1] = uint8_t(value >> 8);
        field[2] = 0;
        field[3] = 0;
    }
    void Ecc_13B_BCH(uint8_t* data, uint8_t* parity, int len) {
        if (len == int(table_bch::kDataBytes)) table_bch::SectorParity(data, parity);
    }

private:
    // The socket's translation; unmapped for a block past the device or
    // before the maps exist, so a table field never reads past a map.
    uint32_t Tr(int s, uint32_t logical) const {
        return (m_pdwBlockMap[s] && logical < m_dev_blocks) ? m_pdwBlockMap[s][logical] : kUnmapped;
    }
    void Store(uint32_t* map, uint32_t k, uint32_t ph) const {
        if (k < m_dev_blocks) map[k] = ph;
        if (k + 1 < m_dev_blocks) map[k + 1] = ph + 1;
    }
    // One pair step: drops the pairs holding a listed block, from list
    // index *c on; answers the first block of the pair that is kept.
    static uint32_t NextPair(const BadBlkTable* list, uint32_t count, uint32_t* c, uint32_t ph) {
        while (*c < count && list[*c].BlockNum <= ph + 1) {
            if (list[*c].BlockNum == ph || list[*c].BlockNum == ph + 1) ph += 2;
            ++*c;
        }
        return ph;
    }
    bool GeometryFits();
    void Patch(int s, uint32_t block, uint32_t page, uint8_t* buf) const;

    uint32_t* m_pdwBlockMap[MAX_SOCKET_NUM];
    uint32_t m_dwDataWidth;
    uint8_t* m_pucPageBuf[MAX_SOCKET_NUM];
    uint32_t m_dwDevPartitionSt[2];
    uint32_t m_dwDevPartitionLen[2];
    uint32_t m_dwDataPartitionSt;
    uint32_t m_dwFreeBlockNum;
    uint32_t m_dwUsableBlocks[MAX_SOCKET_NUM];
    uint32_t m_dwBadPairBlocks[MAX_SOCKET_NUM];
    uint32_t m_dwExtraPairs[MAX_SOCKET_NUM];
};

bool BBMgr_Skip_Partition_Table::GeometryFits() {
    if (m_mainarea_sz_bytes < kMinMainBytes || m_spare_sz_bytes < kMinSpareBytes) {
        Raise(553, __LINE__, kFile, "Skip in Partitions with Table needs pages of at least 4096 + 112 bytes.");
        return false;
    }
    const uint32_t st = m_dwDevPartitionSt[1];
    const uint64_t dataEnd = uint64_t(m_dev_blocks) - m_dwFreeBlockNum;
    // Pairs are counted from the table start; its eight table blocks and its
    // data must lie inside the device's data area.
    if (m_dwFreeBlockNum >= m_dev_blocks || (st & 1u) || uint64_t(st) + kTableBlocks > dataEnd ||
        uint64_t(st) + m_dwDevPartitionLen[1] > m_dev_blocks) {
        Raise(553, __LINE__, kFile, "Table partition does not fit the device.");
        return false;
    }
    if (m_dwFreeBlockNum / 2 > kMaxListedPairs) {
        Raise(553, __LINE__, kFile, "Too many free blocks for the spare-pair list of the table.");
        return false;
    }
    return true;
}

void BBMgr_Skip_Partition_Table::Initialize() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pucPageBuf[s]) m_pucPageBuf[s] = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(m_page_sz_bytes_2));
        if (!m_pdwBlockMap[s])
            m_pdwBlockMap[s] = static_cast<uint32_t*>(m_flashapi_p->HostBufGet(4 * m_dev_blocks));
        if (!m_pucPageBuf[s] || !m_pdwBlockMap[s]) {
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_pdwBlockMap[s][b] = kUnmapped;
    }
    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = 64;
    m_dwDevPartitionLen[1] = 3776;
    m_dwDataPartitionSt = 112;
    m_dwFreeBlockNum = 208;
    m_flashapi_p->SFValueGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
    m_flashapi_p->SFValueGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
    m_flashapi_p->SFValueGet("SPWT:Data Partition Start Block", &m_dwDataPartitionSt);
    m_flashapi_p->SFValueGet("SPWT:Free Block Numer", &m_dwFreeBlockNum);
    for (int i = 0; i < 2; ++i) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = "
                      "0x%X\n",
                      i, unsigned(m_dwDevPartitionSt[i]), unsigned(m_dwDevPartitionLen[i]),
                      unsigned(m_dwFreeBlockNum), unsigned(m_dwDataPartitionSt));
        m_flashapi_p->Post2EvtLog(msg);
    }
    if (!GeometryFits()) return;
    for (uint32_t b = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]; b < m_dwDevPartitionSt[1]; ++b)
        m_flashapi_p->BlockUsageSet(1, b, 0);
    m_flashapi_p->BlockUsageCommit();
    BadBlockMgr::Initialize();
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
    const uint32_t tableSt = m_dwDevPartitionSt[1];
    const uint32_t dataEnd = m_dev_blocks - m_dwFreeBlockNum;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_pdwBlockMap[s];
        if (!map) continue;
        const BadBlkTable* list = m_bad_blk_tbl_p[s];
        const uint32_t count = list ? m_bad_blk_cnt[s] : 0;
        m_dwExtraPairs[s] = 0;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;
        uint32_t ph = 0;
        bool tableFits = true;
        for (int i = 0; i < 2; ++i) {
            const uint32_t start = m_dwDevPartitionSt[i];
            const uint32_t rangeEnd = i == 0 ? tableSt : dataEnd;
            ph = start;
            uint32_t c = 0;
            for (uint32_t k = start; k < rangeEnd; k += 2) {
                ph = NextPair(list, count, &c, ph);
                Store(map, k, ph);
                ph += 2;
            }
            if (m_dwDevPartitionLen[i] == 0) continue;
            const uint32_t last = start + m_dwDevPartitionLen[i] - 1;
            const uint32_t limit = i == 0 ? tableSt : m_dev_blocks;
            if (map[last] < limit) continue;
            if (i == 1) tableFits = false;
            dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", int(last), int(m_dev_blocks), int(map[last]));
            dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", int(start + m_dwDevPartitionLen[i]));
            char msg[100];
            std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", i,
                          int(SocketNumChange(uint32_t(s) + 1)));
            m_flashapi_p->Post2EvtLog(msg);
            m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1);
        }
        if (!tableFits) continue;
        // The free blocks at the end: each good pair there is a spare pair.
        uint32_t c = 0;
        for (uint32_t k = dataEnd; k < m_dev_blocks; k += 2) {
            ph = NextPair(list, count, &c, ph);
            Store(map, k, ph);
            if (ph >= m_dev_blocks) break;
            ++m_dwExtraPairs[s];
            ph += 2;
        }
    }
}

bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bad_blk_tbl_p[s];
        const uint32_t count = list ? m_bad_blk_cnt[s] : 0;
        uint32_t bad = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t b = list[i].BlockNum;
            if (b >= m_dwDevPartitionSt[1]) bad += 2;
            if (!(b & 1u) && i + 1 < count && list[i + 1].BlockNum == b + 1) ++i;  // same pair
        }
        m_dwBadPairBlocks[s] = bad;
        m_dwUsableBlocks[s] = m_dev_blocks - m_dwDevPartitionSt[1] - bad;
    }
    return false;
}

void BBMgr_Skip_Partition_Table::Patch(int s, uint32_t block, uint32_t page, uint8_t* buf) const {
    const uint32_t st = m_dwDevPartitionSt[1];
    const uint32_t half = m_pages_per_blk / 2;
    const uint32_t P = ((block - st) / 2) * half + page / 2;
    const uint32_t dataBase = m_dwDataPartitionSt + 16 * P;
    static const uint32_t kEvenSectors[] = {0, 2, 3, 6};
    static const uint32_t kOddSectors[] = {0};
    const uint32_t* sectors;
    uint32_t nSectors;
    if (page % 2 == 0) {
        for (uint32_t n = 0; n < 24; ++n) UpdateInfo(buf + 12 + 4 * n, Tr(s, 64 + 2 * n));
        for (uint32_t n = 0; n < 8; ++n) UpdateInfo(buf + 1208 + 4 * n, Tr(s, dataBase + 2 * n));
        UpdateInfo(buf + 1804, Tr(s, block & ~1u));
        UpdateInfo(buf + 3284, m_dwUsableBlocks[s]);
        UpdateInfo(buf + 3288, m_dwBadPairBlocks[s]);
        const int64_t listPage = 235 - 3 * int64_t(half);
        if (block >= st + 6 && int64_t(page / 2) == listPage) {
            UpdateInfo(buf + 2256, m_dwExtraPairs[s]);
            const uint32_t listed = m_dwExtraPairs[s] < kMaxListedPairs ? m_dwExtraPairs[s] : kMaxListedPairs;
            for (uint32_t j = 0; j < listed; ++j)
                UpdateInfo(buf + 2260 + 4 * j, Tr(s, m_dev_blocks - m_dwFreeBlockNum + 2 * j));
        }
        sectors = kEvenSectors;
        nSectors = 4;
    } else {
        for (uint32_t n = 0; n < 8; ++n) UpdateInfo(buf + 16 + 4 * n, Tr(s, dataBase + 2 * n));
        sectors = kOddSectors;
        nSectors = 1;
    }
    uint8_t msg[table_bch::kDataBytes];
    for (uint32_t i = 0; i < nSectors; ++i) {
        const uint32_t j = sectors[i];
        if (j >= m_mainarea_sz_bytes / 512) continue;
        uint8_t* slot = buf + m_mainarea_sz_bytes + 16 * j;
        std::memcpy(msg, buf + 512 * j, 512);
        std::memcpy(msg + 512, slot, 3);
        table_bch::SectorParity(msg, slot + 3);
    }
}

void BBMgr_Skip_Partition_Table::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                             ImagePageInfo& info) {
    const uint32_t st = m_dwDevPartitionSt[1];
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < st || block >= st + kTableBlocks || !data[0]) return;
    // Compared unsigned: on blocks of 158 pages or more the limit wraps and
    // every page of the last two table blocks is patched.
    const uint32_t limit = uint32_t(236 - 3 * int64_t(m_pages_per_blk / 2));
    if (block >= st + 6 && !(page / 2 < limit)) return;
    const uint8_t* image = data[0];
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memcpy(m_pucPageBuf[s], image, m_page_sz_bytes_2);
        Patch(s, block, page, m_pucPageBuf[s]);
        data[s] = m_pucPageBuf[s];
    }
}

namespace {
BBSchemeRecord gRecord = {"Skip in Partitions with Table", "..\\BBMgr_Skip_Partition_Table.cpp", 183,
                          &BBMgr_Skip_Partition_Table::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition_Table = {QueryBBScheme, &gRecord._BBDummy};
