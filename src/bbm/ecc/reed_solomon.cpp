#include "bbm/ecc/reed_solomon.h"

#include "bbm/ecc/galois_field.h"

namespace {

const char kFile[] = "reed_solomon";

}  // namespace

bool RsGeneratorBuild(int m, uint32_t field_poly, int first_root, int root_step, int roots,
                      uint16_t* gen) {
    if (!GfPolyIsPrimitive(m, field_poly)) {
        EccAssertFailed(__LINE__, kFile, "assert failed: field polynomial is not primitive");
        return false;
    }
    const uint32_t n = (1u << m) - 1u;
    if (first_root < 0 || root_step < 1 || uint32_t(root_step) % n == 0) {
        EccAssertFailed(__LINE__, kFile, "assert failed: roots out of range");
        return false;
    }
    for (int d = 0; d <= roots; ++d) gen[d] = 0;
    gen[0] = 1;
    for (int i = 0; i < roots; ++i) {
        uint32_t e = uint32_t((uint64_t(first_root) + uint64_t(i)) * uint64_t(root_step) % n);
        uint32_t beta = GfPower(e, m, field_poly);
        // gen *= (x + beta), from the top coefficient down.
        for (int d = i + 1; d >= 0; --d) {
            uint32_t lower = d > 0 ? gen[d - 1] : 0;
            gen[d] = uint16_t(lower ^ GfMultiply(beta, gen[d], m, field_poly));
        }
    }
    return true;
}

void RsTableBuild(const uint16_t* gen, int m, uint32_t field_poly, int roots, int words,
                  uint64_t* table) {
    const uint32_t size = 1u << m;
    for (int w = 0; w < words; ++w) table[w] = 0;
    // f * g_j is linear in f over GF(2): fill the powers of two, then every
    // row as the sum of the row without its lowest bit and that bit's row.
    for (int b = 0; b < m; ++b) {
        uint64_t* row = table + size_t(1u << b) * size_t(words);
        for (int w = 0; w < words; ++w) row[w] = 0;
        for (int lane = 0; lane < roots; ++lane) {
            uint64_t p = GfMultiply(1u << b, gen[roots - 1 - lane], m, field_poly);
            row[lane / 4] |= p << (48 - 16 * (lane % 4));
        }
    }
    for (uint32_t f = 3; f < size; ++f) {
        uint32_t low = f & (0u - f);
        if (low == f) continue;
        uint64_t* row = table + size_t(f) * size_t(words);
        const uint64_t* a = table + size_t(f ^ low) * size_t(words);
        const uint64_t* c = table + size_t(low) * size_t(words);
        for (int w = 0; w < words; ++w) row[w] = a[w] ^ c[w];
    }
}
