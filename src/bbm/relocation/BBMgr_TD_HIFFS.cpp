// "MTK_MTD_MP" (scheme 214, the HIFFS reservoir): the image goes block for
// block; the top m_blk_bad_max + 2 blocks form a reservoir. A bad block
// below it is replaced, on its socket, by the next good reservoir block
// from the device top down; the two lowest good reservoir blocks carry a
// 512-byte map sector (two copies) that says what each reservoir block is:
//   0   magic 0E C7 B3 5D     4  version (1 in copy 2, 0 in copy 1)
//   12  one little-endian word per reservoir block: 0x00FFFFFF free,
//       0x00FFFFFC map block, 0x00FFFFF9 bad, else the block it replaces
//   492 sixteen zero bytes    508 sum of the 127 words before it
// The rest of the page is 0xFF. Two logical blocks (m_MapBlock2 and
// m_MapBlock1) carry the copies; the image should be empty there.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_TD_HIFFS";
constexpr uint32_t kEntriesAt = 12;
constexpr uint32_t kEntryRoom = 120;  // words between the header and the zero field
constexpr uint32_t kFree = 0x00FFFFFFu, kMapBlock = 0x00FFFFFCu, kBadBlock = 0x00FFFFF9u;
}  // namespace

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    BBMgr_TD_HIFFS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_MapBlock1(0),
          m_MapBlock2(0),
          m_ReservoirStart(0),
          m_Map_PhyBlk_1{},
          m_Map_PhyBlk_2{},
          m_MapPage1_p{},
          m_MapPage2_p{} {
        dbgprintf("BBMgr_TD_HIFFS: ctor\n");
    }
    ~BBMgr_TD_HIFFS() override {
        dbgprintf("BBMgr_TD_HIFFS: dtor\n");
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            delete[] m_MapPage1_p[i];
            delete[] m_MapPage2_p[i];
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_TD_HIFFS>(params); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (!phys) return;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            phys[i] = logical;
            for (uint32_t j = 0; j < m_bad_blk_cnt[i]; ++j) {
                if (m_bad_blk_tbl_p[i][j].BlockNum == logical) {
                    phys[i] = m_bad_blk_tbl_p[i][j].ReplaceBlock;
                    break;
                }
            }
            if (logical == m_MapBlock1) phys[i] = m_Map_PhyBlk_1[i];
            if (logical == m_MapBlock2) phys[i] = m_Map_PhyBlk_2[i];
        }
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!data || !data[0] || page != 0 || (block != m_MapBlock1 && block != m_MapBlock2) || !m_MapPage1_p[0])
            return;
        mode = DATA_PER_SOCKET;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = block == m_MapBlock1 ? m_MapPage1_p[i] : m_MapPage2_p[i];
    }

private:
    void BuildMapSector(int socket);

    uint32_t m_MapBlock1;
    uint32_t m_MapBlock2;
    uint32_t m_ReservoirStart;
    uint32_t m_Map_PhyBlk_1[MAX_SOCKET_NUM];
    uint32_t m_Map_PhyBlk_2[MAX_SOCKET_NUM];
    uint8_t* m_MapPage1_p[MAX_SOCKET_NUM];
    uint8_t* m_MapPage2_p[MAX_SOCKET_NUM];
};

void BBMgr_TD_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    dbgprintf("BBMgr_TD_HIFFS::Initialize()\n");
    if (m_page_sz_bytes < 512) {
        Raise(553, __LINE__, kFile, "Page too small for the BBM map sector");
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!m_MapPage1_p[i]) m_MapPage1_p[i] = new uint8_t[m_page_sz_bytes];
        if (!m_MapPage2_p[i]) m_MapPage2_p[i] = new uint8_t[m_page_sz_bytes];
        std::memset(m_MapPage1_p[i], 0xFF, m_page_sz_bytes);
        std::memset(m_MapPage2_p[i], 0xFF, m_page_sz_bytes);
    }
    char msg[200];
    if (m_blk_bad_max > 120) {
        std::snprintf(msg, sizeof msg,
                      "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                      int(m_blk_bad_max));
        api->Post2EvtLog(msg);
        Raise(553, __LINE__, kFile, "Too many bad block allowed");
        return;
    }
    // The sector describes m_blk_bad_max + 2 reservoir blocks in 120 words.
    if (m_blk_bad_max + 2 > kEntryRoom) {
        std::snprintf(msg, sizeof msg,
                      "ERROR: the map sector describes 120 reservoir blocks, but m_blk_bad_max = #%d needs #%d\n",
                      int(m_blk_bad_max), int(m_blk_bad_max + 2));
        api->Post2EvtLog(msg);
        Raise(553, __LINE__, kFile, "Too many bad block allowed");
        return;
    }
    if (m_dev_blocks < m_blk_bad_max + 2 || NumBlocksProgGet() < m_blk_bad_max + 2) {
        Raise(553, __LINE__, kFile, "Image blks too few for the BBM map blocks");
        return;
    }
    m_MapBlock1 = NumBlocksProgGet() - m_blk_bad_max - 1;
    m_MapBlock2 = m_MapBlock1 - 1;
    std::snprintf(msg, sizeof msg,
                  "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                  "empty in your data file\n",
                  int(m_MapBlock1), int(m_MapBlock2));
    api->Post2EvtLog(msg);
    m_ReservoirStart = m_dev_blocks - m_blk_bad_max - 2;

    // The image's blocks inside the reservoir would land on replacement
    // blocks or on bad ones: only the map blocks are programmed there.
    for (uint32_t b = m_ReservoirStart; b < NumBlocksProgGet(); ++b)
        if (b != m_MapBlock1 && b != m_MapBlock2) api->BlockUsageSet(1, b, 0);
    api->BlockUsageSet(1, m_MapBlock1, 1);
    api->BlockUsageSet(1, m_MapBlock2, 1);
    api->BlockUsageCommit();
}

