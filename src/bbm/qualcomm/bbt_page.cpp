#include "bbm/qualcomm/bbt_page.h"

namespace bbt_page {

bool MarkBad(uint8_t* bitmap, uint32_t bytes, uint32_t block) {
    const uint32_t byte = block / kBlocksPerByte;
    if (!bitmap || byte >= bytes) return false;
    const uint32_t shift = 2 * (block % kBlocksPerByte);
    bitmap[byte] = uint8_t(bitmap[byte] & ~(0x3u << shift));
    return true;
}

void WriteSignature(uint8_t* at, Table t, bool swapPairs) {
    static const uint8_t kMain[kSignatureBytes] = {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF};
    static const uint8_t kMirror[kSignatureBytes] = {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF};
    const uint8_t* sig = t == Table::Main ? kMain : kMirror;
    for (uint32_t k = 0; k < kSignatureBytes; ++k) at[k] = sig[k];
    if (!swapPairs) return;
    for (uint32_t k = 0; k + 1 < kSignatureBytes; k += 2) {
        const uint8_t b = at[k];
        at[k] = at[k + 1];
        at[k + 1] = b;
    }
}

}  // namespace bbt_page
