// BCH code of the boot-ROM page format: GF(2^15) with x^15 + x + 1,
// 16 correctable bit errors, 2080 data bytes (16640 bits) and 240 parity
// bits per block, shortened from the 32767-bit code.
//
// Field elements are held in exponent form: e in 0..32766 stands for
// alpha^e, 32767 for the zero element. Polynomials are int arrays indexed by
// degree.
#pragma once

#include <array>
#include <cstdint>

#include "bbm/ecc/bch_encoder.h"

class BCH {
public:
    static constexpr int kFieldSize = 32768;  // exponents 0..32766 and the zero element
    static constexpr int kZero = 32767;       // exponent form of 0
    static constexpr int kParityBits = 240;
    static constexpr int kMessageBits = 16640;
    static constexpr int kCodeBits = kMessageBits + kParityBits;  // 16880

    // Entry e is alpha^e as a 15-bit value (e = 0..32766); entry 32767 is 0.
    static const std::array<int, kFieldSize> exp2IntConversionTable;
    // Exponents of the 240 roots of the generator: the cyclotomic cosets of
    // 1, 3, ..., 31, ascending.
    static const std::array<int, kParityBits> root;

    // Builds the inverse table, the generator and the table-driven encoder.
    BCH();

    // Sum of two elements in exponent form (kZero when a equals b).
    int add(int a, int b) const;
    // Product of two elements in exponent form.
    int multiply(int a, int b) const;
    // out[0..degP+degQ] = p * q, all coefficients in exponent form. out must
    // not overlap p or q.
    void polyMult(const int* p, int degP, const int* q, int degQ, int* out) const;
    // rem[0..degDivisor-1] = dividend mod divisor over GF(2) (coefficients
    // 0 or 1, divisor[degDivisor] = 1). The dividend is not changed.
    void findRemainderGF2(const int* dividend, int degDividend, const int* divisor, int degDivisor,
                          int* rem) const;
    // Clears msg[0..239] and writes the 240 parity coefficients of the message
    // the caller put at msg[240..16879] into parity[0..239]. One bit per step.
    void encode(int* msg, int* parity) const;

    // The same code, 32 message bits per step, data[0] bit 0 first.
    const BchEncoder<kParityBits>& TableEncoder() const { return m_table_encoder; }

    // Entry v is the exponent e with alpha^e = v; entry 0 is kZero.
    int int2ExpConversionTable[kFieldSize];
    // Generator coefficients (0 or 1), entry d of x^d; genPoly[0] = genPoly[240] = 1.
    int genPoly[kParityBits + 1];

private:
    BchEncoder<kParityBits> m_table_encoder;
};

// The module's one BCH object, built on first use and kept until unload.
BCH& BootRomBchGet();

// The 30 parity bytes of 2080 data bytes: data[i] bit j is the coefficient of
// x^(16879 - 8i - j); parity[k] bit b is the remainder's coefficient of
// x^(8k + 7 - b).
void CalBootRomEcc(const uint8_t* data, uint8_t* parity);
