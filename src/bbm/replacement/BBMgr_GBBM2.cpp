#include "bbm/replacement/BBMgr_GBBM2.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM2";
const char kUnlockedStart[] = "Unlocked area: Start block";
}  // namespace

const char* const BBMgr_GBBM2::m_OS_startblk_str = "OS: Start block";
const char* const BBMgr_GBBM2::m_OS_numblks_str = "OS: Number of blocks";

BBMgr_GBBM2::BBMgr_GBBM2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                         uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                         uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : GbbmScheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                 dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset, 2, 1),
      m_bus_width(dataWidth),
      m_pcb_buf_sz(0),
      m_kind_buf_p{},
      m_ff_buf_p(nullptr),
      m_compose_buf_p{},
      m_map_header_sector{} {
    m_map_limit = 128;
}

BBMgr_GBBM2::~BBMgr_GBBM2() {
    dbgprintf("BBMgr_GBBM2: dtor\n");
    for (auto& kind : m_kind_buf_p)
        for (uint8_t*& b : kind) {
            delete[] b;
            b = nullptr;
        }
    for (uint8_t*& b : m_compose_buf_p) {
        delete[] b;
        b = nullptr;
    }
    delete[] m_ff_buf_p;
    m_ff_buf_p = nullptr;
}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_GBBM2>(params); }

const char* BBMgr_GBBM2::FileName() const { return kFile; }

void BBMgr_GBBM2::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;
    const char* file = FileName();
    uint32_t unlocked = 0, rbaSize = 0;
    if (!SFValueGetPrivate(kUnlockedStart, &unlocked, __LINE__, file)) return;
    if (!SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, __LINE__, file)) return;
    if (rbaSize < 3) {
        // The three PCB blocks alone need that much; less would wrap the cap.
        Raise(553, __LINE__, file, "RBA area is too small for the PCB blocks");
        return;
    }
    m_blk_bad_max = rbaSize - 3;
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!CheckPageGeometry(file, LargeWordsSupported(2048))) return;

    m_pcb_buf_sz = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
    auto get = [&](uint8_t*& b) {
        if (!b) b = new (std::nothrow) uint8_t[m_pcb_buf_sz];
        if (b) std::memset(b, 0xFF, m_pcb_buf_sz);
        return b != nullptr;
    };
    bool ok = get(m_ff_buf_p);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        ok = get(m_compose_buf_p[i]) && ok;
        for (int k = 0; k < kKinds; ++k) ok = get(m_kind_buf_p[k][i]) && ok;
    }
    if (!ok) {
        Raise(553, __LINE__, file, "No enough memory allocated\n");
        return;
    }

    char msg[120];
    if (!SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, file)) return;
    if (!SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, file)) return;
    std::snprintf(msg, sizeof msg, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo),
                  int(m_usRBABlkAmount));
    api->Post2EvtLog(msg);
    if (!SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, file)) return;
    std::snprintf(msg, sizeof msg, "m_usUBAStartNo=%d", int(m_usUBAStartNo));
    api->Post2EvtLog(msg);
    uint32_t unused = 0;
    if (!SFValueGetPrivate(m_OS_startblk_str, &unused, __LINE__, file)) return;
    if (!SFValueGetPrivate(m_OS_numblks_str, &unused, __LINE__, file)) return;
    m_UnlockedAreaStartBlk = unlocked;
    std::snprintf(msg, sizeof msg, "m_UnlockedAreaStartBlk=%d", int(m_UnlockedAreaStartBlk));
    api->Post2EvtLog(msg);
    if (!CheckUbaLayout(file)) return;

    const uint64_t below = m_usRBAStartNo > m_usUBAStartNo ? uint64_t(m_usRBABlkAmount) + m_usUBAStartNo
                                                           : uint64_t(m_usUBAStartNo);
    // An image shorter than the areas it skips holds no data block.
    m_data_blk_cnt = m_img_blocks > below ? uint32_t(m_img_blocks - below) : 0;
    for (uint32_t b = NumBlocksReadGet(); b < NumBlocksProgGet(); ++b) {
        api->BlockUsageSet(1, b, 1);
        api->BlockUsageSet(0, b, 1);
    }
    api->BlockUsageCommit();
    ReadLastFeatures();
}

