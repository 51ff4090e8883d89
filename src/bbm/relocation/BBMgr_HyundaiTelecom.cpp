// "HYUNDAI": a device of N blocks is a user block area (UBA) from block 0, a
// reserved block area (RBA) of 20 blocks per full 1024 just below the last
// two blocks, and a bad-block table in those two. A bad user block is
// replaced, on its socket, by a good RBA block from the top down; page 0 of
// both table blocks holds the pairs:
//   0  81 7E   2  count (little-endian)   4 + 4j  bad block, replacement
// (little-endian, low 16 bits; replacement 0 for a block that got none),
// 0xFF to the end of the main area; the 64-byte spare area is 0xFF but for
// the inverted 3-byte Hamming code of bytes 0 to 511 at spare bytes 6 to 8.
// The console calls the layout BBMgrRBA4LGE.
//
// Laid out for 8-bit devices with 64 spare bytes per page.
#include <cstdio>
#include <cstring>
#include <string>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/hamming_ecc.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_HyundaiTelecom";
constexpr uint32_t kSpareBytes = 64;

// Debug view of `rows` rows of 16 bytes, each led by its offset.
void DumpRows(const uint8_t* bytes, uint32_t rows) {
    for (uint32_t row = 0; row < rows; ++row) {
        std::string line;
        char cell[24];
        std::snprintf(cell, sizeof cell, "0x%8Xh : ", unsigned(16 * row));
        line += cell;
        for (uint32_t c = 0; c < 16; ++c) {
            std::snprintf(cell, sizeof cell, "%3X ", unsigned(bytes[16 * row + c]));
            line += cell;
        }
        dbgprintf("%s\n", line.c_str());
    }
}
}  // namespace

class BBMgrHYUNDAI : public BadBlockMgr {
public:
    struct BadBlkInfo {
        uint16_t wHeader;
        uint16_t dwBadBlkCnt;
    };

    BBMgrHYUNDAI(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,
                 uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                 uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                 uint32_t bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_usRBAStartNo(0),
          m_usRBABlkAmount(0),
          m_usUBAStartNo(0),
          m_ulPageBytes(0),
          m_BBTPage_p{},
          m_stBadBlkInfo{},
          m_dwBlockMap_p{},
          m_BBTBlock{} {}
    ~BBMgrHYUNDAI() override {
        dbgprintf("BBMgrHYUNDAI: dtor\n");
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (m_flashapi_p && m_BBTPage_p[i]) m_flashapi_p->HostBufFree(m_BBTPage_p[i]);
            if (m_flashapi_p && m_dwBlockMap_p[i]) m_flashapi_p->HostBufFree(m_dwBlockMap_p[i]);
            m_BBTPage_p[i] = nullptr;
            m_dwBlockMap_p[i] = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgrHYUNDAI>(params); }

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (!phys) return;
        if (logical >= m_dev_blocks || !m_dwBlockMap_p[0]) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = m_dwBlockMap_p[i][logical];
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_FROM_IMAGE;
        if (!data || !data[0] || page != 0 || (block != m_BBTBlock[0] && block != m_BBTBlock[1]) || !m_BBTPage_p[0])
            return;
        dbgprintf("Map Block = %d\n", int(block));
        mode = DATA_PER_SOCKET;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_BBTPage_p[i];
    }
    bool BadBlocksReadNotify() override {
        bool answer = BadBlockMgr::BadBlocksReadNotify();
        if (!answer && m_BBTPage_p[0]) {
            MapBlocks();
            answer = FailSocketsWhosePairsDoNotFit();
            BMPBufferGenerate();
        }
        return answer;
    }

    // The 3-byte code of the page's first 512 bytes into spare bytes 6 to 8.
    void SetSpareAreaValues(uint8_t* page, uint8_t* spare) { Calculate_ECC(page, spare + 6); }
    // EccGen3 of 512 bytes, complemented.
    static void Calculate_ECC(const uint8_t* data, uint8_t* out) {
        EccGen3(data, true);
        std::memcpy(out, ecc_gen, 3);
    }
    static uint16_t SwapEndian(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
    static uint32_t SwapEndian1(uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }

private:
    bool Listed(int socket, uint32_t block) const {
        for (uint32_t k = 0; k < m_bad_blk_cnt[socket]; ++k)
            if (m_bad_blk_tbl_p[socket][k].BlockNum == block) return true;
        return false;
    }
    void MapBlocks();
    void BMPBufferGenerate();
    // Pairs of the socket's table: its listed blocks below the table blocks.
    uint32_t PairCount(int socket) const;
    uint32_t PairSlots() const { return (m_mainarea_sz_bytes - 4) / 4; }
    // A socket with more pairs than the table page's main area holds fails
    // (event log, DUTErrorSet code 6); true when the host refused that.
    bool FailSocketsWhosePairsDoNotFit();

    uint32_t m_usRBAStartNo;
    uint32_t m_usRBABlkAmount;
    uint32_t m_usUBAStartNo;
    uint32_t m_ulPageBytes;
    uint8_t* m_BBTPage_p[MAX_SOCKET_NUM];
    BadBlkInfo m_stBadBlkInfo[MAX_SOCKET_NUM];
    uint32_t* m_dwBlockMap_p[MAX_SOCKET_NUM];
    uint32_t m_BBTBlock[2];
};

void BBMgrHYUNDAI::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;
    const uint32_t n = m_dev_blocks;
    m_usRBABlkAmount = 20 * (n / 1024);
    const int64_t start = int64_t(n) - int64_t(m_usRBABlkAmount) - 2;
    m_usRBAStartNo = uint32_t(start);
    m_usUBAStartNo = 0;
    m_BBTBlock[0] = n - 2;
    m_BBTBlock[1] = n - 1;
    dbgprintf("%d , %d \n", int(n - 2), int(n - 1));
    char msg[120];
    std::snprintf(msg, sizeof msg, "Device Total Blocks=%d, Reserved Area Blocks = %d", int(n), int(m_usRBABlkAmount));
    api->Post2EvtLog(msg);
    std::snprintf(msg, sizeof msg, "User Block Start=%d", int(m_usUBAStartNo));
    api->Post2EvtLog(msg);

