// Helpers of the GBBM replacement-scheme tests: features of a layout,
// single pages from a built scheme, expected sectors.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bbm/ecc/hamming_ecc.h"
#include "support/bbm_bench.h"

namespace gbbmtest {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;

struct Areas {
    uint32_t rba_start, rba_size, uba_start, unlocked;
};

inline std::vector<Feature> Gbbm2Features(const Areas& a) {
    return {{"Unlocked area: Start block", a.unlocked}, {"RBA area: Start block", a.rba_start},
            {"RBA area: Number of blocks", a.rba_size}, {"UBA area: Start block", a.uba_start},
            {"OS: Start block", 0},                     {"OS: Number of blocks", 0}};
}

struct PageOut {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    std::array<std::vector<uint8_t>, 4> bytes;
};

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
    auto r = bench.host().Call([&] { bench.scheme()->PageDataGet(block, page, out.mode, data, info); });
    EXPECT_FALSE(r.Raised()) << "page " << block << "/" << page << ": " << r.exception->what();
    const uint32_t len = bench.geometry().PageBytes();
    for (int s = 0; s < 4; ++s) {
        const uint8_t* src = out.mode == BadBlockMgr::DATA_PER_SOCKET ? data[s] : data[0];
        if (src) out.bytes[size_t(s)].assign(src, src + len);
    }
    return out;
}

inline void BuildAndPowerUp(SchemeBench& bench, int scheme, const std::vector<Feature>& features,
                            const BadBlocks& bad) {
    bench.SetFeatures(features);
    auto built = bench.host().Call([&] { return bench.Build(scheme); });
    ASSERT_FALSE(built.Raised()) << built.exception->what();
    ASSERT_NE(bench.scheme(), nullptr);
    auto up = bench.host().Call([&] { return bench.PowerUp(bad); });
    ASSERT_FALSE(up.Raised()) << up.exception->what();
}

inline void ExpectBuildError(SchemeBench& bench, int scheme, uint32_t code, const std::string& message) {
    auto r = bench.host().Call([&] { return bench.Build(scheme); });
    ASSERT_TRUE(r.Raised()) << "no error raised, want " << code << " \"" << message << "\"";
    EXPECT_EQ(r.exception->code, code) << r.exception->what();
    EXPECT_EQ(r.exception->message, message);
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t len) {
    if (from >= v.size()) return {};
    if (from + len > v.size()) len = v.size() - from;
    return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(from + len));
}

// A 512-byte sector: `head` then 0xFF.
inline std::vector<uint8_t> Sector(const std::vector<uint8_t>& head) {
    std::vector<uint8_t> s(512, 0xFF);
    std::copy(head.begin(), head.end(), s.begin());
    return s;
}

inline std::vector<uint8_t> HeaderHead(const char* sig, uint32_t partner) {
    std::vector<uint8_t> h(sig, sig + 8);
    for (uint8_t b : {uint8_t(1), uint8_t(0), uint8_t(partner), uint8_t(partner >> 8)}) h.push_back(b);
    h.insert(h.end(), 8, 0);
    return h;
}

// Map sector head: FE FC 01 00 and the (bad, replacement - RBA start) pairs.
inline std::vector<uint8_t> MapHead(const std::vector<std::pair<uint32_t, uint32_t>>& e) {
    std::vector<uint8_t> h = {0xFE, 0xFC, 0x01, 0x00};
    for (auto& p : e)
        for (uint32_t v : {p.first, p.second}) {
            h.push_back(uint8_t(v));
            h.push_back(uint8_t(v >> 8));
        }
    return h;
}

// The 16-byte small-page spare: prefix (empty: none), FE FF FF, EccGen3 of
// the sector, 00 00, 0xFF.
inline std::vector<uint8_t> SmallSpare(const std::vector<uint8_t>& prefix, const std::vector<uint8_t>& sector) {
    std::vector<uint8_t> s = prefix;
    for (uint8_t b : {0xFE, 0xFF, 0xFF}) s.push_back(b);
    EccGen3(sector.data(), false);
    s.insert(s.end(), ecc_gen, ecc_gen + 3);
    s.push_back(0);
    s.push_back(0);
    s.resize(16, 0xFF);
    return s;
}

inline std::vector<uint8_t> Swapped(std::vector<uint8_t> v) {
    for (size_t k = 0; k + 1 < v.size(); k += 2) std::swap(v[k], v[k + 1]);
    return v;
}

}  // namespace gbbmtest
