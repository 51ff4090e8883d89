// Binary BCH codes: the generic table-driven encoder, the boot-ROM code and
// its BCH class, and the GF(2^13) sector codes with their published vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "bbm/ecc/Monahans_BCH.h"
#include "bbm/ecc/bch_encoder.h"
#include "bbm/ecc/ecc_hooks.h"
#include "bbm/ecc/sector_codes.h"
#include "ecc_test_util.h"

namespace {

constexpr BchFormat kPlain = {BchBitOrder::kMsbFirst, false, false};

template <int N>
std::vector<int> GeneratorOf(const BchEncoder<N>& e) {
    std::vector<int> g;
    for (int d = 0; d <= e.ParityBits(); ++d) g.push_back(e.GeneratorCoefficient(d));
    return g;
}

// Generator coefficients from a value holding x^(n-1) .. x^0 (x^n implied).
std::vector<int> CoefficientsFromValue(const Bytes& be_value, int n) {
    std::vector<int> g(size_t(n) + 1, 0);
    g[size_t(n)] = 1;
    int bits = int(be_value.size()) * 8;
    for (int d = 0; d < n; ++d) {
        int pos = bits - 1 - d;  // bit position from the start of the value
        g[size_t(d)] = (be_value[size_t(pos / 8)] >> (7 - pos % 8)) & 1;
    }
    return g;
}

// --- Generators ---------------------------------------------------------------

TEST(BchGenerator, MinimalPolynomialProductsMatchTheFormats) {
    // The formats give their generators in three notations; the encoders
    // derive them from field polynomial and correction.
    const std::vector<int> mx51_t8 = CoefficientsFromText(
        "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010"
        "011111101010001");
    const std::vector<int> mx51_t4 =
        CoefficientsFromText("11010101011000011101010111000010000011000100101000101");
    const std::vector<int> sector_t8 = CoefficientsFromValue(
        {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23}, 104);
    const std::vector<int> sector_t4 =
        CoefficientsFromValue({0x00, 0x03, 0x81, 0xA1, 0x0B, 0xDA, 0x2D, 0x8F}, 52);
    EXPECT_EQ(GeneratorOf(Mx51Bch8Code()), mx51_t8);
    EXPECT_EQ(GeneratorOf(Mx51Bch4Code()), mx51_t4);
    EXPECT_EQ(GeneratorOf(Bch8SectorCode()), sector_t8);
    EXPECT_EQ(GeneratorOf(Bch4SectorCode()), sector_t4);
    EXPECT_EQ(mx51_t8, sector_t8) << "same field, same correction";
}

TEST(BchGenerator, BootRomGeneratorIsTheBchGenerator) {
    const BCH& bch = BootRomBchGet();
    EXPECT_EQ(bch.genPoly[0], 1);
    EXPECT_EQ(bch.genPoly[240], 1);
    auto generic = std::make_unique<BchEncoder<240>>(15, 0x8003, 16, kPlain);
    ASSERT_TRUE(generic->ok());
    std::vector<int> from_class(bch.genPoly, bch.genPoly + 241);
    EXPECT_EQ(GeneratorOf(*generic), from_class);
    EXPECT_EQ(GeneratorOf(bch.TableEncoder()), from_class);
}

// --- Published vectors ------------------------------------------------------------

Bytes TablePageHead(const char* pattern) {
    Bytes page(520, 0xFF);
    std::memcpy(page.data() + 512, pattern, 4);
    page[516] = 0x01;
    return page;
}

TEST(BchSectorCodes, PublishedVectors) {
    struct Row {
        const char* name;
        Bytes data;
        Bytes (*code)(const Bytes&);
        Bytes want;
    };
    auto mx51_t8 = [](const Bytes& d) {
        Bytes out(16);
        Mx51Bch8Ecc(d.data(), out.data());
        return out;
    };
    auto mx51_t4 = [](const Bytes& d) {
        Bytes out(8);
        Mx51Bch4Ecc(d.data(), out.data());
        return out;
    };
    auto sector_t8 = [](const Bytes& d) {
        Bytes out(13);
        Bch8SectorParity(d.data(), out.data());
        return out;
    };
    auto sector_t4 = [](const Bytes& d) {
        Bytes out(8, 0x5C);
        EXPECT_TRUE(Bch4SectorParity(d.data(), d.size(), out.data()));
        return out;
    };
    Bytes ff14(16, 0xFF);
    ff14[14] = ff14[15] = 0;
    const Row rows[] = {
        {"t=8 unit, erased", Bytes(524, 0xFF), mx51_t8, ff14},
        {"t=4 table page, erased", Bytes(520, 0xFF), mx51_t4, Bytes(8, 0xFF)},
        {"t=4 mirror table page",
         TablePageHead("1tbB"),
         mx51_t4,
         {0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F}},
        {"t=4 main table page",
         TablePageHead("Bbt0"),
         mx51_t4,
         {0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}},
        {"t=8 sector of 0xFF",
         Bytes(512, 0xFF),
         sector_t8,
         {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A}},
        {"t=8 sector of zeros", Bytes(512, 0), sector_t8, Bytes(13, 0)},
        {"t=4 sector of 0xFF",
         Bytes(512, 0xFF),
         sector_t4,
         {0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00}},
        {"t=4 sector of zeros", Bytes(512, 0), sector_t4, Bytes(8, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(SameBytes(r.code(r.data), r.want));
    }
}

TEST(BchSectorCodes, Mx51FixedBytesHoldForAnyData) {
    std::mt19937 rng(51);
    for (int round = 0; round < 20; ++round) {
        Bytes d = RandomBytes(rng, 524), out16(16), out8(8);
        Mx51Bch8Ecc(d.data(), out16.data());
        EXPECT_EQ(out16[12], 0xFF);
        EXPECT_EQ(out16[14], 0x00);
        EXPECT_EQ(out16[15], 0x00);
        Mx51Bch4Ecc(d.data(), out8.data());
        EXPECT_EQ(out8[6], 0xFF);
        EXPECT_EQ(out8[7] & 0x0F, 0x0F);
    }
}

// --- Boot-ROM code -----------------------------------------------------------------

TEST(BootRomBch, ZeroAndSingleBitBlocks) {
    Bytes data(2080, 0), parity(30, 0x5C);
    CalBootRomEcc(data.data(), parity.data());
    EXPECT_TRUE(SameBytes(parity, Bytes(30, 0)));

    // x^240 alone: the parity is g(x) - x^240, x^0 in bit 7 of byte 0.
    data[2079] = 0x80;
    CalBootRomEcc(data.data(), parity.data());
    const BCH& bch = BootRomBchGet();
    Bytes want(30, 0);
    for (int k = 0; k < 30; ++k)
        for (int b = 0; b < 8; ++b) want[size_t(k)] |= uint8_t(bch.genPoly[8 * k + 7 - b] << b);
    EXPECT_TRUE(SameBytes(parity, want));
    EXPECT_EQ(parity[0] & 0x80, 0x80);
}

TEST(BootRomBch, TableEncoderEqualsTheBitSerialClassEncoder) {
    const BCH& bch = BootRomBchGet();
    std::vector<int> msg(BCH::kCodeBits), rem(BCH::kParityBits);
    std::mt19937 rng(2080);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Bytes data = RandomBytes(rng, 2080), parity(30);
        for (int i = 0; i < 2080; ++i)
            for (int j = 0; j < 8; ++j) msg[size_t(16879 - 8 * i - j)] = (data[size_t(i)] >> j) & 1;
        bch.encode(msg.data(), rem.data());
        CalBootRomEcc(data.data(), parity.data());
        Bytes want(30, 0);
        for (int k = 0; k < 30; ++k)
            for (int b = 0; b < 8; ++b) want[size_t(k)] |= uint8_t(rem[size_t(8 * k + 7 - b)] << b);
        EXPECT_TRUE(SameBytes(parity, want));
    }
}

TEST(BootRomBch, FieldTablesAndArithmetic) {
    const BCH& bch = BootRomBchGet();
    EXPECT_EQ(BCH::exp2IntConversionTable[0], 1);
    EXPECT_EQ(BCH::exp2IntConversionTable[14], 0x4000);
    EXPECT_EQ(BCH::exp2IntConversionTable[15], 0x0003);  // x^15 = x + 1
    EXPECT_EQ(BCH::exp2IntConversionTable[32767], 0);
    EXPECT_EQ(bch.int2ExpConversionTable[0], BCH::kZero);
    for (int v = 1; v < BCH::kFieldSize; v += 97)
        EXPECT_EQ(BCH::exp2IntConversionTable[bch.int2ExpConversionTable[v]], v);

    const int first[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                         18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 36};
    for (size_t i = 0; i < sizeof first / sizeof first[0]; ++i) EXPECT_EQ(BCH::root[i], first[i]);
    EXPECT_EQ(BCH::root[238], 30721);
    EXPECT_EQ(BCH::root[239], 31744);

    for (int a : {0, 1, 5000, 32766}) {
        EXPECT_EQ(bch.add(a, a), BCH::kZero);
        EXPECT_EQ(bch.add(a, BCH::kZero), a);
        EXPECT_EQ(bch.multiply(BCH::kZero, a), BCH::kZero);
        EXPECT_EQ(bch.multiply(a, BCH::kZero), BCH::kZero);
    }
    EXPECT_EQ(bch.multiply(32766, 2), 1);
    EXPECT_EQ(bch.add(0, 1), bch.int2ExpConversionTable[3]);  // 1 + x
}

TEST(BootRomBch, RemainderOfALowerDegreeDividendIsTheDividend) {
    const BCH& bch = BootRomBchGet();
    const int dividend[5] = {1, 0, 1, 1, 0};
    int rem[240];
    std::memset(rem, 0x7F, sizeof rem);
    bch.findRemainderGF2(dividend, 4, bch.genPoly, 240, rem);
    for (int i = 0; i < 240; ++i) EXPECT_EQ(rem[i], i < 5 ? dividend[i] : 0) << i;
    // x^240 leaves g - x^240, and the dividend stays as it was.
    std::vector<int> x240(241, 0);
    x240[240] = 1;
    bch.findRemainderGF2(x240.data(), 240, bch.genPoly, 240, rem);
    for (int i = 0; i < 240; ++i) EXPECT_EQ(rem[i], bch.genPoly[i]) << i;
    EXPECT_EQ(x240[240], 1);
}

// --- The generic encoder on many codes ----------------------------------------------

struct CodeCase {
    const char* name;
    int m;
    uint32_t poly;
    int t;
};

const CodeCase kCodes[] = {
    {"m=6 t=2", 6, 0x43, 2},     {"m=5 t=3", 5, 0x25, 3},       {"m=8 t=4", 8, 0x11D, 4},
    {"m=13 t=4", 13, 0x201B, 4}, {"m=13 t=4 b", 13, 0x2E91, 4}, {"m=13 t=8", 13, 0x201B, 8},
    {"m=10 t=9", 10, 0x409, 9},  {"m=14 t=12", 14, 0x4443, 12}, {"m=15 t=16", 15, 0x8003, 16},
};

// An encoder sized to its code (the smallest register that holds the
// parity), so that every register width runs its own shift and tail paths.
struct SizedEncoder {
    std::shared_ptr<void> keep;
    std::function<bool(const uint8_t*, size_t, uint8_t*)> encode;
    bool ok = false;
    int parity_bits = 0;
    size_t max_bytes = 0;
    std::vector<int> gen;
    int ParityBytes() const { return (parity_bits + 7) / 8; }
};

template <int N>
SizedEncoder MakeSized(const CodeCase& c, BchFormat f) {
    auto e = std::make_shared<BchEncoder<N>>(c.m, c.poly, c.t, f);
    SizedEncoder s;
    s.keep = e;
    s.ok = e->ok();
    s.parity_bits = e->ParityBits();
    s.max_bytes = e->MaxDataBytes();
    s.gen = GeneratorOf(*e);
    s.encode = [e](const uint8_t* d, size_t n, uint8_t* p) { return e->Encode(d, n, p); };
    return s;
}

SizedEncoder SizedFor(const CodeCase& c, BchFormat f) {
    int degree = std::make_unique<BchEncoder<256>>(c.m, c.poly, c.t, f)->ParityBits();
    switch ((degree + 31) / 32) {
        case 1:
            return MakeSized<32>(c, f);
        case 2:
            return MakeSized<64>(c, f);
        case 3:
            return MakeSized<96>(c, f);
        case 4:
            return MakeSized<128>(c, f);
        case 5:
            return MakeSized<160>(c, f);
        case 6:
            return MakeSized<192>(c, f);
        case 7:
            return MakeSized<224>(c, f);
        default:
            return MakeSized<256>(c, f);
    }
}

class BchCodeTest : public ::testing::TestWithParam<CodeCase> {
protected:
    void SetUp() override {
        enc_ = SizedFor(GetParam(), kPlain);
        ASSERT_TRUE(enc_.ok);
        max_bytes_ = std::min<size_t>(enc_.max_bytes, 600);
        ASSERT_GE(max_bytes_, 2u) << "the code must protect at least two bytes";
    }
    Bytes Parity(const Bytes& d) const {
        Bytes p(size_t(enc_.ParityBytes()), 0xA5);
        EXPECT_TRUE(enc_.encode(d.data(), d.size(), p.data()));
        return p;
    }
    std::vector<size_t> Lengths() const {
        std::vector<size_t> out;
        // Short messages, one 8-byte step with every tail, two steps, sector
        // sizes and the longest message.
        for (size_t len : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(6),
                           size_t(7), size_t(8), size_t(9), size_t(10), size_t(12), size_t(14),
                           size_t(15), size_t(16), size_t(17), size_t(512), size_t(520),
                           size_t(524), max_bytes_ / 2 + 1, max_bytes_ - 1, max_bytes_})
            if (len >= 1 && len <= max_bytes_) out.push_back(len);
        return out;
    }
    SizedEncoder enc_;
    size_t max_bytes_ = 0;
};

TEST_P(BchCodeTest, TableDrivenEqualsBitSerialOnAnyLength) {
    std::mt19937 rng(uint32_t(GetParam().m * 100 + GetParam().t));
    for (size_t len : Lengths()) {
        SCOPED_TRACE(len);
        Bytes d = RandomBytes(rng, len);
        EXPECT_TRUE(SameBytes(Parity(d), PackMsb(RefRemainder(MsbBits(d), enc_.gen))));
    }
}

TEST_P(BchCodeTest, CodewordsHaveTheDesignedRoots) {
    const CodeCase& c = GetParam();
    RefField f(c.m, c.poly);
    std::mt19937 rng(uint32_t(c.poly));
    for (int round = 0; round < 4; ++round) {
        Bytes d = RandomBytes(rng, 1 + rng() % max_bytes_);
        std::vector<int> bits = MsbBits(d), parity = MsbBits(Parity(d));
        parity.resize(size_t(enc_.parity_bits));
        std::vector<uint32_t> word(bits.begin(), bits.end());
        word.insert(word.end(), parity.begin(), parity.end());
        for (int j = 1; j <= 2 * c.t; ++j)
            EXPECT_EQ(f.Eval(word, f.Alpha(uint64_t(j))), 0u) << "syndrome " << j;
        // One flipped data bit moves the word off the code.
        Bytes d2(d);
        d2[rng() % d2.size()] ^= uint8_t(1u << (rng() % 8));
        EXPECT_NE(Parity(d2), Parity(d));
    }
}

TEST_P(BchCodeTest, FormatsAreTransformsOfThePlainStream) {
    const CodeCase& c = GetParam();
    std::mt19937 rng(99);
    const BchFormat formats[] = {
        {BchBitOrder::kLsbFirst, false, false},
        {BchBitOrder::kLe16MsbFirst, false, false},
        {BchBitOrder::kMsbFirst, true, false},
        {BchBitOrder::kMsbFirst, false, true},
    };
    for (const BchFormat& format : formats) {
        SizedEncoder e = SizedFor(c, format);
        for (size_t len : Lengths()) {
            if (format.order == BchBitOrder::kLe16MsbFirst && len % 2) continue;
            SCOPED_TRACE(::testing::Message()
                         << "order " << int(format.order) << " invert " << format.invert_data
                         << format.invert_parity << " length " << len);
            Bytes d = RandomBytes(rng, len), plain(d);
            if (format.order == BchBitOrder::kLsbFirst)
                for (auto& b : plain) b = bch_reversed_byte[b];
            if (format.order == BchBitOrder::kLe16MsbFirst)
                for (size_t i = 0; i + 1 < len; i += 2) std::swap(plain[i], plain[i + 1]);
            if (format.invert_data)
                for (auto& b : plain) b ^= 0xFF;
            Bytes got(size_t(e.ParityBytes())), want = Parity(plain);
            ASSERT_TRUE(e.encode(d.data(), d.size(), got.data()));
            if (format.invert_parity) {
                std::vector<int> bits = MsbBits(want);
                bits.resize(size_t(e.parity_bits));
                for (int& b : bits) b ^= 1;
                want = PackMsb(bits);
            }
            EXPECT_TRUE(SameBytes(got, want));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, BchCodeTest, ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<CodeCase>& i) {
                             return "m" + std::to_string(i.param.m) + "t" +
                                    std::to_string(i.param.t) + "p" + std::to_string(i.param.poly);
                         });

// --- Misuse ----------------------------------------------------------------------------

struct RaisedErrors {
    static int count;
    static uint32_t last_code;
    static void Handler(uint32_t code, uint16_t, const char*, const char*) {
        ++count;
        last_code = code;
    }
};
int RaisedErrors::count = 0;
uint32_t RaisedErrors::last_code = 0;

class EccMisuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ecc_error_handler;
        ecc_error_handler = &RaisedErrors::Handler;
        RaisedErrors::count = 0;
    }
    void TearDown() override { ecc_error_handler = saved_; }
    EccErrorHandler saved_ = nullptr;
};

