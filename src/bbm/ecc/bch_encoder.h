// Generic encoder of binary BCH codes (and of any binary cyclic code given by
// its generator polynomial): parity r(x) = m(x) * x^n mod g(x), n = deg g.
//
// The remainder register is kept left-aligned in 64-bit words (the
// coefficient of x^(n-1) is the top bit of word 0) and advanced 64 message
// bits per step through eight 256-entry tables, one per byte of the step,
// with a byte step for the tail. Registers of one or two words live in local
// variables for the whole message, so the speed does not hang on the
// optimiser keeping an array in registers. The tables live in the object: an
// encoder needs no memory beyond itself and is meant to be built once and
// kept.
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

// Number of tables of an encoder: one per byte of a 64-bit step.
constexpr int kBchSlices = 8;

// Fills tables[k][v][0..nwords-1] (laid out as [kBchSlices][256][nwords]) with
// v(x) * x^(8k + n) mod g(x) in the left-aligned form of 64-bit words, for a
// generator of degree n given as in BchGeneratorBuild. n must be 1..64 * nwords.
void BchTablesBuild(const uint32_t* gen_words, int n, int nwords, uint64_t* tables);

// Bit-reversed byte.
extern const uint8_t (&bch_reversed_byte)[256];

// --- The encoder ----------------------------------------------------------------

// MaxParityBits bounds deg g; it fixes the object's size (16 KiB of tables per
// 64 parity bits).
template <int MaxParityBits>
class BchEncoder {
public:
    static constexpr int kWords = (MaxParityBits + 63) / 64;     // register words
    static constexpr int kGenWords = (MaxParityBits + 31) / 32;  // generator words

    // The t-error-correcting BCH code over GF(2^m) with that primitive polynomial.
    BchEncoder(int m, uint32_t primitive_poly, int t, BchFormat format) : format_(format) {
        uint32_t gen[kGenWords + 1] = {};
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
        uint32_t gen[kGenWords + 1] = {};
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
        int pos = d + kGenWords * 32 - degree_;  // position in the left-aligned form
        return int((gen_left_[kGenWords - 1 - pos / 32] >> (pos % 32)) & 1u);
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
        uint64_t r[kWords] = {};
        const uint64_t inv = format_.invert_data ? ~uint64_t(0) : 0u;
        const size_t tail = len - len % 8;
        switch (format_.order) {
            case BchBitOrder::kMsbFirst:
                Run(data, len / 8, inv, r, [](const uint8_t* p) { return Load64(p); });
                for (size_t i = tail; i < len; ++i) ByteStep(r, uint8_t(data[i] ^ inv));
                break;
            case BchBitOrder::kLsbFirst:
                Run(data, len / 8, inv, r, [](const uint8_t* p) { return ReverseBits(Load64(p)); });
                for (size_t i = tail; i < len; ++i)
                    ByteStep(r, uint8_t(bch_reversed_byte[data[i]] ^ inv));
                break;
            case BchBitOrder::kLe16MsbFirst:
                if (len % 2) {
                    EccAssertFailed(__LINE__, kFile,
                                    "assert failed: odd length in 16-bit word order");
                    return false;
                }
                Run(data, len / 8, inv, r, [](const uint8_t* p) { return SwapPairs(Load64(p)); });
                for (size_t i = tail; i < len; i += 2) {
                    ByteStep(r, uint8_t(data[i + 1] ^ inv));
                    ByteStep(r, uint8_t(data[i] ^ inv));
                }
                break;
        }
        // degree_ <= MaxParityBits always; the bound tells the compiler so.
        constexpr int kMaxBytes = (MaxParityBits + 7) / 8;
        const int nbytes = ParityBytes() < kMaxBytes ? ParityBytes() : kMaxBytes;
        for (int i = 0; i < nbytes; ++i) parity[i] = uint8_t(r[i / 8] >> (56 - 8 * (i % 8)));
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
        for (int w = 0; w < kGenWords; ++w) gen_left_[w] = 0;
        for (int d = 0; d < degree_; ++d) {
            if (!((gen[d / 32] >> (d % 32)) & 1u)) continue;
            int pos = d + kGenWords * 32 - degree_;
            gen_left_[kGenWords - 1 - pos / 32] |= 1u << (pos % 32);
        }
    }

    // 64 message bits, the first at bit 63.
    static uint64_t Load64(const uint8_t* p) {
        return (uint64_t(be::Load32(p)) << 32) | be::Load32(p + 4);
    }
    // Each byte's bits in the opposite order.
    static uint64_t ReverseBits(uint64_t v) {
        v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
        v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
        return ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    }
    // The two bytes of each 16-bit half exchanged.
    static uint64_t SwapPairs(uint64_t v) {
        return ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
    }

    // Word w of the XOR of the eight table rows that the bytes of the step
    // value t select (table k for byte k, k = 0 the lowest).
    uint64_t Sum(uint64_t t, int w) const {
        auto row = [&](int k) { return tables_[k][(t >> (8 * k)) & 0xFF][w]; };
        return ((row(0) ^ row(1)) ^ (row(2) ^ row(3))) ^ ((row(4) ^ row(5)) ^ (row(6) ^ row(7)));
    }

    // steps 64-bit steps of the message at data; r holds the register on entry
    // and on return.
    template <typename Load>
    void Run(const uint8_t* data, size_t steps, uint64_t inv, uint64_t* r, Load load) const {
        if constexpr (kWords == 1) {
            uint64_t r0 = r[0];
            for (size_t i = 0; i < steps; ++i) r0 = Sum(r0 ^ load(data + 8 * i) ^ inv, 0);
            r[0] = r0;
        } else if constexpr (kWords == 2) {
            uint64_t r0 = r[0], r1 = r[1];
            for (size_t i = 0; i < steps; ++i) {
                const uint64_t t = r0 ^ load(data + 8 * i) ^ inv;
                r0 = r1 ^ Sum(t, 0);
                r1 = Sum(t, 1);
            }
            r[0] = r0;
            r[1] = r1;
        } else {
            for (size_t i = 0; i < steps; ++i) {
                const uint64_t t = r[0] ^ load(data + 8 * i) ^ inv;
                for (int w = 0; w + 1 < kWords; ++w) r[w] = r[w + 1] ^ Sum(t, w);
                r[kWords - 1] = Sum(t, kWords - 1);
            }
        }
    }

    void ByteStep(uint64_t* r, uint8_t b) const {
        const unsigned t = unsigned(r[0] >> 56) ^ b;
        for (int w = 0; w + 1 < kWords; ++w) r[w] = (r[w] << 8) | (r[w + 1] >> 56);
        r[kWords - 1] <<= 8;
        const uint64_t* t0 = tables_[0][t];
        for (int w = 0; w < kWords; ++w) r[w] ^= t0[w];
    }

    BchFormat format_;
    int degree_ = 0;
    uint32_t code_bits_ = 0;
    uint32_t gen_left_[kGenWords] = {};
    uint64_t tables_[kBchSlices][256][kWords] = {};
};
