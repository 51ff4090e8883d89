#include "bbm/replacement/BBMgr_GBBM2.h"

#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM2";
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
      m_kind_buf_p{},
      m_map_header_sector{} {
    m_map_limit = 128;
}

BBMgr_GBBM2::~BBMgr_GBBM2() {
    dbgprintf("BBMgr_GBBM2: dtor\n");
    FreeKindBuffers(m_kind_buf_p, kKinds);
}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_GBBM2>(params); }

const char* BBMgr_GBBM2::FileName() const { return kFile; }

void BBMgr_GBBM2::Initialize() {
    if (!m_flashapi_p) return;
    const char* file = FileName();
    uint32_t unlocked = 0;
    if (!InitializeReserve(file, &unlocked)) return;
    if (!CheckPageGeometry(file, LargeWordsSupported(2048))) return;
    if (!AllocatePageBuffers(file, m_kind_buf_p, kKinds)) return;
    if (!ReadAreas(file, false)) return;
    uint32_t unused = 0;
    if (!SFValueGetPrivate(m_OS_startblk_str, &unused, __LINE__, file)) return;
    if (!SFValueGetPrivate(m_OS_numblks_str, &unused, __LINE__, file)) return;
    SetUnlockedStart(unlocked);
    if (!CheckUbaLayout(file)) return;

    CountDataBlocks();
    MarkBlocksUsed(NumBlocksReadGet(), NumBlocksProgGet());
    ReadLastFeatures();
}

void BBMgr_GBBM2::SmallSpare16(uint8_t*, int) const {}

int BBMgr_GBBM2::PCBBufferGenerate() {
    if (!m_flashapi_p || !m_ff_buf_p) return 0;
    return GenerateSockets(m_kind_buf_p, {kUpcbMap, kLpcbMap});
}

bool BBMgr_GBBM2::BuildSocket(int i) {
    for (int k = 0; k < kKinds; ++k) std::memset(Buf(k, i), 0xFF, m_pcb_buf_sz);
    WritePcbHeader(Buf(kUpcbHeader, i), "ULOCKPCH", SecondUpcb(i));
    WritePcbHeader(Buf(kLpcbHeader, i), "LOCKPCHD", FirstLpcb(i));
    WriteMapSectors(Buf(kUpcbMap, i), 1, i, m_UnlockedAreaStartBlk, m_usRBAStartNo, kMapEntriesPerSector);
    WriteMapSectors(Buf(kLpcbMap, i), 1, i, m_locked_floor, m_UnlockedAreaStartBlk, kMapEntriesPerSector);
    for (int k = 0; k < kKinds; ++k)
        if (!FinishPage(Buf(k, i), k)) return false;
    // The map header alone, as the finished map buffer holds it.
    std::memset(m_map_header_sector[i], 0xFF, kSectorBytes);
    std::memcpy(m_map_header_sector[i], Buf(kUpcbMap, i), 4);
    return true;
}

void BBMgr_GBBM2::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
    if (!PcbPageAsked(block, page, mode, data, info)) return;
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
    RaisePageSizeUnsupported(w == 256 || w == 1024 || w == 2048);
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
