// Reed-Solomon: the 528-byte sector code with its published vectors and
// stream packing, and the generic encoder on several fields.
#include "bbm/ecc/reed_solomon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bbm/ecc/ecc_hooks.h"
#include "bbm/ecc/sector_codes.h"
#include "ecc_test_util.h"

namespace {

// Generator from its roots alpha^((first + i) * step), highest degree first.
std::vector<uint32_t> RefGenerator(const RefField& f, int first, int step, int roots) {
    // Starts from the constant 1 and multiplies by one factor (x + beta) a round; minus and plus
    // are the same in these fields. The result has roots + 1 entries and g[0] stays 1.
    std::vector<uint32_t> g{1};
    for (int i = 0; i < roots; ++i) {
        // The 64-bit product matters for the widely spaced roots: first 112, step 11 and i = 31
        // give the exponent 1573, far past the 255 nonzero elements of GF(2^8).
        uint32_t beta = f.Alpha(uint64_t(first + i) * uint64_t(step));
        std::vector<uint32_t> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            // The multiplication by x leaves a coefficient at its index, because the list runs
            // from the highest degree and has grown by one at the low end; beta times it falls one
            // place lower.
            next[k] ^= g[k];
            next[k + 1] ^= f.Mul(g[k], beta);
        }
        g = next;
    }
    return g;
}

// The eight-stage shift register, one symbol at a time; result R[n-1]..R[0].
std::vector<uint32_t> RefParity(const RefField& f, const std::vector<uint32_t>& gen_hi_first,
                                const std::vector<uint32_t>& msg) {
    // The degree is the number of parity symbols; it must be at least 1, since r[n - 1] is read
    // for each symbol.
    const size_t n = gen_hi_first.size() - 1;
    std::vector<uint32_t> g(n + 1), r(n, 0);
    // Turned round so that g[d] belongs to x^d. The leading g[n] is not used below, so the
    // generator has to be monic.
    for (size_t d = 0; d <= n; ++d) g[d] = gen_hi_first[n - d];
    for (uint32_t s : msg) {
        uint32_t fb = s ^ r[n - 1];
        // Runs downwards so that r[j - 1] still holds the value from before this symbol.
        for (size_t j = n - 1; j > 0; --j) r[j] = r[j - 1] ^ f.Mul(fb, g[j]);
        r[0] = f.Mul(fb, g[0]);
    }
    // Highest degree first, so that the parity can be appended to the message and the whole
    // evaluated as one polynomial.
    return std::vector<uint32_t>(r.rbegin(), r.rend());
}

// Symbols cut least significant bit first from a byte stream; the last one partial.
std::vector<uint32_t> CutSymbols(const Bytes& bytes, int m, bool invert, size_t first_bit = 0,
                                 size_t end_bit = SIZE_MAX) {
    end_bit = std::min(end_bit, bytes.size() * 8);
    std::vector<uint32_t> out;
    // 519 bytes are 4152 bits, which with m = 9 gives 461 full symbols and one of 3 bits, 462 in
    // all.
    for (size_t bit = first_bit; bit < end_bit; bit += size_t(m)) {
        uint32_t s = 0;
        for (int k = 0; k < m && bit + size_t(k) < end_bit; ++k) {
            size_t j = bit + size_t(k);
            // The inversion applies to stream bits alone: the missing high bits of a partial last
            // symbol stay zero either way.
            s |= uint32_t(((bytes[j / 8] ^ (invert ? 0xFF : 0)) >> (j % 8)) & 1) << k;
        }
        out.push_back(s);
    }
    return out;
}

// --- The sector code -----------------------------------------------------------------

Bytes TableSector(const char* pattern) {
    // 512 map bytes and the 7 bytes after them that the parity also covers; the pattern takes 512
    // to 515 and the 0x01 goes to 516.
    Bytes s(519, 0xFF);
    if (pattern) {
        std::memcpy(s.data() + 512, pattern, 4);
        s[516] = 0x01;
    }
    return s;
}

