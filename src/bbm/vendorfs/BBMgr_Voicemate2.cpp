#include "bbm/vendorfs/BBMgr_Voicemate2.h"

#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Voicemate2";
constexpr char kSignature[] = "Voicemate2";
constexpr uint32_t kCopies = 1 + BadBlockMgr::MAX_SOCKET_NUM;  // master and one per socket
constexpr uint32_t kLanguageTableOffsets[6] = {0, 1, 2, 3, 68, 69};
}  // namespace

BBMgr_Voicemate2::BBMgr_Voicemate2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                   uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                   uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                   uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                   uint32_t bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_main_bytes(m_dev_word_size * mainWords),
      m_spare_bytes(m_dev_word_size * spareWords),
      m_page_bytes(m_main_bytes + m_spare_bytes) {}

BBMgr_Voicemate2::~BBMgr_Voicemate2() {
    dbgprintf("BBMgr_Voicemate2: dtor\n");
    for (uint8_t*& p : m_mgmtPage) {
        if (p) m_flashapi_p->HostBufFree(p);
        p = nullptr;
    }
}

BadBlockMgr* BBMgr_Voicemate2::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Voicemate2>(params);
}

// ---- ECC ------------------------------------------------------------------------

void BBMgr_Voicemate2::tools_calculate_ecc(const uint8_t* data, uint32_t n, uint8_t* ecc4) {
    const uint32_t bits = n == 4 ? 2 : 7;
    uint8_t x = 0;
    uint8_t p0[7] = {}, p1[7] = {};
    for (uint32_t i = 0; i < n; ++i) {
        x = uint8_t(x ^ data[i]);
        for (uint32_t k = 0; k < bits; ++k) {
            if ((i >> k) & 1u)
                p1[k] = uint8_t(p1[k] ^ data[i]);
            else
                p0[k] = uint8_t(p0[k] ^ data[i]);
        }
    }
    auto parity = [](uint8_t v) {
        v = uint8_t(v ^ (v >> 4));
        v = uint8_t(v ^ (v >> 2));
        v = uint8_t(v ^ (v >> 1));
        return uint8_t(v & 1u);
    };
    uint8_t low = 0, high = 0;
    for (uint32_t k = 0; k < bits; ++k) {
        uint8_t& dst = k < 4 ? low : high;
        const uint32_t at = 2 * (k % 4);
        dst = uint8_t(dst | (parity(p0[k]) << at) | (parity(p1[k]) << (at + 1)));
    }
    auto xb = [&](int b) { return (x >> b) & 1; };
    const uint8_t col = uint8_t((xb(0) ^ xb(2) ^ xb(4) ^ xb(6)) | (xb(1) ^ xb(3) ^ xb(5) ^ xb(7)) << 1 |
                                (xb(0) ^ xb(1) ^ xb(4) ^ xb(5)) << 2 | (xb(2) ^ xb(3) ^ xb(6) ^ xb(7)) << 3 |
                                (xb(0) ^ xb(1) ^ xb(2) ^ xb(3)) << 4 | (xb(4) ^ xb(5) ^ xb(6) ^ xb(7)) << 5);
    ecc4[0] = 0x00;
    ecc4[1] = col;
    ecc4[2] = high;
    ecc4[3] = low;
}

// ---- Layout helpers -----------------------------------------------------------------

bool BBMgr_Voicemate2::IsBad(int s, uint32_t block) const {
    for (uint32_t n = 0; n < m_bad_blk_cnt[s]; ++n)
        if (m_bad_blk_tbl_p[s][n].BlockNum == block) return true;
    return false;
}

uint32_t BBMgr_Voicemate2::Search_Valid_Block(int s, uint32_t from) const {
    while (from < m_dev_blocks && IsBad(s, from)) ++from;
    return from;
}

uint32_t BBMgr_Voicemate2::Assign_Dynamic_Region(int s, uint32_t from, uint32_t k) const {
    for (;;) {
        uint32_t highestBad = 0;
        bool bad = false;
        for (uint32_t b = from; b < from + k; ++b) {
            if (IsBad(s, b)) {
                highestBad = b;
                bad = true;
            }
        }
        if (!bad || from >= m_dev_blocks) return from;
        from = highestBad + 1;
    }
}

