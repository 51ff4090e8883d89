// The 4-bit BCH sector code of the MTK V310 NAND controller: GF(2^13) with
// x^13 + x^4 + x^3 + x + 1, 52 parity bits over the 520 protected bytes of a
// 528-byte sector (512 data bytes and spare bytes 0..7).
#pragma once

#include <cstdint>

// Writes the parity into sector bytes 520..525 and the low half of byte 526
// of a sector in the controller's format; the high half of byte 526 and byte
// 527 keep their content. The message is the protected bytes in order, each
// least significant bit first. Parity coefficient r0 is bit 3 of byte 526,
// r3 bit 0; r4 .. r11 are bits 7 .. 0 of byte 525, and so on down to r44 ..
// r51 in bits 7 .. 0 of byte 520.
void make_ecc_512_4bit_v31(uint8_t* sector528);
