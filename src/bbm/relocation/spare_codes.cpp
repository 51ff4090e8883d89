#include "bbm/relocation/spare_codes.h"

#include <cstring>

#include "bbm/ecc/Monahans_BCH.h"
#include "bbm/ecc/hamming_ecc.h"
#include "bbm/relocation/bit_parity.h"

namespace {

// Column parity CPj (j = 0..5) of a plane's XOR, from the shared table
// (bits 2..7 of its entry hold CP0..CP5).
inline unsigned ColumnParity(const AddressParity& p, int j) {
    return (unsigned(yaffs_column_parity[p.column]) >> (2 + j)) & 1u;
}

// The even bits of a byte in the low nibble, its odd bits in the high one.
struct SplitTable {
    uint8_t v[256];
};

constexpr SplitTable MakeSplitTable() {
    SplitTable t{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned v = 0;
        for (int m = 0; m < 4; ++m) {
            v |= ((x >> (2 * m)) & 1u) << m;
            v |= ((x >> (2 * m + 1)) & 1u) << (4 + m);
        }
        t.v[x] = uint8_t(v);
    }
    return t;
}

constexpr SplitTable kSplit = MakeSplitTable();

}  // namespace

void ECC_Monahans_6BYTE(const uint8_t* data, uint8_t* ecc, uint8_t wordSize) {
    uint8_t even[256];
    uint8_t odd[256];
    for (int k = 0; k < 256; ++k) {
        // lo holds bits 0..7 of the word, hi bits 8..15.
        const uint8_t lo = wordSize == 2 ? data[2 * k + 1] : data[2 * k];
        const uint8_t hi = wordSize == 2 ? data[2 * k] : data[2 * k + 1];
        const uint8_t sl = kSplit.v[lo];
        const uint8_t sh = kSplit.v[hi];
        even[k] = uint8_t((sl & 0x0F) | (sh << 4));
        odd[k] = uint8_t((sl >> 4) | (sh & 0xF0));
    }
    const AddressParity pe = AddressParityOf(even, 256);
    const AddressParity po = AddressParityOf(odd, 256);

    // The 22 two-bit fields in stored order, each the even plane's bit below
    // the odd plane's. Column fields are coded -1 - j, line fields 2t + h.
    static const int kFields[22] = {
        -1, -3, -5, 0 * 2,     1 * 2,     2 * 2,     3 * 2,     4 * 2,     5 * 2,     6 * 2,     7 * 2,
        -2, -4, -6, 0 * 2 + 1, 1 * 2 + 1, 2 * 2 + 1, 3 * 2 + 1, 4 * 2 + 1, 5 * 2 + 1, 6 * 2 + 1, 7 * 2 + 1};
    auto bit = [](const AddressParity& p, int field) {
        return field < 0 ? ColumnParity(p, -1 - field) : unsigned(LineParity(p, field / 2, field % 2));
    };
    std::memset(ecc, 0, 6);
    for (int f = 0; f < 22; ++f) {
        const unsigned pair = bit(pe, kFields[f]) | (bit(po, kFields[f]) << 1);
        ecc[f / 4] = uint8_t(ecc[f / 4] | (pair << (2 * (f % 4))));
    }
}

void Compute256(const uint8_t* data, uint8_t* code) {
    const AddressParity p = AddressParityOf(data, 256);
    unsigned c0 = 0, c1 = 0;
    for (int t = 0; t < 4; ++t) {
        // From the top: P(t,1) above P(t,0), bit t + 4 of the index in code[0].
        c0 |= unsigned(LineParity(p, t + 4, 1)) << (2 * t + 1);
        c0 |= unsigned(LineParity(p, t + 4, 0)) << (2 * t);
        c1 |= unsigned(LineParity(p, t, 1)) << (2 * t + 1);
        c1 |= unsigned(LineParity(p, t, 0)) << (2 * t);
    }
    // CP5..CP0 in bits 7..2 is the shared table's layout.
    const unsigned c2 = unsigned(yaffs_column_parity[p.column]) & 0xFCu;
    code[0] = uint8_t(~c0);
    code[1] = uint8_t(~c1);
    code[2] = uint8_t(~c2);
}

void Byte256Swap(uint8_t* data) {
    for (int k = 0; k < 128; ++k) {
        const uint8_t t = data[2 * k];
        data[2 * k] = data[2 * k + 1];
        data[2 * k + 1] = t;
    }
}

void ECC_Monahans_2_3BByte(const uint8_t* data, uint8_t* code) {
    uint8_t half[256];
    for (int h = 0; h < 2; ++h) {
        std::memcpy(half, data + 256 * h, sizeof half);
        Byte256Swap(half);
        Compute256(half, code + 3 * h);
    }
}

void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t* code, uint8_t wordSize) {
    const BitAddressParity p = BitAddressParityOf(data, 512, wordSize == 2 ? 1u : 0u);
    const uint32_t q = p.Clear(0xFFF);
    code[0] = uint8_t(q);
    code[1] = uint8_t(p.set);
    code[2] = uint8_t(((p.set >> 8) & 0x0Fu) << 4 | ((q >> 8) & 0x0Fu));
}

uint32_t MonahansSectorCodeSpareBytes(uint32_t mainBytes) { return 40 + 6 * (mainBytes / 512); }

void PutSectorCode6(uint8_t* page, uint32_t mainBytes, uint32_t sector, const uint8_t* code, bool swapPairs) {
    uint8_t* field = page + mainBytes + 40 + 6 * sector;
    for (int k = 0; k < 6; ++k) field[k] = code[swapPairs ? (k ^ 1) : k];
}

void PutMonahansSectorCodes(uint8_t* page, uint32_t mainBytes, uint8_t wordSize) {
    for (uint32_t s = 0; s < mainBytes / 512; ++s) {
        uint8_t code[6];
        ECC_Monahans_6BYTE(page + 512 * s, code, wordSize);
        PutSectorCode6(page, mainBytes, s, code, wordSize == 2);
    }
}

void PutInternalEccFields(uint8_t* page, uint32_t mainBytes) {
    for (uint32_t s = 0; s < mainBytes / 512; ++s) std::memset(page + mainBytes + 16 * s + 8, 0xFF, 8);
}

void PutBootRomParity(uint8_t* page, uint8_t wordSize) {
    uint8_t parity[30];
    CalBootRomEcc(page, parity);
    uint8_t* field = page + kBootRomMainBytes + 32;
    // Reverse order; a 16-bit device's buffer holds each pair exchanged.
    for (int k = 0; k < 30; ++k) field[wordSize == 2 ? (k ^ 1) : k] = parity[29 - k];
}
