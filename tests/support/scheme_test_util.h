// Helpers shared by the scheme tests: single pages from a built scheme, a
// built and powered-up bench, build errors, byte-vector cuts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bbm_bench.h"

namespace schemetest {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;

// What PageDataGet handed out for one logical page: the mode and each
// socket's bytes (empty: not programmed).
struct PageOut {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    std::array<std::vector<uint8_t>, 4> bytes;
};

// with_image false passes a window without image bytes, for pages a scheme
// builds itself (and for large devices whose image the test need not make).
// `run` is handed the PageDataGet call, to make it directly or under the host.
template <class Run>
PageOut ReadPage(SchemeBench& bench, uint32_t block, uint32_t page, bool with_image, Run run) {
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
    run([&] { bench.scheme()->PageDataGet(block, page, out.mode, data, info); });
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

// Up to `len` bytes of v from `from`; fewer (or none) past its end.
inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t len) {
    if (from >= v.size()) return {};
    if (from + len > v.size()) len = v.size() - from;
    return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(from + len));
}

// Exchanges the bytes of every pair (16-bit buffer order <-> logical order).
inline std::vector<uint8_t> SwapPairs(std::vector<uint8_t> v) {
    for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    return v;
}

}  // namespace schemetest