    const int64_t uba = m_usUBAStartNo, amount = m_usRBABlkAmount;
    const char* layoutError = nullptr;
    if (m_img_blocks > n)
        layoutError = "Image blks exceed device blks";
    else if (uba >= int64_t(n))
        layoutError = "UBA area exceeds device size.";
    else if (start + amount > int64_t(n))
        layoutError = "RBA area exceeds device size.";
    else if (start <= uba && uba <= start + amount)
        layoutError = "UBA start block is in RBA area.";
    else if (m_img_blocks < n)
        // Every block, the table blocks at the end included, comes from the image.
        layoutError = "Image blks must fill the device for this BBM";
    if (layoutError) {
        Raise(553, __LINE__, kFile, layoutError);
        return;
    }
    if (m_blk_bad_max > m_usRBABlkAmount) m_blk_bad_max = m_usRBABlkAmount;
    // The page is laid out for an 8-bit bus with a 64-byte spare area; the
    // code covers 512 main bytes. Whether each socket's pairs fit is decided
    // on its list.
    if (m_dev_word_size != 1 || m_spare_sz_bytes != kSpareBytes || m_mainarea_sz_bytes < 512) {
        Raise(553, __LINE__, kFile, "Page geometry not supportted by this BBM now");
        return;
    }
    BadBlockMgr::Initialize();
    if (!m_initialized) return;

    m_ulPageBytes = m_mainarea_sz_words + kSpareBytes;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!m_dwBlockMap_p[i]) m_dwBlockMap_p[i] = static_cast<uint32_t*>(api->HostBufGet(4 * n));
        if (!m_BBTPage_p[i]) m_BBTPage_p[i] = static_cast<uint8_t*>(api->HostBufGet(m_ulPageBytes));
        if (!m_dwBlockMap_p[i] || !m_BBTPage_p[i]) {
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
        std::memset(m_dwBlockMap_p[i], 0xFF, 4 * size_t(n));
        std::memset(m_BBTPage_p[i], 0xFF, m_ulPageBytes);
    }

    api->BlockUsageSet(1, n - 2, 1);
    dbgprintf("%d devices set enabled for BBT program\n", int(n - 2));
    api->BlockUsageSet(1, n - 1, 1);
    dbgprintf("%d devices set enabled for BBT program\n", int(n - 1));
    api->BlockUsageCommit();
    for (uint32_t b = m_usRBAStartNo; b + 2 < n; ++b) api->BlockUsageSet(1, b, 0);
    api->BlockUsageCommit();
}

