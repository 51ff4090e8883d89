// The CRC-16 of the bad-block list and status pages of "Skip MPF BTSS":
// polynomial 0x8005, initial value 0x4F4E, most significant bit first, no
// reflection, no final XOR. The pages store it low byte first.
#pragma once

#include <cstdint>

inline uint16_t BtssCrc16(const uint8_t* data, uint32_t length) {
    uint16_t crc = 0x4F4E;
    for (uint32_t i = 0; i < length; ++i) {
        crc = uint16_t(crc ^ (uint16_t(data[i]) << 8));
        for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}
