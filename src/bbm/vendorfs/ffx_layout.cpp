/*
 * Keeps the state the FlashFX 3.0 style schemes build on and answers the base class's questions
 * about blocks, counts and page data. InitializeReservedLayout runs first and, through
 * SetUpBmpArea, allocates the page buffers and fixes E, kept in m_bmp_logical_blk. When the
 * bad-block lists arrive, BadBlocksReadNotify calls the scheme's BMPBufferGenerate, which is to
 * fill the page buffers and m_bmp_phys_blk. BlockNumTranslate and PageDataGet depend on both, so
 * their answers for the block-map pair are meaningful only after that step.
 */
#include "bbm/vendorfs/ffx_layout.h"

#include <cstdio>
#include <cstring>

#include "glue/LM_Phapi.h"

// The buffer pointers start as null because SetUpBmpArea allocates just the missing ones and the
// destructor can run before any allocation took place.
FfxBmpLayout::FfxBmpLayout(const char* file, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                           uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                           uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                           uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                  dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_file(file),
      m_rba_start_blk(0),
      m_rba_blocks(0),
      m_uba_start_blk(0),
      m_bmp_logical_blk(0),
      m_page_buf_bytes(0),
      m_bmp_page_p{},
      m_blank_page_p(nullptr),
      m_special_bb_mark_p(nullptr),
      m_dev_last_blk(devBlocks - 1),
      m_bmp_phys_blk{} {}

FfxBmpLayout::~FfxBmpLayout() {
    for (auto& copies : m_bmp_page_p)
        for (uint8_t*& p : copies) {
            delete[] p;
            p = nullptr;
        }
    // This buffer came from HostBufGet, so it goes back through the same API and not through
    // delete[].
    if (m_special_bb_mark_p && m_flashapi_p) m_flashapi_p->HostBufFree(m_special_bb_mark_p);
    m_special_bb_mark_p = nullptr;
    delete[] m_blank_page_p;
    m_blank_page_p = nullptr;
}

// Example with 1024 device blocks, a 1024-block image and 24 reserved: the reserved area starts at
// 1000, E is 1000, and the pair becomes logical blocks 1000 and 1001. A repeated call reuses the
// buffers and resets them to 0xFF.
bool FfxBmpLayout::SetUpBmpArea(uint32_t reserved) {
    m_page_buf_bytes = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
    for (auto& copies : m_bmp_page_p)
        for (uint8_t*& p : copies) {
            if (!p) p = new uint8_t[m_page_buf_bytes];
            std::memset(p, 0xFF, m_page_buf_bytes);
        }
    if (!m_blank_page_p) m_blank_page_p = new uint8_t[m_page_buf_bytes];
    std::memset(m_blank_page_p, 0xFF, m_page_buf_bytes);

    const uint32_t n = m_dev_blocks;
    // A reserved size above the device size gives start 0 here instead of wrapping; the 64-bit sum
    // check further down then rejects it.
    m_rba_start_blk = n >= reserved ? n - reserved : 0;
    m_rba_blocks = reserved;
    m_uba_start_blk = 0;
    if (n < m_img_blocks) {
        Raise(553, __LINE__, m_file, "Image blks exceed device blks");
        return false;
    }
    if (m_uba_start_blk >= n) {
        Raise(553, __LINE__, m_file, "UBA area exceeds device size.");
        return false;
    }
    if (uint64_t(m_rba_start_blk) + m_rba_blocks > n) {
        Raise(553, __LINE__, m_file, "RBA area exceeds device size.");
        return false;
    }
    // With the user area at block 0, this refuses a reserved area that takes the whole device.
    if (m_rba_start_blk <= m_uba_start_blk && m_uba_start_blk <= m_rba_start_blk + m_rba_blocks) {
        Raise(553, __LINE__, m_file, "UBA start block is in RBA area.");
        return false;
    }
    // Two BMP copies need two reserved blocks, and the image must reach
    // past the reserved area's size or E would wrap.
    if (m_rba_blocks < 2 || m_img_blocks < m_rba_blocks + m_uba_start_blk) {
        Raise(553, __LINE__, m_file, "Reserved area too small for the block map pages");
        return false;
    }
    // The first arm applies here, since the checks above leave the reserved area starting above
    // block 0. They also keep the subtraction from going below zero.
    const uint32_t e = m_uba_start_blk < m_rba_start_blk ? m_img_blocks - m_rba_blocks - m_uba_start_blk
                                                         : m_img_blocks - m_uba_start_blk;
    m_bmp_logical_blk = e;
    m_flashapi_p->BlockUsageSet(1, e, 1);
    m_flashapi_p->BlockUsageSet(1, e + 1, 1);
    m_flashapi_p->BlockUsageCommit();
    return true;
}

bool FfxBmpLayout::HasSpecialBBmark() { return m_dev_word_size == 2; }
uint16_t* FfxBmpLayout::GetSpecialBBmark() { return m_special_bb_mark_p; }

uint32_t FfxBmpLayout::InsertParityBit(uint32_t value, uint32_t pos, uint32_t bits, int odd) {
    // On an invalid position the error is raised and the caller gets its value back without a
    // parity bit.
    if (!ffx::InsertParityBit(value, pos, bits, odd)) Raise(553, __LINE__, m_file, "parity bit location invalid");
    return value;
}

bool FfxBmpLayout::BmpCopyOf(uint32_t block, uint32_t& copy) {
    // The subtraction is unsigned and wraps for a block below E, hence the separate comparison.
    // `copy` is written even when the answer is false.
    copy = block - m_bmp_logical_blk;
    if (block < m_bmp_logical_blk || copy >= 2) {
        ExcErrorMsg(32, uint16_t(__LINE__), m_file, "assert failed: bmp_copy<2 && bmp_copy>=0");
        return false;
    }
    return true;
}

bool FfxBmpLayout::CheckSocketFits(int s, uint32_t c) {
    bool ok = true;
    char msg[96];
    // Two reserved blocks go to the block-map pair: with 24 reserved, 22 listed blocks fit and 23
    // do not.
    if (c > m_blk_bad_max || c + 2 > m_rba_blocks) {
        std::snprintf(msg, sizeof msg, "Reserved block array too small, need:%d blocks on DUT%d \n", int(c), s + 1);
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) ok = false;
    }
    const uint32_t main = m_mainarea_sz_bytes;
    // Each limit is the page's entry count less two for the pair: (512 - 32) / 4 - 2 = 118, and
    // likewise 502 and 1014.
    if ((c > 118 && main == 512) || (c > 502 && main == 2048) || (c > 1014 && main == 4096)) {
        std::snprintf(msg, sizeof msg, "Map table is too small for %d blocks on DUT%d \n", int(c), s + 1);
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) ok = false;
    }
    return ok;
}