void BBMgrHYUNDAI::MapBlocks() {
    const uint32_t n = m_dev_blocks;
    dbgprintf("MapBlocks()\n");
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) dbgprintf("BadBlockNum[%d] = %d\n", i, int(m_bad_blk_cnt[i]));
    dbgprintf("m_usRBAStart#%d\n", int(m_usRBAStartNo));
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const int skt = int(SocketNumChange(uint32_t(i) + 1));
        BadBlkTable* list = m_bad_blk_tbl_p[i];
        const uint32_t listed = m_bad_blk_cnt[i];
        m_stBadBlkInfo[i].wHeader = 0x817E;
        uint32_t c = n - 3, k = 0, count = 0;
        bool outOfBlocks = false;
        while (k < listed && c > m_usRBAStartNo) {
            if (list[k].BlockNum > m_usRBAStartNo) break;  // the rest lie above too
            while (c > m_usRBAStartNo && Listed(i, c)) {
                --c;
                ++count;
            }
            if (c <= m_usRBAStartNo) break;  // no good candidate left
            list[k].ReplaceBlock = c;
            dbgprintf("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n", skt,
                      int(list[k].BlockNum), int(c));
            ++k;
            --c;
            ++count;
        }
        // Bad user blocks left without a replacement: the socket cannot take
        // the image (their entries would otherwise send them to block 0).
        for (uint32_t j = k; j < listed; ++j)
            if (list[j].BlockNum < m_usRBAStartNo) outOfBlocks = true;
        dbgprintf("dwBadBlkCnt : %4X \n", unsigned(count));
        m_stBadBlkInfo[i].dwBadBlkCnt = uint16_t(count);
        dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", unsigned(SwapEndian(uint16_t(count))), unsigned(k));

        uint32_t* map = m_dwBlockMap_p[i];
        for (uint32_t b = 0; b < n; ++b) map[b] = b;
        for (uint32_t j = 0; j < listed; ++j) {
            const uint32_t b = list[j].BlockNum;
            if (b >= n) continue;
            const bool unplaced = j >= k && b <= m_usRBAStartNo;
            map[b] = unplaced ? b : list[j].ReplaceBlock;
            dbgprintf("Skt#%d: Rererved alloc Blk#%d to Blk#%d\n", skt, int(b), int(map[b]));
        }
        dbgprintf("fill a dwBlockMap End\n");
        if (outOfBlocks) {
            char msg[100];
            std::snprintf(msg, sizeof msg, "Not enough blocks in reserved block area on DUT%d \n", skt);
            m_flashapi_p->Post2EvtLog(msg);
            m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1);
        }

        const uint32_t p = n - 2;  // 2046 on 2048 blocks, 1022 on 1024
        dbgprintf("dwDeviceBlk : %d\n", int(n));
        map[n - 2] = p;
        map[n - 1] = p + 1;
        for (uint32_t t : {p, p + 1}) {
            if (!Listed(i, t)) continue;
            char msg[100];
            std::snprintf(msg, sizeof msg, "Not enough blocks for bad block table area %d on DUT%d \n", int(t), skt);
            m_flashapi_p->Post2EvtLog(msg);
            m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1);
            break;
        }
    }
    dbgprintf("============Bad Block ReAlocate Debug Log============\n");
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        dbgprintf("SOCKET = %d\n", i);
        for (uint32_t b = 0; b < n; ++b)
            if (m_dwBlockMap_p[i][b] != b)
                dbgprintf("Log Block#%d\t Phy Block#%d\n", int(b), int(m_dwBlockMap_p[i][b]));
        dbgprintf("-------------------------\n");
    }
    dbgprintf("============Bad Block ReAlocate Debug Log============\n");
}

uint32_t BBMgrHYUNDAI::PairCount(int socket) const {
    uint32_t n = 0;
    for (uint32_t k = 0; k < m_bad_blk_cnt[socket] && m_bad_blk_tbl_p[socket]; ++k)
        if (m_bad_blk_tbl_p[socket][k].BlockNum < m_dev_blocks - 2) ++n;
    return n;
}

bool BBMgrHYUNDAI::FailSocketsWhosePairsDoNotFit() {
    bool refused = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const uint32_t n = PairCount(i);
        if (n <= PairSlots()) continue;
        char msg[100];
        std::snprintf(msg, sizeof msg, "Bad block table does not fit into one page: %d bad blocks on DUT%d",
                      int(n), int(SocketNumChange(uint32_t(i) + 1)));
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) refused = true;
    }
    return refused;
}

void BBMgrHYUNDAI::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4LGE::BMPBufferGenerate()\n");
    const uint32_t mainBytes = m_mainarea_sz_words;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        uint8_t* page = m_BBTPage_p[i];
        std::memset(page, 0xFF, m_ulPageBytes);
        be::Store16(page, m_stBadBlkInfo[i].wHeader);
        le::Store16(page + 2, m_stBadBlkInfo[i].dwBadBlkCnt);
        dbgprintf("BBMgrRBA4LGE::Make BadBlock Table Data\n");
        const BadBlkTable* list = m_bad_blk_tbl_p[i];
        const uint32_t listed = m_bad_blk_cnt[i];
        uint32_t j = 0;
        // A socket with more pairs than slots has failed; its page keeps
        // the pairs that fit.
        for (uint32_t k = 0; k < listed && j < PairSlots(); ++k) {
            if (list[k].BlockNum >= m_dev_blocks - 2) continue;
            le::Store16(page + 4 + 4 * j, uint16_t(list[k].BlockNum));
            le::Store16(page + 6 + 4 * j, uint16_t(list[k].ReplaceBlock));
            ++j;
        }
        uint8_t spare[kSpareBytes];
        std::memset(spare, 0xFF, sizeof spare);
        SetSpareAreaValues(page, spare);
        std::memcpy(page + mainBytes, spare, sizeof spare);

        dbgprintf("=========== Bad Block Information Page View ===================\n");
        DumpRows(page, 10);
        dbgprintf("=========== Bad Block Information Spare View ===================\n");
        DumpRows(spare, 4);
        dbgprintf("================================================================\n");
    }
}

namespace {
BBSchemeRecord gRecord = {"HYUNDAI", "..\\BBMgr_HyundaiTelecom.cpp", 218, &BBMgrHYUNDAI::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_HyundaiTelecom = {QueryBBScheme, &gRecord._BBDummy};
