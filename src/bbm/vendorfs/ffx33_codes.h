// Codes of the FlashFX 3.3 bad-block header: the standard reflected CRC-32
// that protects the header, and the 24-bit Hamming code the BCM5892 boot
// ROM checks the header pages' sectors and spare bytes with.
#pragma once

#include <cstdint>

namespace ffx33 {

// Reflected CRC-32 (polynomial 0xEDB88320, initial 0xFFFFFFFF, final
// complement) of `count` bytes.
uint32_t Crc32(const uint8_t* data, uint32_t count);

// The 24-bit code of `count` bytes: bits 0-2 the column parities of the odd
// bit groups, 3-11 the parities of the bytes whose index has bit k set, 12-14
// the column parities of the even bit groups, 15-23 those of the bytes whose
// index has bit k clear. Nothing complemented; bits 24-31 are 0.
uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count);

}  // namespace ffx33
