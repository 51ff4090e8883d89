#include "bbm/ecc/sector_codes.h"

#include <cstring>

namespace {

constexpr uint32_t kPoly13 = 0x201B;   // x^13 + x^4 + x^3 + x + 1
constexpr uint32_t kPoly13b = 0x2E91;  // x^13 + x^11 + x^10 + x^9 + x^7 + x^4 + 1
constexpr uint32_t kPoly9 = 0x211;     // x^9 + x^4 + 1

constexpr BchFormat kMx51Format = {BchBitOrder::kLe16MsbFirst, true, true};
constexpr BchFormat kPlainFormat = {BchBitOrder::kMsbFirst, false, false};

// Bytes of a big-endian value as 16-bit words, each low byte first.
void SwapPairs(const uint8_t* in, size_t n, uint8_t* out) {
    for (size_t i = 0; i + 1 < n; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
    }
}

}  // namespace

const BchEncoder<104>& Mx51Bch8Code() {
    static const BchEncoder<104> code(13, kPoly13, 8, kMx51Format);
    return code;
}

const BchEncoder<52>& Mx51Bch4Code() {
    static const BchEncoder<52> code(13, kPoly13, 4, kMx51Format);
    return code;
}

const BchEncoder<104>& Bch8SectorCode() {
    static const BchEncoder<104> code(13, kPoly13, 8, kPlainFormat);
    return code;
}

const BchEncoder<52>& Bch4SectorCode() {
    static const BchEncoder<52> code(13, kPoly13b, 4, kPlainFormat);
    return code;
}

const ReedSolomonEncoder<9, 8>& RsSectorCode() {
    static const ReedSolomonEncoder<9, 8> code(kPoly9, 1, 1);
    return code;
}

void Mx51Bch8Ecc(const uint8_t* data524, uint8_t* out16) {
    // 128-bit value: NOT r (104 bits) above 0xFF above 0x0000.
    uint8_t v[16];
    Mx51Bch8Code().Encode(data524, 524, v);
    v[13] = 0xFF;
    v[14] = 0x00;
    v[15] = 0x00;
    SwapPairs(v, 16, out16);
}

void Mx51Bch4Ecc(const uint8_t* data520, uint8_t* out8) {
    // 64-bit value: NOT r (52 bits) above twelve 1 bits.
    uint8_t v[8];
    Mx51Bch4Code().Encode(data520, 520, v);
    v[6] |= 0x0F;
    v[7] = 0xFF;
    SwapPairs(v, 8, out8);
}

void Bch8SectorParity(const uint8_t* sector512, uint8_t* parity13) {
    Bch8SectorCode().Encode(sector512, 512, parity13);
}

bool Bch4SectorParity(const uint8_t* data, size_t length, uint8_t* parity8) {
    std::memset(parity8, 0, 8);
    return Bch4SectorCode().Encode(data, length, parity8);
}

void RsSectorEcc(const uint8_t* sector519, uint8_t* ecc9) {
    uint16_t parity[8];
    RsSectorCode().EncodeBitStream(sector519, 519, true, parity);
    // R7..R0, nine bits each, least significant bit first, complemented.
    uint32_t acc = 0;
    int have = 0, out = 0;
    for (int i = 0; i < 8; ++i) {
        acc |= uint32_t(parity[i]) << have;
        have += 9;
        while (have >= 8) {
            ecc9[out++] = uint8_t(~acc);
            acc >>= 8;
            have -= 8;
        }
    }
}
