// The store's checksums over a block file's bytes.
#include <cstring>

#include "device_store_format.h"

namespace progsim::store {

namespace {

// The XXH64 multipliers. Stores already written hold sums made with them, so a changed value would
// make their blocks fail the check.
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kP5 = 0x27D4EB2F165667C5ull;

// r must be 1 to 63, since a shift by 64 is undefined.
uint64_t Rotl(uint64_t v, unsigned r) { return (v << r) | (v >> (64 - r)); }

// Little-endian loads on every host, so that a store checks the same
// wherever it is read.
template <typename T>
T Le(const uint8_t* p) {
    T v;
    // Copied because p may be unaligned.
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof v == 8)
        v = __builtin_bswap64(v);
    else
        v = __builtin_bswap32(v);
#endif
    return v;
}
uint64_t Le64(const uint8_t* p) { return Le<uint64_t>(p); }
uint32_t Le32(const uint8_t* p) { return Le<uint32_t>(p); }

// The store is loaded and saved on the job's host thread only.
uint64_t gChecksummed = 0;

uint64_t Round(uint64_t acc, uint64_t input) { return Rotl(acc + input * kP2, 31) * kP1; }
uint64_t Merge(uint64_t acc, uint64_t v) { return (acc ^ Round(0, v)) * kP1 + kP4; }

}  // namespace

uint64_t ChecksummedBytes() { return gChecksummed; }

uint64_t Checksum(const uint8_t* bytes, size_t n) {
    // Counted per call, so bytes that go through both checksums count twice.
    gChecksummed += n;
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + n;
    uint64_t h;
    // The input is taken in ever smaller steps. For 45 bytes, one round of 32 leaves 13: one step
    // of 8, one of 4 and one single byte. Below 32 bytes the four lanes are skipped.
    if (n >= 32) {
        // Unsigned arithmetic wraps here and below, and the result depends on it.
        uint64_t v1 = kP1 + kP2, v2 = kP2, v3 = 0, v4 = uint64_t(0) - kP1;
        for (; p + 32 <= end; p += 32) {
            v1 = Round(v1, Le64(p));
            v2 = Round(v2, Le64(p + 8));
            v3 = Round(v3, Le64(p + 16));
            v4 = Round(v4, Le64(p + 24));
        }
        h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
        h = Merge(Merge(Merge(Merge(h, v1), v2), v3), v4);
    } else {
        h = kP5;
    }
    h += uint64_t(n);
    for (; p + 8 <= end; p += 8) h = Rotl(h ^ Round(0, Le64(p)), 27) * kP1 + kP4;
    if (p + 4 <= end) {
        h = Rotl(h ^ (uint64_t(Le32(p)) * kP1), 23) * kP2 + kP3;
        p += 4;
    }
    for (; p < end; ++p) h = Rotl(h ^ (uint64_t(*p) * kP5), 11) * kP1;
    // Final mixing, which spreads high bits into the low ones.
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

uint64_t ChecksumFnv(const uint8_t* bytes, size_t n) {
    gChecksummed += n;
    uint64_t h = 0xCBF29CE484222325ull;
    // The xor comes before the multiplication; that order makes it FNV-1a rather than FNV-1.
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

}  // namespace progsim::store
