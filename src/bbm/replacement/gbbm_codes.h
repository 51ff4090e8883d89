// Spare-area codes of the PIA and XSR flavours of the GBBM pages, packed
// from the shared bit-address parities of a 512-byte sector.
#pragma once

#include <cstdint>

// 4 bytes: the complemented line and column parities in the usual order
// (L00, L01, L10 ... L81, C0 ... C5), then 0xF0 for even and 0xA0 for odd
// data. 512 bytes of 0x00 or 0xFF give FF FF FF F0.
void GbbmPiaEcc(const uint8_t* data, uint8_t* code4);

// 3 bytes: twelve parity pairs over selected address bits (a different
// selection for 8- and 16-bit devices), complemented, most significant pair
// first. 512 bytes of 0x00 give FF FF FF.
void GbbmXsrEcc(const uint8_t* data, uint32_t wordSize, uint8_t* code3);