TEST_F(EccMisuseTest, BadCodeParametersAndMessagesAreRefused) {
    Bytes d(2000, 0), p(64);
    struct Row {
        const char* name;
        int m;
        uint32_t poly;
        int t;
    } bad_codes[] = {
        {"reducible polynomial", 4, 0x15, 2},  // x^4 + x^2 + 1
        {"irreducible, not primitive", 4, 0x1F, 2},
        {"degree above the encoder", 15, 0x8003, 17},
        {"no correction", 13, 0x201B, 0},
    };
    for (const Row& r : bad_codes) {
        SCOPED_TRACE(r.name);
        RaisedErrors::count = 0;
        auto e = std::make_unique<BchEncoder<240>>(r.m, r.poly, r.t, kPlain);
        EXPECT_FALSE(e->ok());
        EXPECT_EQ(RaisedErrors::count, 1);
        EXPECT_EQ(RaisedErrors::last_code, 32u);
        EXPECT_FALSE(e->Encode(d.data(), 1, p.data()));
    }

    RaisedErrors::count = 0;
    EXPECT_FALSE(Bch4SectorParity(d.data(), 1018, p.data())) << "longer than the 8191-bit code";
    EXPECT_TRUE(Bch4SectorParity(d.data(), 1017, p.data()));
    BchEncoder<52> le16(13, 0x201B, 4, {BchBitOrder::kLe16MsbFirst, false, false});
    EXPECT_FALSE(le16.Encode(d.data(), 3, p.data())) << "half a 16-bit word";
    EXPECT_EQ(RaisedErrors::count, 2);
}

}  // namespace
