#include "bbm/ecc/bch_encoder.h"

#include "bbm/ecc/ecc_hooks.h"
#include "bbm/ecc/galois_field.h"

namespace {

const char kFile[] = "bch_encoder";

struct ByteTable {
    uint8_t v[256];
};

constexpr ByteTable MakeReversed() {
    ByteTable t{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned r = 0;
        for (int b = 0; b < 8; ++b) r |= ((x >> b) & 1u) << (7 - b);
        t.v[x] = uint8_t(r);
    }
    return t;
}

constexpr ByteTable kReversed = MakeReversed();

inline int GetBit(const uint32_t* w, int d) {
    return int((w[d / 32] >> (d % 32)) & 1u);
}
inline void PutBit(uint32_t* w, int d, int v) {
    w[d / 32] = (w[d / 32] & ~(1u << (d % 32))) | (uint32_t(v) << (d % 32));
}

}  // namespace

const uint8_t (&bch_reversed_byte)[256] = kReversed.v;

bool BchGeneratorBuild(int m, uint32_t primitive_poly, int t, uint32_t* words, int max_degree,
                       int* degree) {
    *degree = 0;
    if (!GfPolyIsPrimitive(m, primitive_poly)) {
        EccAssertFailed(__LINE__, kFile, "assert failed: field polynomial is not primitive");
        return false;
    }
    uint32_t n = (1u << m) - 1u;
    if (t < 1 || uint32_t(2 * t) >= n) {
        EccAssertFailed(__LINE__, kFile, "assert failed: correction out of range");
        return false;
    }
    for (int w = 0; w <= max_degree / 32; ++w) words[w] = 0;
    words[0] = 1;
    int deg = 0;
    for (uint32_t i = 1; i < uint32_t(2 * t); i += 2) {
        // The cyclotomic coset of i; it was taken already when it holds a
        // smaller exponent (whose odd part came earlier in this loop).
        uint32_t coset[16];
        int size = 0;
        bool seen = false;
        uint32_t e = i;
        do {
            if (e < i) seen = true;
            coset[size++] = e;
            e = (2 * e) % n;
        } while (e != i && size < 16);
        if (seen) continue;
        // Its minimal polynomial, the product of (x + alpha^e) over the coset.
        uint32_t poly[17] = {1};
        for (int k = 0; k < size; ++k) {
            uint32_t beta = GfPower(coset[k], m, primitive_poly);
            for (int j = k + 1; j >= 0; --j) {
                uint32_t lower = j > 0 ? poly[j - 1] : 0;
                poly[j] = lower ^ GfMultiply(beta, poly[j], m, primitive_poly);
            }
        }
        uint32_t minimal = 0;
        for (int j = 0; j <= size; ++j) {
            if (poly[j] > 1u) {
                EccAssertFailed(__LINE__, kFile, "assert failed: minimal polynomial not binary");
                return false;
            }
            minimal |= poly[j] << j;
        }
        if (deg + size > max_degree) {
            EccAssertFailed(__LINE__, kFile, "assert failed: generator too large for the encoder");
            *degree = 0;
            return false;
        }
        // g *= minimal, in place from the top coefficient down.
        for (int d = deg + size; d >= 0; --d) {
            int bit = 0;
            for (int b = 0; b <= size; ++b)
                if (((minimal >> b) & 1u) && d - b >= 0 && d - b <= deg)
                    bit ^= GetBit(words, d - b);
            PutBit(words, d, bit);
        }
        deg += size;
    }
    *degree = deg;
    return true;
}

void BchTablesBuild(const uint32_t* gen_words, int n, int nwords, uint64_t* tables) {
    // (g - x^n) in the left-aligned register: x^d sits at bit d + pad.
    const int pad = 64 * nwords - n;
    uint64_t g[32] = {};
    if (n < 1 || nwords < 1 || nwords > 32 || pad < 0) return;
    for (int d = 0; d < n; ++d) {
        if (!GetBit(gen_words, d)) continue;
        int pos = d + pad;
        g[nwords - 1 - pos / 64] |= uint64_t(1) << (pos % 64);
    }
    auto step = [&](uint64_t* r, unsigned in) {
        unsigned feedback = unsigned(r[0] >> 63) ^ in;
        for (int w = 0; w + 1 < nwords; ++w) r[w] = (r[w] << 1) | (r[w + 1] >> 63);
        r[nwords - 1] <<= 1;
        if (feedback)
            for (int w = 0; w < nwords; ++w) r[w] ^= g[w];
    };
    // Every table is linear in v: build the rows of single bits, then each
    // row as the XOR of the row without its lowest bit and that bit's row.
    for (int k = 0; k < kBchSlices; ++k) {
        uint64_t* table = tables + size_t(k) * 256 * size_t(nwords);
        for (int w = 0; w < nwords; ++w) table[w] = 0;
        for (int b = 0; b < 8; ++b) {
            uint64_t* r = table + (size_t(1) << b) * size_t(nwords);
            for (int w = 0; w < nwords; ++w) r[w] = 0;
            step(r, 1);
            for (int i = 0; i < b + 8 * k; ++i) step(r, 0);
        }
        for (unsigned v = 3; v < 256; ++v) {
            unsigned low = v & (0u - v);
            if (low == v) continue;
            uint64_t* r = table + size_t(v) * size_t(nwords);
            const uint64_t* a = table + size_t(v ^ low) * size_t(nwords);
            const uint64_t* c = table + size_t(low) * size_t(nwords);
            for (int w = 0; w < nwords; ++w) r[w] = a[w] ^ c[w];
        }
    }
}
