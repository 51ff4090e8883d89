// BadBlockMgr: construction, initialisation, the bad-block lists and the
// default answers of the virtual operations.
#include "bbm/BadBlockMgr.h"

#include <cstdio>
#include <cstring>

#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
// Passed as the source name with errors raised here, so the host can tell this base's errors from
// those a scheme raises under its own file name.
const char kFile[] = "BadBlockMgr";

// Turns the setting into text for the event log only; an unlisted value still gets a printable
// string, never null.
const char* SpareAreaSettingName(uint32_t v) {
    switch (v) {
    case 0: return "unused";
    case 1: return "enabled";
    case 2: return "ecc";
    case 3: return "ecc linux";
    case 4: return "update ecc field";
    case 5: return "ecc imx31";
    default: return "unkonw option";
    }
}
}  // namespace

// These strings are the keys handed to the host's SFValueGet, so a changed spelling makes the
// lookup miss the feature.
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";

// Byte sizes come from the bus width: 1024 main and 32 spare words at 16 bits give 2048 + 64 =
// 2112 bytes per page, at 8 bits 1056. Until Initialize succeeds there are no lists and the
// capacity is 0.
BadBlockMgr::BadBlockMgr(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                         uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                         uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : m_dev_blocks(devBlocks),
      m_img_blocks(imgBlocks),
      m_die_avail_start(dieAvailStart),
      m_die_img_start(dieImgStart),
      m_dev_user_data_max(devUserDataMax),
      m_die_avail_end(dieAvailEnd),
      m_die_img_end(dieImgEnd),
      m_pages_per_blk(pagesPerBlock),
      m_mainarea_sz_words(mainWords),
      m_mainarea_sz_words_2(mainWords),
      m_spare_sz_words(spareWords),
      m_page_sz_words(mainWords + spareWords),
      m_mainarea_sz_bytes(mainWords * dataWidth / 8),
      m_spare_sz_bytes(spareWords * dataWidth / 8),
      m_page_sz_bytes_2(uint32_t(dataWidth / 8) * (mainWords + spareWords)),
      m_page_sz_bytes(uint32_t(dataWidth / 8) * (mainWords + spareWords)),
      m_dev_word_size(dataWidth / 8),
      m_dev_width_bits(dataWidth),
      m_prog_spare(0),
      m_blk_bad_max(blkBadMax),
      m_req_good_start(0),
      m_req_good_blocks(0),
      m_initialized(false),
      m_flashapi_p(api),
      m_bad_blk_tbl_p{},
      m_bad_blk_scratch_p(nullptr),
      m_bad_blk_cnt{},
      m_bad_blk_found{},
      m_bb_mark_offset(bbMarkOffset),
      m_post_cnt(0),
      m_list_capacity(0) {}

BadBlockMgr::~BadBlockMgr() {
    dbgprintf("BadBlockMgr: dtor\n");
    // A later Initialize of another object may have taken over this global pointer, so it is
    // cleared only while it still points here.
    if (LM_Phapi::m_BBMgr_p == this) LM_Phapi::m_BBMgr_p = nullptr;
    FreeLists();
}

// Serves the destructor, a repeated Initialize and a failed allocation. Each pointer is nulled
// once its buffer is returned, so calling it twice, or with only some lists allocated, frees
// nothing a second time.
void BadBlockMgr::FreeLists() {
    for (BadBlkTable*& list : m_bad_blk_tbl_p) {
        if (list && m_flashapi_p) m_flashapi_p->HostBufFree(list);
        list = nullptr;
    }
    if (m_bad_blk_scratch_p && m_flashapi_p) m_flashapi_p->HostBufFree(m_bad_blk_scratch_p);
    m_bad_blk_scratch_p = nullptr;
    // With capacity and counts both at 0, the clamps in GetBadBlockTable and SkipWalk yield no
    // entries to visit.
    m_list_capacity = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) m_bad_blk_cnt[i] = m_bad_blk_found[i] = 0;
}

