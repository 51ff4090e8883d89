#include "bbm/skip/skip_table_codes.h"

#include "bbm/ecc/hamming_ecc.h"

namespace {

int Parity(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return int(v & 1u);
}

// CP j of a block: the parity of the column bits selected by mask j.
int ColumnParity(const AddressParity& p, int j) {
    static const uint8_t kMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    return Parity(p.column & kMasks[j]);
}

}  // namespace

uint32_t Mx31Hamming512(const uint8_t* data512) {
    const AddressParity p = AddressParityOf(data512, 512);
    uint32_t v = 0;
    for (int k = 1; k <= 8; ++k) {
        v |= uint32_t(LineParity(p, k, 0)) << (2 * (k - 1));
        v |= uint32_t(LineParity(p, k, 1)) << (2 * (k - 1) + 1);
    }
    for (int j = 0; j < 6; ++j) v |= uint32_t(ColumnParity(p, j)) << (16 + j);
    v |= uint32_t(LineParity(p, 0, 0)) << 22;
    v |= uint32_t(LineParity(p, 0, 1)) << 23;
    return ~v & 0xFFFFFFu;
}

uint16_t Mx31Hamming3(const uint8_t* data3) {
    const AddressParity p = AddressParityOf(data3, 3);
    uint32_t v = uint32_t(LineParity(p, 1, 0)) | uint32_t(LineParity(p, 1, 1)) << 1;
    for (int j = 0; j < 6; ++j) v |= uint32_t(ColumnParity(p, j)) << (2 + j);
    v |= uint32_t(LineParity(p, 0, 0)) << 8;
    v |= uint32_t(LineParity(p, 0, 1)) << 9;
    return uint16_t(~v & 0x3FFu);
}

uint16_t SgTableHamming256(const uint8_t* data256) {
    const AddressParity p = AddressParityOf(data256, 256);
    // The XOR of the bit indices of all 1 bits has bit 0 = CP1, bit 1 = CP3,
    // bit 2 = CP5; the XOR of their byte indices is that of the bytes of odd
    // parity. The complemented index bits count the 1 bits at even (CP0) and
    // at index-bit-1-clear (CP2) positions.
    uint32_t e = uint32_t(ColumnParity(p, 1)) | uint32_t(ColumnParity(p, 3)) << 1 |
                 uint32_t(ColumnParity(p, 5)) << 2;
    e |= (p.odd_addresses & 0xFFu) << 3;
    e |= uint32_t(ColumnParity(p, 0)) << 12;
    e |= uint32_t(ColumnParity(p, 2)) << 13;
    e |= uint32_t(Parity(e & 0x27FEu)) << 15;
    return uint16_t(e);
}
