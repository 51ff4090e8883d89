#include "bbm/vendorfs/mtk_bch4_v31.h"

#include "bbm/ecc/bch_encoder.h"

namespace {

constexpr uint32_t kPrimitive = 0x201B;  // x^13 + x^4 + x^3 + x + 1
constexpr int kProtectedBytes = 520;

const BchEncoder<52>& Code() {
    static const BchEncoder<52> code(13, kPrimitive, 4, BchFormat{BchBitOrder::kLsbFirst, false, false});
    return code;
}

}  // namespace

void make_ecc_512_4bit_v31(uint8_t* sector528) {
    // The encoder gives r51 .. r0 from the top bit of its first byte on; the
    // controller stores each byte's coefficients the other way round.
    uint8_t parity[7];
    if (!Code().Encode(sector528, kProtectedBytes, parity)) return;
    for (int k = 0; k < 6; ++k) sector528[kProtectedBytes + k] = bch_reversed_byte[parity[k]];
    sector528[526] = uint8_t((sector528[526] & 0xF0) | (bch_reversed_byte[parity[6]] & 0x0F));
}
