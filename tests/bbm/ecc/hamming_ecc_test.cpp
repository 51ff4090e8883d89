// The Hamming sector codes: published vectors, the codes' definition on
// random data, and the property that makes them correcting codes.
#include "bbm/ecc/hamming_ecc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ecc_test_util.h"

namespace {

int Parity(unsigned v) {
    int p = 0;
    for (; v; v >>= 1) p ^= int(v & 1u);
    return p;
}

// LP0..LP(2 * address_bits - 1) and CP0..CP5 straight from their definition.
struct RefParities {
    int lp[24] = {};
    int cp[6] = {};
};

RefParities ReferenceParities(const uint8_t* d, size_t n, int address_bits) {
    RefParities r;
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) {
        x ^= d[i];
        for (int k = 0; k < address_bits; ++k) r.lp[2 * k + ((i >> k) & 1)] ^= Parity(d[i]);
    }
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 3; ++k) r.cp[2 * k + ((j >> k) & 1)] ^= (x >> j) & 1;
    return r;
}

Bytes Reference3Byte(const uint8_t* d, bool invert) {
    RefParities p = ReferenceParities(d, 512, 9);
    Bytes out(3, 0);
    for (int b = 0; b < 8; ++b) {
        out[0] |= uint8_t(p.lp[b] << b);
        out[1] |= uint8_t(p.lp[8 + b] << b);
    }
    out[2] = uint8_t(p.lp[16] | (p.lp[17] << 1));
    for (int j = 0; j < 6; ++j) out[2] |= uint8_t(p.cp[j] << (2 + j));
    if (invert)
        for (auto& b : out) b ^= 0xFF;
    return out;
}

Bytes Sector(std::initializer_list<std::pair<int, uint8_t>> set, uint8_t fill = 0) {
    Bytes s(512, fill);
    for (auto& e : set) s[size_t(e.first)] = e.second;
    return s;
}

Bytes Gen3(const Bytes& s, bool invert) {
    EccGen3(s.data(), invert);
    return Bytes(ecc_gen, ecc_gen + 3);
}

Bytes Make512(const Bytes& s) {
    make_ecc_512(s.data());
    return Bytes(ecc_gen, ecc_gen + 3);
}

TEST(HammingSector, KnownSectorsGiveTheirCodes) {
    struct Row {
        const char* name;
        Bytes sector;
        Bytes plain, inverted, word_order;
    };
    const Row rows[] = {
        {"all zero", Sector({}), {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}},
        {"all 0xFF", Sector({}, 0xFF), {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}},
        {"byte 0 = 0x01",
         Sector({{0, 0x01}}),
         {0x55, 0x55, 0x55},
         {0xAA, 0xAA, 0xAA},
         {0x5A, 0x55, 0x55}},
        {"byte 511 = 0x80",
         Sector({{511, 0x80}}),
         {0xAA, 0xAA, 0xAA},
         {0x55, 0x55, 0x55},
         Reference3Byte(Sector({{508, 0x80}}).data(), false)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(SameBytes(Gen3(r.sector, false), r.plain));
        EXPECT_TRUE(SameBytes(Gen3(r.sector, true), r.inverted));
        uint8_t s[3];
        EccGen_S(r.sector.data(), s);
        EXPECT_TRUE(SameBytes(s, r.inverted));
        EXPECT_TRUE(SameBytes(Make512(r.sector), r.word_order));
    }
}

TEST(HammingSector, RandomSectorsFollowTheDefinition) {
    std::mt19937 rng(512);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Sparse sectors as well as dense ones: few odd-parity bytes are the
        // cases where a wrong address bit shows.
        Bytes s = RandomBytes(rng, 512);
        if (round % 2)
            for (size_t i = 0; i < s.size(); ++i)
                if (rng() % 16) s[i] = 0;
        EXPECT_TRUE(SameBytes(Gen3(s, false), Reference3Byte(s.data(), false)));
        EXPECT_TRUE(SameBytes(Gen3(s, true), Reference3Byte(s.data(), true)));
        uint8_t out[3];
        std::memset(ecc_gen, 0x5C, 3);
        EccGen_S(s.data(), out);
        EXPECT_TRUE(SameBytes(out, Reference3Byte(s.data(), true)));
        EXPECT_TRUE(SameBytes(ecc_gen, {0x5C, 0x5C, 0x5C})) << "EccGen_S touched ecc_gen";
        // Word order: the code of the sector with every 4-byte group reversed.
        Bytes reversed(s);
        for (size_t i = 0; i < 512; i += 4)
            std::reverse(reversed.begin() + long(i), reversed.begin() + long(i) + 4);
        EXPECT_TRUE(SameBytes(Make512(s), Reference3Byte(reversed.data(), false)));
    }
}