ffx::BmpFields FfxBmpLayout::PlainFields() {
    ffx::BmpFields f{};
    // Example: 1000 user blocks have six set bits, so bit 31 is set and the field becomes
    // 0x800003E8. In the same way 24 reserved blocks become 0x8018.
    f.user_size = InsertParityBit(m_dev_blocks - m_rba_blocks, 31, 32, 1);
    const uint32_t code = ffx::BlockSizeCode(m_mainarea_sz_bytes * m_pages_per_blk);
    f.block_size = uint16_t(InsertParityBit(code, 15, 32, 1));
    f.reserve = uint16_t(InsertParityBit(m_rba_blocks & 0xFFFFu, 15, 16, 1));
    return f;
}

void FfxBmpLayout::WriteBothCopies(int s, const ffx::BmpFields& fields, const uint32_t* map, uint32_t entries) {
    for (int c = 0; c < 2; ++c)
        ffx::WriteBmpPage(m_bmp_page_p[s][c], m_page_buf_bytes, m_mainarea_sz_bytes, m_dev_word_size, c, fields, map,
                          entries);
}

bool FfxBmpLayout::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    // This is the last buffer SetUpBmpArea allocates, so a non-null pointer means the scheme has
    // all pages to write into.
    if (!m_bmp_page_p[3][1]) return false;  // Initialize did not finish
    return BMPBufferGenerate();
}

void FfxBmpLayout::NewImageDataNotify() {}

