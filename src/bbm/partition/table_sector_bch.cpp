/*
 * Computes the sector parity by reordering a copy of the message, encoding it with one shared
 * encoder and reversing the bytes of the remainder.
 */
#include "bbm/partition/table_sector_bch.h"

#include <cstring>

#include "bbm/ecc/bch_encoder.h"

namespace table_bch {

namespace {
const BchEncoder<104>& Code() {
    static const BchEncoder<104> code(13, 0x201Bu, 8, BchFormat{BchBitOrder::kLsbFirst, false, false});
    return code;
}
}  // namespace

void SectorParity(const uint8_t* data515, uint8_t* parity13) {
    uint8_t msg[kDataBytes];
    // The exchanges work on a copy, so the caller's bytes stay unchanged.
    std::memcpy(msg, data515, kDataBytes);
    for (uint32_t k = 0; k + 1 < 512; k += 2) {
        const uint8_t t = msg[k];
        msg[k] = msg[k + 1];
        msg[k + 1] = t;
    }
    // Byte 513, the middle protected byte, keeps its place.
    const uint8_t t = msg[512];
    msg[512] = msg[514];
    msg[514] = t;
    // The encoder writes x^103 first; the table format starts at x^0.
    uint8_t r[kParityBytes] = {};
    Code().Encode(msg, kDataBytes, r);
    for (uint32_t j = 0; j < kParityBytes; ++j) parity13[j] = r[kParityBytes - 1 - j];
}

}  // namespace table_bch
