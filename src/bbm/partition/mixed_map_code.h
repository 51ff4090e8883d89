// The code of the mixed-style bad-block map chunks: a systematic
// Reed-Solomon code RS(520, 512) over GF(2^10) (x^10 + x^3 + 1, roots
// alpha^1 to alpha^8, t = 4) over the 512 map bytes of a chunk, each byte a
// 10-bit symbol, the first byte the highest coefficient.
#pragma once

#include <cstdint>

namespace mixed_map {

constexpr uint32_t kChunkBytes = 528;
constexpr uint32_t kMapBytes = 512;
constexpr uint32_t kParityBytes = 10;
constexpr uint32_t kBlocksPerChunk = 4 * kMapBytes;

// The eight parity symbols P0 (coefficient of x^0) to P7 as one 80-bit
// little-endian field: P_j in bits 10j to 10j + 9.
void ChunkParity(const uint8_t* map512, uint8_t* parity10);

// g0 to g8 of the generator (for checks).
uint16_t GeneratorCoefficient(int d);

}  // namespace mixed_map
