// The sector codes of the spare-area and table-page formats, each an
// instance of the generic BCH or Reed-Solomon encoder with its own byte
// packing. Each function writes exactly the bytes the format stores; the
// caller only places them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbm/ecc/bch_encoder.h"
#include "bbm/ecc/reed_solomon.h"

// --- BCH over GF(2^13) with x^13 + x^4 + x^3 + x + 1 ------------------------
// Message: the data as little-endian 16-bit words, bits 15 down to 0,
// complemented. An all-0xFF input gives all-0xFF stored bytes.

// 8 bit errors (generator of degree 104), 524 data bytes (a 538-byte unit
// less its 14 ECC bytes). Writes 16 bytes: the complemented remainder
// followed by 0xFF, 0x00, 0x00, as eight 16-bit words from the most
// significant down, each low byte first. Byte 12 is always 0xFF, bytes 14
// and 15 always 0; the format stores bytes 0..13.
void Mx51Bch8Ecc(const uint8_t* data524, uint8_t* out16);

// 4 bit errors (degree 52), 520 data bytes (a table page's bitmap, signature
// and version). Writes 8 bytes: the complemented remainder followed by
// twelve 1 bits, as four 16-bit words from the most significant down, each
// low byte first.
void Mx51Bch4Ecc(const uint8_t* data520, uint8_t* out8);

// 8 bit errors (degree 104) over a 512-byte sector, bytes in order, most
// significant bit first, nothing complemented. Writes 13 bytes: the
// remainder from x^103 down to x^0, most significant bit first.
void Bch8SectorParity(const uint8_t* sector512, uint8_t* parity13);

// --- BCH over GF(2^13) with x^13 + x^11 + x^10 + x^9 + x^7 + x^4 + 1 ----------

// 4 bit errors (degree 52) over length bytes (512 in the table format; at most
// 1017), most significant bit first, nothing complemented. Writes 8 bytes:
// the remainder from x^51 down to x^0 most significant bit first in bytes
// 0..5 and the high half of byte 6; the low half of byte 6 and byte 7 are 0.
// Answers false (through the error hook) when length is too long.
bool Bch4SectorParity(const uint8_t* data, size_t length, uint8_t* parity8);

// --- Reed-Solomon over GF(2^9) with x^9 + x^4 + 1 ----------------------------

// The 528-byte sector code: roots alpha^1..alpha^8, eight 9-bit parity
// symbols over sector bytes 0..518 (512 main bytes and spare bytes 0..6).
// The complemented bytes form a stream, least significant bit first, cut
// into 9-bit symbols (462, the last holding 3 bits); the parity symbols
// continue that stream (bit 4152 on) and are stored complemented in 9 bytes,
// meant for sector bytes 519..527. An erased sector gives nine 0xFF bytes.
void RsSectorEcc(const uint8_t* sector519, uint8_t* ecc9);

// --- The engines behind them, for checks and for formats still to come --------

const BchEncoder<104>& Mx51Bch8Code();
const BchEncoder<52>& Mx51Bch4Code();
const BchEncoder<104>& Bch8SectorCode();
const BchEncoder<52>& Bch4SectorCode();
const ReedSolomonEncoder<9, 8>& RsSectorCode();
