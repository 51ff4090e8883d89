// The host's description of the current window of image bytes. The host
// owns the record and its buffer; the algorithm and the bad-block schemes only
// read it. Field order and widths are the host's layout and must not change.
#pragma once

#include <cstdint>

struct ImagePageInfo {
    uint8_t* beg_data_p;     // first byte of the window in memory
    uint8_t* end_data_p;     // last valid byte of the window (beg_data_p + length - 1)
    uint32_t beg_offset;     // image byte offset held at beg_data_p, low 32 bits
    uint32_t beg_blk;        // first logical block of the window
    uint32_t num_blks;       // number of logical blocks of the window
    // Host fields the algorithm never reads (a pseudo window sets 0, 1, 1, 1, 0).
    uint8_t host_byte1;
    uint8_t host_byte2;
    uint16_t host_half1;
    uint16_t host_half2;
    uint8_t host_byte3;
    uint32_t beg_offset_hi;  // image byte offset held at beg_data_p, high 32 bits
    uint32_t window_kind;    // 4 allows the mass-storage stream road; a pseudo window sets 1
    uint32_t host_word;      // host field, not read
    uint32_t cur_offset[2];  // 64-bit stream offset: high word, then low word

    // Image byte offset of beg_data_p.
    uint64_t WindowOffset() const { return (uint64_t(beg_offset_hi) << 32) | beg_offset; }
    // Bytes in the window; 0 for a window without a buffer.
    uint64_t WindowBytes() const {
        if (!beg_data_p || !end_data_p || end_data_p < beg_data_p) return 0;
        return uint64_t(end_data_p - beg_data_p) + 1;
    }
    uint64_t CurOffset() const { return (uint64_t(cur_offset[0]) << 32) | cur_offset[1]; }
    void SetCurOffset(uint64_t v) {
        cur_offset[0] = uint32_t(v >> 32);
        cur_offset[1] = uint32_t(v);
    }
};
