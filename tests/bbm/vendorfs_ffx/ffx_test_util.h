// Helpers of the FlashFX layout tests: single pages from a built scheme, the
// expected BMP page, an independent model of the FlashFX header code.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bbm_bench.h"
#include "support/scheme_test_util.h"

namespace ffxtest {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;
using schemetest::BuildAndPowerUp;
using schemetest::PageOut;
using schemetest::Slice;
using schemetest::SwapPairs;

inline PageOut PageOf(SchemeBench& bench, uint32_t block, uint32_t page, bool with_image = false) {
    return schemetest::ReadPage(bench, block, page, with_image, [&](auto get) {
        auto r = bench.host().Call(get);
        EXPECT_FALSE(r.Raised()) << r.exception->what();
    });
}

inline uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// Map entry k of a BMP page in logical order.
inline uint32_t MapEntry(const std::vector<uint8_t>& logical, uint32_t k) { return Le32(logical, 32 + 4 * size_t(k)); }

// The header code by its definition: complemented column parities in bits
// 0-5, and for index bit k the complemented parity of the bytes with bit k
// clear (bit 6 + 2k) and set (bit 7 + 2k), cut to 32 bits.
inline uint32_t HeaderCodeModel(const uint8_t* d, uint32_t n) {
    uint32_t cp[6] = {};
    uint32_t lpClear[16] = {}, lpSet[16] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t x = d[i];
        auto bit = [&](int j) { return uint32_t((x >> j) & 1); };
        cp[0] ^= bit(0) ^ bit(2) ^ bit(4) ^ bit(6);
        cp[1] ^= bit(1) ^ bit(3) ^ bit(5) ^ bit(7);
        cp[2] ^= bit(0) ^ bit(1) ^ bit(4) ^ bit(5);
        cp[3] ^= bit(2) ^ bit(3) ^ bit(6) ^ bit(7);
        cp[4] ^= bit(0) ^ bit(1) ^ bit(2) ^ bit(3);
        cp[5] ^= bit(4) ^ bit(5) ^ bit(6) ^ bit(7);
        uint32_t par = 0;
        for (int j = 0; j < 8; ++j) par ^= bit(j);
        for (int k = 0; k < 16; ++k) ((i >> k) & 1 ? lpSet : lpClear)[k] ^= par;
    }
    uint64_t r = 0;
    for (int j = 0; j < 6; ++j) r |= uint64_t(cp[j] ^ 1) << j;
    for (int k = 0; k < 13; ++k) {
        r |= uint64_t(lpClear[k] ^ 1) << (6 + 2 * k);
        r |= uint64_t(lpSet[k] ^ 1) << (7 + 2 * k);
    }
    return uint32_t(r);
}

}  // namespace ffxtest
