#include "bbm/vendorfs/BBMgr_Datalight_v33.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/vendorfs/ffx33_codes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Datalight_v33";

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

BBMgrDatalight_v33::BBMgrDatalight_v33(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                       uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                       uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                       uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                       uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                  dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_header_bytes(0),
      m_header_buf_p{},
      m_page_buf_p{},
      m_ReservedAreaBlocks(0),
      m_serial_number(0) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_HeaderPhyBlockNext[s] = devBlocks - 1;
        m_HeaderPhyBlock[s] = devBlocks - 2;
    }
}

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
    dbgprintf("BBMgrDatalight_v33: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        delete[] m_header_buf_p[s];
        delete[] m_page_buf_p[s];
        m_header_buf_p[s] = m_page_buf_p[s] = nullptr;
    }
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgrDatalight_v33>(params);
}

void BBMgrDatalight_v33::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    const uint32_t n = m_dev_blocks;
    uint32_t r = n * 24 / 1024;
    uint32_t v = 0;
    if (api->SFValueGet("BB: max allowed", &v) && v < n) r = v;
    m_blk_bad_max = r;
    m_ReservedAreaBlocks = r + 2;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", unsigned(m_blk_bad_max),
              unsigned(m_ReservedAreaBlocks));
    m_serial_number = 0;
    if (api->SFValueGet("Serial Number", &v)) m_serial_number = v;
    dbgprintf("Serial Number = 0x%X\n", unsigned(m_serial_number));

    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    // The header blocks must fit on the device, and the header replaces an
    // image block: an image of fewer than two blocks has none to give.
    if (m_ReservedAreaBlocks > n || m_img_blocks < 2 || m_img_blocks > n) {
        m_initialized = false;
        Raise(553, __LINE__, kFile, "Reserved area or image size does not fit the device");
        return;
    }

    m_header_bytes = 4 * m_ReservedAreaBlocks + 48;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_header_buf_p[s]) m_header_buf_p[s] = new uint8_t[m_header_bytes + m_page_sz_bytes];
        if (!m_page_buf_p[s]) m_page_buf_p[s] = new uint8_t[m_page_sz_bytes];
        std::memset(m_header_buf_p[s], 0xFF, m_header_bytes + m_page_sz_bytes);
        std::memset(m_page_buf_p[s], 0xFF, m_page_sz_bytes);
    }

    const uint32_t h = HeaderLogicalBlock();
    char msg[320];
    if (m_img_blocks < n) {
        std::snprintf(msg, sizeof msg,
                      "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, "
                      "Please note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT "
                      "work properly!\n",
                      int(m_img_blocks), int(n), int(h));
        api->Post2EvtLog(msg);
    }
    std::snprintf(msg, sizeof msg,
                  "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block reserved "
                  "area!\n",
                  int(n - r), int(n - 1));
    api->Post2EvtLog(msg);
    for (uint32_t f = n; f-- > n - r;)
        if (f < m_img_blocks && f != h) api->BlockUsageSet(1, f, 0);
    api->BlockUsageSet(1, h, 1);
    api->BlockUsageCommit();
    api->Post2EvtLog("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

bool BBMgrDatalight_v33::SearchBelowListed(int s, uint32_t& cand, uint32_t floor) const {
    const BadBlkTable* list = m_bad_blk_tbl_p[s];
    const uint32_t count = m_bad_blk_cnt[s];
    if (count == 0) return true;
    for (;;) {
        bool lowered = false;
        for (uint32_t i = 0; i < count; ++i)
            if (list[i].BlockNum == cand) {
                --cand;
                lowered = true;
            }
        if (!lowered) return true;
        if (cand < floor) return false;
    }
}

bool BBMgrDatalight_v33::PlaceSocket(int s) {
    const uint32_t n = m_dev_blocks;
    const uint32_t rbaStart = n - m_blk_bad_max;
    FlashProgAPI* api = m_flashapi_p;
    char msg[64];

    m_HeaderPhyBlockNext[s] = n - 1;
    if (!SearchBelowListed(s, m_HeaderPhyBlockNext[s], rbaStart + 1)) {
        std::snprintf(msg, sizeof msg, "FAILED to found m_HeaderPhyBlockNext at dut%d", s);
        api->Post2EvtLog(msg);
        if (api->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) {
            m_HeaderPhyBlock[s] = m_HeaderPhyBlockNext[s] - 1;
            return false;
        }
    }
    m_HeaderPhyBlock[s] = m_HeaderPhyBlockNext[s] - 1;
    if (!SearchBelowListed(s, m_HeaderPhyBlock[s], rbaStart)) {
        std::snprintf(msg, sizeof msg, "FAILED to found m_HeaderPhyBlock at dut%d", s);
        api->Post2EvtLog(msg);
        if (api->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) return false;
    }

    BadBlkTable* list = m_bad_blk_tbl_p[s];
    const uint32_t count = m_bad_blk_cnt[s];
    auto taken = [&](uint32_t b) {
        if (b == m_HeaderPhyBlockNext[s] || b == m_HeaderPhyBlock[s]) return true;
        for (uint32_t i = count; i-- > 0;)
            if (list[i].BlockNum == b) return true;
        return false;
    };
    uint32_t cursor = n;
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i].BlockNum > rbaStart) {
            list[i].ReplaceBlock = list[i].BlockNum;
            continue;
        }
        do {
            --cursor;
        } while (cursor > 0 && taken(cursor));
        list[i].ReplaceBlock = cursor;
    }
    return true;
}

