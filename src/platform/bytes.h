// Byte order helpers. The NAND bus and every on-device record are big-endian
// on every build: the first byte of each pair in a page buffer is the more
// significant half of the 16-bit bus word. Never cast a byte buffer to a
// wider type; use these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace be {

inline uint16_t Load16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t Load32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void Store16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
// The bus word made of a byte pair.
inline uint16_t BusWord(uint8_t hi, uint8_t lo) { return uint16_t((hi << 8) | lo); }

// n big-endian 16-bit words between bytes and values, four at a time where
// the host's byte order is known (a page's bus words in bulk).
inline void LoadWords16(const uint8_t* p, uint16_t* out, size_t n) {
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    std::memcpy(out, p, 2 * n);
    i = n;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        std::memcpy(&x, p + 2 * i, 8);
        x = ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
        std::memcpy(out + i, &x, 8);
    }
#endif
    for (; i < n; ++i) out[i] = Load16(p + 2 * i);
}
inline void StoreWords16(uint8_t* p, const uint16_t* words, size_t n) {
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    std::memcpy(p, words, 2 * n);
    i = n;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        std::memcpy(&x, words + i, 8);
        x = ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
        std::memcpy(p + 2 * i, &x, 8);
    }
#endif
    for (; i < n; ++i) Store16(p + 2 * i, words[i]);
}

}  // namespace be

namespace le {

inline uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Store16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

}  // namespace le
