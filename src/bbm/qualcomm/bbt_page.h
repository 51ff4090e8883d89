// The two-bit bad-block table page of the partition schemes ("Bbt0" main
// table, "1tbB" mirror): four blocks per byte, block b in bits 2(b mod 4)
// and 2(b mod 4) + 1 of byte b / 4 (block 0 in the two least significant
// bits of byte 0), 11 good and 00 bad; behind the bitmap the signature, the
// version 0x01 and two 0xFF bytes. Where the page lies and which ECC guards
// it is each scheme's own.
#pragma once

#include <cstdint>

namespace bbt_page {

constexpr uint32_t kBlocksPerByte = 4;
constexpr uint32_t kSignatureBytes = 7;

enum class Table { Main, Mirror };

// Clears the two bits of `block` in a bitmap of `bytes` bytes. False, with
// nothing written, for a block the bitmap does not hold.
bool MarkBad(uint8_t* bitmap, uint32_t bytes, uint32_t block);

// Writes the seven signature bytes at `at`: "Bbt0" or "1tbB", 0x01, 0xFF,
// 0xFF; with `swapPairs` (a 16-bit bus that stores them swapped) each pair
// of bytes changes places, the seventh staying last.
void WriteSignature(uint8_t* at, Table t, bool swapPairs);

}  // namespace bbt_page