bool BBMgrDatalight_v33::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_header_buf_p[3]) return false;  // Initialize did not finish
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (!PlaceSocket(s)) return true;
    return BMPBufferGenerate() != 0;
}

int BBMgrDatalight_v33::BMPBufferGenerate() {
    const uint32_t n = m_dev_blocks, m = m_ReservedAreaBlocks, len = m_header_bytes;
    const uint32_t rbaStart = n - m_blk_bad_max;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* h = m_header_buf_p[s];
        if (!h) {
            Raise(553, __LINE__, kFile, "NO enough memory gotten\n");
            return 15;
        }
        std::memset(h, 0xFF, len + m_page_sz_bytes);
        std::memcpy(h, "dBBM5.00", 8);
        StoreLe32(h + 8, m_serial_number);
        StoreLe32(h + 12, 12);
        h[16] = uint8_t(m_pages_per_blk);
        h[17] = uint8_t(m_pages_per_blk >> 8);
        uint8_t shift = 1;
        while (shift < 31 && (1u << shift) < m_mainarea_sz_bytes) ++shift;
        h[18] = shift;
        h[19] = 0;
        h[20] = uint8_t(m);
        h[21] = uint8_t(m >> 8);
        h[22] = h[23] = 0;
        StoreLe32(h + 24, n - m);
        StoreLe32(h + 28, m);
        StoreLe32(h + 32, 1);
        StoreLe32(h + 36, m_HeaderPhyBlockNext[s] & 0x00FFFFFFu);
        StoreLe32(h + 40, 0);
        StoreLe32(h + 44, 0);
        // Entry k (1 to M) describes block N - k; blocks outside the area
        // have no entry.
        auto put = [&](uint32_t block, uint32_t value) {
            if (block < n && n - block >= 1 && n - block <= m) StoreLe32(h + 44 + 4 * (n - block), value);
        };
        const BadBlkTable* list = m_bad_blk_tbl_p[s];
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            if (list[i].BlockNum > rbaStart)
                put(list[i].BlockNum, list[i].BlockNum);
            else
                put(list[i].ReplaceBlock, list[i].BlockNum & 0x0FFFFFFFu);
        }
        put(m_HeaderPhyBlock[s], m_HeaderPhyBlock[s] | 0x10000000u);
        put(m_HeaderPhyBlockNext[s], m_HeaderPhyBlockNext[s] | 0x10000000u);
        StoreLe32(h + 44, ffx33::Crc32(h, len));
        if (m_dev_word_size == 2) BBMgr_SwapEndian(h, len, nullptr, 0);
    }
    return 0;
}

void BBMgrDatalight_v33::NewImageDataNotify() {}

void BBMgrDatalight_v33::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical;
    if (logical == HeaderLogicalBlock()) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_HeaderPhyBlock[s];
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", int(phys[0]),
                  int(phys[1]), int(phys[2]), int(phys[3]));
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bad_blk_tbl_p[s];
        if (!list) continue;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            if (list[i].BlockNum == logical) {
                phys[s] = list[i].ReplaceBlock;
                break;
            }
    }
}

uint32_t BBMgrDatalight_v33::NumBlocksProgGet() { return m_img_blocks; }
uint32_t BBMgrDatalight_v33::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgrDatalight_v33::IsHeaderPage(uint32_t block, uint32_t page) const {
    return block == HeaderLogicalBlock() && m_mainarea_sz_bytes != 0 && page <= m_header_bytes / m_mainarea_sz_bytes &&
           page < m_pages_per_blk;
}

void BBMgrDatalight_v33::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data || !data[0] || !IsHeaderPage(block, page)) return;
    const uint8_t* image = data[0];
    const uint32_t main = m_mainarea_sz_bytes;
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = m_page_buf_p[s];
        std::memcpy(buf, image, m_page_sz_bytes);
        std::memcpy(buf, m_header_buf_p[s] + size_t(page) * main, main);
        data[s] = buf;
    }
}

namespace {
BBSchemeRecord gRecord = {"Datalight FlashFX Pro 3.3", "..\\BBMgr_Datalight_v33.cpp", 206,
                          &BBMgrDatalight_v33::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v33 = {QueryBBScheme, &gRecord._BBDummy};
