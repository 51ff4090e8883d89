// The 13-byte sector parity of the partition-table pages: binary BCH over
// GF(2^13) (x^13 + x^4 + x^3 + x + 1), 8 bit errors, over a 512-byte sector
// and the 3 protected bytes of its spare slot.
#pragma once

#include <cstdint>

namespace table_bch {

constexpr uint32_t kDataBytes = 515;
constexpr uint32_t kParityBytes = 13;

// The message is the 515 bytes with the two bytes of every 16-bit unit of
// the sector exchanged and the first and third protected byte exchanged,
// each byte fed from bit 0 up; parity byte j holds the coefficients of
// x^(8j) (bit 0) to x^(8j + 7) (bit 7) of the remainder.
void SectorParity(const uint8_t* data515, uint8_t* parity13);

}  // namespace table_bch
