#include "bbm/ecc/Monahans_BCH.h"

#include "bbm/ecc/ecc_hooks.h"

namespace {

constexpr int kOrder = BCH::kFieldSize - 1;  // 32767 = 2^15 - 1

constexpr std::array<int, BCH::kFieldSize> MakeExpTable() {
    std::array<int, BCH::kFieldSize> t{};
    int v = 1;
    for (int e = 0; e < kOrder; ++e) {
        t[e] = v;
        v <<= 1;
        if (v & 0x8000) v ^= 0x8003;  // x^15 = x + 1
    }
    t[kOrder] = 0;
    return t;
}

constexpr std::array<int, BCH::kParityBits> MakeRoots() {
    std::array<bool, kOrder> taken{};
    for (int o = 1; o <= 31; o += 2) {
        int e = o;
        for (int k = 0; k < 15; ++k) {
            taken[e] = true;
            e = (2 * e) % kOrder;
        }
    }
    std::array<int, BCH::kParityBits> r{};
    int n = 0;
    for (int e = 0; e < kOrder; ++e)
        if (taken[e] && n < BCH::kParityBits) r[n++] = e;
    return r;
}

constexpr int CountRoots() {
    // The cosets of 1, 3, ..., 31 are distinct and full: 16 x 15 roots.
    std::array<bool, kOrder> taken{};
    int n = 0;
    for (int o = 1; o <= 31; o += 2) {
        int e = o;
        for (int k = 0; k < 15; ++k) {
            if (!taken[e]) ++n;
            taken[e] = true;
            e = (2 * e) % kOrder;
        }
    }
    return n;
}
static_assert(CountRoots() == BCH::kParityBits, "generator degree");

// Scratch product of the constructor; one BCH is built per module.
int s_product[BCH::kParityBits + 1];

const BchFormat kBootRomFormat = {BchBitOrder::kLsbFirst, false, false};

}  // namespace

const std::array<int, BCH::kFieldSize> BCH::exp2IntConversionTable = MakeExpTable();
const std::array<int, BCH::kParityBits> BCH::root = MakeRoots();

BCH::BCH() : int2ExpConversionTable(), genPoly(), m_table_encoder(kBootRomFormat) {
    for (int e = 0; e < kFieldSize; ++e) int2ExpConversionTable[exp2IntConversionTable[e]] = e;

    // Product of (x + alpha^r) over the roots, coefficients in exponent form.
    genPoly[0] = 0;
    int deg = 0;
    for (int i = 0; i < kParityBits; ++i) {
        const int factor[2] = {root[i], 0};
        polyMult(genPoly, deg, factor, 1, s_product);
        ++deg;
        for (int d = 0; d <= deg; ++d) genPoly[d] = s_product[d];
    }
    for (int d = 0; d <= kParityBits; ++d) {
        if (genPoly[d] == 0)
            genPoly[d] = 1;
        else if (genPoly[d] == kZero)
            genPoly[d] = 0;
        else
            EccConsolePrint("BCH constructor error!\n");
    }
    m_table_encoder.SetGenerator(genPoly, kParityBits, kOrder);
}

int BCH::add(int a, int b) const {
    return int2ExpConversionTable[exp2IntConversionTable[a] ^ exp2IntConversionTable[b]];
}

int BCH::multiply(int a, int b) const {
    if (a == kZero || b == kZero) return kZero;
    return (a + b) % kOrder;
}

void BCH::polyMult(const int* p, int degP, const int* q, int degQ, int* out) const {
    for (int d = 0; d <= degP + degQ; ++d) out[d] = kZero;
    for (int i = 0; i <= degP; ++i)
        for (int j = 0; j <= degQ; ++j) out[i + j] = add(out[i + j], multiply(p[i], q[j]));
}

void BCH::findRemainderGF2(const int* dividend, int degDividend, const int* divisor, int degDivisor,
                           int* rem) const {
    if (degDivisor < 1) return;
    for (int i = 0; i < degDivisor; ++i) rem[i] = 0;
    // Horner from the top coefficient: rem = rem * x + c, reduced by the
    // divisor whenever x^degDivisor appears. Needs no copy of the dividend.
    for (int d = degDividend; d >= 0; --d) {
        int carry = rem[degDivisor - 1];
        for (int i = degDivisor - 1; i > 0; --i) rem[i] = rem[i - 1];
        rem[0] = dividend[d];
        if (carry)
            for (int i = 0; i < degDivisor; ++i) rem[i] ^= divisor[i];
    }
}

void BCH::encode(int* msg, int* parity) const {
    for (int i = 0; i < kParityBits; ++i) msg[i] = 0;
    findRemainderGF2(msg, kCodeBits - 1, genPoly, kParityBits, parity);
}

BCH& BootRomBchGet() {
    static BCH bch;
    return bch;
}

void CalBootRomEcc(const uint8_t* data, uint8_t* parity) {
    const BCH& bch = BootRomBchGet();
    // The encoder gives x^239 first, most significant bit first; this format
    // counts from x^0 up, each byte from bit 7 down.
    uint8_t r[BCH::kParityBits / 8];
    bch.TableEncoder().Encode(data, BCH::kMessageBits / 8, r);
    for (int k = 0; k < BCH::kParityBits / 8; ++k)
        parity[k] = bch_reversed_byte[r[BCH::kParityBits / 8 - 1 - k]];
}
