// BBMgrLexmarkRBA: initialisation, replacements, translation and the pages
// of block 0.
#include "bbm/relocation/BBMgr_Lexmark_RBA.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/relocation_table.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Lexmark_RBA";
const char kNextFeature[] = "Lex: Next Block of Reserved Area";

// Page-0 words the table buffer holds at their page-0 offsets: (offset, bytes).
const uint32_t kPage0Ranges[][2] = {{68, 12}, {104, 8}, {132, 4}};
}  // namespace

BBMgrLexmarkRBA::BBMgrLexmarkRBA(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                 uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                 uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                  dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_ReservedBlocks(blkBadMax),
      m_NextReservedBlock(devBlocks),
      m_DataSwapMode(2),
      m_TablePage_p{},
      m_ReplaceBlock_p{},
      m_ManufactoryID(255),
      m_DeviceID(255),
      m_TablePosition(0),
      m_TableRead{-1, -1, -1, -1},
      m_BadBlockInfo_p(nullptr),
      m_OutPage_p{},
      m_MaxErrorBitsPerBlock(-1),
      m_NoErrorBitsStart(0),
      m_NoErrorBitsBlocks(0) {
    dbgprintf("BBMgrLexmarkRBA: ctor\n");
}

BBMgrLexmarkRBA::~BBMgrLexmarkRBA() {
    dbgprintf("BBMgrLexmarkRBA: dtor\n");
    reloc::ReleaseSocketBuffers(m_flashapi_p, m_ReplaceBlock_p, m_TablePage_p);
    for (uint8_t*& p : m_OutPage_p) {
        if (p && m_flashapi_p) m_flashapi_p->HostBufFree(p);
        p = nullptr;
    }
    if (m_BadBlockInfo_p && m_flashapi_p) m_flashapi_p->HostBufFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

BadBlockMgr* BBMgrLexmarkRBA::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgrLexmarkRBA>(params); }

// ---- Geometry and words ------------------------------------------------------------

uint32_t BBMgrLexmarkRBA::TablePage() const { return m_mainarea_sz_bytes == 512 ? 30 : 63; }

uint32_t BBMgrLexmarkRBA::EntryColumn() const { return m_mainarea_sz_bytes == 512 ? 0 : 1024; }

uint32_t BBMgrLexmarkRBA::EntrySlots() const {
    const uint32_t inMain = (m_mainarea_sz_bytes - EntryColumn()) / 4;
    const uint32_t inBuffer = m_page_sz_bytes > kEntriesAt ? (m_page_sz_bytes - kEntriesAt) / 4 : 0;
    return inMain < inBuffer ? inMain : inBuffer;
}

void BBMgrLexmarkRBA::PutWord(uint8_t* at, uint32_t w) const {
    const uint8_t b0 = uint8_t(w), b1 = uint8_t(w >> 8), b2 = uint8_t(w >> 16), b3 = uint8_t(w >> 24);
    const uint8_t le[4] = {b0, b1, b2, b3}, halves[4] = {b2, b3, b0, b1}, be[4] = {b3, b2, b1, b0};
    std::memcpy(at, m_DataSwapMode == 2 ? le : m_DataSwapMode == 1 ? halves : be, 4);
}

uint32_t BBMgrLexmarkRBA::GetWord(const uint8_t* at) const {
    const uint32_t b0 = at[0], b1 = at[1], b2 = at[2], b3 = at[3];
    if (m_DataSwapMode == 2) return b0 | b1 << 8 | b2 << 16 | b3 << 24;
    if (m_DataSwapMode == 1) return b2 | b3 << 8 | b0 << 16 | b1 << 24;
    return b3 | b2 << 8 | b1 << 16 | b0 << 24;
}

// ---- Initialisation ---------------------------------------------------------------

void BBMgrLexmarkRBA::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;

    uint32_t v = 255;
    m_ManufactoryID = 255;
    if (!api->SFValueGet("Lex: Manufactory ID", &v)) {
        Raise(553, __LINE__, kFile, "Missed Special Feature 'Lex: Manufactory ID'");
        return;
    }
    m_ManufactoryID = v;
    v = 255;
    m_DeviceID = 255;
    if (!api->SFValueGet("Lex: Device ID", &v)) {
        Raise(553, __LINE__, kFile, "Missed Special Feature 'Lex: Device ID'");
        return;
    }
    m_DeviceID = v;
    m_ReservedBlocks = m_blk_bad_max;
    char why[reloc::kWhyBytes];
    if (!reloc::ReadPoolSize(api, "Lex: Number of Reserved blocks", m_dev_blocks, m_ReservedBlocks, why)) {
        Raise(553, __LINE__, kFile, why);
        return;
    }
    v = m_NextReservedBlock;
    if (api->SFValueGet(kNextFeature, &v)) m_NextReservedBlock = v;
    v = m_DataSwapMode;
    if (api->SFValueGet("Lex: Data Swap Mode", &v)) m_DataSwapMode = v;

    char msg[100];
    v = 0xFFFFFFFFu;
    m_MaxErrorBitsPerBlock = api->SFValueGet("Max Error Bits Per Block", &v) ? int32_t(v) : -1;
    std::snprintf(msg, sizeof msg, "Only #%d error-bits allowed at maximum per block\n", int(m_MaxErrorBitsPerBlock));
    MgrLogMsg(msg, int(std::strlen(msg)));
    v = 0;
    m_NoErrorBitsStart = api->SFValueGet("No Error Bits Area: Start Block", &v) ? int32_t(v) : 0;
    v = 0;
    m_NoErrorBitsBlocks = api->SFValueGet("No Error Bits Area: Num Blocks", &v) ? int32_t(v) : 0;
    std::snprintf(msg, sizeof msg, "#%d Block(s) from #%d DO NOT allow error-bits\n", int(m_NoErrorBitsBlocks),
                  int(m_NoErrorBitsStart));
    MgrLogMsg(msg, int(std::strlen(msg)));

    // The format knows the table page of two page sizes only, and its spare
    // group needs 16 spare bytes (at 32 on 2048-byte pages).
    const bool small = m_mainarea_sz_bytes == 512 && m_spare_sz_bytes >= 16 && m_pages_per_blk > 30;
    const bool large = m_mainarea_sz_bytes == 2048 && m_spare_sz_bytes >= 48 && m_pages_per_blk > 63;
    if (!small && !large) {
        Raise(553, __LINE__, kFile, "Only 512 or 2048 byte page devices supportted by this BBM now");
        return;
    }
    m_TablePosition = small ? 15360 : 130048;
    // Whether each socket's entries fit the table page, and where the
    // replacements counted down from the next block land, is checked per
    // socket once its bad blocks are known.

    if (!reloc::ClaimPoolAndBuffers(api, m_dev_blocks, m_ReservedBlocks, m_ReplaceBlock_p, m_TablePage_p,
                                    m_page_sz_bytes)) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return;
    }
    for (uint8_t*& p : m_OutPage_p) {
        if (!p) p = static_cast<uint8_t*>(api->HostBufGet(m_page_sz_bytes));
        if (!p) {
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
    }
    if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uint8_t*>(api->HostBufGet(m_dev_blocks ? m_dev_blocks : 1));
    if (!m_BadBlockInfo_p) {
        Raise(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
        return;
    }
    std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
}

// ---- Replacements and the table --------------------------------------------------

void BBMgrLexmarkRBA::BuildTable(int i) {
    uint8_t* t = m_TablePage_p[i];
    std::memset(t, 0xFF, m_page_sz_bytes);
    const uint32_t perBlock = m_mainarea_sz_words_2 * m_pages_per_blk;
    PutWord(t + 68, ((m_DeviceID & 0xFFu) << 8) | (m_ManufactoryID & 0xFFu));
    PutWord(t + 72, perBlock);
    PutWord(t + 76, m_dev_blocks * perBlock);
    PutWord(t + 104, m_blk_bad_max);
    PutWord(t + 108, m_TablePosition & 0x00FFFFFFu);
    PutWord(t + 132, m_mainarea_sz_bytes);
    const BadBlkTable* list = m_bad_blk_tbl_p[i];
    for (uint32_t j = 0; j < m_bad_blk_cnt[i]; ++j)
        PutWord(t + kEntriesAt + 4 * j, ((list[j].BlockNum & 0xFFFFu) << 16) | (m_ReplaceBlock_p[i][j] & 0xFFFFu));
}

bool BBMgrLexmarkRBA::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_ReplaceBlock_p[0]) return false;  // Initialize did not finish
    bool refused = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const BadBlkTable* list = m_bad_blk_tbl_p[i];
        const uint32_t n = m_bad_blk_cnt[i];
        if (n > m_ReservedBlocks) {
            reloc::ReplaceByThemselves(list, n, m_ReservedBlocks, m_ReplaceBlock_p[i]);
            if (reloc::FailOverfullSocket(m_flashapi_p, i, n, m_ReservedBlocks)) refused = true;
            continue;
        }
        // No bad block of the area is passed over: its own entry leads on.
        for (uint32_t j = 0; j < n; ++j)
            m_ReplaceBlock_p[i][j] = m_NextReservedBlock - reloc::RankOf(list, n, list[j].BlockNum);
        if (n > EntrySlots()) {
            reloc::ReplaceByThemselves(list, n, m_ReservedBlocks, m_ReplaceBlock_p[i]);
            char msg[120];
            std::snprintf(msg, sizeof msg,
                          "Bad block table does not fit into one page: %d bad blocks on DUT%d, the page holds %d \n",
                          int(n), int(SocketNumChange(uint32_t(i) + 1)), int(EntrySlots()));
            m_flashapi_p->Post2EvtLog(msg);
            if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) refused = true;
            continue;
        }
        if (const uint32_t j = MisplacedEntry(i, n); j < n) {
            const uint32_t lands = Follow(i, list[j].BlockNum);
            const reloc::Landing how = reloc::LandingOf(lands, NumBlocksProgGet(), m_dev_blocks);
            reloc::ReplaceByThemselves(list, n, m_ReservedBlocks, m_ReplaceBlock_p[i]);
            if (reloc::FailMisplacedSocket(m_flashapi_p, i, kNextFeature, m_NextReservedBlock, list[j].BlockNum,
                                           lands, how))
                refused = true;
            continue;
        }
        BuildTable(i);
    }
    return refused;
}

