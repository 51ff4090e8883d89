#include "bbm/vendorfs/ffx33_codes.h"

#include <array>

#include "bbm/ecc/hamming_ecc.h"

namespace ffx33 {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> rgulCrc32Table = MakeCrcTable();

uint32_t Parity8(uint32_t x) {
    x &= 0xFFu;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return x & 1u;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, uint32_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) crc = rgulCrc32Table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count) {
    const AddressParity p = AddressParityOf(data, count);
    const uint32_t c = p.column;
    uint32_t e = Parity8(c & 0xAA) | Parity8(c & 0xCC) << 1 | Parity8(c & 0xF0) << 2;
    e |= Parity8(c & 0x55) << 12 | Parity8(c & 0x33) << 13 | Parity8(c & 0x0F) << 14;
    for (int k = 0; k < 9; ++k) {
        e |= uint32_t(LineParity(p, k, 1)) << (3 + k);
        e |= uint32_t(LineParity(p, k, 0)) << (15 + k);
    }
    return e;
}

}  // namespace ffx33