void FfxBmpLayout::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    const uint32_t e = m_bmp_logical_blk;
    // The pair must be tested before the shift below. With a full-size image E equals the reserved
    // start, and 1000 would otherwise become 1024, past the end of a 1024-block device.
    if (logical == e || logical == e + 1) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_bmp_phys_blk[s] + (logical - e);
        return;
    }
    uint32_t p = logical + m_uba_start_blk;
    if (m_uba_start_blk <= m_rba_start_blk && p >= m_rba_start_blk) p += m_rba_blocks;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = p;
        const BadBlkTable* list = m_bad_blk_tbl_p[s];
        if (!list) continue;
        // The lists differ per socket: if block 5 is listed on one socket with replacement 1019,
        // that socket gets 1019 and the others keep 5. The first match wins.
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            if (list[i].BlockNum == p) {
                phys[s] = list[i].ReplaceBlock;
                break;
            }
    }
}

uint32_t FfxBmpLayout::NumBlocksProgGet() { return m_bmp_logical_blk + 2; }
uint32_t FfxBmpLayout::NumBlocksReadGet() { return m_bmp_logical_blk; }

uint32_t FfxBmpLayout::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    // The block-map pages are built with their spare bytes, so those are programmed even when the
    // image's spare is not.
    return m_mainarea_sz_words + ((m_prog_spare || block >= m_bmp_logical_blk) ? m_spare_sz_words : 0);
}

uint32_t FfxBmpLayout::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_mainarea_sz_words + (m_prog_spare ? m_spare_sz_words : 0);
}

void FfxBmpLayout::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    if (block < m_bmp_logical_blk) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_FROM_IMAGE;
    // A caller passing null still gets the mode for a shared page, even for page 0.
    if (!data) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    uint32_t copy = 0;
    if (page != 0) {
        if (page >= m_pages_per_blk || block - m_bmp_logical_blk >= 2) {
            Raise(40, __LINE__, m_file, nullptr);
            return;
        }
        // The pages after the first are blank and identical on all sockets, so one shared buffer
        // serves them.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_blank_page_p;
        return;
    }
    if (!BmpCopyOf(block, copy)) return;
    // Page 0 holds each socket's own map, so the mode has to change from shared to per-socket
    // data.
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_bmp_page_p[s][copy];
}

void FfxBmpLayout::InitializeReservedLayout() {
    // Replaces the constructor's cap before the base starts up. The division rounds down: 1024
    // blocks give 24, and fewer than 86 give under two, which SetUpBmpArea refuses.
    m_blk_bad_max = m_dev_blocks * 24 / 1024;
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!SetUpBmpArea(m_blk_bad_max)) return;

    if (!m_special_bb_mark_p && HasSpecialBBmark()) {
        // Room for nine 16-bit words. If the host returns null, GetSpecialBBmark answers null as
        // well.
        m_special_bb_mark_p = static_cast<uint16_t*>(m_flashapi_p->HostBufGet(18));
        if (m_special_bb_mark_p) {
            // HasSpecialBBmark is virtual, so an override could ask for a mark at another word
            // size; these two checks stop that before the codes are written.
            if (m_dev_word_size == 1) {
                Raise(553, __LINE__, m_file, "should not be calculating special BBMark if device has 8 bit words!?");
                return;
            }
            if (m_dev_word_size != 2) {
                Raise(553, __LINE__, m_file, "device data width specified niether 16 nor 8!?");
                return;
            }
            static const uint16_t kCodes[9] = {3, 0, 3, 0, 0, 0, 15, 0, 0};
            for (int i = 0; i < 9; ++i) m_special_bb_mark_p[i] = kCodes[i];
        }
    }

    // Spare bytes count only when they are programmed, and the two block-map blocks are left out.
    const uint32_t words = m_mainarea_sz_words + (m_prog_spare == 1 ? m_spare_sz_words : 0);
    char msg[64];
    std::snprintf(msg, sizeof msg, "Max user data size = %d bytes",
                  int(words * m_dev_word_size * m_bmp_logical_blk * m_pages_per_blk));
    m_flashapi_p->Post2EvtLog(msg);
}

