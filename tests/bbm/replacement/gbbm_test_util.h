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
#include "support/scheme_test_util.h"

namespace gbbmtest {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;
using schemetest::BuildAndPowerUp;
using schemetest::ExpectBuildError;
using schemetest::PageOut;
using schemetest::Slice;

struct Areas {
    uint32_t rba_start, rba_size, uba_start, unlocked;
};

inline std::vector<Feature> Gbbm2Features(const Areas& a) {
    return {{"Unlocked area: Start block", a.unlocked}, {"RBA area: Start block", a.rba_start},
            {"RBA area: Number of blocks", a.rba_size}, {"UBA area: Start block", a.uba_start},
            {"OS: Start block", 0},                     {"OS: Number of blocks", 0}};
}

inline PageOut PageOf(SchemeBench& bench, uint32_t block, uint32_t page, bool with_image = true) {
    return schemetest::ReadPage(bench, block, page, with_image, [&](auto get) {
        auto r = bench.host().Call(get);
        EXPECT_FALSE(r.Raised()) << "page " << block << "/" << page << ": " << r.exception->what();
    });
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

inline std::vector<uint8_t> Swapped(std::vector<uint8_t> v) { return schemetest::SwapPairs(std::move(v)); }

}  // namespace gbbmtest
