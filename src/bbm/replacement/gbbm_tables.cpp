#include "bbm/replacement/gbbm_tables.h"

#include <cstdio>
#include <cstring>

#include <new>

#include "bbm/ecc/hamming_ecc.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "gbbm_tables";
}  // namespace

GbbmScheme::GbbmScheme(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset, uint32_t bottomPcbs, uint32_t topPcbs)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_usRBAStartNo(0),
      m_usRBABlkAmount(0),
      m_usUBAStartNo(0),
      m_data_blk_cnt(0),
      m_UnlockedAreaStartBlk(0),
      m_locked_floor(0),
      m_map_limit(128),
      m_pcb_bottom_cnt(bottomPcbs < kMaxBottom ? bottomPcbs : kMaxBottom),
      m_pcb_top_cnt(topPcbs < kMaxTop ? topPcbs : kMaxTop),
      m_pcb_bottom{},
      m_pcb_top{},
      m_pcb_buf_sz(0),
      m_ff_buf_p(nullptr),
      m_compose_buf_p{} {}

GbbmScheme::~GbbmScheme() {
    for (uint8_t*& b : m_compose_buf_p) {
        delete[] b;
        b = nullptr;
    }
    delete[] m_ff_buf_p;
    m_ff_buf_p = nullptr;
}

void GbbmScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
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
        phys[i] = d < m_pcb_bottom_cnt ? m_pcb_bottom[d][i] : m_pcb_top[d - m_pcb_bottom_cnt][i];
}

uint32_t GbbmScheme::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    const bool pcb = block >= m_data_blk_cnt && block < NumBlocksProgGet();
    return m_mainarea_sz_words + (m_prog_spare || pcb ? m_spare_sz_words : 0);
}

uint32_t GbbmScheme::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_mainarea_sz_words + (m_prog_spare == 1 ? m_spare_sz_words : 0);
}

bool GbbmScheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

bool GbbmScheme::InitializeReserve(const char* file, uint32_t* unlocked) {
    uint32_t rbaSize = 0;
    if (!SFValueGetPrivate("Unlocked area: Start block", unlocked, __LINE__, file)) return false;
    if (!SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, __LINE__, file)) return false;
    const uint32_t pcbs = m_pcb_bottom_cnt + m_pcb_top_cnt;
    if (rbaSize < pcbs) {
        // The PCB blocks alone need that much; less would wrap the cap.
        Raise(553, __LINE__, file, "RBA area is too small for the PCB blocks");
        return false;
    }
    if (rbaSize > m_dev_blocks) {
        // The bad-block lists are sized by the area; the layout check
        // refuses such an area anyway.
        Raise(553, __LINE__, file, "RBA area exceeds device size.");
        return false;
    }
    m_blk_bad_max = rbaSize - pcbs;
    BadBlockMgr::Initialize();
    return m_initialized;
}

void GbbmScheme::CountDataBlocks() {
    const uint64_t below = m_usRBAStartNo > m_usUBAStartNo ? uint64_t(m_usRBABlkAmount) + m_usUBAStartNo
                                                           : uint64_t(m_usUBAStartNo);
    // An image shorter than the areas it skips holds no data block.
    m_data_blk_cnt = m_img_blocks > below ? uint32_t(m_img_blocks - below) : 0;
}

void GbbmScheme::MarkBlocksUsed(uint32_t from, uint32_t to) {
    for (uint32_t b = from; b < to; ++b) {
        m_flashapi_p->BlockUsageSet(1, b, 1);
        m_flashapi_p->BlockUsageSet(0, b, 1);
    }
    m_flashapi_p->BlockUsageCommit();
}

bool GbbmScheme::FreshPageBuf(uint8_t*& b, uint32_t bytes) {
    if (!b) b = new (std::nothrow) uint8_t[bytes];
    if (b) std::memset(b, 0xFF, bytes);
    return b != nullptr;
}

int GbbmScheme::GenerateSockets(uint8_t* (*kinds)[MAX_SOCKET_NUM], std::initializer_list<int> cleared) {
    const int r = CalculateReplacementBlks();
    if (r) return r;
    int answer = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        for (int k : cleared) std::memset(kinds[k][i], 0xFF, m_pcb_buf_sz);
        if (m_bad_blk_cnt[i] >= m_map_limit) {
            if (FailMapTooSmall(i)) answer = 1;
            continue;
        }
        if (!BuildSocket(i)) return 1;
    }
    return answer;
}

