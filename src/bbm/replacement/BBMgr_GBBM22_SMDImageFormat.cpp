#include "bbm/replacement/BBMgr_GBBM22_SMDImageFormat.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/hamming_ecc.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM22_SMDImageFormat";
const char kUnlockedStart[] = "Unlocked area: Start block";
const char* const kPartField[4] = {"ID", "Attribute", "Start", "Length"};
// Work-space slots hold the kinds in this order, the four sockets of each
// kind side by side.
const int kSlotOrder[7] = {0, 1, 3, 4, 2, 6, 5};
}  // namespace

BBMgr_GBBM22_SMDImageFormat::BBMgr_GBBM22_SMDImageFormat(
    uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,
    uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
    uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_GBBM22_SMDImageFormat(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api,
                                  dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax,
                                  bbMarkOffset, "BBMgr_GBBM22_SMDImageFormat", kFile) {}

BBMgr_GBBM22_SMDImageFormat::BBMgr_GBBM22_SMDImageFormat(
    uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,
    uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
    uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset, const char* className,
    const char* fileName)
    : GbbmScheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                 dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset, 4, 2),
      m_class_name(className),
      m_file_name(fileName),
      m_bus_width(dataWidth),
      m_epia_id(0),
      m_epia_size(0),
      m_epia_inf{},
      m_pcb_buf_sz(0),
      m_kind_buf_p{},
      m_ff_buf_p(nullptr),
      m_compose_buf_p{},
      m_NumOfPartEntry(0),
      m_part_info{},
      m_part_tbl{} {
    m_map_limit = 255;
    dbgprintf("%s::ctor\n", m_class_name);
}

BBMgr_GBBM22_SMDImageFormat::~BBMgr_GBBM22_SMDImageFormat() {
    dbgprintf("%s: dtor\n", m_class_name);
    for (uint8_t*& b : m_compose_buf_p) {
        delete[] b;
        b = nullptr;
    }
    delete[] m_ff_buf_p;
    m_ff_buf_p = nullptr;
}

BadBlockMgr* BBMgr_GBBM22_SMDImageFormat::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_GBBM22_SMDImageFormat>(params);
}

void BBMgr_GBBM22_SMDImageFormat::InitializePartInfo() {
    m_NumOfPartEntry = 0;
    uint32_t n = 0;
    if (!SFValueGetPrivate("NumOfPartEntry", &n, __LINE__, m_file_name)) return;
    if (n > kMaxPartitions) {
        // The table and the partition sector hold 31 entries.
        Raise(553, __LINE__, m_file_name, "NumOfPartEntry exceeds 31 partitions");
        return;
    }
    for (uint32_t k = 0; k < n; ++k)
        for (int f = 0; f < 4; ++f) {
            char name[40];
            std::snprintf(name, sizeof name, "Partition %u %s", unsigned(k + 1), kPartField[f]);
            if (!SFValueGetPrivate(name, &m_part_info[k][f], __LINE__, m_file_name)) return;
        }
    m_NumOfPartEntry = n;
}

