// Hamming codes of the skip schemes' generated pages, each a packing of the
// address parities of the shared Hamming core (bbm/ecc/hamming_ecc.h).
#pragma once

#include <cstdint>

// The i.MX31 sector code of 512 bytes, every bit the complement of the plain
// parity (an erased sector gives all ones): bits 0-15 = LP2 .. LP17, bits
// 16-21 = CP0 .. CP5, bit 22 = LP0, bit 23 = LP1.
uint32_t Mx31Hamming512(const uint8_t* data512);

// The same code over the 3 spare bytes before it: bit 0 = LP2, bit 1 = LP3,
// bits 2-7 = CP0 .. CP5, bit 8 = LP0, bit 9 = LP1, complemented; bits 10-15 0.
uint16_t Mx31Hamming3(const uint8_t* data3);

// The 16-bit code of 256 bytes of the device-end bad-block tables: XOR over
// every 1 bit of (bit index | byte index << 3 | NOT bit 0 of the bit index
// << 12 | NOT bit 1 << 13), then bit 15 = parity of bits 1-10 and 13. All
// 0x00 or all 0xFF gives 0.
uint16_t SgTableHamming256(const uint8_t* data256);