TEST(RsSectorCode, PublishedVectors) {
    Bytes second_sector = TableSector(nullptr);
    // A byte holds four blocks, two bits each, so a sector covers 2048 and block 2049 is pair 1 of
    // the next sector's byte 0: 0xFF with bits 2 and 3 cleared is 0xF3.
    second_sector[0] = 0xF3;  // block 2049 listed bad, in the second sector's first byte
    struct Row {
        const char* name;
        Bytes sector;
        Bytes ecc;
    } rows[] = {
        {"erased sector", TableSector(nullptr), Bytes(9, 0xFF)},
        {"empty main table",
         TableSector("Bbt0"),
         {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
        {"empty mirror table",
         TableSector("1tbB"),
         {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
        {"bad block 2049", second_sector, {0x49, 0x00, 0x95, 0x1C, 0xE4, 0x8E, 0xFD, 0x05, 0xA3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // No expected row contains 0x5C, so a byte the encoder fails to write shows up as a
        // difference.
        Bytes ecc(9, 0x5C);
        RsSectorEcc(r.sector.data(), ecc.data());
        EXPECT_TRUE(SameBytes(ecc, r.ecc));
    }
}

TEST(RsSectorCode, GeneratorInLogarithmForm) {
    RefField f(9, 0x211);
    // Indexed by degree. The constant term is the product of the roots alpha^1 to alpha^8, hence
    // the logarithm 1 + 2 + ... + 8 = 36.
    const uint32_t logs[8] = {36, 427, 227, 130, 112, 121, 209, 400};
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(f.Log(RsSectorCode().GeneratorCoefficient(d)), logs[d]) << d;
    EXPECT_EQ(RsSectorCode().GeneratorCoefficient(8), 1);
}

TEST(RsSectorCode, StoredSectorIsACodewordOfTheContinuedStream) {
    // Complemented, the 528 bytes are one stream: 461 full symbols, the 3-bit
    // symbol of byte 518's top bits, then the eight parity symbols from bit
    // 4152. Every stored sector must have zero syndromes at alpha^1..alpha^8.
    RefField f(9, 0x211);
    std::mt19937 rng(528);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Bytes sector = RandomBytes(rng, 528);
        // The parity goes straight behind its 519 input bytes, so input and output share a buffer
        // without overlapping.
        RsSectorEcc(sector.data(), sector.data() + 519);
        std::vector<uint32_t> word = CutSymbols(sector, 9, true, 0, 4152);
        ASSERT_EQ(word.size(), 462u);
        // The cut restarts at bit 4152 = 519 * 8, because the symbol before it has 3 bits; cutting
        // on in steps of nine from bit 0 would misplace the parity. The remaining 72 bits are
        // eight symbols.
        std::vector<uint32_t> parity = CutSymbols(sector, 9, true, 4152);
        ASSERT_EQ(parity.size(), 8u);
        word.insert(word.end(), parity.begin(), parity.end());
        for (int j = 1; j <= 8; ++j)
            EXPECT_EQ(f.Eval(word, f.Alpha(uint64_t(j))), 0u) << "syndrome " << j;

        Bytes flipped(sector);
        // One flipped bit changes one symbol, and a generator with a nonzero constant term cannot
        // divide such a difference, so the parity has to change.
        flipped[rng() % 519] ^= uint8_t(1u << (rng() % 8));
        Bytes ecc(9);
        RsSectorEcc(flipped.data(), ecc.data());
        EXPECT_FALSE(SameBytes(ecc, Bytes(sector.begin() + 519, sector.end()))) << "flip unseen";
    }
}

// --- The generic encoder ------------------------------------------------------------------

template <int M, int R>
void CheckCode(uint32_t poly, int first, int step, uint32_t seed) {
    auto enc = std::make_unique<ReedSolomonEncoder<M, R>>(poly, first, step);
    // A failed ASSERT returns from this helper alone; the calling test goes on with its next
    // field.
    ASSERT_TRUE(enc->ok());
    RefField f(M, poly);
    const std::vector<uint32_t> gen = RefGenerator(f, first, step, R);
    // The reference lists the highest degree first while the encoder is asked by degree, so d = 0
    // is compared with the last entry, gen[R].
    for (int d = 0; d <= R; ++d) ASSERT_EQ(enc->GeneratorCoefficient(d), gen[size_t(R - d)]) << d;

    std::mt19937 rng(seed);
    // A codeword has at most 2^M - 1 symbols, parity included. GF(2^16) would allow messages of
    // over 65000 symbols, so the cap bounds the symbol-by-symbol reference; the smallest code
    // here, with 15 - 3 = 12 data symbols, still has room for the fixed count of 7.
    const size_t max = std::min<size_t>(ReedSolomonEncoder<M, R>::MaxDataSymbols(), 1200);
    for (size_t count : {size_t(1), size_t(2), size_t(3), size_t(7), max / 3 + 1, max}) {
        SCOPED_TRACE(count);
        std::vector<uint16_t> msg(count);
        for (auto& s : msg) s = uint16_t(rng() & ((1u << M) - 1));
        std::vector<uint16_t> parity(R);
        ASSERT_TRUE(enc->Encode(msg.data(), count, parity.data()));
        std::vector<uint32_t> msg32(msg.begin(), msg.end());
        std::vector<uint32_t> want = RefParity(f, gen, msg32);
        EXPECT_EQ(std::vector<uint32_t>(parity.begin(), parity.end()), want);

        // Built from the reference parity, so the root check tests the reference itself; the
        // comparison above carries the result over to the encoder.
        std::vector<uint32_t> word(msg32);
        word.insert(word.end(), want.begin(), want.end());
        for (int i = 0; i < R; ++i)
            EXPECT_EQ(f.Eval(word, f.Alpha(uint64_t(first + i) * uint64_t(step))), 0u)
                << "root " << i;

        // The flipped bit lies below bit M, which keeps the symbol a valid field element.
        msg[rng() % count] ^= uint16_t(1u << (rng() % M));
        std::vector<uint16_t> changed(R);
        enc->Encode(msg.data(), count, changed.data());
        EXPECT_NE(changed, parity);
    }
    // From bytes: the same as the symbols cut from the stream, any length.
    for (size_t nbytes : {size_t(1), size_t(2), size_t(5), size_t(519), size_t(520)}) {
        // The rounded-up symbol count has to fit the code: in GF(2^4) 5 bytes are 10 symbols and
        // are tested, 519 bytes are 1038 and are skipped.
        if ((nbytes * 8 + M - 1) / M > max) continue;
        SCOPED_TRACE(nbytes);
        for (bool invert : {false, true}) {
            Bytes bytes = RandomBytes(rng, nbytes);
            std::vector<uint16_t> parity(R);
            ASSERT_TRUE(enc->EncodeBitStream(bytes.data(), nbytes, invert, parity.data()));
            std::vector<uint32_t> want = RefParity(f, gen, CutSymbols(bytes, M, invert));
            EXPECT_EQ(std::vector<uint32_t>(parity.begin(), parity.end()), want) << invert;
        }
    }
}

TEST(ReedSolomonEncoder, MatchesTheShiftRegisterAndHasItsRoots) {
    {
        SCOPED_TRACE("GF(2^9), alpha^1..alpha^8");
        CheckCode<9, 8>(0x211, 1, 1, 1);
    }
    {
        SCOPED_TRACE("GF(2^8), alpha^0..alpha^15");
        CheckCode<8, 16>(0x11D, 0, 1, 2);
    }
    {
        SCOPED_TRACE("GF(2^8), 32 roots spaced by 11 from 112");
        // The step multiplies the first exponent too, so the first root is alpha^(112 * 11) =
        // alpha^1232, which is alpha^212 in a group of order 255.
        CheckCode<8, 32>(0x187, 112, 11, 3);
    }
    {
        SCOPED_TRACE("GF(2^4), 3 roots (lanes not filled)");
        CheckCode<4, 3>(0x13, 1, 1, 4);
    }
    {
        SCOPED_TRACE("GF(2^10), 6 roots");
        CheckCode<10, 6>(0x409, 1, 1, 5);
    }
    {
        SCOPED_TRACE("GF(2^16), 4 roots");
        CheckCode<16, 4>(0x1100B, 1, 1, 6);
    }
}

// A global, because the handler's arguments carry no pointer to the test; it is zeroed before each
// group of calls that is counted.
int g_raised = 0;
void CountRaised(uint32_t code, uint16_t, const char*, const char*) {
    if (code == 32) ++g_raised;
}

TEST(ReedSolomonEncoder, RefusesNonPrimitiveFieldsAndLongMessages) {
    // The handler is shared by the whole program and is put back on the last line. The checks
    // between are EXPECTs, as the early return of an ASSERT would leave CountRaised installed.
    EccErrorHandler saved = ecc_error_handler;
    ecc_error_handler = &CountRaised;
    g_raised = 0;
    ReedSolomonEncoder<8, 4> not_primitive(0x11B, 1);  // irreducible, alpha of order 51
    EXPECT_FALSE(not_primitive.ok());
    std::vector<uint16_t> msg(600, 1), parity(8);
    EXPECT_FALSE(not_primitive.Encode(msg.data(), 1, parity.data()));
    // Construction and the refused Encode together raise code 32 twice.
    EXPECT_EQ(g_raised, 2);

    g_raised = 0;
    // 504 data and 8 parity symbols make 512, one more than the 511 a 9-bit code can hold; 503 fit
    // exactly.
    EXPECT_FALSE(RsSectorCode().Encode(msg.data(), 504, parity.data()));
    EXPECT_TRUE(RsSectorCode().Encode(msg.data(), 503, parity.data()));
    Bytes bytes(566, 0);  // 503 symbols take 566 bytes less one bit
    // 565 bytes are 4520 bits: 502 full symbols and a partial one, so the limit of 503 is just
    // met.
    EXPECT_TRUE(RsSectorCode().EncodeBitStream(bytes.data(), 565, false, parity.data()));
    EXPECT_FALSE(RsSectorCode().EncodeBitStream(bytes.data(), 567, false, parity.data()));
    EXPECT_EQ(g_raised, 2);
    ecc_error_handler = saved;
}

}  // namespace
