// The 52-bit parity of the 4-bit-correcting ICERA chunk code (BCH over
// GF(2^13)): a shift register fed with the data bits byte by byte, each
// byte from bit 0 up (the bits of little-endian 32-bit words in order).
#pragma once

#include <cstdint>

namespace icera_bch4 {

constexpr uint32_t kParityBytes = 8;
constexpr uint32_t kMaxDataBits = 8139;

// At most the first kMaxDataBits bits of `len` bytes; the parity as two
// little-endian 32-bit words (bits 0-31, then bits 32-51).
void ChunkParity(const uint8_t* data, uint32_t len, uint8_t* out8);

}  // namespace icera_bch4