uint32_t BBMgrLexmarkRBA::MisplacedEntry(int i, uint32_t n) const {
    const uint32_t prog = NumBlocksProgGetConst();
    const BadBlkTable* list = m_bad_blk_tbl_p[i];
    for (uint32_t j = 0; j < n; ++j) {
        // Only a bad block that the job programs is translated.
        if (list[j].BlockNum >= prog) continue;
        if (reloc::LandingOf(Follow(i, list[j].BlockNum), prog, m_dev_blocks) != reloc::kLandsApart) return j;
    }
    return n;
}

uint32_t BBMgrLexmarkRBA::Follow(int i, uint32_t logical) const {
    const uint32_t n = m_bad_blk_cnt[i] < m_ReservedBlocks ? m_bad_blk_cnt[i] : m_ReservedBlocks;
    uint32_t b = logical;
    // Distinct ranks give distinct replacements, so a chain from a block
    // below the area meets each entry once at most; the bound only guards
    // against a list that was never built.
    for (uint32_t step = 0; m_ReplaceBlock_p[i] && step <= n; ++step) {
        const uint32_t next = reloc::Relocate(m_bad_blk_tbl_p[i], m_ReplaceBlock_p[i], n, b);
        if (next == b) break;
        b = next;
    }
    return b;
}

