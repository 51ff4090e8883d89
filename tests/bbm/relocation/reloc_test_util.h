// Helpers of the relocation-scheme tests: single pages from a built scheme,
// expected relocation tables, error checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bbm_bench.h"
#include "support/scheme_test_util.h"

namespace reloctest {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;
using schemetest::BuildAndPowerUp;
using schemetest::ExpectBuildError;
using schemetest::PageOut;
using schemetest::Slice;

// The page is read directly: a test that wants the scheme's error calls this
// under the host itself.
inline PageOut PageOf(SchemeBench& bench, uint32_t block, uint32_t page, bool with_image = true) {
    return schemetest::ReadPage(bench, block, page, with_image, [](auto get) { get(); });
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

// Whether the event log holds this line.
inline bool Logged(SchemeBench& bench, const std::string& line) {
    const std::vector<std::string> log = bench.host().EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

}  // namespace reloctest