TEST(HammingSector, CodeDifferenceLocatesASingleFlippedBit) {
    // What makes it a correcting code: flipping bit j of byte i changes
    // exactly one parity of every line pair and of every column pair, and the
    // changed halves spell i and j.
    std::mt19937 rng(7);
    Bytes s = RandomBytes(rng, 512);
    Bytes base = Gen3(s, false);
    for (int round = 0; round < 300; ++round) {
        int i = int(rng() % 512), j = int(rng() % 8);
        Bytes t(s);
        t[size_t(i)] ^= uint8_t(1u << j);
        Bytes now = Gen3(t, false);
        uint32_t diff = uint32_t(base[0] ^ now[0]) | uint32_t(base[1] ^ now[1]) << 8 |
                        uint32_t(base[2] ^ now[2]) << 16;
        int got_i = 0, got_j = 0;
        bool pairs_ok = true;
        for (int k = 0; k < 9; ++k) {
            unsigned pair = (diff >> (2 * k)) & 3u;
            pairs_ok &= (pair == 1 || pair == 2);
            got_i |= int(pair == 2) << k;
        }
        for (int k = 0; k < 3; ++k) {
            unsigned pair = (diff >> (18 + 2 * k)) & 3u;
            pairs_ok &= (pair == 1 || pair == 2);
            got_j |= int(pair == 2) << k;
        }
        ASSERT_TRUE(pairs_ok) << "byte " << i << " bit " << j << " diff 0x" << std::hex << diff;
        EXPECT_EQ(got_i, i);
        EXPECT_EQ(got_j, j);
    }
}

TEST(AddressParity, AnyLengthAndStartMatchTheDefinition) {
    // The engine takes whole blocks of words, then single words, then bytes:
    // lengths around each of those edges, starts at every offset within a
    // word, dense data and data with few odd-parity bytes (where a wrong
    // address bit shows).
    struct Row {
        size_t len;
        size_t start;
    } rows[] = {{0, 0},    {1, 0},    {2, 3},    {3, 0},   {5, 1},    {7, 0},    {8, 0},
                {9, 5},    {15, 2},   {16, 0},   {127, 0}, {128, 0},  {128, 1},  {129, 7},
                {136, 3},  {255, 0},  {256, 0},  {256, 4}, {383, 6},  {512, 0},  {512, 1},
                {512, 2},  {512, 3},  {512, 5},  {513, 0}, {519, 0},  {520, 6},  {640, 0},
                {2080, 0}, {2083, 1}, {4096, 0}};
    std::mt19937 rng(3);
    for (const Row& r : rows) {
        for (int sparse = 0; sparse < 2; ++sparse) {
            SCOPED_TRACE(::testing::Message()
                         << "length " << r.len << " start " << r.start << " sparse " << sparse);
            Bytes buf = RandomBytes(rng, r.start + r.len);
            if (sparse)
                for (auto& b : buf)
                    if (rng() % 32) b = 0;
            const uint8_t* d = buf.data() + r.start;
            AddressParity p = AddressParityOf(d, r.len);
            uint32_t odd = 0;
            uint8_t x = 0;
            for (size_t i = 0; i < r.len; ++i) {
                x ^= d[i];
                if (Parity(d[i])) odd ^= uint32_t(i);
            }
            EXPECT_EQ(p.odd_addresses, odd);
            EXPECT_EQ(p.column, x);
            RefParities ref = ReferenceParities(d, r.len, 12);
            for (int k = 0; k < 12; ++k) {
                EXPECT_EQ(LineParity(p, k, 0), ref.lp[2 * k]) << "LP" << 2 * k;
                EXPECT_EQ(LineParity(p, k, 1), ref.lp[2 * k + 1]) << "LP" << 2 * k + 1;
            }
        }
    }
}

// --- The 16-bit bit-plane code -------------------------------------------------