void BBMgr_GBBM2::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    if (logical >= NumBlocksProgGet()) {
        Raise(40, __LINE__, FileName(), nullptr);
        return;
    }
    if (logical < m_data_blk_cnt) {
        TranslateDataBlock(logical, phys, FileName());
        return;
    }
    const uint32_t d = logical - m_data_blk_cnt;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        phys[i] = d == kUpcb1 ? FirstUpcb(i) : d == kUpcb2 ? SecondUpcb(i) : FirstLpcb(i);
}

uint32_t BBMgr_GBBM2::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    const bool pcb = block >= m_data_blk_cnt && block < NumBlocksProgGet();
    return m_mainarea_sz_words + (m_prog_spare || pcb ? m_spare_sz_words : 0);
}

uint32_t BBMgr_GBBM2::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_mainarea_sz_words + (m_prog_spare == 1 ? m_spare_sz_words : 0);
}

bool BBMgr_GBBM2::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

void BBMgr_GBBM2::SmallSpare16(uint8_t*, int) const {}

int BBMgr_GBBM2::PCBBufferGenerate() {
    if (!m_flashapi_p || !m_ff_buf_p) return 0;
    const int r = CalculateReplacementBlks();
    if (r) return r;
    int answer = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        std::memset(Buf(kUpcbMap, i), 0xFF, m_pcb_buf_sz);
        std::memset(Buf(kLpcbMap, i), 0xFF, m_pcb_buf_sz);
        if (m_bad_blk_cnt[i] >= m_map_limit) {
            if (FailMapTooSmall(i)) answer = 1;
            continue;
        }
        if (!BuildSocket(i)) return 1;
    }
    return answer;
}

bool BBMgr_GBBM2::BuildSocket(int i) {
    for (int k = 0; k < kKinds; ++k) std::memset(Buf(k, i), 0xFF, m_pcb_buf_sz);
    WritePcbHeader(Buf(kUpcbHeader, i), "ULOCKPCH", SecondUpcb(i));
    WritePcbHeader(Buf(kLpcbHeader, i), "LOCKPCHD", FirstLpcb(i));
    WriteMapSectors(Buf(kUpcbMap, i), 1, i, m_UnlockedAreaStartBlk, m_usRBAStartNo, kMapEntriesPerSector);
    WriteMapSectors(Buf(kLpcbMap, i), 1, i, m_locked_floor, m_UnlockedAreaStartBlk, kMapEntriesPerSector);
    for (int k = 0; k < kKinds; ++k) {
        uint8_t* buf = Buf(k, i);
        const uint32_t w = m_mainarea_sz_words;
        if (w == 512) {
            if (m_bus_width == 16 || m_dev_word_size == 2)
                SmallSpare16(buf, k);
            else
                SetSpareAreaValues(buf, buf + m_mainarea_sz_bytes, k);
        } else if (w == 1024 || w == 2048) {
            SetLargeChunk0(buf + m_mainarea_sz_bytes);
        } else if (w == 256) {
            Raise(552, __LINE__, FileName(), "Under development.");
            return false;
        } else {
            dbgprintf("m_page_size = %d\n", int(w));
            Raise(552, __LINE__, FileName(), "Not defined spare area.");
            return false;
        }
        FinishByteOrder(buf);
    }
    // The map header alone, as the finished map buffer holds it.
    std::memset(m_map_header_sector[i], 0xFF, kSectorBytes);
    std::memcpy(m_map_header_sector[i], Buf(kUpcbMap, i), 4);
    return true;
}

