// CRC-32 (the reflected 0xEDB88320 polynomial of zip and Ethernet), as the
// Quickwave engine checks what leaves its page RAM and the host checks its
// image. `crc` is the value of the bytes before, so a CRC runs on in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

}  // namespace sim
