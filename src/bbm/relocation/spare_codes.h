// Spare-area codes of the relocation-table pages: the 6-byte Monahans code,
// the two 3-byte codes of the Atmel controller, the 3-byte code of the
// Motorola table pages, and where they and the boot-ROM BCH parity go in a
// table page's spare area.
//
// Each Hamming code is a packing of the address parities of hamming_ecc.h
// (bit_parity.h); the BCH parity is CalBootRomEcc. None keeps state.
#pragma once

#include <cstdint>

// The 6-byte Hamming code of 512 bytes read as 256 16-bit words: wordSize 1
// takes the bytes in little-endian pairs (an 8-bit device's page), wordSize 2
// as the bus words held in the page buffer (most significant byte first).
// The even and the odd bits of the words form two planes with a 3-byte code
// each, interleaved bit by bit. Nothing is complemented: all-0x00 and
// all-0xFF data give six zero bytes.
void ECC_Monahans_6BYTE(const uint8_t* data, uint8_t* ecc, uint8_t wordSize);

// The complemented 3-byte code of 256 bytes: code[0] = P(7,1)..P(4,0),
// code[1] = P(3,1)..P(0,0), code[2] = CP5..CP0 followed by two 1 bits (most
// significant bit first).
void Compute256(const uint8_t* data, uint8_t* code);
// Exchanges bytes 2k and 2k + 1 of a 256-byte buffer in place.
void Byte256Swap(uint8_t* data);
// Compute256 of each 256-byte half of 512 bytes with the bytes of every pair
// exchanged first, into code[0..2] and code[3..5]. The data are not changed.
void ECC_Monahans_2_3BByte(const uint8_t* data, uint8_t* code);

// The 3-byte code of 512 bytes: with P the XOR of the bit addresses
// (8 x byte + bit, 12 bits) of all set bits and Q that of the complemented
// addresses, code = Q bits 0-7, P bits 0-7, then P bits 8-11 above Q bits
// 8-11. wordSize 2 counts the bytes of each 16-bit pair in the device's
// order (byte index with its lowest bit inverted).
void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t* code, uint8_t wordSize);

// Spare bytes per page the sector codes below need for a main area of
// mainBytes (sector s at 40 + 6s): 40 + 6 per 512-byte sector.
uint32_t MonahansSectorCodeSpareBytes(uint32_t mainBytes);

// Puts the six code bytes of 512-byte sector s of a page at spare bytes
// 40 + 6s to 45 + 6s (page + mainBytes + 40 + 6s). On a 16-bit device
// (wordSize 2) each pair is stored exchanged, code bytes 1, 0, 3, 2, 5, 4, so
// that the device holds them in order; `swapPairs` false stores 0 to 5 as
// they stand whatever the width. The caller sees to it that the spare area
// holds the field.
void PutSectorCode6(uint8_t* page, uint32_t mainBytes, uint32_t sector, const uint8_t* code, bool swapPairs);

// ECC_Monahans_6BYTE of every 512-byte sector of the main area into the
// spare area (PutSectorCode6, pairs exchanged on 16-bit devices).
void PutMonahansSectorCodes(uint8_t* page, uint32_t mainBytes, uint8_t wordSize);

// Sets the 8-byte field at spare bytes 16s + 8 to 16s + 15 of every 512-byte
// sector s to 0xFF, for a device with on-chip ECC to fill in; needs 16 spare
// bytes per sector.
void PutInternalEccFields(uint8_t* page, uint32_t mainBytes);

// The boot-ROM BCH parity of a 2048 + 64-byte page: CalBootRomEcc over its
// first 2080 bytes (the main area and spare bytes 0 to 31), the 30 parity
// bytes in reverse order into spare bytes 32 to 61; on a 16-bit device
// (wordSize 2) with the bytes of each pair exchanged. The page must hold at
// least 2080 + 30 bytes with its spare area at byte 2048.
constexpr uint32_t kBootRomMainBytes = 2048;
void PutBootRomParity(uint8_t* page, uint8_t wordSize);