void BBMgr_GBBM2::PerSocket(DATA_MODE_E& mode, uint8_t** data, uint8_t* const bufs[4]) const {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = bufs[i];
}

void BBMgr_GBBM2::AllFF(DATA_MODE_E& mode, uint8_t** data) const {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_ff_buf_p;
}

void BBMgr_GBBM2::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk || !m_ff_buf_p) {
        Raise(40, __LINE__, FileName(), nullptr);
        return;
    }
    if (block < m_data_blk_cnt) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    const uint32_t d = block - m_data_blk_cnt;
    const uint32_t w = m_mainarea_sz_words;
    if (w == 512) {
        if (d == kUpcb2 || (d == kUpcb1 && (page == 2 || page == 3))) {
            AllFF(mode, data);
        } else if (d == kLpcb && (page == 2 || page == 3)) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
        } else {
            const int kind = page < 2 ? (d == kUpcb1 ? kUpcbHeader : kLpcbHeader) : (d == kUpcb1 ? kUpcbMap : kLpcbMap);
            PerSocket(mode, data, m_kind_buf_p[kind]);
        }
        return;
    }
    if (LargeWordsSupported(w)) {
        LargePage(d, page, mode, data, info);
        return;
    }
    if (w == 256 || w == 1024 || w == 2048) {
        Raise(552, __LINE__, FileName(), "Under development.");
        return;
    }
    dbgprintf("m_page_size = %d\n", int(w));
    Raise(552, __LINE__, FileName(), "Not defined spare area.");
}

void BBMgr_GBBM2::ComposeHeaderPage(int i, int hdrKind, const uint8_t* image) {
    const uint8_t* hdr = Buf(hdrKind, i);
    const uint8_t* sectors[4] = {hdr, hdr, nullptr, nullptr};
    const uint8_t* chunks[4] = {Chunk0(hdr), Chunk0(hdr), nullptr, nullptr};
    if (image) {
        sectors[2] = image + 2 * kSectorBytes;
        sectors[3] = image + 3 * kSectorBytes;
        chunks[2] = image + m_mainarea_sz_bytes + 32;
        chunks[3] = image + m_mainarea_sz_bytes + 48;
    }
    ComposeLarge(m_compose_buf_p[i], sectors, chunks);
}

void BBMgr_GBBM2::ComposeMapPage(int i, int mapKind) {
    const uint8_t* map = Buf(mapKind, i);
    const uint8_t* sectors[4] = {map, map, m_map_header_sector[i], m_map_header_sector[i]};
    const uint8_t* chunks[4] = {Chunk0(map), Chunk0(map), Chunk0(map), Chunk0(map)};
    ComposeLarge(m_compose_buf_p[i], sectors, chunks);
}

const uint8_t* BBMgr_GBBM2::ImagePage(uint32_t block, uint32_t page, ImagePageInfo& info) {
    DATA_MODE_E m = DATA_FROM_IMAGE;
    uint8_t* img[4] = {};
    BadBlockMgr::PageDataGet(block, page, m, img, info);
    return img[0];
}

void BBMgr_GBBM2::LargePage(uint32_t d, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    if (d == kUpcb2 || page >= 2) {
        AllFF(mode, data);
        return;
    }
    const uint8_t* image = nullptr;
    if (d == kLpcb && page == 0) {
        image = ImagePage(m_data_blk_cnt + kLpcb, 0, info);
        if (!image) return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (page == 0)
            ComposeHeaderPage(i, d == kUpcb1 ? kUpcbHeader : kLpcbHeader, image);
        else
            ComposeMapPage(i, d == kUpcb1 ? kUpcbMap : kLpcbMap);
    }
    PerSocket(mode, data, m_compose_buf_p);
}

namespace {
BBSchemeRecord gRecord = {"Samsung GBBM2", "..\\BBMgr_GBBM2", 33, &BBMgr_GBBM2::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GBBM2 = {QueryBBScheme, &gRecord._BBDummy};
