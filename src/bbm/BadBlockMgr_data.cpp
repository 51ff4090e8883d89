// BadBlockMgr: the page supply from the image window, the skip walk, the
// byte-order and table-copy helpers and the user-data size check.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbm/BadBlockMgr.h"

// ---- Page supply -------------------------------------------------------------------

void BadBlockMgr::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    // Nulled before any check, so each error return below leaves the caller with no page.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;

    // The offset is computed in 64 bits: with 64 pages per block and 2112 bytes per page, block 2
    // page 3 is page 131, at byte 276672.
    const uint64_t pageBytes = m_page_sz_bytes;
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * pageBytes;
    const uint64_t imageBytes = uint64_t(m_img_blocks) * m_pages_per_blk * pageBytes;
    // Every bound is checked as a half-open range: the page must lie wholly
    // inside the image, the scheme's counts and the window.
    if (offset >= imageBytes || (block >= NumBlocksProgGet() && block >= NumBlocksReadGet()) ||
        page >= m_pages_per_blk) {
        // A block is refused only when it lies beyond both the program and the read count. The
        // page check matters separately: page 64 of block 0 would otherwise land on page 0 of
        // block 1.
        Raise(40, __LINE__, nullptr);
        return;
    }
    // The window is the part of the image now in memory. Testing offset against its start first
    // keeps the subtraction from wrapping below zero.
    const uint64_t windowStart = info.WindowOffset();
    const uint64_t windowBytes = info.WindowBytes();
    if (offset < windowStart || offset - windowStart + pageBytes > windowBytes) {
        Raise(40, __LINE__, nullptr);
        return;
    }
    uint8_t* start = info.beg_data_p + size_t(offset - windowStart);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = start;
}

// ---- Skip walk ---------------------------------------------------------------------

uint32_t BadBlockMgr::SkipWalk(const BadBlkTable* list, uint32_t count, uint32_t logical, uint32_t start) {
    // Returns the physical block for a logical one. With blocks 5 and 6 bad and start 0, logical 5
    // moves to 6, then to 7, where the walk ends. Each block must be listed once, since a repeated
    // entry would shift the result again.
    if (!list) return logical;
    // Each pass counts the bad blocks in the stretch just added, until a
    // stretch holds none; the list's order does not matter.
    uint64_t lo = start;
    // Held in 64 bits so that adding skipped blocks near the top of the range cannot wrap; the
    // return clamps instead. A logical block below start gives an empty first stretch and is
    // returned unchanged.
    uint64_t p = logical;
    for (;;) {
        uint32_t j = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t b = list[k].BlockNum;
            if (b >= lo && b <= p) ++j;
        }
        if (j == 0) break;
        // The next stretch begins just past the last one, so no entry is counted twice and the
        // loop ends after at most count + 1 passes.
        lo = p + 1;
        p += j;
    }
    return p > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(p);
}

uint32_t BadBlockMgr::SkipWalk(int socket, uint32_t logical, uint32_t start) const {
    const uint32_t n = m_bad_blk_cnt[socket] < m_list_capacity ? m_bad_blk_cnt[socket] : m_list_capacity;
    return SkipWalk(m_bad_blk_tbl_p[socket], n, logical, start);
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t logical, uint32_t* phys, uint32_t start) {
    if (!phys) return;
    // Gives every socket a value up front, because an error below returns before the later sockets
    // are translated.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = logical;
    uint16_t active = 0;
    bool activeKnown = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = SkipWalk(i, logical, start);
        if (phys[i] < m_dev_blocks) continue;
        // The active mask is fetched only when some socket overruns the device, and at most once
        // per call. An inactive socket may overrun without an error.
        if (!activeKnown) {
            active = ActiveSockets();
            activeKnown = true;
        }
        if (active & (1u << i)) {
            Raise(40, __LINE__, nullptr);
            return;
        }
    }
}

// ---- Byte order and table copies -----------------------------------------------------

