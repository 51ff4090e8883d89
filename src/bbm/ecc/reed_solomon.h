// Generic systematic Reed-Solomon encoder over GF(2^m), m = 2..16:
// generator g(x) = product over i = 0..Roots-1 of (x - alpha^((first_root + i) * root_step)),
// symbols fed highest-degree first, parity = data(x) * x^Roots mod g(x).
//
// The shift register holds 16-bit lanes, four to a 64-bit word, left-aligned
// (R[Roots-1] in the top lane of word 0). One table row per feedback value
// holds all Roots products f * g_j in that layout, so a symbol costs one
// lookup, a shift and Words XORs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbm/ecc/ecc_hooks.h"

// --- Building blocks (reed_solomon.cpp) ---------------------------------------

// gen[0..roots] = coefficients of g(x) (gen[roots] = 1). Answers false
// through the error hook when the polynomial is not primitive.
bool RsGeneratorBuild(int m, uint32_t field_poly, int first_root, int root_step, int roots,
                      uint16_t* gen);
// Fills table[f * words + w] for every f < 2^m with the products f * gen[j]
// in left-aligned 16-bit lanes (lane 0 = top of word 0 = gen[roots-1]).
void RsTableBuild(const uint16_t* gen, int m, uint32_t field_poly, int roots, int words,
                  uint64_t* table);

// --- The encoder ----------------------------------------------------------------

template <int SymbolBits, int Roots>
class ReedSolomonEncoder {
    static_assert(SymbolBits >= 2 && SymbolBits <= 16, "symbols of 2 to 16 bits");
    static_assert(Roots >= 1 && Roots < (1 << SymbolBits) - 1, "parity symbols");

public:
    static constexpr int kWords = (Roots + 3) / 4;
    static constexpr uint32_t kSymbolMask = (1u << SymbolBits) - 1u;

    ReedSolomonEncoder(uint32_t field_poly, int first_root, int root_step = 1) {
        if (RsGeneratorBuild(SymbolBits, field_poly, first_root, root_step, Roots, gen_)) {
            RsTableBuild(gen_, SymbolBits, field_poly, Roots, kWords, table_);
            ok_ = true;
        }
    }

    bool ok() const { return ok_; }
    // Longest message of the (shortened) code, in symbols.
    static constexpr size_t MaxDataSymbols() { return size_t(kSymbolMask) - Roots; }
    // Coefficient of x^d of the generator, d = 0..Roots.
    uint16_t GeneratorCoefficient(int d) const { return (d >= 0 && d <= Roots) ? gen_[d] : 0; }

    // parity[0..Roots-1] = the remainder's coefficients from x^(Roots-1) down to
    // x^0 (the register R[Roots-1] .. R[0]). Symbols are taken modulo 2^m.
    bool Encode(const uint16_t* symbols, size_t count, uint16_t* parity) const {
        if (!Check(count)) return false;
        uint64_t r[kWords] = {};
        for (size_t i = 0; i < count; ++i) Step(r, symbols[i]);
        Output(r, parity);
        return true;
    }

    // As Encode, with the symbols cut from a byte stream least significant bit
    // first (stream bit j = bit j % 8 of byte j / 8, symbol k = stream bits
    // m*k .. m*k + m-1, bit m*k lowest); a last, partial symbol holds the
    // remaining bits in its low bits. Bytes are complemented first when invert.
    bool EncodeBitStream(const uint8_t* bytes, size_t nbytes, bool invert, uint16_t* parity) const {
        if (!Check((nbytes * 8 + SymbolBits - 1) / SymbolBits)) return false;
        uint64_t r[kWords] = {};
        const uint32_t inv = invert ? 0xFFu : 0u;
        uint32_t acc = 0;
        int have = 0;
        for (size_t i = 0; i < nbytes; ++i) {
            acc |= (bytes[i] ^ inv) << have;
            have += 8;
            if (have >= SymbolBits) {
                Step(r, acc);
                acc >>= SymbolBits;
                have -= SymbolBits;
            }
            if (have >= SymbolBits) {  // symbols narrower than a byte
                Step(r, acc);
                acc >>= SymbolBits;
                have -= SymbolBits;
            }
        }
        while (have > 0) {
            Step(r, acc);
            acc >>= SymbolBits;
            have -= SymbolBits;
        }
        Output(r, parity);
        return true;
    }

private:
    bool Check(size_t count) const {
        if (!ok_) {
            EccAssertFailed(__LINE__, "reed_solomon", "assert failed: encoder not built");
            return false;
        }
        if (count > MaxDataSymbols()) {
            EccAssertFailed(__LINE__, "reed_solomon",
                            "assert failed: message longer than the code");
            return false;
        }
        return true;
    }

    void Step(uint64_t* r, uint32_t symbol) const {
        uint32_t f = (symbol ^ uint32_t(r[0] >> 48)) & kSymbolMask;
        for (int w = 0; w + 1 < kWords; ++w) r[w] = (r[w] << 16) | (r[w + 1] >> 48);
        r[kWords - 1] <<= 16;
        const uint64_t* row = &table_[size_t(f) * kWords];
        for (int w = 0; w < kWords; ++w) r[w] ^= row[w];
    }

    static void Output(const uint64_t* r, uint16_t* parity) {
        for (int i = 0; i < Roots; ++i) parity[i] = uint16_t(r[i / 4] >> (48 - 16 * (i % 4)));
    }

    bool ok_ = false;
    uint16_t gen_[Roots + 1] = {};
    uint64_t table_[(size_t(1) << SymbolBits) * kWords] = {};
};