bool GbbmScheme::FinishPage(uint8_t* buf, int kind) {
    const uint32_t w = m_mainarea_sz_words;
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    if (w == 512) {
        if (SmallSpareIs16())
            SmallSpare16(buf, kind);
        else
            SetSpareAreaValues(buf, spare, kind);
    } else if (w == 1024 || w == 2048) {
        if (!SetSpareAreaValuesLargeDW(buf, spare, kind)) return false;
    } else {
        RaisePageSizeUnsupported(w == 256);
        return false;
    }
    FinishByteOrder(buf);
    return true;
}

void GbbmScheme::SmallSpare16(uint8_t* buf, int) const {
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    spare[5] = 0xFE;
    spare[21] = 0xFE;
}

bool GbbmScheme::SetSpareAreaValuesLargeDW(uint8_t*, uint8_t* spare, int) {
    SetLargeChunk0(spare);
    return true;
}

bool GbbmScheme::AllocatePageBuffers(const char* file, uint8_t* (*kinds)[MAX_SOCKET_NUM], int nKinds) {
    m_pcb_buf_sz = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
    bool ok = FreshPageBuf(m_ff_buf_p, m_pcb_buf_sz);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        ok = FreshPageBuf(m_compose_buf_p[i], m_pcb_buf_sz) && ok;
        for (int k = 0; k < nKinds; ++k) ok = FreshPageBuf(kinds[k][i], m_pcb_buf_sz) && ok;
    }
    if (ok) return true;
    Raise(553, __LINE__, file, "No enough memory allocated\n");
    return false;
}

void GbbmScheme::FreeKindBuffers(uint8_t* (*kinds)[MAX_SOCKET_NUM], int nKinds) {
    for (int k = 0; k < nKinds; ++k)
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            delete[] kinds[k][i];
            kinds[k][i] = nullptr;
        }
}

bool GbbmScheme::ReadAreas(const char* file, bool postAfterAll) {
    char msg[120];
    auto postRba = [&] {
        std::snprintf(msg, sizeof msg, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo),
                      int(m_usRBABlkAmount));
        m_flashapi_p->Post2EvtLog(msg);
    };
    if (!SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, file)) return false;
    if (!SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, file)) return false;
    if (!postAfterAll) postRba();
    if (!SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, file)) return false;
    if (postAfterAll) postRba();
    std::snprintf(msg, sizeof msg, "m_usUBAStartNo=%d", int(m_usUBAStartNo));
    m_flashapi_p->Post2EvtLog(msg);
    return true;
}

void GbbmScheme::SetUnlockedStart(uint32_t unlocked) {
    m_UnlockedAreaStartBlk = unlocked;
    char msg[120];
    std::snprintf(msg, sizeof msg, "m_UnlockedAreaStartBlk=%d", int(m_UnlockedAreaStartBlk));
    m_flashapi_p->Post2EvtLog(msg);
}

void GbbmScheme::PerSocket(DATA_MODE_E& mode, uint8_t** data, uint8_t* const bufs[4]) const {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = bufs[i];
}

void GbbmScheme::AllFF(DATA_MODE_E& mode, uint8_t** data, DATA_MODE_E as) const {
    mode = as;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_ff_buf_p;
}

void GbbmScheme::ComposeSmall16(int socket, const uint8_t* src) {
    uint8_t* out = m_compose_buf_p[socket];
    std::memcpy(out, src, m_pcb_buf_sz);
    std::memcpy(out + kSectorBytes, out, kSectorBytes);
}

bool GbbmScheme::PcbPageAsked(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    if (!data) return false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk || !m_ff_buf_p) {
        Raise(40, __LINE__, FileName(), nullptr);
        return false;
    }
    if (block < m_data_blk_cnt) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return false;
    }
    return true;
}

void GbbmScheme::RaisePageSizeUnsupported(bool underDevelopment) {
    if (underDevelopment) {
        Raise(552, __LINE__, FileName(), "Under development.");
        return;
    }
    dbgprintf("m_page_size = %d\n", int(m_mainarea_sz_words));
    Raise(552, __LINE__, FileName(), "Not defined spare area.");
}

bool GbbmScheme::Listed(int socket, uint32_t block) const { return Entry(socket, block) != nullptr; }

const BadBlockMgr::BadBlkTable* GbbmScheme::Entry(int socket, uint32_t block) const {
    const BadBlkTable* list = m_bad_blk_tbl_p[socket];
    if (!list) return nullptr;
    for (uint32_t k = 0; k < m_bad_blk_cnt[socket]; ++k)
        if (list[k].BlockNum == block) return &list[k];
    return nullptr;
}

bool GbbmScheme::FailSocket(int socket, const char* msg) {
    m_flashapi_p->Post2EvtLog(msg);
    return m_flashapi_p->DUTErrorSet(6, uint8_t(1u << socket), 0, 1) == 0;
}

