// Small helpers for the skip-scheme tests: a page straight from a scheme over
// a window of the whole bench image, byte views, console lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bbm_bench.h"

namespace skiptest {

// What PageDataGet handed out for one logical page.
struct PageOut {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    std::array<uint8_t*, 4> data{};
    // The bytes socket index s receives (empty when its pointer is null).
    std::vector<uint8_t> For(int s, size_t bytes) const {
        const uint8_t* p = mode == BadBlockMgr::DATA_PER_SOCKET ? data[size_t(s)] : data[0];
        return p ? std::vector<uint8_t>(p, p + bytes) : std::vector<uint8_t>();
    }
};

// A window over the whole bench image.
inline ImagePageInfo WholeImage(bbmtest::SchemeBench& bench) {
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    ImagePageInfo info{};
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    info.num_blks = bench.geometry().img_blocks;
    info.window_kind = 1;
    return info;
}

// A window over a buffer of the caller's that stands for image blocks from
// `first_block` on.
inline ImagePageInfo WindowOver(std::vector<uint8_t>& buf, const bbmtest::Geometry& g, uint32_t first_block) {
    ImagePageInfo info{};
    const uint64_t off = first_block * g.BlockBytes();
    info.beg_data_p = buf.data();
    info.end_data_p = buf.data() + buf.size() - 1;
    info.beg_offset = uint32_t(off);
    info.beg_offset_hi = uint32_t(off >> 32);
    info.beg_blk = first_block;
    info.num_blks = uint32_t(buf.size() / g.BlockBytes());
    info.window_kind = 1;
    return info;
}

inline PageOut PageOf(bbmtest::SchemeBench& bench, uint32_t block, uint32_t page) {
    ImagePageInfo info = WholeImage(bench);
    PageOut out;
    bench.scheme()->PageDataGet(block, page, out.mode, out.data.data(), info);
    return out;
}

inline std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) {
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// The bytes [from, from + n) of v (shorter when v ends before).
inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    if (from >= v.size()) return {};
    return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(std::min(v.size(), from + n)));
}

inline std::vector<std::string> LinesContaining(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace skiptest
