#include "bbm/relocation/bit_parity.h"

#include "bbm/ecc/hamming_ecc.h"

BitAddressParity BitAddressParityOf(const uint8_t* data, size_t len, uint32_t flip) {
    // The byte part of each address comes from the bytes of odd parity, the
    // bit part from the XOR of all bytes, bit number by bit number.
    const AddressParity p = AddressParityOf(data, len);
    const uint32_t ones = uint32_t(TotalParity(p));
    auto parity = [](unsigned v) {
        v ^= v >> 4;
        v ^= v >> 2;
        v ^= v >> 1;
        return v & 1u;
    };
    const uint32_t bits = parity(p.column & 0xAAu) | (parity(p.column & 0xCCu) << 1) | (parity(p.column & 0xF0u) << 2);
    const uint32_t bytes = p.odd_addresses ^ (ones ? flip : 0u);
    return BitAddressParity{(bytes << 3) | bits, ones};
}