void BBMgr_GBBM22_SMDImageFormat::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;
    const char* file = m_file_name;
    InitializePartInfo();
    uint32_t unlocked = 0, rbaSize = 0;
    if (!SFValueGetPrivate(kUnlockedStart, &unlocked, __LINE__, file)) return;
    if (!SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, __LINE__, file)) return;
    if (rbaSize < kPcbBlocks) {
        Raise(553, __LINE__, file, "RBA area is too small for the PCB blocks");
        return;
    }
    m_blk_bad_max = rbaSize - kPcbBlocks;
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!CheckPageGeometry(file, true)) return;

    m_pcb_buf_sz = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
    void* ws = nullptr;
    const uint32_t wsBytes = api->WorkSpaceGet(&ws);
    if (!ws || uint64_t(wsBytes) < uint64_t(kKinds) * MAX_SOCKET_NUM * m_pcb_buf_sz) {
        Raise(545, __LINE__, file, "Work Space not large enough, check Database !!!");
        return;
    }
    uint8_t* slot = static_cast<uint8_t*>(ws);
    for (int kind : kSlotOrder)
        for (int i = 0; i < MAX_SOCKET_NUM; ++i, slot += m_pcb_buf_sz) {
            m_kind_buf_p[kind][i] = slot;
            std::memset(slot, 0xFF, m_pcb_buf_sz);
        }
    auto get = [&](uint8_t*& b) {
        if (!b) b = new (std::nothrow) uint8_t[m_pcb_buf_sz];
        if (b) std::memset(b, 0xFF, m_pcb_buf_sz);
        return b != nullptr;
    };
    bool ok = get(m_ff_buf_p);
    for (uint8_t*& b : m_compose_buf_p) ok = get(b) && ok;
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
    m_UnlockedAreaStartBlk = unlocked;
    std::snprintf(msg, sizeof msg, "m_UnlockedAreaStartBlk=%d", int(m_UnlockedAreaStartBlk));
    api->Post2EvtLog(msg);

    if (!SFValueGetPrivate("EPIAID", &m_epia_id, __LINE__, file)) return;
    if (!SFValueGetPrivate("EPIASize", &m_epia_size, __LINE__, file)) return;
    std::memset(m_epia_inf, 0xFF, sizeof m_epia_inf);
    const char* const texts[2] = {"EPIAInf1", "EPIAInf2"};
    for (int t = 0; t < 2; ++t) {
        char* text = nullptr;
        if (!api->SFTextGet(texts[t], &text) || !text) continue;
        // The text with its terminator when it fits; 0xFF behind it.
        size_t len = 0;
        while (len < 252 && text[len]) ++len;
        std::memcpy(m_epia_inf + 252 * t, text, len < 252 ? len + 1 : 252);
    }
    if (!CheckUbaLayout(file)) return;

    const uint64_t below = m_usRBAStartNo > m_usUBAStartNo ? uint64_t(m_usRBABlkAmount) + m_usUBAStartNo
                                                           : uint64_t(m_usUBAStartNo);
    m_data_blk_cnt = m_img_blocks > below ? uint32_t(m_img_blocks - below) : 0;
    for (uint32_t b = m_data_blk_cnt; b < m_data_blk_cnt + kPcbBlocks; ++b) {
        api->BlockUsageSet(1, b, 1);
        api->BlockUsageSet(0, b, 1);
    }
    api->BlockUsageCommit();
}

void BBMgr_GBBM22_SMDImageFormat::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    if (logical >= NumBlocksProgGet()) {
        Raise(40, __LINE__, m_file_name, nullptr);
        return;
    }
    if (logical < m_data_blk_cnt) {
        TranslateDataBlock(logical, phys, m_file_name);
        return;
    }
    const uint32_t d = logical - m_data_blk_cnt;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = d < 4 ? m_pcb_bottom[d][i] : m_pcb_top[d - 4][i];
}

uint32_t BBMgr_GBBM22_SMDImageFormat::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    const bool pcb = block >= m_data_blk_cnt && block < NumBlocksProgGet();
    return m_mainarea_sz_words + (m_prog_spare || pcb ? m_spare_sz_words : 0);
}

uint32_t BBMgr_GBBM22_SMDImageFormat::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_mainarea_sz_words + (m_prog_spare == 1 ? m_spare_sz_words : 0);
}

bool BBMgr_GBBM22_SMDImageFormat::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

void BBMgr_GBBM22_SMDImageFormat::PcbBlocksPicked(int i) {
    dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", i, int(FirstUpcb(i)), i, int(FirstLpcb(i)));
}

