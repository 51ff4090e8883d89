#include "bbm/ecc/galois_field.h"

uint32_t GfMultiply(uint32_t a, uint32_t b, int m, uint32_t field_poly) {
    uint32_t r = 0;
    while (b) {
        if (b & 1u) r ^= a;
        b >>= 1;
        a <<= 1;
        if ((a >> m) & 1u) a ^= field_poly;
    }
    return r;
}

uint32_t GfPower(uint32_t e, int m, uint32_t field_poly) {
    uint32_t result = 1, base = 2;
    while (e) {
        if (e & 1u) result = GfMultiply(result, base, m, field_poly);
        base = GfMultiply(base, base, m, field_poly);
        e >>= 1;
    }
    return result;
}

bool GfPolyIsPrimitive(int m, uint32_t field_poly) {
    if (m < 2 || m > 16 || (field_poly >> m) != 1u || !(field_poly & 1u)) return false;
    const uint32_t n = (1u << m) - 1u;
    if (GfPower(n, m, field_poly) != 1u) return false;
    // alpha^(n/q) must differ from 1 for every prime factor q of n.
    uint32_t rest = n;
    for (uint32_t q = 2; rest > 1; ++q) {
        if (q * q > rest) q = rest;  // what is left is prime
        if (rest % q) continue;
        if (GfPower(n / q, m, field_poly) == 1u) return false;
        while (rest % q == 0) rest /= q;
    }
    return true;
}
