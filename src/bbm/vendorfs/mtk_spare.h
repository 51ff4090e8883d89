// The spare-area codes of the MTK-style layout schemes: a 4-byte sector code
// of 512 bytes, a 3-byte code of 256 bytes, a 2-byte code of 8 spare bytes,
// and the two spare layouts built from them. All three codes are packings of
// the same two words of a block: the XOR of the bit addresses of all set
// bits (odd word) and of their complements (even word).
//
// Every MTK scheme fills the spare of the pages it generates with one of the
// layouts; the schemes differ only in the details a SpareVariant names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mtk {

// Parity (0 or 1) of each byte value.
extern const uint8_t XORTable[256];

struct EvenOdd {
    uint32_t even;
    uint32_t odd;
};
// Even and odd word of n bytes (n a power of two, at most 2^28): bits 0..2
// column parities, bit k + 3 the parity of the bytes whose index bit k is set
// (odd) or clear (even).
EvenOdd EvenOddOf(const uint8_t* data, size_t n);

// 512 bytes -> E and O as 16-bit little-endian numbers, E first.
void GetECCVal(const uint8_t* data, uint8_t* out4);
// 256 bytes -> complemented E (bits 22..12) and O (bits 10..0), MSB first.
void make_ecc_256_ECC2(uint8_t* out3, const uint8_t* data);
// 8 bytes -> out[0] = ~A:~E, out[1] = 1:~O (bit 7 clear); out[2] = 0xFF.
void make_ecc_8_ECC2(uint8_t* out3, const uint8_t* data);

// What each scheme changes in the layouts.
struct SpareVariant {
    bool page_test_words;     // a "2048-byte page" is 2048 main words (else 2048 main bytes)
    bool fs_half_sectors;     // file-system pages of a 2048 page code only sectors 0 and 1
    bool fs_half_sectors_v2;  // the same for layout 2
    bool write_value;         // layout 1 with fs_area writes `value`
};

// The page as the scheme holds it while generating: main bytes then spare bytes.
struct SparePage {
    const uint8_t* main;
    uint8_t* spare;
    uint32_t main_words;
    uint32_t spare_words;
    uint32_t word_size;  // bytes per data word
};

// Layout 1: sector codes, the fs `value` or the 16-bit sum in the last two
// spare bytes. Fields that would not fit a small spare area are left out.
void SetSpareAreaValues(const SparePage& page, const SpareVariant& v, bool fs_area, int value);
// Layout 2: two 256-byte codes per sector, and for fs pages the code of the
// 8 spare bytes before them.
void SetSpareAreaValues_Ver2(const SparePage& page, const SpareVariant& v, bool fs_area);

}  // namespace mtk