void BBMgrLexmarkRBA::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgrLexmarkRBA::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
    if (!phys) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = Follow(i, logical);
        if (phys[i] >= m_dev_blocks) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
    }
}

uint32_t BBMgrLexmarkRBA::NumBlocksProgGet() { return NumBlocksProgGetConst(); }

uint32_t BBMgrLexmarkRBA::NumBlocksProgGetConst() const {
    const uint32_t below = m_dev_blocks - m_ReservedBlocks;
    return m_img_blocks < below ? m_img_blocks : below;
}

uint32_t BBMgrLexmarkRBA::NumBlocksReadGet() { return NumBlocksProgGet(); }

// ---- Pages --------------------------------------------------------------------------

void BBMgrLexmarkRBA::PutSpareGroup(uint8_t* page, uint32_t sector, uint32_t spareAt) const {
    // The code is taken over the sector with each 4-byte group reversed.
    uint8_t in[512];
    const uint8_t* s = page + 512 * sector;
    for (uint32_t k = 0; k < 512; ++k) in[k] = s[(k & ~3u) | (3 - (k & 3u))];
    uint32_t ecc = 0;
    uint8_t crc = 0;
    GenerateECCandCRC_512(in, &ecc, &crc);
    uint8_t* g = page + m_mainarea_sz_bytes + spareAt;
    g[0] = 0x00;
    g[1] = g[2] = g[3] = crc;
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 4; ++b) g[4 + 4 * c + b] = uint8_t(ecc >> (8 * b));
}

void BBMgrLexmarkRBA::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
    const reloc::PageStart start =
        reloc::StartSchemePage(*this, block, page, mode, data, info, NumBlocksProgGet(), m_pages_per_blk);
    if (start == reloc::kPageOutside) Raise(40, __LINE__, kFile, nullptr);
    if (start != reloc::kPageServed) return;
    if (block != 0 || (page != 0 && page != TablePage()) || !data[0] || !m_TablePage_p[0]) return;

    const uint8_t* image = data[0];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!m_OutPage_p[i]) m_OutPage_p[i] = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(m_page_sz_bytes));
        if (!m_OutPage_p[i]) {
            for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = nullptr;
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
    }
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        uint8_t* out = m_OutPage_p[i];
        const uint8_t* table = m_TablePage_p[i];
        std::memcpy(out, image, m_page_sz_bytes);
        if (page == 0) {
            for (const auto& r : kPage0Ranges) std::memcpy(out + r[0], table + r[0], r[1]);
            PutSpareGroup(out, 0, 0);
        } else {
            // A socket whose entries do not fit was failed; none of its
            // entries is put in.
            uint32_t n = m_bad_blk_cnt[i] < m_ReservedBlocks ? m_bad_blk_cnt[i] : m_ReservedBlocks;
            if (n > EntrySlots()) n = 0;
            std::memcpy(out + EntryColumn(), table + kEntriesAt, 4 * size_t(n));
            PutSpareGroup(out, EntryColumn() / 512, m_mainarea_sz_bytes == 512 ? 0 : 32);
        }
        data[i] = out;
    }
}

void BBMgrLexmarkRBA::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    reloc::BasePageForRead(*this, block, page, data, info);
}

namespace {
BBSchemeRecord gRecord = {"Lexmark RBA style", "..\\BBMgr_Lexmark_RBA.cpp", 222, &BBMgrLexmarkRBA::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Lexmark_RBA = {QueryBBScheme, &gRecord._BBDummy};