uint32_t BBMgr_Voicemate2::SkipCapped(int s, uint32_t logical, uint32_t start, uint32_t limit) const {
    const uint32_t p = SkipWalk(s, logical, start);
    return p >= limit ? limit - 1 : p;
}

uint32_t BBMgr_Voicemate2::LanguageBase() const { return m_dev_blocks - 1524; }

uint32_t BBMgr_Voicemate2::LanguageStart(uint32_t L) const { return LanguageBase() + kLanguageBlocks * L; }

void BBMgr_Voicemate2::StoreRaw(int s, uint32_t k, uint32_t value) {
    uint32_t at = k <= 99 ? 10 + 4 * k : k <= 199 ? 128 + 4 * (k - 100) : 256 + 4 * (k - 200);
    if (uint64_t(at) + 4 > m_page_bytes) return;  // more bad blocks than the page lists
    be::Store32(m_mgmtPage[s] + at, value);
}

void BBMgr_Voicemate2::Store_Address_Into_Managment_Block(int s, uint32_t k, uint32_t block) {
    StoreRaw(s, k, BlockAddress(block));
}

void BBMgr_Voicemate2::Store_ECC_Into_Managment_Block(int s, uint32_t half) {
    uint8_t* base = m_mgmtPage[s] + 128 * half;
    std::memset(base + 124, 0xFF, 4);
    uint8_t ecc[4];
    tools_calculate_ecc(base, 128, ecc);
    std::memcpy(base + 124, ecc, 4);
}

void BBMgr_Voicemate2::LanguageEntries(int s) {
    for (uint32_t L = 0; L < LanguageCount(); ++L) {
        const uint32_t S = LanguageStart(L);
        const uint32_t A = Assign_Dynamic_Region(s, S, 2);
        const uint32_t B = Assign_Dynamic_Region(s, A + 2, 2);
        const uint32_t C = Search_Valid_Block(s, S + 68);
        m_lang[s][2 * L] = A;
        m_lang[s][2 * L + 1] = B;
        const uint32_t k = 100 + 6 * L;
        Store_Address_Into_Managment_Block(s, k, A);
        Store_Address_Into_Managment_Block(s, k + 1, B);
        Store_Address_Into_Managment_Block(s, k + 2, S + 68);
        Store_Address_Into_Managment_Block(s, k + 3, C);
        Store_Address_Into_Managment_Block(s, k + 4, Search_Valid_Block(s, C + 1));
        Store_Address_Into_Managment_Block(s, k + 5, S + kLanguageBlocks);
    }
}

void BBMgr_Voicemate2::BadBlockEntries(int s) {
    for (uint32_t j = 0; j < m_bad_blk_cnt[s]; ++j)
        Store_Address_Into_Managment_Block(s, 200 + j, m_bad_blk_tbl_p[s][j].BlockNum);
}

// ---- Scheme 51's areas ------------------------------------------------------------------

void BBMgr_Voicemate2::FixedEntries(int s) {
    Store_Address_Into_Managment_Block(s, 1, 65);
    Store_Address_Into_Managment_Block(s, 19, 193);
    Store_Address_Into_Managment_Block(s, 21, 449);
    Store_Address_Into_Managment_Block(s, 23, 513);
    Store_Address_Into_Managment_Block(s, 24, m_dev_blocks - 330);
    Store_Address_Into_Managment_Block(s, 25, m_dev_blocks);
}

void BBMgr_Voicemate2::Layout(int s) {
    Store_Address_Into_Managment_Block(s, 0, Search_Valid_Block(s, 1));
    Store_Address_Into_Managment_Block(s, 20, Search_Valid_Block(s, 193));
    Store_Address_Into_Managment_Block(s, 22, Search_Valid_Block(s, 449));
    uint32_t from = 65;
    for (uint32_t i = 0; i < 7; ++i) {
        const uint32_t P = Assign_Dynamic_Region(s, from, 2);
        m_area[s][i] = P;
        Store_Address_Into_Managment_Block(s, 2 + 2 * i, P);
        Store_Address_Into_Managment_Block(s, 3 + 2 * i, P + 2);
        from = P + 2;
    }
    const uint32_t T = Assign_Dynamic_Region(s, from, 3);
    m_area[s][7] = T;
    Store_Address_Into_Managment_Block(s, 16, T);
    Store_Address_Into_Managment_Block(s, 17, T + 3);
    Store_Address_Into_Managment_Block(s, 18, T + 3);
}

