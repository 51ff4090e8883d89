// Bit-address parity: the XOR of the addresses (8 x byte index + bit number,
// bit 0 the least significant) of all set bits of a block. Its bits are the
// parities of the bits whose address has that bit set; with the parity of
// all bits it also gives those of the bits whose address has it clear. The
// Hamming-type codes of the Lexmark, Motorola and WSP table pages are
// packings of it.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitAddressParity {
    uint32_t set;   // XOR of the bit addresses of all set bits
    uint32_t ones;  // parity (0 or 1) of all bits
    // The XOR of (address XOR mask) over all set bits, for addresses of the
    // width of mask: the parities of the bits whose address bits are clear.
    uint32_t Clear(uint32_t mask) const { return set ^ (ones ? mask : 0u); }
};

// Over len bytes at data; byte i counts as byte (i XOR flip), so flip 1
// numbers the bytes of each 16-bit pair in the opposite order.
BitAddressParity BitAddressParityOf(const uint8_t* data, size_t len, uint32_t flip = 0);
