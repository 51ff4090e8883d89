// Generic encoder of binary BCH codes (and of any binary cyclic code given by
// its generator polynomial): parity r(x) = m(x) * x^n mod g(x), n = deg g.
//
// The remainder register is kept left-aligned in 32-bit words (the
// coefficient of x^(n-1) is the top bit of word 0) and advanced 32 message
// bits per step through four 256-entry tables, one per byte of the step, with
// a byte step for the tail. The tables live in the object: an encoder needs
// no memory beyond itself and is meant to be built once and kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbm/ecc/ecc_hooks.h"
#include "platform/bytes.h"

// How the data bytes become the message polynomial; the first message bit is
// the highest-degree coefficient.
enum class BchBitOrder {
    kMsbFirst,      // bytes in order, each from bit 7 down to bit 0
    kLsbFirst,      // bytes in order, each from bit 0 up to bit 7
    kLe16MsbFirst,  // little-endian 16-bit words, each from bit 15 down to 0
};

struct BchFormat {
    BchBitOrder order;
    bool invert_data;    // message bits are the complemented data bits
    bool invert_parity;  // the n parity bits are complemented on output
};

// --- Building blocks (bch_encoder.cpp) ---------------------------------------

// The generator of the t-error-correcting narrow-sense BCH code over GF(2^m):
// the least common multiple of the minimal polynomials of alpha^1..alpha^2t,
// alpha a root of primitive_poly (bit m set, m = 2..16). Coefficient of x^d
// at bit d % 32 of words[d / 32]; the degree goes to *degree. Raises through
// the error hook and answers false when the polynomial is not primitive or
// the degree would exceed max_degree.
bool BchGeneratorBuild(int m, uint32_t primitive_poly, int t, uint32_t* words, int max_degree,
                       int* degree);

// Fills tables[k][v][0..nwords-1] (laid out as [4][256][nwords]) with
// v(x) * x^(8k + n) mod g(x) in the left-aligned form, for a generator of
// degree n given as in BchGeneratorBuild. n must be 1..32 * nwords.
void BchTablesBuild(const uint32_t* gen_words, int n, int nwords, uint32_t* tables);

// Bit-reversed byte.
extern const uint8_t (&bch_reversed_byte)[256];

// --- The encoder ----------------------------------------------------------------

// MaxParityBits bounds deg g; it fixes the object's size (4 KiB of tables per
// 32 parity bits).
template <int MaxParityBits>
class BchEncoder {
public:
    static constexpr int kWords = (MaxParityBits + 31) / 32;

    // The t-error-correcting BCH code over GF(2^m) with that primitive polynomial.
    BchEncoder(int m, uint32_t primitive_poly, int t, BchFormat format) : format_(format) {
        uint32_t gen[kWords + 1] = {};
        if (BchGeneratorBuild(m, primitive_poly, t, gen, MaxParityBits, &degree_)) {
            code_bits_ = (1u << m) - 1u;
            Finish(gen);
        }
    }
    // A code given by its generator: coefficients[d] (0 or 1) for d = 0..degree,
    // coefficients[degree] = 1. code_bits bounds data bits + degree (0: no bound).
    BchEncoder(const int* coefficients, int degree, uint32_t code_bits, BchFormat format)
        : format_(format) {
        SetGenerator(coefficients, degree, code_bits);
    }
    // An encoder without a code (ok() false) until SetGenerator.
    explicit BchEncoder(BchFormat format) : format_(format) {}

    // Rebuilds the encoder for another generator, given as in the constructor.
    bool SetGenerator(const int* coefficients, int degree, uint32_t code_bits) {
        degree_ = 0;
        code_bits_ = code_bits;
        if (degree < 1 || degree > MaxParityBits || coefficients[degree] == 0 ||
            coefficients[0] == 0) {
            EccAssertFailed(__LINE__, kFile, "assert failed: generator degree out of range");
            return false;
        }
        uint32_t gen[kWords + 1] = {};
        for (int d = 0; d <= degree; ++d)
            if (coefficients[d]) gen[d / 32] |= 1u << (d % 32);
        degree_ = degree;
        Finish(gen);
        return true;
    }

    bool ok() const { return degree_ > 0; }
    int ParityBits() const { return degree_; }
    int ParityBytes() const { return (degree_ + 7) / 8; }
    // Longest message the code protects, in bytes (the shortened code's limit).
    size_t MaxDataBytes() const {
        if (code_bits_ == 0) return SIZE_MAX / 8;
        return code_bits_ > uint32_t(degree_) ? (code_bits_ - uint32_t(degree_)) / 8 : 0;
    }
    // Coefficient (0 or 1) of x^d of the generator, d = 0..ParityBits().
    int GeneratorCoefficient(int d) const {
        if (d == degree_) return 1;
        if (d < 0 || d > degree_) return 0;
        int pos = d + kWords * 32 - degree_;  // position in the left-aligned register
        return int((gen_left_[kWords - 1 - pos / 32] >> (pos % 32)) & 1u);
    }

