// Helpers shared by the FPGA model's tests and the hardware layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fpgatest {

// Empty when equal; else the first differing offset with both bytes in hex.
inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    char buf[96];
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i]) {
            std::snprintf(buf, sizeof buf, "offset 0x%zX: got 0x%02X, want 0x%02X", i, got[i], want[i]);
            return buf;
        }
    }
    if (got.size() != want.size()) {
        std::snprintf(buf, sizeof buf, "size %zu, want %zu", got.size(), want.size());
        return buf;
    }
    return "";
}

#define EXPECT_SAME_BYTES(got, want) EXPECT_EQ(::fpgatest::FirstDifference((got), (want)), "")

// A page of distinct bytes: no two neighbouring words alike, so a dropped,
// doubled or swapped cycle shows.
inline std::vector<uint8_t> PatternPage(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = uint8_t(x >> 16);
    }
    return v;
}

}  // namespace fpgatest
