/*
 * Turns the 512 bytes of a map chunk into ten parity bytes: each byte becomes a symbol, one shared
 * encoder built on first use yields eight 10-bit remainders, and these are packed into 80 bits
 * held in a 64-bit and a 32-bit word.
 */
#include "bbm/partition/mixed_map_code.h"

#include "bbm/ecc/reed_solomon.h"

namespace mixed_map {

namespace {
const ReedSolomonEncoder<10, 8>& Code() {
    static const ReedSolomonEncoder<10, 8> code(0x409u, 1);
    return code;
}
}  // namespace

void ChunkParity(const uint8_t* map512, uint8_t* parity10) {
    uint16_t sym[kMapBytes];
    for (uint32_t k = 0; k < kMapBytes; ++k) sym[k] = map512[k];
    uint16_t r[8] = {};  // x^7 first
    Code().Encode(sym, kMapBytes, r);
    uint64_t lo = 0;  // bits 0..63
    uint32_t hi = 0;  // bits 64..79
    for (int j = 0; j < 8; ++j) {
        const uint64_t p = r[7 - j] & 0x3FFu;
        const int bit = 10 * j;
        if (bit + 10 <= 64) {
            lo |= p << bit;
        } else if (bit >= 64) {
            hi |= uint32_t(p << (bit - 64));
        } else {
            // Only j = 6 gets here: bit is 60, so the low 4 bits of the symbol fill bits 60 to 63
            // of lo and its upper 6 bits become bits 0 to 5 of hi.
            lo |= p << bit;
            hi |= uint32_t(p >> (64 - bit));
        }
    }
    for (int b = 0; b < 8; ++b) parity10[b] = uint8_t(lo >> (8 * b));
    parity10[8] = uint8_t(hi);
    parity10[9] = uint8_t(hi >> 8);
}

uint16_t GeneratorCoefficient(int d) { return Code().GeneratorCoefficient(d); }

}  // namespace mixed_map
