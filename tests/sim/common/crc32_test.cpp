#include "common/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The CRC bit by bit, as the polynomial defines it.
uint32_t BitwiseCrc(const uint8_t* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Crc32, CheckValueOfTheStandardString) {
    const char* s = "123456789";
    EXPECT_EQ(sim::Crc32(reinterpret_cast<const uint8_t*>(s), std::strlen(s)), 0xCBF43926u);
    EXPECT_EQ(sim::Crc32(nullptr, 0), 0u);
}

// Every length around the folding steps (16, 64 bytes), at odd alignments,
// and the same bytes fed in two pieces, agree with the bitwise CRC.
TEST(Crc32, AgreesWithTheBitwiseCrcForEveryLengthAndSplit) {
    std::vector<uint8_t> buf(4096 + 8);
    uint32_t x = 0x12345678u;
    for (uint8_t& b : buf) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 23);
    }
    for (size_t offset : {size_t(0), size_t(1), size_t(7)}) {
        for (size_t n = 0; n <= 300; ++n) {
            const uint8_t* p = buf.data() + offset;
            ASSERT_EQ(sim::Crc32(p, n), BitwiseCrc(p, n)) << "offset " << offset << " length " << n;
            const size_t cut = n / 3;
            ASSERT_EQ(sim::Crc32(p + cut, n - cut, sim::Crc32(p, cut)), BitwiseCrc(p, n))
                << "offset " << offset << " length " << n << " cut at " << cut;
        }
    }
    for (size_t n : {size_t(383), size_t(384), size_t(511), size_t(512), size_t(527), size_t(1040), size_t(2096),
                     size_t(4096)})
        EXPECT_EQ(sim::Crc32(buf.data() + 3, n), BitwiseCrc(buf.data() + 3, n)) << "length " << n;
    EXPECT_EQ(sim::Crc32(buf.data(), 2112, 0xDEADBEEFu), BitwiseCrc(buf.data(), 2112, 0xDEADBEEFu));
}

}  // namespace