// ---- Errors ---------------------------------------------------------------------

void BadBlockMgr::Raise(uint32_t code, uint16_t line, const char* msg) const { Raise(code, line, kFile, msg); }

// Without a host the error goes to the global reporter instead, so a manager built with a null api
// can still report.
void BadBlockMgr::Raise(uint32_t code, uint16_t line, const char* file, const char* msg) const {
    if (m_flashapi_p)
        m_flashapi_p->ExceptionThrow(code, line, file, msg);
    else
        ::ExcErrorMsg(code, line, file, msg);
}

int BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
    // Without a host the answer is 0 and no error is raised; the caller sees the same value as for
    // a missing feature.
    if (!m_flashapi_p) return 0;
    const int found = m_flashapi_p->SFValueGet(name, value);
    if (found) return found;
    char msg[100];
    std::snprintf(msg, sizeof msg, "Missing parameter: %s", name ? name : "");
    m_flashapi_p->ExceptionThrow(553, line, file, msg);
    return 0;
}

// Mirrors the numbering: 1 becomes 4, 2 becomes 3, and applying it twice gives n back.
uint32_t BadBlockMgr::SocketNumChange(uint32_t n) { return 5 - n; }

uint16_t BadBlockMgr::ActiveSockets() { return ::ActiveDUTMaskGet(); }

// ---- Initialisation ---------------------------------------------------------------

void BadBlockMgr::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;

    uint32_t v = 0;
    // A feature that is not set counts as 0; with both missing, the required-good area is empty
    // and passes the size check.
    m_req_good_start = api->SFValueGet(m_spec_func_needed_good_blk_start, &v) ? v : 0;
    v = 0;
    m_req_good_blocks = api->SFValueGet(m_spec_func_needed_good_blk_size, &v) ? v : 0;
    // 64-bit sum: start and count from the user may be anything.
    if (uint64_t(m_req_good_start) + m_req_good_blocks > m_dev_blocks) {
        // An area ending exactly at the device end is accepted: on 1024 blocks, start 1000 with 24
        // blocks passes and 25 blocks fails.
        Raise(553, __LINE__, "NeededGoodBlock area exceeds device size.");
        return;
    }

    // From here on the default page word counts include the spare area. The "Spare area" setting
    // read below is only logged and does not change this flag.
    m_prog_spare = 1;

    v = 0;
    if (api->SFValueGet(m_spec_func_spare_area_type, &v)) {
        char text[150];
        std::snprintf(text, sizeof text, "Spare Area settings = %s", SpareAreaSettingName(v));
        api->Post2EvtLog(text);
        dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has other "
                  "handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // A second Initialize rebuilds the lists, possibly with a new size.
    FreeLists();
    m_initialized = false;
    // The extra entry lets a socket that is one block over the limit still list that block: a
    // maximum of 20 gives 21 entries.
    const uint32_t entries = m_blk_bad_max + 1;
    if (entries == 0) {  // m_blk_bad_max of 0xFFFFFFFF: no list can hold it
        Raise(553, __LINE__, "No enough memory for bad block lists");
        return;
    }
    // Sizes are computed in 64 bits because the host call takes 32: 0x20000000 entries of 8 bytes
    // make 0x100000000, which would be cut to 0. A scratch entry is half the size of a list entry,
    // so the check on listBytes covers both.
    const uint64_t listBytes = uint64_t(entries) * sizeof(BadBlkTable);
    const uint64_t scratchBytes = uint64_t(entries) * sizeof(uint32_t);
    bool ok = listBytes <= 0xFFFFFFFFu;
    for (int i = 0; ok && i < MAX_SOCKET_NUM; ++i) {
        m_bad_blk_tbl_p[i] = static_cast<BadBlkTable*>(api->HostBufGet(uint32_t(listBytes)));
        ok = m_bad_blk_tbl_p[i] != nullptr;
        if (ok) std::memset(m_bad_blk_tbl_p[i], 0, size_t(listBytes));
    }
    if (ok) {
        m_bad_blk_scratch_p = static_cast<uint32_t*>(api->HostBufGet(uint32_t(scratchBytes)));
        ok = m_bad_blk_scratch_p != nullptr;
        if (ok) std::memset(m_bad_blk_scratch_p, 0, size_t(scratchBytes));
    }
    // Some lists may already be allocated here; FreeLists returns those and skips the null ones.
    if (!ok) {
        FreeLists();
        Raise(553, __LINE__, "No enough memory for bad block lists");
        return;
    }
    // Set only after every buffer exists, since the other methods use this capacity and
    // m_initialized as proof that the lists can be accessed.
    m_list_capacity = entries;
    m_post_cnt = 0;
    m_initialized = true;

    // The glue object answers the active sockets; give it our host when it
    // has none yet.
    if (!theLM_Phapi.HostApi())
        theLM_Phapi.LMRegisterAPI(api);
    else if (!theLM_Phapi.IsInitialized())
        theLM_Phapi.Initialize();
    // The most recently initialised manager becomes the global one; a failed Initialize returns
    // earlier and leaves the pointer alone.
    LM_Phapi::m_BBMgr_p = this;
}

