#include "bbm/partition/icera_bch4.h"

#include "platform/bytes.h"

namespace icera_bch4 {

void ChunkParity(const uint8_t* data, uint32_t len, uint8_t* out8) {
    constexpr uint64_t kPoly = 0x974798D860000ull;
    uint64_t s = 0;
    const uint64_t bits = uint64_t(len) * 8 < kMaxDataBits ? uint64_t(len) * 8 : kMaxDataBits;
    for (uint64_t i = 0; i < bits; ++i) {
        const uint64_t d = (data[i / 8] >> (i % 8)) & 1u;
        const uint64_t f = (s & 1u) ^ d;
        s >>= 1;
        if (f) s ^= kPoly;
    }
    le::Store32(out8, uint32_t(s));
    le::Store32(out8 + 4, uint32_t(s >> 32));
}

}  // namespace icera_bch4
