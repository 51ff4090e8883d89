// The 4-bit BCH sector code of the MTK V310 layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bbm/vendorfs/mtk_bch4_v31.h"
#include "support/bbm_bench.h"

namespace {

std::vector<uint8_t> Tail(const std::vector<uint8_t>& s) { return std::vector<uint8_t>(s.begin() + 520, s.end()); }

TEST(MtkBch4V31, ErasedSectorGetsTheControllerParity) {
    std::vector<uint8_t> s(528, 0xFF);
    make_ecc_512_4bit_v31(s.data());
    EXPECT_EQ(bbmtest::HexDiff(Tail(s), bbmtest::FromHex("26 20 98 1B 87 6E FC FF")), "");
    for (int i = 0; i < 520; ++i) ASSERT_EQ(s[size_t(i)], 0xFF) << "protected byte " << i << " changed";
}

TEST(MtkBch4V31, ParityIsLinearAndLeavesTheUnprotectedBitsAlone) {
    struct Row {
        const char* name;
        uint8_t byte526;
        uint8_t byte527;
    };
    for (const Row& row : {Row{"unprotected bits clear", 0x00, 0x00}, Row{"unprotected bits set", 0xF5, 0xA7},
                           Row{"mixed", 0x90, 0x3C}}) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> zero(528, 0);
        zero[520] = 0x11;  // old parity is overwritten
        zero[526] = row.byte526;
        zero[527] = row.byte527;
        make_ecc_512_4bit_v31(zero.data());
        std::vector<uint8_t> want = {0, 0, 0, 0, 0, 0, uint8_t(row.byte526 & 0xF0), row.byte527};
        EXPECT_EQ(bbmtest::HexDiff(Tail(zero), want), "");
    }

    // p(a ^ b) = p(a) ^ p(b), and neither byte 527 nor the high half of 526
    // enters the code.
    std::vector<uint8_t> a(528), b(528), ab(528);
    for (size_t i = 0; i < 520; ++i) {
        a[i] = uint8_t(i * 7 + 3);
        b[i] = uint8_t(i * 13 ^ 0x5A);
        ab[i] = uint8_t(a[i] ^ b[i]);
    }
    b[527] = 0xEE;
    b[526] = 0xB0;
    make_ecc_512_4bit_v31(a.data());
    make_ecc_512_4bit_v31(b.data());
    make_ecc_512_4bit_v31(ab.data());
    for (size_t i = 520; i < 526; ++i)
        EXPECT_EQ(ab[i], uint8_t(a[i] ^ b[i])) << "sector byte " << i;
    EXPECT_EQ(ab[526] & 0x0F, (a[526] ^ b[526]) & 0x0F);
}

TEST(MtkBch4V31, SingleBitsLandWhereTheControllerPutsThem) {
    // Message bit 4159 (bit 0 of byte 0) times x^52 mod g; the last
    // protected bit (bit 7 of byte 519) is x^52 itself mod g, whose low
    // coefficients are g's own (g = 0x14523043AB86AB).
    std::vector<uint8_t> s(528, 0);
    s[519] = 0x80;
    make_ecc_512_4bit_v31(s.data());
    const uint64_t g_low = 0x14523043AB86ABull & ((1ull << 52) - 1);
    uint64_t r = 0;
    for (int i = 0; i < 4; ++i) r |= uint64_t((s[526] >> (3 - i)) & 1u) << i;
    for (int m = 0; m < 6; ++m)
        for (int n = 0; n < 8; ++n) r |= uint64_t((s[size_t(525 - m)] >> (7 - n)) & 1u) << (4 + 8 * m + n);
    EXPECT_EQ(r, g_low) << std::hex << "parity 0x" << r;
}

}  // namespace