// ---- Bad-block lists --------------------------------------------------------------

void BadBlockMgr::NewDevicesNotify() {
    if (!m_initialized) {
        Raise(32, __LINE__, "not intialized");
        return;
    }
    // Clears the full capacity, not just the counted entries, so replacement values left from the
    // previous devices return to 0 as well.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        std::memset(m_bad_blk_tbl_p[i], 0, sizeof(BadBlkTable) * m_list_capacity);
        m_bad_blk_cnt[i] = 0;
        m_bad_blk_found[i] = 0;
    }
}

// Each set bit gets its own copy of the entry: mask 0x5 adds the block to the lists of sockets 0
// and 2.
int BadBlockMgr::ReportBadBlock(uint16_t socketMask, uint32_t block) {
    if (!m_initialized) {
        Raise(32, __LINE__, "not intialized");
        return -1;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!(socketMask & (1u << i))) continue;
        // A scheme may lower m_blk_bad_max after Initialize, never widen the
        // lists: the allocated size bounds the store.
        if (m_bad_blk_cnt[i] <= m_blk_bad_max && m_bad_blk_cnt[i] < m_list_capacity) {
            m_bad_blk_tbl_p[i][m_bad_blk_cnt[i]].BlockNum = block;
            ++m_bad_blk_cnt[i];
        }
        // Counted even when the list is full, so the true total survives: with a maximum of 20 and
        // 25 reports, 21 blocks are listed and 25 found.
        ++m_bad_blk_found[i];
    }
    return 0;
}

// Copies the block numbers out of the number/replacement pairs into one scratch array shared by
// all sockets, so asking for a second socket overwrites the first answer. On an error *table is
// not written.
uint32_t BadBlockMgr::GetBadBlockTable(uint32_t socket, uint32_t** table) {
    if (!table) {
        ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: pBBTable != NULL");
        return 0;
    }
    if (socket >= uint32_t(MAX_SOCKET_NUM)) {
        ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
        return 0;
    }
    if (!m_initialized) {
        Raise(32, __LINE__, "not intialized");
        return 0;
    }
    // Slots past the returned count read 0, which is also a valid block number, so callers must go
    // by the count.
    std::memset(m_bad_blk_scratch_p, 0, sizeof(uint32_t) * m_list_capacity);
    const uint32_t n = m_bad_blk_cnt[socket] < m_list_capacity ? m_bad_blk_cnt[socket] : m_list_capacity;
    for (uint32_t k = 0; k < n; ++k) m_bad_blk_scratch_p[k] = m_bad_blk_tbl_p[socket][k].BlockNum;
    *table = m_bad_blk_scratch_p;
    return n;
}