Bytes ReferencePlaneSpare(const Bytes& a, const Bytes& b) {
    RefParities pa = ReferenceParities(a.data(), 256, 8);
    RefParities pb = ReferenceParities(b.data(), 256, 8);
    // Each field: (kind, index); kind 0 = LP, 1 = CP, 2 = constant 0.
    const int layout[6][4][2] = {
        {{0, 8}, {0, 6}, {0, 4}, {0, 2}},   {{0, 0}, {1, 4}, {1, 2}, {1, 0}},
        {{0, 3}, {0, 1}, {1, 5}, {1, 3}},   {{1, 1}, {0, 14}, {0, 12}, {0, 10}},
        {{2, 0}, {2, 0}, {0, 15}, {0, 13}}, {{0, 11}, {0, 9}, {0, 7}, {0, 5}},
    };
    Bytes out(16, 0xFF);
    for (int byte = 0; byte < 6; ++byte) {
        uint8_t v = 0;
        for (int f = 0; f < 4; ++f) {
            int kind = layout[byte][f][0], idx = layout[byte][f][1];
            int hi = kind == 0 ? pa.lp[idx] : kind == 1 ? pa.cp[idx] : 0;
            int lo = kind == 0 ? pb.lp[idx] : kind == 1 ? pb.cp[idx] : 0;
            v = uint8_t(v | (((hi << 1) | lo) << (6 - 2 * f)));
        }
        out[size_t(8 + byte)] = v;
    }
    return out;
}

TEST(BitPlaneCode, ColumnTableStartsAsPublished) {
    EXPECT_TRUE(SameBytes(yaffs_column_parity, {0x00, 0x55, 0x59, 0x0C, 0x65, 0x30, 0x3C, 0x69}));
    for (unsigned x = 0; x < 256; ++x) EXPECT_EQ(yaffs_column_parity[x] & 2, 0) << x;
}

TEST(BitPlaneCode, KnownPlanesGiveTheirSpare) {
    Bytes a(256, 0), b(256, 0), out(16);
    a[0] = 0x01;
    yaffs_ECCCalculate(a.data(), b.data(), out.data());
    EXPECT_TRUE(SameBytes(out, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0x00,
                                0x2A, 0x00, 0x00, 0xFF, 0xFF}));
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
        Bytes p(256, fill);
        yaffs_ECCCalculate(p.data(), p.data(), out.data());
        EXPECT_TRUE(SameBytes(out.data() + 8, Bytes(6, 0))) << "fill " << int(fill);
    }
}

TEST(BitPlaneCode, SplitSeparatesOddAndEvenBits) {
    Bytes words(512, 0);
    words[0] = 0x02;  // word 0 = 0x0002: bit 1 only
    Bytes a(256), b(256);
    stream_split(reinterpret_cast<const uint16_t*>(words.data()), a.data(), b.data());
    EXPECT_EQ(a[0], 0x01);
    EXPECT_EQ(b[0], 0x00);

    std::mt19937 rng(11);
    words = RandomBytes(rng, 512);
    stream_split(reinterpret_cast<const uint16_t*>(words.data()), a.data(), b.data());
    for (int k = 0; k < 256; ++k) {
        unsigned w = 0;
        for (int m = 0; m < 8; ++m)
            w |= (((a[size_t(k)] >> m) & 1u) << (2 * m + 1)) |
                 (((b[size_t(k)] >> m) & 1u) << (2 * m));
        ASSERT_EQ(w, unsigned(words[size_t(2 * k)] | (words[size_t(2 * k + 1)] << 8)))
            << "word " << k;
    }
}

TEST(BitPlaneCode, SectorCodeFollowsTheDefinition) {
    std::mt19937 rng(16);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        Bytes sector = RandomBytes(rng, 512);
        Bytes a(256), b(256), out(16);
        for (int k = 0; k < 256; ++k) {
            unsigned w = sector[size_t(2 * k)] | (sector[size_t(2 * k + 1)] << 8);
            for (int m = 0; m < 8; ++m) {
                a[size_t(k)] = uint8_t(a[size_t(k)] | (((w >> (2 * m + 1)) & 1u) << m));
                b[size_t(k)] = uint8_t(b[size_t(k)] | (((w >> (2 * m)) & 1u) << m));
            }
        }
        EccGen_IMI6B(reinterpret_cast<const uint16_t*>(sector.data()), out.data());
        EXPECT_TRUE(SameBytes(out, ReferencePlaneSpare(a, b)));
    }
}

}  // namespace
