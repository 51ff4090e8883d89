// "Skip MPF BTSS": generic multiple partitions skip-mapped per socket; pages
// 0 to 2 of logical block 0 carry each device's bad-block list and page 3
// its status page, both with a CRC-16 and, per 512-byte sector, an 8-bit
// correcting BCH parity in the spare area. The pages are built in the host
// work space.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/sector_codes.h"
#include "bbm/qualcomm/btss_crc.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_MPF_BTSS";
constexpr uint32_t kMinWorkSpace = 0x4200;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kParityBytes = 13;
constexpr uint32_t kParityPitch = 14;
constexpr uint32_t kParityAt = 4;  // from the spare start
constexpr uint32_t kStatusCrcAt = 2020;
const uint8_t kListMagic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
const uint8_t kStatusMagic[4] = {0x53, 0x54, 0x41, 0x54};

}  // namespace

class BBMgr_MPF_BTTS : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_MPF_BTTS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_main_bytes(m_dev_word_size * mainWords),
          m_spare_bytes(m_dev_word_size * spareWords),
          m_page_bytes(m_main_bytes + m_spare_bytes),
          m_block_bytes(pagesPerBlock * m_page_bytes) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MPF_BTTS>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_MPF_BTTS() override {
        dbgprintf("BBMgr_MPF_BTTS: dtor\n");
        FreeHostBuffers(m_flashapi_p);
    }

    bool MapBlocks() { return MapPartitions(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt); }
    // CRC-16 (0x8005, MSB first) over `length` bytes, with its two bytes
    // exchanged: stored high byte first it lands low byte first.
    static uint16_t CalcCRC(const uint8_t* data, uint32_t length);
    void CalcECC(const uint8_t* page, uint8_t* spareParity) const;

private:
    uint8_t* ListPage(int s) const { return m_ws_p + 2 * size_t(s) * m_page_bytes; }
    uint8_t* StatusPage(int s) const { return m_ws_p + (2 * size_t(s) + 1) * m_page_bytes; }
    void BuildList(int s);
    void BuildStatus(int s);

    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
    uint32_t m_block_bytes;
    uint32_t m_part_attr[kPartitions] = {};
    uint32_t m_ws_size = 0;
    uint8_t* m_ws_p = nullptr;
};

uint16_t BBMgr_MPF_BTTS::CalcCRC(const uint8_t* data, uint32_t length) {
    const uint16_t crc = BtssCrc16(data, length);
    return uint16_t(crc << 8 | crc >> 8);
}

void BBMgr_MPF_BTTS::CalcECC(const uint8_t* page, uint8_t* spareParity) const {
    for (uint32_t k = 0; k < kSectors; ++k)
        Bch8SectorParity(page + k * kSectorBytes, spareParity + k * kParityPitch);
}

void BBMgr_MPF_BTTS::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (!ReadPartitions(*this, api, kFile, m_dev_blocks, NameFamily::Qmp, m_part_attr)) return;
    // The pages hold four parity sectors and the status page's CRC at 2020;
    // whether each socket's list fits the main area is decided on the list.
    if (m_main_bytes < kSectors * kSectorBytes || m_spare_bytes < kParityAt + kSectors * kParityPitch) {
        Raise(553, __LINE__, kFile, "Bad block list and status pages need pages of 2048 + 64 bytes.");
        return;
    }
    if (!FlagDataBlocks(api, kFile, m_dev_blocks)) return;
    api->BlockUsageSet(1, 0, 1);
    api->BlockUsageCommit();
    void* ws = nullptr;
    m_ws_size = api->WorkSpaceGet(&ws);
    m_ws_p = static_cast<uint8_t*>(ws);
    // Eight pages of this device must fit, whatever their size.
    if (!m_ws_p || m_ws_size < kMinWorkSpace || m_ws_size < 8 * uint64_t(m_page_bytes)) {
        Raise(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
        m_ws_p = nullptr;
        return;
    }
    GetMaps(api, kFile, m_dev_blocks);
}

void BBMgr_MPF_BTTS::BuildList(int s) {
    uint8_t* p = ListPage(s);
    const uint32_t c = m_bad_blk_tbl_p[s] ? m_bad_blk_cnt[s] : 0;
    std::memcpy(p, kListMagic, sizeof kListMagic);
    be::Store16(p + 4, uint16_t(c));
    for (uint32_t k = 0; k < c; ++k) be::Store16(p + 6 + 2 * k, uint16_t(m_bad_blk_tbl_p[s][k].BlockNum));
    be::Store16(p + 6 + 2 * c, CalcCRC(p, 6 + 2 * c));
    CalcECC(p, p + m_main_bytes + kParityAt);
}

void BBMgr_MPF_BTTS::BuildStatus(int s) {
    uint8_t* p = StatusPage(s);
    const uint32_t c = m_bad_blk_tbl_p[s] ? m_bad_blk_cnt[s] : 0;
    std::memcpy(p, kStatusMagic, sizeof kStatusMagic);
    be::Store16(p + 4, uint16_t(c));
    static const uint8_t kFixed[10] = {0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    std::memcpy(p + 6, kFixed, sizeof kFixed);
    std::memset(p + 1266, 0, 4);
    be::Store16(p + kStatusCrcAt, CalcCRC(p, kStatusCrcAt));
    CalcECC(p, p + m_main_bytes + kParityAt);
}

bool BBMgr_MPF_BTTS::BadBlocksReadNotify() {
    const bool refused = BadBlockMgr::BadBlocksReadNotify();
    if (!refused) MapBlocks();
    if (!m_ws_p) return refused;
    std::memset(m_ws_p, 0xFF, m_ws_size);
    bool listRefused = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t c = m_bad_blk_tbl_p[s] ? m_bad_blk_cnt[s] : 0;
        if (8 + 2 * uint64_t(c) > m_main_bytes) {
            // A list longer than the main area would run into the parities:
            // this socket fails, its list page stays erased.
            char msg[100];
            std::snprintf(msg, sizeof msg, "Bad block list of %u blocks does not fit the list page on DUT%u\n",
                          unsigned(c), unsigned(SocketNumChange(uint32_t(s) + 1)));
            m_flashapi_p->Post2EvtLog(msg);
            if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) listRefused = true;
        } else {
            BuildList(s);
        }
        BuildStatus(s);
    }
    return refused || listRefused;
}

void BBMgr_MPF_BTTS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    if (block == 0 && page <= 3 && data && m_ws_p) {
        mode = DATA_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = page < 3 ? ListPage(s) : StatusPage(s);
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

namespace {
BBSchemeRecord gRecord = {"Skip MPF BTSS", "..\\BBMgr_Skip_MPF_BTSS.cpp", 237, &BBMgr_MPF_BTTS::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_MPF_BTSS = {QueryBBScheme, &gRecord._BBDummy};