// ---- Default answers -------------------------------------------------------------

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
    return m_mainarea_sz_words + (m_prog_spare ? m_spare_sz_words : 0);
}

// Goes through the virtual call, so a scheme that overrides only the programming count changes the
// read count with it.
uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    return NumWordsProgPerPageGet(block, page);
}

// The qualified call bypasses a scheme's override of PageDataGet. The base sets all four pointers
// to the same page, so the first stands for all; it stays null after an error.
void BadBlockMgr::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_FROM_IMAGE;
    uint8_t* pages[MAX_SOCKET_NUM] = {};
    BadBlockMgr::PageDataGet(block, page, mode, pages, info);
    data = pages[0];
}

int BadBlockMgr::ReportBackBadBlock(uint8_t*) { return 0; }
void BadBlockMgr::NewImageDataNotify() {}
uint32_t BadBlockMgr::GetBadBlockMarkOffset() { return m_bb_mark_offset; }
int BadBlockMgr::GetBlocksToMarkBad(int*, uint32_t**, uint8_t*, int*) { return 2; }
// The default GetBlocksToMarkBad hands out no buffers, so there is nothing to release.
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, uint32_t**) {}
bool BadBlockMgr::FillBadBlocksWithZeros() { return false; }
bool BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return false; }
bool BadBlockMgr::HasSpecialBBmark() { return false; }
uint16_t* BadBlockMgr::GetSpecialBBmark() { return nullptr; }
uint32_t BadBlockMgr::GetNumBlocksPreProg() { return 0; }
// Agrees with the count of 0 above: no index has a block.
int BadBlockMgr::GetPreProgBlock(uint32_t, uint32_t*) { return -1; }
bool BadBlockMgr::BBMDisturbBlankCheck() { return false; }
int BadBlockMgr::BB_QueryStyle() { return 0; }
int BadBlockMgr::BB_InitialHandleBBMark() { return 1; }
int BadBlockMgr::BB_MarkQueryPage(int, int, int&, uint16_t*, uint16_t*) { return 0; }
int BadBlockMgr::BB_MarkAnalyzePageResult(int, int, uint16_t*) { return 0xFF00; }
int BadBlockMgr::BB_MarkGetNumPages(int) { return 0; }
// The block and page references are left as the caller set them.
int BadBlockMgr::BB_TableQueryPage(int, int&, int&) { return 0; }
int BadBlockMgr::BB_TableAnalyzeResult(int, uint16_t**) { return 0; }
int BadBlockMgr::BB_TableGetNumPages() { return 0; }
bool BadBlockMgr::BB_GetBadBlockInfo(uint8_t*) { return false; }
int BadBlockMgr::GetPIValue(uint32_t*, uint32_t) { return 0; }
int BadBlockMgr::QueryExpOnChipECCState(int) { return 0; }
bool BadBlockMgr::NeedBBMStyleErase() { return false; }
int BadBlockMgr::ErrorBitsAllowedPerSector(int) { return -1; }
int BadBlockMgr::TotallyErrorBitsAllowedInBlock(int) { return -1; }

// ---- Placement -------------------------------------------------------------------

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) { return LM_Phapi::AlignedBufGet(unsigned(size)); }

// The language calls this form when a constructor throws after the tagged operator new, so the
// buffer goes back to the pool.
void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { LM_Phapi::AlignedBufFree(p); }

// A plain delete also returns memory to the pool, so a heap object of this class must have been
// created with the tagged new.
void BadBlockMgr::operator delete(void* p) { LM_Phapi::AlignedBufFree(p); }

void BadBlockMgr::DeleteObj() {
    // Yields the start of the complete object, even if a scheme places this base at an offset. It
    // must be taken before the destructor runs, because the dynamic type is gone afterwards.
    void* mem = dynamic_cast<void*>(this);
    // The destructor is virtual, so this runs the whole chain from the scheme down, but it
    // releases no object memory; the next call does that.
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(mem);
}
