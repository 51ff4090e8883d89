#include "bbm/replacement/BBMgr_GBBM22_SMDImageFormat.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/hamming_ecc.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM22_SMDImageFormat";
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
      m_kind_buf_p{},
      m_NumOfPartEntry(0),
      m_part_info{},
      m_part_tbl{} {
    m_map_limit = 255;
    dbgprintf("%s::ctor\n", m_class_name);
}

BBMgr_GBBM22_SMDImageFormat::~BBMgr_GBBM22_SMDImageFormat() {
    // The kind buffers are the host's work space.
    dbgprintf("%s: dtor\n", m_class_name);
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
    uint32_t unlocked = 0;
    if (!InitializeReserve(file, &unlocked)) return;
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
    if (!AllocatePageBuffers(file, nullptr, 0)) return;
    if (!ReadAreas(file, false)) return;
    SetUnlockedStart(unlocked);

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

    CountDataBlocks();
    MarkBlocksUsed(m_data_blk_cnt, m_data_blk_cnt + kPcbBlocks);
}

void BBMgr_GBBM22_SMDImageFormat::PcbBlocksPicked(int i) {
    dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", i, int(FirstUpcb(i)), i, int(FirstLpcb(i)));
}

int BBMgr_GBBM22_SMDImageFormat::PCBBufferGenerate() {
    if (!m_flashapi_p || !m_ff_buf_p) return 0;
    for (uint32_t k = 0; k < m_NumOfPartEntry; ++k) std::memcpy(m_part_tbl[k], m_part_info[k], sizeof m_part_tbl[k]);
    return GenerateSockets(m_kind_buf_p, {kUpcbMap, kLpcbMap, kErasedOrPartition, kEpia});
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
    for (int k = 0; k < kKinds; ++k)
        if (!FinishPage(Buf(k, i), k)) return false;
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

void BBMgr_GBBM22_SMDImageFormat::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                              ImagePageInfo& info) {
    if (!PcbPageAsked(block, page, mode, data, info)) return;
    const uint32_t d = block - m_data_blk_cnt;
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", int(d));
    if (d == kRsv1 || d == kRsv2) {
        AllFF(mode, data, DATA_FROM_IMAGE);
        return;
    }
    const uint32_t w = m_mainarea_sz_words;
    const bool upcb = d == kUpcb1 || d == kUpcb2;
    if (w == 512 && m_dev_word_size == 1) {
        if (d == kUpcb2 || d == kLpcb2 || (d == kUpcb1 && (page == 2 || page == 3))) {
            AllFF(mode, data);
            return;
        }
        int kind = page < 2 ? (upcb ? kUpcbHeader : kLpcbHeader)
                            : page < 4 ? kErasedOrPartition : (upcb ? kUpcbMap : kLpcbMap);
        PerSocket(mode, data, m_kind_buf_p[kind]);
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
            AllFF(mode, data);
            return;
        }
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) ComposeSmall16(i, Buf(kind, i));
        PerSocket(mode, data, m_compose_buf_p);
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
            AllFF(mode, data);
            return;
        }
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) ComposeLargeV22(i, kinds, secs);
        PerSocket(mode, data, m_compose_buf_p);
        return;
    }
    RaisePageSizeUnsupported(w == 256);
}

namespace {
BBSchemeRecord gRecord = {"GBBM v2.2 for SMD Image Format", "..\\BBMgr_GBBM22_SMDImageFormat", 95,
                          &BBMgr_GBBM22_SMDImageFormat::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GBBM22_SMDImageFormat = {QueryBBScheme, &gRecord._BBDummy};
