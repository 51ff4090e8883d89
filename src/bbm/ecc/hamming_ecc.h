// Single-error-correcting Hamming codes of the spare areas: the 3-byte code
// of a 512-byte sector and the 6-byte code of a 512-byte sector of a 16-bit
// device split into two 256-byte bit planes.
//
// Every one of them is a packing of the same two quantities of a block
// (AddressParity): which address bits the bytes of odd parity carry, and the
// XOR of all bytes. Line parity LP(2k) covers the bytes whose address bit k
// is 0, LP(2k+1) those whose bit k is 1; column parity CP(2k) covers the
// bits whose bit index has bit k = 0, CP(2k+1) those with bit k = 1.
#pragma once

#include <cstddef>
#include <cstdint>

// --- The common core --------------------------------------------------------

struct AddressParity {
    uint32_t odd_addresses;  // XOR of the addresses of all bytes of odd parity
    uint8_t column;          // XOR of all bytes
};

// One pass over len bytes, a 64-bit word per step. Addresses count from 0 at
// data[0]; any length works (address bits above the length's are 0).
AddressParity AddressParityOf(const uint8_t* data, size_t len);

// Parity (0 or 1) of all bits of the block.
inline int TotalParity(const AddressParity& p) {
    uint8_t x = p.column;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return x & 1;
}
// LP(2k + half): half 0 = bytes whose address bit k is 0, half 1 = bit k is 1.
inline int LineParity(const AddressParity& p, int k, int half) {
    int ones = int((p.odd_addresses >> k) & 1u);
    return half ? ones : (ones ^ TotalParity(p));
}

// The column-parity table of the YAFFS flash file system's ECC: entry x has
// bit 0 = parity of x and bits 2..7 = CP0..CP5 of the single byte x.
extern const uint8_t (&yaffs_column_parity)[256];

// --- The codes ----------------------------------------------------------------

// Result bytes of EccGen3 and make_ecc_512; overwritten by every call.
extern uint8_t ecc_gen[3];

// The 3-byte code of the 512 bytes at data into ecc_gen: byte 0 = LP7..LP0,
// byte 1 = LP15..LP8, byte 2 = CP5..CP0, LP17, LP16 (most significant bit
// first). Each byte complemented when invert is true.
void EccGen3(const uint8_t* data, bool invert);

// The complemented 3-byte code of the 512 bytes at data into out[0..2];
// ecc_gen is not touched.
void EccGen_S(const uint8_t* data, uint8_t* out);

// The uncomplemented 3-byte code, into ecc_gen, of the 512 bytes read as 128
// little-endian 32-bit words: byte 4m + r counts as address 4m + 3 - r.
void make_ecc_512(const uint8_t* data);

// Splits 256 16-bit words (little-endian byte pairs w = in[2k] + 256 in[2k+1])
// into two 256-byte planes: a[k] bit m = bit 2m + 1 of w, b[k] bit m = bit 2m.
void stream_split(const uint16_t* in, uint8_t* a, uint8_t* b);

// 16-byte spare image of the two planes: bytes 8..13 carry the interleaved
// 256-byte codes of planes a (higher bit of each pair) and b, uncomplemented;
// bytes 0..7, 14 and 15 are 0xFF.
void yaffs_ECCCalculate(const uint8_t* a, const uint8_t* b, uint8_t* out16);

// stream_split of the 512 bytes at data, then yaffs_ECCCalculate into out16.
void EccGen_IMI6B(const uint16_t* data, uint8_t* out16);
