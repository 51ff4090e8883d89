#include "common/crc32.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace sim {

namespace {
// Slicing-by-8 tables of the reflected CRC-32 (polynomial 0xEDB88320).
struct CrcTables {
    uint32_t t[8][256];
    CrcTables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
const CrcTables& Tables() {
    static const CrcTables tables;
    return tables;
}
// Slicing by 8 on the running (inverted) value.
uint32_t TableCrc(const uint8_t* data, size_t n, uint32_t crc) {
    const auto& t = Tables().t;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t lo = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                                   uint32_t(data[i + 3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
    }
    for (; i < n; ++i) crc = (crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFF];
    return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Folding with carry-less multiplication (the method of Intel's white paper
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"), for the
// reflected polynomial: four 128-bit lanes folded 64 bytes at a time, then
// one lane, then a Barrett reduction to 32 bits. n is a multiple of 16, at
// least 64; `crc` is the running (inverted) value.
__attribute__((target("pclmul,sse2"))) inline __m128i Load16(const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}
// x folded over 128 bits onto `next`.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// 128 bits to 64, then 64 to 32, then the Barrett reduction.
__attribute__((target("pclmul,sse2"))) uint32_t Reduce128(__m128i x1) {
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
    const __m128i poly_mu = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly_mu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly_mu, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

__attribute__((target("pclmul,sse2"))) uint32_t FoldCrc(const uint8_t* p, size_t n, uint32_t crc) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = Load16(p + 16), x3 = Load16(p + 32), x4 = Load16(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        x1 = Fold(x1, k1k2, Load16(p));
        x2 = Fold(x2, k1k2, Load16(p + 16));
        x3 = Fold(x3, k1k2, Load16(p + 32));
        x4 = Fold(x4, k1k2, Load16(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; n >= 16; n -= 16, p += 16) x1 = Fold(x1, k3k4, Load16(p));
    return Reduce128(x1);
}

// The same with 256-bit carry-less multiplies: eight registers of two lanes,
// 256 bytes a round; then the second four folded onto the first, rounds of
// 128 bytes while they last, and the eight lanes folded one after the other.
// n is a multiple of 16, at least 256.
__attribute__((target("vpclmulqdq,avx2,pclmul"))) inline __m256i WideFold(__m256i y, __m256i k, __m256i next) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11)),
                            next);
}

__attribute__((target("vpclmulqdq,avx2,pclmul"))) inline __m256i Load32(const uint8_t* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

__attribute__((target("vpclmulqdq,avx2,pclmul"))) uint32_t WideFoldCrc(const uint8_t* p, size_t n, uint32_t crc) {
    const __m256i k1024 = _mm256_set_epi64x(0x14a7fe880LL, 0x1e88ef372LL, 0x14a7fe880LL, 0x1e88ef372LL);
    const __m256i k2048 = _mm256_set_epi64x(0x1322d1430LL, 0x11542778aLL, 0x1322d1430LL, 0x11542778aLL);
    __m256i y[8];
    for (int i = 0; i < 8; ++i) y[i] = Load32(p + 32 * i);
    y[0] = _mm256_xor_si256(y[0], _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, int(crc)));
    p += 256;
    n -= 256;
    for (; n >= 256; n -= 256, p += 256)
        for (int i = 0; i < 8; ++i) y[i] = WideFold(y[i], k2048, Load32(p + 32 * i));
    for (int i = 0; i < 4; ++i) y[i] = WideFold(y[i], k1024, y[i + 4]);
    for (; n >= 128; n -= 128, p += 128)
        for (int i = 0; i < 4; ++i) y[i] = WideFold(y[i], k1024, Load32(p + 32 * i));
    alignas(32) uint8_t lanes[128];
    for (int i = 0; i < 4; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 32 * i), y[i]);
    // The lanes in data order, then what is left, folded 16 bytes at a time.
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    __m128i x1 = Load16(lanes);
    for (int i = 1; i < 8; ++i) x1 = Fold(x1, k3k4, Load16(lanes + 16 * i));
    for (; n >= 16; n -= 16, p += 16) x1 = Fold(x1, k3k4, Load16(p));
    return Reduce128(x1);
}

bool HaveWideClmul() {
    static const bool have = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
    return have;
}

bool HaveClmul() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return have;
}
#endif

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc) {
    crc = ~crc;
#if defined(__x86_64__) && defined(__GNUC__)
    if (n >= 256 && HaveWideClmul()) {
        const size_t folded = n & ~size_t(15);
        crc = WideFoldCrc(data, folded, crc);
        data += folded;
        n -= folded;
    } else if (n >= 64 && HaveClmul()) {
        const size_t folded = n & ~size_t(15);
        crc = FoldCrc(data, folded, crc);
        data += folded;
        n -= folded;
    }
#endif
    return ~TableCrc(data, n, crc);
}

}  // namespace sim
