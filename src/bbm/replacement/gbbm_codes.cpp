#include "bbm/replacement/gbbm_codes.h"

#include "bbm/ecc/hamming_ecc.h"

namespace {

int Parity8(uint8_t x) {
    x ^= uint8_t(x >> 4);
    x ^= uint8_t(x >> 2);
    x ^= uint8_t(x >> 1);
    return x & 1;
}

// Parity of the data bits whose address bit `sel` is `half`: selectors 0 to
// 2 are the bit number inside the byte (t0..t2), 3 to 11 the byte offset
// (B0..B8).
int SelectedParity(const AddressParity& p, int sel, int half) {
    if (sel >= 3) return LineParity(p, sel - 3, half);
    static const uint8_t kMask[3][2] = {{0x55, 0xAA}, {0x33, 0xCC}, {0x0F, 0xF0}};
    return Parity8(uint8_t(p.column & kMask[sel][half]));
}

}  // namespace

void GbbmPiaEcc(const uint8_t* data, uint8_t* code4) {
    const AddressParity p = AddressParityOf(data, 512);
    uint32_t bits = 0;
    for (int x = 0; x < 9; ++x) {
        bits |= uint32_t(LineParity(p, x, 0)) << (2 * x);
        bits |= uint32_t(LineParity(p, x, 1)) << (2 * x + 1);
    }
    for (int c = 0; c < 3; ++c) {
        bits |= uint32_t(SelectedParity(p, c, 0)) << (18 + 2 * c);
        bits |= uint32_t(SelectedParity(p, c, 1)) << (19 + 2 * c);
    }
    const int t = TotalParity(p);
    const uint8_t b3 = uint8_t((t << 4) | (t << 6));
    code4[0] = uint8_t(~bits);
    code4[1] = uint8_t(~(bits >> 8));
    code4[2] = uint8_t(~(bits >> 16));
    code4[3] = uint8_t(~b3 & 0xF0);
}

void GbbmXsrEcc(const uint8_t* data, uint32_t wordSize, uint8_t* code3) {
    // Selectors: 0..2 = t0..t2, 3 + n = Bn.
    static const int kSel8[12] = {1, 2, 3, 4, 9, 10, 11, 0, 5, 6, 7, 8};
    static const int kSel16[12] = {2, 3, 4, 5, 10, 11, 0, 1, 6, 7, 8, 9};
    const int* sel = wordSize == 2 ? kSel16 : kSel8;
    const AddressParity p = AddressParityOf(data, 512);
    uint32_t bits = 0;
    for (int j = 0; j < 12; ++j) {
        bits |= uint32_t(SelectedParity(p, sel[j], 0)) << (2 * j);
        bits |= uint32_t(SelectedParity(p, sel[j], 1)) << (2 * j + 1);
    }
    bits = ~bits & 0xFFFFFFu;
    code3[0] = uint8_t(bits >> 16);
    code3[1] = uint8_t(bits >> 8);
    code3[2] = uint8_t(bits);
}