uint32_t BBMgr_Voicemate2::TranslateFixed(int s, uint32_t l) const {
    const uint32_t N = m_dev_blocks;
    if (l == 0) return SkipWalk(s, 0, 0);
    if (l <= 64) return SkipCapped(s, l, 1, 65);
    if (l <= 78) return m_area[s][(l - 65) / 2] + (l - 65) % 2;
    if (l <= 81) return m_area[s][7] + (l - 79);
    if (l <= 192) return 192;
    if (l <= 448) return SkipCapped(s, l, 193, 449);
    if (l <= 512) return SkipCapped(s, l, 449, 513);
    if (l < LanguageBase()) return SkipCapped(s, l, 513, LanguageBase());
    return SkipCapped(s, l, N - 330, N);  // after the languages
}

BBMgr_Voicemate2::TableBlock BBMgr_Voicemate2::FixedTable(uint32_t) const { return TableBlock{79, 80, false}; }

uint32_t BBMgr_Voicemate2::FixedTarget(int s, uint32_t) const { return m_area[s][7] + 2; }

// ---- Table slots in the work space ----------------------------------------------------------

uint32_t BBMgr_Voicemate2::TableBlockAt(uint32_t t) const {
    const uint32_t langSlots = 6 * LanguageCount();
    if (t < langSlots) return LanguageStart(t / 6) + kLanguageTableOffsets[t % 6];
    const TableBlock f = FixedTable((t - langSlots) / 2);
    return (t - langSlots) % 2 ? f.partner : f.block;
}

int BBMgr_Voicemate2::TableSlotOf(uint32_t block) const {
    for (uint32_t t = 0; t < TableCount(); ++t)
        if (TableBlockAt(t) == block) return int(t);
    return -1;
}

uint8_t* BBMgr_Voicemate2::Slot(uint32_t t, int copy) const {
    const uint64_t blockBytes = uint64_t(m_page_bytes) * m_pages_per_blk;
    return m_work + (uint64_t(t) * kCopies + uint32_t(copy + 1)) * blockBytes;
}

// ---- Operations ---------------------------------------------------------------------------------

void BBMgr_Voicemate2::Initialize() {
    for (uint8_t*& p : m_mgmtPage) {
        if (!p) p = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(m_page_bytes));
        if (!p) {
            Raise(553, __LINE__, kFile, "No enough memory for the Voicemate2 management pages.");
            return;
        }
        std::memset(p, 0xFF, m_page_bytes);
    }
    // The layout needs the fixed areas below the languages.
    if (m_dev_blocks < uint64_t(LanguageCount()) * kLanguageBlocks + 514 || LanguageBase() <= 513) {
        Raise(553, __LINE__, kFile, "Device too small for the Voicemate2 layout.");
        return;
    }
    void* ws = nullptr;
    const uint32_t wsBytes = m_flashapi_p->WorkSpaceGet(&ws);
    const uint64_t blockBytes = uint64_t(m_page_bytes) * m_pages_per_blk;
    const uint64_t need = uint64_t(TableCount()) * kCopies * blockBytes;
    if (!ws || wsBytes < need) {
        Raise(553, __LINE__, kFile, "Host work space too small for the Voicemate2 address tables.");
        return;
    }
    m_work = static_cast<uint8_t*>(ws);
    for (uint32_t t = 0; t < TableCount(); ++t) {
        const uint64_t offset = uint64_t(TableBlockAt(t)) * blockBytes;
        if (m_flashapi_p->ImageBufGet(offset, Slot(t, -1), uint32_t(blockBytes)) < blockBytes) {
            Raise(553, __LINE__, kFile, "Voicemate2: the image does not hold the address-table blocks.");
            return;
        }
    }
    m_flashapi_p->BlockUsageSet(1, 65, 1);
    m_flashapi_p->BlockUsageCommit();
    BadBlockMgr::Initialize();
}

uint32_t BBMgr_Voicemate2::NumBlocksProgGet() { return m_dev_blocks; }