int BBMgr_GBBM22_SMDImageFormat::PCBBufferGenerate() {
    if (!m_flashapi_p || !m_ff_buf_p) return 0;
    for (uint32_t k = 0; k < m_NumOfPartEntry; ++k) std::memcpy(m_part_tbl[k], m_part_info[k], sizeof m_part_tbl[k]);
    const int r = CalculateReplacementBlks();
    if (r) return r;
    int answer = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        for (int k : {int(kUpcbMap), int(kLpcbMap), int(kErasedOrPartition), int(kEpia)})
            std::memset(Buf(k, i), 0xFF, m_pcb_buf_sz);
        if (m_bad_blk_cnt[i] >= m_map_limit) {
            if (FailMapTooSmall(i)) answer = 1;
            continue;
        }
        if (!BuildSocket(i)) return 1;
    }
    return answer;
}

bool BBMgr_GBBM22_SMDImageFormat::BuildSocket(int i) {
    for (int k = 0; k < kKinds; ++k) std::memset(Buf(k, i), 0xFF, m_pcb_buf_sz);
    WritePcbHeader(Buf(kUpcbHeader, i), "ULOCKPCH", SecondUpcb(i));
    WritePcbHeader(Buf(kUpcb2HeaderOrEmptyMap, i), "ULOCKPCH", FirstUpcb(i));
    WritePcbHeader(Buf(kLpcbHeader, i), "LOCKPCHD", SecondLpcb(i));
    WritePartitionSector(Buf(kErasedOrPartition, i), 0x00011000, m_part_tbl, m_NumOfPartEntry);
    // Only the sectors that fit the main area are kept.
    uint32_t sectors = m_mainarea_sz_bytes / kSectorBytes;
    if (sectors > 4) sectors = 4;
    WriteMapSectors(Buf(kUpcbMap, i), sectors, i, m_UnlockedAreaStartBlk, m_usRBAStartNo, 0xFFFFFFFFu);
    WriteMapSectors(Buf(kLpcbMap, i), sectors, i, m_locked_floor, m_UnlockedAreaStartBlk, 0xFFFFFFFFu);
    WriteEpiaSector(Buf(kEpia, i), m_epia_id, m_epia_size, m_epia_inf);
    const uint32_t w = m_mainarea_sz_words;
    for (int k = 0; k < kKinds; ++k) {
        uint8_t* buf = Buf(k, i);
        uint8_t* spare = buf + m_mainarea_sz_bytes;
        if (w == 512) {
            if (m_dev_word_size == 2) {
                spare[5] = 0xFE;
                spare[21] = 0xFE;
            } else {
                SetSpareAreaValues(buf, spare, k);
            }
        } else if (w == 1024 || w == 2048) {
            SetLargeChunk0(spare);
        } else if (w == 256) {
            Raise(552, __LINE__, m_file_name, "Under development.");
            return false;
        } else {
            dbgprintf("m_page_size = %d\n", int(w));
            Raise(552, __LINE__, m_file_name, "Not defined spare area.");
            return false;
        }
        FinishByteOrder(buf);
    }
    return true;
}

void BBMgr_GBBM22_SMDImageFormat::ComposeLargeV22(int i, const int kinds[4], const uint32_t sectors[4]) {
    const uint8_t* sec[4] = {};
    const uint8_t* chunk[4] = {};
    for (int k = 0; k < 4; ++k) {
        if (kinds[k] < 0) continue;
        const uint8_t* buf = Buf(kinds[k], i);
        sec[k] = buf + kSectorBytes * sectors[k];
        chunk[k] = buf + m_mainarea_sz_bytes;
    }
    uint8_t* out = m_compose_buf_p[i];
    ComposeLarge(out, sec, chunk);
    for (int k = 0; k < 4; ++k) {
        if (!sec[k]) continue;
        EccGen3(out + kSectorBytes * k, true);
        uint8_t* c = out + m_mainarea_sz_bytes + 16 * k;
        std::memcpy(c + 8, ecc_gen, 3);
        c[11] = 0x00;
    }
}

void BBMgr_GBBM22_SMDImageFormat::SmallPage16(int i, int kind) {
    uint8_t* out = m_compose_buf_p[i];
    std::memcpy(out, Buf(kind, i), m_pcb_buf_sz);
    std::memcpy(out + kSectorBytes, out, kSectorBytes);
}