    // Writes ParityBytes() bytes: r's coefficients from x^(n-1) down to x^0,
    // most significant bit first, the unused low bits of the last byte 0.
    // Answers false (through the error hook) for a message longer than the
    // code or an odd length in 16-bit word order.
    bool Encode(const uint8_t* data, size_t len, uint8_t* parity) const {
        if (!ok()) {
            EccAssertFailed(__LINE__, kFile, "assert failed: encoder not built");
            return false;
        }
        if (len > MaxDataBytes()) {
            EccAssertFailed(__LINE__, kFile, "assert failed: message longer than the code");
            return false;
        }
        uint32_t r[kWords] = {};
        uint32_t inv = format_.invert_data ? 0xFFFFFFFFu : 0u;
        switch (format_.order) {
            case BchBitOrder::kMsbFirst:
                Run(data, len, inv, r, [](const uint8_t* p) { return be::Load32(p); });
                for (size_t i = len & ~size_t(3); i < len; ++i) ByteStep(r, uint8_t(data[i] ^ inv));
                break;
            case BchBitOrder::kLsbFirst:
                Run(data, len, inv, r, [](const uint8_t* p) {
                    return (uint32_t(bch_reversed_byte[p[0]]) << 24) |
                           (uint32_t(bch_reversed_byte[p[1]]) << 16) |
                           (uint32_t(bch_reversed_byte[p[2]]) << 8) | bch_reversed_byte[p[3]];
                });
                for (size_t i = len & ~size_t(3); i < len; ++i)
                    ByteStep(r, uint8_t(bch_reversed_byte[data[i]] ^ inv));
                break;
            case BchBitOrder::kLe16MsbFirst:
                if (len % 2) {
                    EccAssertFailed(__LINE__, kFile,
                                    "assert failed: odd length in 16-bit word order");
                    return false;
                }
                Run(data, len, inv, r, [](const uint8_t* p) {
                    return (uint32_t(p[1]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[3]) << 8) |
                           p[2];
                });
                if (len % 4) {
                    ByteStep(r, uint8_t(data[len - 1] ^ inv));
                    ByteStep(r, uint8_t(data[len - 2] ^ inv));
                }
                break;
        }
        int nbytes = ParityBytes();
        for (int i = 0; i < nbytes; ++i) parity[i] = uint8_t(r[i / 4] >> (24 - 8 * (i % 4)));
        if (format_.invert_parity) {
            for (int i = 0; i < nbytes; ++i) parity[i] ^= 0xFF;
            if (degree_ % 8) parity[nbytes - 1] &= uint8_t(0xFF00u >> (degree_ % 8));
        }
        return true;
    }

private:
    static constexpr const char* kFile = "bch_encoder";

    void Finish(const uint32_t* gen) {
        BchTablesBuild(gen, degree_, kWords, &tables_[0][0][0]);
        // g - x^n, left-aligned, for GeneratorCoefficient.
        for (int w = 0; w < kWords; ++w) gen_left_[w] = 0;
        for (int d = 0; d < degree_; ++d) {
            if (!((gen[d / 32] >> (d % 32)) & 1u)) continue;
            int pos = d + kWords * 32 - degree_;
            gen_left_[kWords - 1 - pos / 32] |= 1u << (pos % 32);
        }
    }

    template <typename Load>
    void Run(const uint8_t* data, size_t len, uint32_t inv, uint32_t* r, Load load) const {
        size_t words = len / 4;
        for (size_t i = 0; i < words; ++i) {
            uint32_t t = r[0] ^ load(data + 4 * i) ^ inv;
            for (int w = 0; w + 1 < kWords; ++w) r[w] = r[w + 1];
            r[kWords - 1] = 0;
            const uint32_t* t3 = tables_[3][t >> 24];
            const uint32_t* t2 = tables_[2][(t >> 16) & 0xFF];
            const uint32_t* t1 = tables_[1][(t >> 8) & 0xFF];
            const uint32_t* t0 = tables_[0][t & 0xFF];
            for (int w = 0; w < kWords; ++w) r[w] ^= t3[w] ^ t2[w] ^ t1[w] ^ t0[w];
        }
    }

    void ByteStep(uint32_t* r, uint8_t b) const {
        unsigned t = (r[0] >> 24) ^ b;
        for (int w = 0; w + 1 < kWords; ++w) r[w] = (r[w] << 8) | (r[w + 1] >> 24);
        r[kWords - 1] <<= 8;
        const uint32_t* t0 = tables_[0][t];
        for (int w = 0; w < kWords; ++w) r[w] ^= t0[w];
    }

    BchFormat format_;
    int degree_ = 0;
    uint32_t code_bits_ = 0;
    uint32_t gen_left_[kWords] = {};
    uint32_t tables_[4][256][kWords] = {};
};
