/*
 * Supplies the 4096 + 224-byte variant of the DPS copy scheme and adds a bad-block table page per
 * socket and a descriptor of the bad-block mark. Initialize lets the base class load the DPS data
 * first, since the table block is found in its entries, and then builds the descriptor and
 * allocates the page buffers. PageDataGet fills the table page anew on each request from the image
 * page and the socket's current list. The host API provides the buffers, and the destructor
 * returns them to it.
 */
#include "bbm/skip/BBMgr_Skip_MX51.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/sector_codes.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_MX51";
constexpr DpsCopySkip::Layout kLayout = {kFile, 0x4380, 26, 4};
constexpr uint32_t kUnitBytes = 538;
// The two parts make up the unit: 524 + 14 = 538 bytes.
constexpr uint32_t kUnitData = 524;  // protected bytes of a unit, then 14 ECC bytes
constexpr uint32_t kEccBytes = 14;
const uint8_t kTableSignature[4] = {0x42, 0x41, 0x44, 0x54};  // "BADT"
constexpr uint32_t kTableListStart = 8;
constexpr uint32_t kMarkEnd = 15;

// ECC of one 538-byte unit over its first 524 bytes, into its last 14.
void UnitEcc(uint8_t* unit) {
    // The scratch buffer is larger than the code; just its first 14 bytes go into the unit, so the
    // next unit is not touched.
    uint8_t ecc[16];
    Mx51Bch8Ecc(unit, ecc);
    std::memcpy(unit + kUnitData, ecc, kEccBytes);
}
}  // namespace

BBMgr_Skip_MX51::BBMgr_Skip_MX51(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                 uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                 uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                 uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                 uint32_t bbMarkOffset)
    : DpsCopySkip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset, kLayout),
      m_special_bb_mark_p(nullptr),
      m_bbt_blk(kUnmapped),
      m_bbt_page_p{} {
    dbgprintf("page pattern: %d + %d\n", int(m_main_bytes), int(m_spare_bytes));
    uint32_t v = 0;
    if (!api || !api->SFValueGet("Bad Block Marker Offset", &v)) return;
    uint32_t offset = 0;
    // A value outside the listed ones leaves before the page size is checked and keeps the offset
    // the base class was given.
    switch (v) {
    case 0: offset = 0; break;
    case 2: offset = 96; break;
    case 3: offset = 183; break;
    default: return;
    }
    if (m_mainarea_sz_words == 4096)
        m_bb_mark_offset = offset;
    else
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
}

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
    dbgprintf("BBMgr_Skip_MX51: dtor\n");
    // The buffers belong to the host API, so they go back through HostBufFree and not through
    // delete.
    for (uint8_t*& page : m_bbt_page_p) {
        if (page && m_flashapi_p) m_flashapi_p->HostBufFree(page);
        page = nullptr;
    }
    if (m_special_bb_mark_p && m_flashapi_p) m_flashapi_p->HostBufFree(m_special_bb_mark_p);
    m_special_bb_mark_p = nullptr;
}

BadBlockMgr* BBMgr_Skip_MX51::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_MX51>(params);
}

bool BBMgr_Skip_MX51::DpsGeometryOk() {
    if (m_main_bytes == 4096 && m_spare_bytes == 224) return true;
    dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
    Raise(40, __LINE__, kFile, nullptr);
    return false;
}

