// Helpers of the relocation-scheme tests: single pages from a built scheme,
// expected relocation tables, error checks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bbm_bench.h"

namespace reloctest {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;

// What PageDataGet handed out for one logical page, with a window of the
// whole image: the mode and each socket's bytes (empty: not programmed).
struct PageOut {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    std::array<std::vector<uint8_t>, 4> bytes;
};

// with_image false passes a window without image bytes, for pages a scheme
// builds itself (and for large devices whose image the test need not make).
inline PageOut PageOf(SchemeBench& bench, uint32_t block, uint32_t page, bool with_image = true) {
    ImagePageInfo info{};
    if (with_image) {
        std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
        info.beg_data_p = img.data();
        info.end_data_p = img.data() + img.size() - 1;
        info.num_blks = bench.geometry().img_blocks;
    }
    info.window_kind = 1;
    PageOut out;
    uint8_t* data[4] = {};
    bench.scheme()->PageDataGet(block, page, out.mode, data, info);
    const uint32_t len = bench.geometry().PageBytes();
    for (int s = 0; s < 4; ++s) {
        const uint8_t* src = out.mode == BadBlockMgr::DATA_PER_SOCKET ? data[s] : data[0];
        if (src) out.bytes[size_t(s)].assign(src, src + len);
    }
    return out;
}

// A built and powered-up bench; the construction or power-up must not raise.
inline void BuildAndPowerUp(SchemeBench& bench, int scheme, const std::vector<Feature>& features,
                            const BadBlocks& bad) {
    bench.SetFeatures(features);
    auto built = bench.host().Call([&] { return bench.Build(scheme); });
    ASSERT_FALSE(built.Raised()) << built.exception->what();
    ASSERT_NE(bench.scheme(), nullptr);
    auto up = bench.host().Call([&] { return bench.PowerUp(bad); });
    ASSERT_FALSE(up.Raised()) << up.exception->what();
}

// The error a build raises: code and message.
inline void ExpectBuildError(SchemeBench& bench, int scheme, uint32_t code, const std::string& message) {
    auto r = bench.host().Call([&] { return bench.Build(scheme); });
    ASSERT_TRUE(r.Raised()) << "no error raised, want " << code << " \"" << message << "\"";
    EXPECT_EQ(r.exception->code, code) << r.exception->what();
    EXPECT_EQ(r.exception->message, message);
}

// The 'N','R' table area of 4N + 4 bytes for (bad, replacement) pairs in the
// page buffer's order (16-bit devices: each value high byte first).
inline std::vector<uint8_t> RelocationTable(uint32_t reserve, const std::vector<std::pair<uint32_t, uint32_t>>& e,
                                            uint32_t wordSize) {
    std::vector<uint8_t> t(4 * size_t(reserve) + 4, 0xFF);
    auto put = [&](size_t at, uint32_t v) {
        t[at + (wordSize == 2 ? 1 : 0)] = uint8_t(v);
        t[at + (wordSize == 2 ? 0 : 1)] = uint8_t(v >> 8);
    };
    put(0, 0x524E);
    put(2, uint32_t(e.size()));
    for (size_t j = 0; j < e.size(); ++j) {
        put(4 + 4 * j, e[j].first);
        put(6 + 4 * j, e[j].second);
    }
    return t;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t len) {
    if (from >= v.size()) return {};
    if (from + len > v.size()) len = v.size() - from;
    return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(from + len));
}

}  // namespace reloctest
