#include "bbm/vendorfs/ffx_bmp.h"

#include <cstring>

#include "bbm/ecc/hamming_ecc.h"

namespace ffx {

namespace {

uint32_t Parity8(uint32_t x) {
    x &= 0xFFu;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return x & 1u;
}

void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool InsertParityBit(uint32_t& value, uint32_t pos, uint32_t bits, int odd) {
    if (pos >= bits || bits > 32) return false;
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    uint32_t v = value & mask & ~(1u << pos);
    uint32_t ones = 0;
    for (uint32_t x = v; x; x &= x - 1) ++ones;
    // Odd parity overall: the bit completes an even count of the others.
    const bool set = odd == 1 ? (ones % 2 == 0) : (ones % 2 == 1);
    if (set) v |= 1u << pos;
    value = (value & ~mask) | v;
    return true;
}

uint32_t BlockSizeCode(uint32_t blockBytes) {
    for (uint32_t p = 15; p <= 21; ++p)
        if (blockBytes == (1u << p)) return p;
    return blockBytes;
}

void WriteBmpPage(uint8_t* page, uint32_t pageBytes, uint32_t mainBytes, uint32_t wordSize, int copy,
                  const BmpFields& f, const uint32_t* map, uint32_t entries) {
    std::memset(page, 0xFF, pageBytes);
    if (mainBytes < kHeaderBytes || pageBytes < mainBytes) return;
    static const uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::memcpy(page, kSignature, 8);
    StoreLe32(page + 8, f.user_size);
    StoreLe16(page + 12, f.block_size);
    StoreLe16(page + 14, copy == 0 ? 0x0000 : 0xFFFF);
    StoreLe32(page + 16, f.user_size);
    StoreLe16(page + 20, f.block_size);
    StoreLe16(page + 22, mainBytes <= 512 ? 0x0200 : 0x0800);
    StoreLe16(page + 26, f.reserve);
    StoreLe16(page + 28, f.reserve);
    const uint32_t n = entries < MapEntries(mainBytes) ? entries : MapEntries(mainBytes);
    for (uint32_t k = 0; k < n; ++k) StoreLe32(page + kHeaderBytes + 4 * k, map[k]);
    if (wordSize == 2)
        for (uint32_t i = 0; i + 1 < pageBytes; i += 2) {
            const uint8_t t = page[i];
            page[i] = page[i + 1];
            page[i + 1] = t;
        }
}

void MapView::Fill() const {
    for (uint32_t k = 0; k < capacity; ++k) entries[k] = kFreeBlock;
}

uint32_t TopWalkMap(BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t devBlocks, uint32_t reserved,
                    const MapView& map, uint32_t fsStart, bool relative) {
    const uint32_t top = devBlocks - 1;
    const uint32_t rbaStart = devBlocks - reserved;
    map.Fill();

    // Bad blocks at the top push the BMP pair down; a good block alone
    // between two bad ones is given up with them.
    uint32_t k = 0, used = 2, a = top, b = top - 1;
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t e = list[i].BlockNum;
        if (e == a) {
            map.Set(k++, kBadReserved);
            a -= 1;
            used += 1;
        } else if (e == b) {
            map.Set(k++, kBadReserved);
            map.Set(k++, kBadReserved);
            a -= 2;
            used += 2;
        } else {
            break;
        }
        b = a - 1;
    }
    map.Set(k++, kBmpBlock);
    map.Set(k++, kBmpBlock);
    const uint32_t bmpLower = b;

    if (count == 0 || list[0].BlockNum > rbaStart) return bmpLower;
    uint32_t h = 0, counted = 0;
    for (uint32_t l = 0; l < count && list[l].BlockNum <= rbaStart; ++l) {
        const uint32_t bad = list[l].BlockNum;
        if (bad < fsStart) {
            ++counted;
            continue;
        }
        for (uint32_t i = count; i-- > 0;) {
            if (list[i].BlockNum == top - used - (l - counted) - h) {
                map.Set(k++, kBadReserved);
                ++h;
            }
        }
        list[l].ReplaceBlock = top - used - (l - counted) - h;
        if (bad < rbaStart) {
            uint32_t entry = bad | kReplacesFlag;
            if (relative) {
                entry = bad - fsStart;
                InsertParityBit(entry, 31, 32, 1);
            }
            map.Set(k++, entry);
        }
    }
    return bmpLower;
}

uint32_t DclEccGenerate(const uint8_t* data, uint32_t count) {
    const AddressParity p = AddressParityOf(data, count);
    const uint32_t c = p.column;
    // Column parities over the bit groups x0^x2^x4^x6, x1^x3^x5^x7,
    // x0^x1^x4^x5, x2^x3^x6^x7, x0..x3, x4..x7.
    static const uint8_t kGroups[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    uint32_t r = 0;
    for (int j = 0; j < 6; ++j) r |= (Parity8(c & kGroups[j]) ^ 1u) << j;
    // Index bits beyond 12 fall off the 32-bit code.
    for (int k = 0; k < 13; ++k) {
        r |= uint32_t(LineParity(p, k, 0) ^ 1) << (6 + 2 * k);
        r |= uint32_t(LineParity(p, k, 1) ^ 1) << (7 + 2 * k);
    }
    return r;
}

}  // namespace ffx