uint32_t BBMgr_Voicemate2::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Voicemate2::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    const uint32_t base = LanguageBase();
    const uint32_t end = base + LanguageCount() * kLanguageBlocks;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logical < base || logical >= end) {
            phys[s] = TranslateFixed(s, logical);
            continue;
        }
        const uint32_t L = (logical - base) / kLanguageBlocks;
        const uint32_t S = LanguageStart(L);
        const uint32_t c = logical - S;
        const uint32_t A = m_lang[s][2 * L];
        const uint32_t B = m_lang[s][2 * L + 1];
        if (c < 2)
            phys[s] = A + c;
        else if (c < 4)
            phys[s] = B + c - 2;
        else if (c < 68)
            phys[s] = SkipCapped(s, B + 2 + (c - 4), B + 2, S + 68);
        else
            phys[s] = SkipCapped(s, logical, S + 68, S + kLanguageBlocks);
    }
}

void BBMgr_Voicemate2::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_mgmtPage[s]) continue;
        std::memset(m_mgmtPage[s], 0xFF, m_page_bytes);
        std::memcpy(m_mgmtPage[s], kSignature, sizeof kSignature - 1);
        FixedEntries(s);
    }
    if (!m_work) return;
    const uint64_t blockBytes = uint64_t(m_page_bytes) * m_pages_per_blk;
    for (uint32_t t = 0; t < TableCount(); ++t)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) std::memcpy(Slot(t, s), Slot(t, -1), size_t(blockBytes));
}

void BBMgr_Voicemate2::MoveWords(uint32_t table, uint32_t partner, int s, int64_t delta, uint32_t wordAt) {
    const uint32_t W = be::Load32(Slot(table, -1) + wordAt);
    const uint32_t moved = uint32_t(int64_t(W) + delta);
    be::Store32(Slot(table, s) + wordAt, moved);
    uint8_t bytes[4];
    be::Store32(bytes, moved);
    tools_calculate_ecc(bytes, 4, Slot(partner, s) + wordAt);
}

void BBMgr_Voicemate2::RelocateTables() {
    const uint32_t blockBytes = m_page_bytes * m_pages_per_blk;
    const uint32_t addrPerBlock = m_main_bytes * m_pages_per_blk;
    // Language tables (S, S+1, S+68) with their partners (S+2, S+3, S+69).
    static constexpr uint32_t kPairs[3][2] = {{0, 2}, {1, 3}, {4, 5}};
    for (uint32_t L = 0; L < LanguageCount(); ++L) {
        for (const auto& pair : kPairs) {
            const uint32_t table = 6 * L + pair[0], partner = 6 * L + pair[1];
            for (uint32_t at = 0; at + 4 <= blockBytes; at += 4) {
                const uint32_t W = be::Load32(Slot(table, -1) + at);
                if (W == 0xFFFFFFFFu) continue;
                const uint32_t G = W / addrPerBlock;
                if (G >= m_dev_blocks) continue;  // not an address on this device
                uint32_t phys[MAX_SOCKET_NUM];
                BlockNumTranslate(G, phys);
                for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                    if (phys[s] != G) MoveWords(table, partner, s, (int64_t(phys[s]) - G) * addrPerBlock, at);
            }
        }
    }
    for (uint32_t i = 0; i < FixedTableCount(); ++i) {
        const uint32_t table = 6 * LanguageCount() + 2 * i;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t target = FixedTarget(s, i);
            for (uint32_t at = 0; at + 4 <= blockBytes; at += 4) {
                const uint32_t W = be::Load32(Slot(table, -1) + at);
                if (W == 0xFFFFFFFFu) continue;
                const uint32_t G = W / addrPerBlock;
                if (G != target) MoveWords(table, table + 1, s, (int64_t(target) - G) * addrPerBlock, at);
            }
        }
    }
}

bool BBMgr_Voicemate2::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_work || !m_mgmtPage[0]) return false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        Layout(s);
        Store_ECC_Into_Managment_Block(s, 0);
        LanguageEntries(s);
        Store_ECC_Into_Managment_Block(s, 1);
        BadBlockEntries(s);
    }
    RelocateTables();
    return false;
}

void BBMgr_Voicemate2::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                   ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data[0] || !m_work) return;
    if (page == 0 && (block == 0 || block == 65)) {
        mode = DATA_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_mgmtPage[s];
        return;
    }
    const int t = TableSlotOf(block);
    if (t < 0) return;
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = Slot(uint32_t(t), s) + uint64_t(page) * m_page_bytes;
}

namespace {
BBSchemeRecord gRecord = {"Voicemate2", "..\\BBMgr_Voicemate2.cpp", 51, &BBMgr_Voicemate2::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Voicemate2 = {QueryBBScheme, &gRecord._BBDummy};