bool GbbmScheme::FailMapTooSmall(int socket) {
    char msg[100];
    std::snprintf(msg, sizeof msg, "Map table is too small for %d blocks on DUT%d \n", int(m_bad_blk_cnt[socket]),
                  socket + 1);
    return FailSocket(socket, msg);
}

int GbbmScheme::CalculateReplacementBlks() {
    if (!m_flashapi_p) return 0;
    int answer = 0;
    const uint32_t rbaEnd = m_dev_blocks;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        BadBlkTable* list = m_bad_blk_tbl_p[i];
        if (!list) continue;
        if (m_bad_blk_cnt[i] > m_blk_bad_max) {
            char msg[100];
            std::snprintf(msg, sizeof msg, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          int(m_bad_blk_cnt[i]), i + 1);
            if (FailSocket(i, msg)) answer = 1;
            continue;
        }
        // Both walks stay inside the device: a step past its ends leaves the
        // cursor there and the overflow check below catches the collision.
        int64_t d = int64_t(rbaEnd) - 1;
        int64_t u = m_usRBAStartNo;
        auto stepDown = [&] {
            while (d >= 0 && Listed(i, uint32_t(d))) --d;
        };
        auto stepUp = [&] {
            while (u < int64_t(rbaEnd) && Listed(i, uint32_t(u))) ++u;
        };
        for (uint32_t t = 0; t < m_pcb_top_cnt; ++t) {
            stepDown();
            m_pcb_top[t][i] = uint32_t(d);
            --d;
        }
        for (uint32_t b = 0; b < m_pcb_bottom_cnt; ++b) {
            stepUp();
            m_pcb_bottom[b][i] = uint32_t(u);
            ++u;
        }
        for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k) {
            const uint32_t b = list[k].BlockNum;
            if (b < m_locked_floor) {
                list[k].ReplaceBlock = 0;
            } else if (b < m_UnlockedAreaStartBlk) {
                stepDown();
                list[k].ReplaceBlock = uint32_t(d);
                --d;
            } else if (b < m_usRBAStartNo) {
                stepUp();
                list[k].ReplaceBlock = uint32_t(u);
                ++u;
            } else {
                list[k].ReplaceBlock = b;
            }
        }
        if (u - 1 >= d + 1) {
            Raise(552, __LINE__, kFile, "RBA table overflow");
            return 1;
        }
        PcbBlocksPicked(i);
    }
    return answer;
}

bool GbbmScheme::CheckUbaLayout(const char* file) {
    const uint64_t rbaStart = m_usRBAStartNo, rbaEnd = uint64_t(m_usRBAStartNo) + m_usRBABlkAmount;
    const char* err = nullptr;
    if (m_img_blocks > m_dev_blocks)
        err = "Image blks exceed device blks";
    else if (m_usUBAStartNo >= m_dev_blocks)
        err = "UBA area exceeds device size.";
    else if (rbaEnd > m_dev_blocks)
        err = "RBA area exceeds device size.";
    else if (rbaEnd != m_dev_blocks)
        err = "RBA area is not at the end of the device";
    else if (rbaStart <= m_usUBAStartNo && m_usUBAStartNo <= rbaEnd)
        err = "UBA start block is in RBA area.";
    else if (m_UnlockedAreaStartBlk < m_usUBAStartNo)
        err = "Start of second partition is below UBA start";
    else if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        err = "Start of second partition overlaps with RBA area";
    if (!err) return true;
    Raise(553, __LINE__, file, err);
    return false;
}

void GbbmScheme::TranslateDataBlock(uint32_t logical, uint32_t* phys, const char* file) {
    uint64_t p = uint64_t(logical) + m_usUBAStartNo;
    if (m_usUBAStartNo <= m_usRBAStartNo && p >= m_usRBAStartNo) p += m_usRBABlkAmount;
    if (p >= m_dev_blocks) {
        Raise(553, __LINE__, file, "effective block number exceeds device size");
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const BadBlkTable* e = Entry(i, uint32_t(p));
        phys[i] = e ? e->ReplaceBlock : uint32_t(p);
    }
}

void GbbmScheme::WritePcbHeader(uint8_t* sector, const char* signature8, uint32_t partner) {
    std::memcpy(sector, signature8, 8);
    le::Store16(sector + 8, 1);
    le::Store16(sector + 10, uint16_t(partner));
    std::memset(sector + 12, 0, 8);
}

