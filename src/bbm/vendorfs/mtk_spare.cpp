/*
 * Computes the Hamming-style codes and places them in the spare area. EvenOddOf does the parity
 * work, the three code functions pack its two words differently, and the two layout functions
 * choose sectors and offsets from the page size and variant. The spare's other bytes must be in
 * place before a layout call, because the sum and the 8-byte codes are taken over them.
 */
#include "bbm/vendorfs/mtk_spare.h"

#include "bbm/ecc/hamming_ecc.h"
#include "platform/bytes.h"

namespace mtk {

namespace {

struct ParityTable {
    uint8_t v[256];
    // Each step folds the upper half onto the lower until bit 0 holds the parity: 0x07 becomes 7,
    // 6, then 5, giving 1.
    constexpr ParityTable() : v() {
        for (int i = 0; i < 256; ++i) {
            int x = i;
            x ^= x >> 4;
            x ^= x >> 2;
            x ^= x >> 1;
            v[i] = uint8_t(x & 1);
        }
    }
};
constexpr ParityTable kParity;

uint32_t Log2(size_t n) {
    uint32_t k = 0;
    while ((size_t(1) << k) < n) ++k;
    return k;
}

bool Is2048Page(const SparePage& p, const SpareVariant& v) {
    // With 1024 words of two bytes, the byte test accepts the page and the word test does not.
    return v.page_test_words ? p.main_words == 2048 : p.main_words * p.word_size == 2048;
}

// Copies `n` bytes into the spare when they fit.
void Put(uint8_t* spare, uint32_t spareBytes, uint32_t off, const uint8_t* src, uint32_t n) {
    // The first comparison keeps the subtraction from wrapping. A field that does not fit is
    // dropped whole, never cut short.
    if (off > spareBytes || n > spareBytes - off) return;
    for (uint32_t i = 0; i < n; ++i) spare[off + i] = src[i];
}

}  // namespace

const uint8_t XORTable[256] = {
#define P2(n) kParity.v[n], kParity.v[n + 1]
#define P8(n) P2(n), P2(n + 2), P2(n + 4), P2(n + 6)
#define P32(n) P8(n), P8(n + 8), P8(n + 16), P8(n + 24)
    P32(0), P32(32), P32(64), P32(96), P32(128), P32(160), P32(192), P32(224)
#undef P32
#undef P8
#undef P2
};

// Example: 512 bytes whose only set bit is bit 3 of byte 5 give odd 0x02B (5 * 8 + 3) and even
// 0xFD4, its 12-bit complement.
EvenOdd EvenOddOf(const uint8_t* data, size_t n) {
    const AddressParity ap = AddressParityOf(data, n);
    const uint32_t bits = Log2(n);
    uint32_t odd = 0, even = 0;
    for (uint32_t k = 0; k < bits; ++k) {
        odd |= uint32_t(LineParity(ap, int(k), 1)) << (k + 3);
        even |= uint32_t(LineParity(ap, int(k), 0)) << (k + 3);
    }
    // The masks select the bit positions whose number has bit 0, 1 or 2 set; their complements
    // serve the even word.
    static const uint8_t kSet[3] = {0xAA, 0xCC, 0xF0};
    for (int j = 0; j < 3; ++j) {
        odd |= uint32_t(XORTable[ap.column & kSet[j]]) << j;
        even |= uint32_t(XORTable[ap.column & uint8_t(~kSet[j])]) << j;
    }
    return EvenOdd{even, odd};
}

void GetECCVal(const uint8_t* data, uint8_t* out4) {
    const EvenOdd eo = EvenOddOf(data, 512);
    le::Store16(out4, uint16_t(eo.even));
    le::Store16(out4 + 2, uint16_t(eo.odd));
}

void make_ecc_256_ECC2(uint8_t* out3, const uint8_t* data) {
    const EvenOdd eo = EvenOddOf(data, 256);
    // Eleven bits each for 256 bytes. Data of all 0xFF has zero parities and gives 7F F7 FF.
    const uint32_t v = ((~eo.even & 0x7FFu) << 12) | (~eo.odd & 0x7FFu);
    out3[0] = uint8_t(v >> 16);
    out3[1] = uint8_t(v >> 8);
    out3[2] = uint8_t(v);
}

void make_ecc_8_ECC2(uint8_t* out3, const uint8_t* data) {
    const EvenOdd eo = EvenOddOf(data, 8);
    uint8_t all = 0;
    for (int i = 0; i < 8; ++i) all ^= data[i];
    const uint8_t a = XORTable[all];
    out3[0] = uint8_t(((a ^ 1u) << 6) | (~eo.even & 0x3Fu));
    out3[1] = uint8_t(0x40u | (~eo.odd & 0x3Fu));
    out3[2] = 0xFF;
}

void SetSpareAreaValues(const SparePage& p, const SpareVariant& v, bool fs_area, int value) {
    const uint32_t spareBytes = p.spare_words * p.word_size;
    const bool big = Is2048Page(p, v);
    const int sectors = !big ? 1 : (fs_area && v.fs_half_sectors) ? 2 : 4;
    for (int s = 0; s < sectors; ++s) {
        uint8_t code[4];
        GetECCVal(p.main + 512 * s, code);
        // On a 2048 page the codes sit at 8, 24, 40 and 56 for file-system pages, and at 44, 48,
        // 52 and 56 otherwise.
        const uint32_t off = fs_area ? (big ? 16u * s + 8 : 0u) : (big ? 44u + 4u * s : 8u);
        Put(p.spare, spareBytes, off, code, 4);
    }
    if (fs_area) {
        if (v.write_value) {
            uint8_t val[4];
            le::Store32(val, uint32_t(value));
            Put(p.spare, spareBytes, big ? 4u : 12u, val, 4);
        }
        return;
    }
    if (spareBytes < 2) return;
    const uint32_t words = spareBytes / 2;
    uint16_t sum = 0;
    // Runs after the codes are stored, as it covers them too. The last word is left out because it
    // receives the sum, which wraps at 16 bits.
    for (uint32_t w = 0; w + 1 < words; ++w) sum = uint16_t(sum + le::Load16(p.spare + 2 * w));
    le::Store16(p.spare + spareBytes - 2, sum);
}

void SetSpareAreaValues_Ver2(const SparePage& p, const SpareVariant& v, bool fs_area) {
    const uint32_t spareBytes = p.spare_words * p.word_size;
    const bool big = Is2048Page(p, v);
    const int sectors = !big ? 1 : (fs_area && v.fs_half_sectors_v2) ? 2 : 4;
    for (int s = 0; s < sectors; ++s) {
        const uint32_t base = big ? 16u * s + 8 : 8u;
        uint8_t code[6];
        make_ecc_256_ECC2(code, p.main + 512 * s);
        make_ecc_256_ECC2(code + 3, p.main + 512 * s + 256);
        Put(p.spare, spareBytes, base, code, 6);
        // The code reads the 8 bytes before `base` and fills the two after the sector codes,
        // completing a 16-byte group. Its constant third byte is not stored.
        if (fs_area && base + 8 <= spareBytes) {
            uint8_t c8[3];
            make_ecc_8_ECC2(c8, p.spare + base - 8);
            Put(p.spare, spareBytes, base + 6, c8, 2);
        }
    }
}

}  // namespace mtk