// With 2048 blocks and at most 40 bad ones, blocks 2004 to 2043 are set to 0 and blocks 2044 to
// 2047 to 1. The user blocks below 2004 keep the usage they already have.
void BBMgr_Skip_MX51::DpsBlockUsage() {
    // The reserve between the user area and the four end blocks is not
    // programmed. Its first block N - M - 4 is part of the reserve too: with
    // M bad blocks below it, it would land on the lowest end block.
    const uint32_t n = m_dev_blocks, m = m_blk_bad_max;
    for (uint32_t b = n - m - kTopBlocks; b < n - kTopBlocks; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
    for (uint32_t b = n - kTopBlocks; b < n; ++b) m_flashapi_p->BlockUsageSet(1, b, 1);
}

void BBMgr_Skip_MX51::DpsBadSignature() {
    m_flashapi_p->Post2EvtLog("Wrong DPS Signature in data file");
    dbgprintf("Wrong DPS Signature.\n");
}

// These fields all lie below byte 64, inside the first ECC unit, so they must be in place before
// DpsSectorEcc runs over the copy.
void BBMgr_Skip_MX51::DpsHeaderExtras(uint8_t* copy) {
    le::Store32(copy + 0x28, 0xCB000002u);
    le::Store32(copy + 0x38, 1);
    le::Store32(copy + 0x3C, 1);
}

// The two units cover 2 x 538 = 1076 bytes from the start of the copy.
uint32_t BBMgr_Skip_MX51::DpsEccExtent() const { return 2 * kUnitBytes; }

void BBMgr_Skip_MX51::DpsSectorEcc(uint8_t* copy) {
    UnitEcc(copy);
    UnitEcc(copy + kUnitBytes);
}

void BBMgr_Skip_MX51::Initialize() {
    DpsCopySkip::Initialize();
    // Without loaded DPS data there are no entries to search, so neither the descriptor nor the
    // table buffers are made.
    if (!m_dps_loaded) return;
    // The table block is the last used entry before the first empty one
    // that follows a used one; the last such place wins.
    m_bbt_blk = kUnmapped;
    // A block number of 0 counts as an empty entry. Entries with the blocks 5, 9, 0, 0 give table
    // block 9; if 7, 0 follow later, 7 replaces it. When no used entry is followed by an empty
    // one, the value stays kUnmapped.
    for (int e = 1; e < kEntries; ++e)
        if (m_dps_entry[e].Block == 0 && m_dps_entry[e - 1].Block != 0) m_bbt_blk = m_dps_entry[e - 1].Block;
    if (!BuildMarkDescriptor()) return;
    const uint32_t bytes = m_dev_word_size * (m_mainarea_sz_words + m_spare_sz_words);
    for (uint8_t*& page : m_bbt_page_p) {
        // A buffer from an earlier Initialize is kept, so a repeated call does not allocate a
        // second one.
        if (!page) page = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(bytes));
        if (!page) {
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
    }
}

// Fills an array of kMarkEntries codes in which 0 means no mark at that position. The code depends
// on the device width, and the last entry closes the array.
bool BBMgr_Skip_MX51::BuildMarkDescriptor() {
    uint16_t code = 0, fiveAt = 0;
    if (m_dev_word_size == 1) {
        code = 3;  // low byte
        fiveAt = 512;
    } else if (m_dev_word_size == 2) {
        code = 1;  // whole word
        // Both values describe a main area of 512 bytes: 512 words of one byte or 256 words of
        // two. Just such pages get a mark at entry 5 as well.
        fiveAt = 256;
    } else {
        Raise(553, __LINE__, kFile, "device data width specified neither 16 nor 8!?");
        return false;
    }
    // The position counts only when the valid flag is set. It may then run from 0 to 198, because
    // entry 199 holds the end code.
    uint32_t valid = 0, at = 0;
    m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &at);
    // The last entry ends the descriptor and must stay.
    if (valid && at >= uint32_t(kMarkEntries - 1)) {
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
        return false;
    }
    if (!m_special_bb_mark_p)
        m_special_bb_mark_p = static_cast<uint16_t*>(m_flashapi_p->HostBufGet(kMarkEntries * sizeof(uint16_t)));
    if (!m_special_bb_mark_p) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return false;
    }
    // The buffer may come from an earlier call, so old codes are cleared before new ones are set.
    for (int i = 0; i < kMarkEntries; ++i) m_special_bb_mark_p[i] = 0;
    m_special_bb_mark_p[kMarkEntries - 1] = kMarkEnd;
    m_special_bb_mark_p[0] = code;
    if (m_mainarea_sz_words == fiveAt) m_special_bb_mark_p[5] = code;
    if (valid) m_special_bb_mark_p[at] = code;
    return true;
}

bool BBMgr_Skip_MX51::HasSpecialBBmark() { return true; }

// Null until Initialize has built the descriptor. The object keeps ownership of the array.
uint16_t* BBMgr_Skip_MX51::GetSpecialBBmark() { return m_special_bb_mark_p; }

// The buffer of socket k must exist. A socket without bad blocks gets an exact copy of the image
// page, whose signature is then not checked and whose ECC stays as it was.
bool BBMgr_Skip_MX51::BuildTablePage(int k, const uint8_t* imagePage) {
    uint8_t* page = m_bbt_page_p[k];
    std::memcpy(page, imagePage, m_page_bytes);
    const uint32_t n = m_bad_blk_cnt[k];
    if (n == 0) return true;
    // Each wrong byte is logged and fails the socket on its own, so one page can produce up to
    // four messages. If the host accepts the failures, the table is still completed.
    for (int i = 0; i < 4; ++i) {
        if (page[i] == kTableSignature[i]) continue;
        char msg[64];
        std::snprintf(msg, sizeof msg, "BBT Signature is not correct in SKT%d", int(SocketNumChange(uint32_t(k) + 1)));
        m_flashapi_p->Post2EvtLog(msg);
        // The socket is passed as a bit mask: k = 2 gives 4.
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << k), 0, 1) == 0) return false;
    }
    le::Store32(page + 4, n);
    // As many blocks as fit below the ECC bytes.
    const uint32_t fit = (kUnitData - kTableListStart) / 4;
    for (uint32_t i = 0; i < n && i < fit; ++i)
        le::Store32(page + kTableListStart + 4 * i, m_bad_blk_tbl_p[k][i].BlockNum);
    // Has to follow the count and the list, because the code protects both.
    UnitEcc(page);
    return true;
}

void BBMgr_Skip_MX51::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
    // The base call comes first because it provides the image page from which the table page is
    // made.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data || !data[0]) return;
    if (CopyPage(0, block, page)) {
        mode = DATA_PER_SOCKET;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = CopyPage(k, block, page);
        return;
    }
    if (block != m_bbt_blk || page != 0 || !m_bbt_page_p[0]) return;
    mode = DATA_PER_SOCKET;
    // The image pointer is saved because the loop overwrites data[0] with socket 0's buffer.
    // Without it, the other sockets would copy socket 0's table instead of the image.
    const uint8_t* image = data[0];
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        if (!BuildTablePage(k, image)) return;
        data[k] = m_bbt_page_p[k];
    }
}

namespace {
BBSchemeRecord gRecord = {"Skip_MX51", "..\\BBMgr_Skip_MX51.cpp", 177, &BBMgr_Skip_MX51::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_MX51 = {QueryBBScheme, &gRecord._BBDummy};