void BBMgr_GBBM22_SMDImageFormat::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                              ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk || !m_ff_buf_p) {
        Raise(40, __LINE__, m_file_name, nullptr);
        return;
    }
    if (block < m_data_blk_cnt) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    const uint32_t d = block - m_data_blk_cnt;
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", int(d));
    auto allFF = [&](DATA_MODE_E m) {
        mode = m;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_ff_buf_p;
    };
    if (d == kRsv1 || d == kRsv2) {
        allFF(DATA_FROM_IMAGE);
        return;
    }
    const uint32_t w = m_mainarea_sz_words;
    const bool upcb = d == kUpcb1 || d == kUpcb2;
    if (w == 512 && m_dev_word_size == 1) {
        if (d == kUpcb2 || d == kLpcb2 || (d == kUpcb1 && (page == 2 || page == 3))) {
            allFF(DATA_PER_SOCKET);
            return;
        }
        int kind = page < 2 ? (upcb ? kUpcbHeader : kLpcbHeader)
                            : page < 4 ? kErasedOrPartition : (upcb ? kUpcbMap : kLpcbMap);
        mode = DATA_PER_SOCKET;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = Buf(kind, i);
        return;
    }
    if (w == 512) {
        int kind = -1;
        if (d == kUpcb1 || d == kLpcb1) {
            if (page == 0)
                kind = upcb ? kUpcbHeader : kLpcbHeader;
            else if (page == 1 && !upcb)
                kind = kErasedOrPartition;
            else if (page == 2 || page == 3)
                kind = upcb ? kUpcbMap : kLpcbMap;
        }
        if (kind < 0) {
            allFF(DATA_PER_SOCKET);
            return;
        }
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) SmallPage16(i, kind);
        mode = DATA_PER_SOCKET;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_compose_buf_p[i];
        return;
    }
    if (w == 1024 || w == 2048) {
        // Which kind and sector stands in sectors 0 to 3; -1 for 0xFF.
        int kinds[4] = {-1, -1, -1, -1};
        uint32_t secs[4] = {0, 0, 0, 0};
        const int map = upcb ? kUpcbMap : kLpcbMap;
        const bool large8 = w == 2048;
        const bool carries = d == kUpcb1 || d == kLpcb1 || (large8 && d == kUpcb2);
        if (carries && page == 0) {
            const int hdr = d == kUpcb1 ? kUpcbHeader : d == kUpcb2 ? kUpcb2HeaderOrEmptyMap : kLpcbHeader;
            const int tail = upcb ? (large8 ? kEpia : -1) : kErasedOrPartition;
            const int k4[4] = {hdr, hdr, tail, tail};
            std::copy(k4, k4 + 4, kinds);
        } else if (carries && page == 1) {
            const int k4[4] = {map, map, map, map};
            const uint32_t s4[4] = {0, 0, 1, 1};
            std::copy(k4, k4 + 4, kinds);
            std::copy(s4, s4 + 4, secs);
        }
        // Page 2 would carry map sectors 2 and 3, which only a socket with
        // more than 254 bad blocks fills; the map limit fails such sockets.
        if (kinds[0] < 0 && kinds[2] < 0) {
            allFF(DATA_PER_SOCKET);
            return;
        }
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) ComposeLargeV22(i, kinds, secs);
        mode = DATA_PER_SOCKET;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_compose_buf_p[i];
        return;
    }
    if (w == 256) {
        Raise(552, __LINE__, m_file_name, "Under development.");
        return;
    }
    dbgprintf("m_page_size = %d\n", int(w));
    Raise(552, __LINE__, m_file_name, "Not defined spare area.");
}

namespace {
BBSchemeRecord gRecord = {"GBBM v2.2 for SMD Image Format", "..\\BBMgr_GBBM22_SMDImageFormat", 95,
                          &BBMgr_GBBM22_SMDImageFormat::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GBBM22_SMDImageFormat = {QueryBBScheme, &gRecord._BBDummy};