bool BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t bytes, uint8_t* dst, uint8_t width) {
    // Zero width and zero bytes are replaced first, so the checks below see the real values.
    if (width == 0) width = uint8_t(8 * m_dev_word_size);
    if (bytes == 0) bytes = m_page_sz_bytes;
    if (!src && !dst) {
        Raise(553, __LINE__, "wrong parameters 1\n");
        return false;
    }
    if (!src) src = dst;  // only a destination: convert it where it stands
    if (!dst) dst = src;
    switch (width) {
    case 8:
        if (dst != src) std::memmove(dst, src, bytes);
        return true;
    case 16:
    case 32: {
        const uint32_t unit = width / 8;
        // A trailing partial unit cannot be reversed, so it is refused before anything is written.
        if (bytes % unit) {
            Raise(553, __LINE__, "wrong parameters A\n");
            return false;
        }
        for (uint32_t k = 0; k < bytes; k += unit) {
            // The unit is copied out before writing, which makes the in-place case work: 11 22 33
            // 44 becomes 44 33 22 11 at width 32, and 22 11 44 33 at width 16.
            uint8_t u[4];
            std::memcpy(u, src + k, unit);
            for (uint32_t b = 0; b < unit; ++b) dst[k + b] = u[unit - 1 - b];
        }
        return true;
    }
    default:
        Raise(553, __LINE__, "wrong parameters 2\n");
        return false;
    }
}

bool BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t words, uint8_t width) {
    if (width == 0) width = uint8_t(8 * m_dev_word_size);
    // The count is in source words of two bytes. Width 16 writes 2 * words bytes, width 8 writes
    // only words bytes: 00 12 00 34 becomes 12 34.
    if (words == 0) words = m_mainarea_sz_words + m_spare_sz_words;
    if (width != 8 && width != 16) {
        Raise(553, __LINE__, "BBTable_Flexmemcpy Error\n");
        return false;
    }
    if (!dst || !src) {
        Raise(553, __LINE__, "BBTable_Flexmemcpy Error\n");
        return false;
    }
    if (width == 16) {
        std::memmove(dst, src, size_t(words) * 2);
    } else {
        // Ascending order is safe in place: byte k is written after word k
        // (bytes 2k and 2k + 1) has been read.
        for (uint32_t k = 0; k < words; ++k) dst[k] = src[2 * size_t(k) + 1];
    }
    return true;
}

// ---- User-data size --------------------------------------------------------------------

bool BadBlockMgr::UserDataSizeGet(uint32_t& bytes) {
    bytes = 0;
    const char* text = m_flashapi_p ? m_flashapi_p->ParamTextGet(18) : nullptr;
    if (!text) return false;
    // Unsigned decimal; a number past 32 bits is as too large as it gets.
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    // Clamping rather than truncating keeps an oversized number from looking small in the size
    // check. Text without digits parses as 0 and still answers true.
    bytes = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
    return true;
}

uint32_t BadBlockMgr::UserDataSizeCheck(uint32_t maxBytes) {
    if (!m_flashapi_p) return 0;
    uint32_t size = 0;
    // The result is ignored on purpose of the default: with no parameter the size stays 0.
    UserDataSizeGet(size);
    const char* what = nullptr;
    uint32_t have = 0, limit = 0;
    // A device maximum of 0 means only the scheme's own limit applies. A size equal to the limit
    // fits.
    if (m_dev_user_data_max == 0) {
        if (size > maxBytes) {
            what = "User data image size exceeds maximum available size";
            have = size;
            limit = maxBytes;
        }
    } else if (size > m_dev_user_data_max) {
        what = "Whole user data image size exceeds whole maximum available size on the devic";
        have = size;
        limit = m_dev_user_data_max;
    } else {
        const uint32_t dieImage = m_die_img_end - m_die_img_start;
        const uint32_t dieSpace = m_die_avail_end - m_die_avail_start;
        if (dieImage > dieSpace) {
            what = "User data image size for the Die exceeds maximum available size on the Die";
            have = dieImage;
            limit = dieSpace;
        } else if (dieSpace > maxBytes) {
            what = "User data image size exceeds maximum available size on the Die for the requirement of the "
                   "BadBlockScheme";
            have = dieSpace;
            limit = maxBytes;
        }
    }
    // The checks above only record the first mismatch, so a single error is raised with the
    // provided and allowed figures.
    if (what) {
        char msg[200];
        std::snprintf(msg, sizeof msg, "%s (%u bytes provided, %u bytes max)", what, unsigned(have),
                      unsigned(limit));
        Raise(41, __LINE__, msg);
        return 0;
    }
    return size;
}