void GbbmScheme::WriteMapSectors(uint8_t* buf, uint32_t sectors, int socket, uint32_t lo, uint32_t hi,
                                 uint32_t examine) const {
    static const uint8_t kHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
    for (uint32_t s = 0; s < sectors; ++s) std::memcpy(buf + s * kSectorBytes, kHeader, 4);
    const BadBlkTable* list = m_bad_blk_tbl_p[socket];
    if (!list) return;
    const uint32_t listed = m_bad_blk_cnt[socket] < examine ? m_bad_blk_cnt[socket] : examine;
    const uint32_t room = sectors * kMapEntriesPerSector;
    uint32_t n = 0;
    for (uint32_t k = 0; k < listed && n < room; ++k) {
        const uint32_t b = list[k].BlockNum;
        if (b < lo || b >= hi) continue;
        uint8_t* e = buf + (n / kMapEntriesPerSector) * kSectorBytes + 4 + 4 * (n % kMapEntriesPerSector);
        le::Store16(e, uint16_t(b));
        le::Store16(e + 2, uint16_t(list[k].ReplaceBlock - m_usRBAStartNo));
        ++n;
    }
}

void GbbmScheme::WritePartitionSector(uint8_t* sector, uint32_t version, const uint32_t (*entries)[4], uint32_t n) {
    if (n > 31) n = 31;
    std::memcpy(sector, "XSRPARTI", 8);
    le::Store32(sector + 8, version);
    le::Store32(sector + 12, n);
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t f = 0; f < 4; ++f) le::Store32(sector + 16 + 16 * k + 4 * f, entries[k][f]);
}

void GbbmScheme::WriteEpiaSector(uint8_t* sector, uint32_t id, uint32_t size, const uint8_t* inf504) {
    le::Store32(sector, id);
    le::Store32(sector + 4, size);
    std::memcpy(sector + 8, inf504, 504);
}

void GbbmScheme::SetSpareAreaValues(const uint8_t* page, uint8_t* spare, int kind) const {
    if (kind == kErasedOrPartition) return;
    uint32_t prefix = 0;
    bool hasPrefix = true;
    if (kind == kUpcbHeader)
        prefix = m_usRBAStartNo * m_pages_per_blk;
    else if (kind == kLpcbHeader)
        prefix = (m_dev_blocks - 1) * m_pages_per_blk;
    else if (kind == kUpcbMap)
        prefix = m_usRBAStartNo * m_pages_per_blk + 2;
    else
        hasPrefix = false;
    uint32_t p = 0;
    if (hasPrefix) {
        spare[0] = uint8_t(prefix);
        spare[1] = uint8_t(prefix >> 8);
        spare[2] = uint8_t(prefix >> 16);
        p = 3;
    }
    spare[p] = 0xFE;
    spare[p + 1] = 0xFF;
    spare[p + 2] = 0xFF;
    EccGen3(page, false);
    std::memcpy(spare + p + 3, ecc_gen, 3);
    spare[p + 6] = 0x00;
    spare[p + 7] = 0x00;
    std::memset(spare + p + 8, 0xFF, 5);
}

void GbbmScheme::SetLargeChunk0(uint8_t* spare) {
    static const uint8_t kChunk[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(spare, kChunk, 8);
}

bool GbbmScheme::TablesSwapped() const { return m_dev_word_size == 2 && m_flashapi_p->OptionFlagGet(8) == 0; }

void GbbmScheme::ComposeLarge(uint8_t* out, const uint8_t* const sectors[4], const uint8_t* const chunks[4]) const {
    std::memset(out, 0xFF, m_page_sz_bytes);
    for (uint32_t k = 0; k < 4; ++k) {
        if (sectors[k]) std::memcpy(out + k * kSectorBytes, sectors[k], kSectorBytes);
        if (chunks[k]) std::memcpy(out + m_mainarea_sz_bytes + 16 * k, chunks[k], 16);
    }
}

bool GbbmScheme::CheckPageGeometry(const char* file, bool largeAllowed2048Words) {
    const uint32_t w = m_mainarea_sz_words;
    bool ok = true;
    if (w == 512)
        ok = m_spare_sz_bytes >= 16 * m_dev_word_size;
    else if (w == 1024 || (largeAllowed2048Words && w == 2048))
        // Four sectors and four chunks: the layout of a 2048-byte main area.
        ok = m_mainarea_sz_bytes == 2048 && m_spare_sz_bytes >= 64;
    if (ok) return true;
    Raise(553, __LINE__, file, "Page geometry not supported by this BBM");
    return false;
}

void GbbmScheme::FinishByteOrder(uint8_t* page) const {
    if (!TablesSwapped()) return;
    for (uint32_t k = 0; k + 1 < m_page_sz_bytes; k += 2) {
        const uint8_t t = page[k];
        page[k] = page[k + 1];
        page[k + 1] = t;
    }
}