void BBMgr_TD_HIFFS::BuildMapSector(int i) {
    uint8_t* s = m_MapPage2_p[i];
    std::memset(s, 0xFF, m_page_sz_bytes);
    const uint8_t magic[4] = {0x0E, 0xC7, 0xB3, 0x5D};
    std::memcpy(s, magic, 4);
    s[4] = 1;
    std::memset(s + 5, 0, 7);
    const uint32_t entries = m_blk_bad_max + 2;
    auto setEntry = [&](uint32_t block, uint32_t v) {
        if (block >= m_ReservoirStart && block - m_ReservoirStart < entries)
            le::Store32(s + kEntriesAt + 4 * (block - m_ReservoirStart), v);
    };
    for (uint32_t e = 0; e < entries; ++e) le::Store32(s + kEntriesAt + 4 * e, kFree);
    setEntry(m_Map_PhyBlk_1[i], kMapBlock);
    setEntry(m_Map_PhyBlk_2[i], kMapBlock);

    BadBlkTable* list = m_bad_blk_tbl_p[i];
    const uint32_t n = m_bad_blk_cnt[i];
    uint32_t previous = m_dev_blocks;  // so that the first candidate is the top block
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t b = list[k].BlockNum;
        if (b >= m_ReservoirStart) {
            list[k].ReplaceBlock = b;
            setEntry(b, kBadBlock);
            continue;
        }
        // One walk down the ascending list passes every bad block at or
        // below the candidate.
        uint32_t c = previous - 1;
        for (uint32_t e = n; e-- > 0;)
            if (list[e].BlockNum == c) --c;
        list[k].ReplaceBlock = c;
        setEntry(c, b & 0x00FFFFFFu);
        previous = c;
    }
    std::memset(s + 492, 0, 16);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 127; ++w) sum += le::Load32(s + 4 * w);
    le::Store32(s + 508, sum);

    std::memcpy(m_MapPage1_p[i], s, m_page_sz_bytes);
    m_MapPage1_p[i][4] = 0;
    le::Store32(m_MapPage1_p[i] + 508, sum - 1);
}

bool BBMgr_TD_HIFFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_MapPage1_p[0] || m_MapBlock1 == 0) return false;  // Initialize did not finish
    BlockNumTranslate_Skip(m_ReservoirStart + 1, m_Map_PhyBlk_1, m_ReservoirStart);
    BlockNumTranslate_Skip(m_ReservoirStart, m_Map_PhyBlk_2, m_ReservoirStart);
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", unsigned(m_Map_PhyBlk_1[0]),
              unsigned(m_Map_PhyBlk_1[1]), unsigned(m_Map_PhyBlk_1[2]), unsigned(m_Map_PhyBlk_1[3]));
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", unsigned(m_Map_PhyBlk_2[0]),
              unsigned(m_Map_PhyBlk_2[1]), unsigned(m_Map_PhyBlk_2[2]), unsigned(m_Map_PhyBlk_2[3]));
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) BuildMapSector(i);
    return false;
}

namespace {
BBSchemeRecord gRecord = {"MTK_MTD_MP", "..\\BBMgr_TD_HIFFS.cpp", 214, &BBMgr_TD_HIFFS::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_TD_HIFFS = {QueryBBScheme, &gRecord._BBDummy};
