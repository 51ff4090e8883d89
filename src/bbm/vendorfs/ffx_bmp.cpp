#include "bbm/vendorfs/ffx_bmp.h"

#include <array>
#include <cstring>

namespace ffx {

namespace {

constexpr uint8_t Bit(uint32_t x, int j) { return uint8_t((x >> j) & 1u); }

// Column parities of one byte in bits 0 to 5, its parity in bit 6.
constexpr std::array<uint8_t, 256> MakeCpTable() {
    std::array<uint8_t, 256> t{};
    for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t b0 = Bit(x, 0) ^ Bit(x, 2) ^ Bit(x, 4) ^ Bit(x, 6);
        const uint8_t b1 = Bit(x, 1) ^ Bit(x, 3) ^ Bit(x, 5) ^ Bit(x, 7);
        const uint8_t b2 = Bit(x, 0) ^ Bit(x, 1) ^ Bit(x, 4) ^ Bit(x, 5);
        const uint8_t b3 = Bit(x, 2) ^ Bit(x, 3) ^ Bit(x, 6) ^ Bit(x, 7);
        const uint8_t b4 = Bit(x, 0) ^ Bit(x, 1) ^ Bit(x, 2) ^ Bit(x, 3);
        const uint8_t b5 = Bit(x, 4) ^ Bit(x, 5) ^ Bit(x, 6) ^ Bit(x, 7);
        const uint8_t b6 = b0 ^ b1;
        t[x] = uint8_t(b0 | b1 << 1 | b2 << 2 | b3 << 3 | b4 << 4 | b5 << 5 | b6 << 6);
    }
    return t;
}

constexpr std::array<uint8_t, 256> ECC_CP_TABLE = MakeCpTable();
// Spreads the four bits of a nibble to bits 0, 2, 4 and 6.
constexpr uint8_t merge[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                               0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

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
    uint8_t a = 0xFF;
    uint32_t p = 0xFFFFFFFFu, q = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t t = ECC_CP_TABLE[data[i]];
        a ^= t;
        if (t & 0x40) {
            p ^= i;
            q ^= ~i;
        }
    }
    uint32_t r = 0;
    for (int nib = 3; nib >= 0; --nib) {
        const uint32_t pn = (p >> (4 * nib)) & 0xF, qn = (q >> (4 * nib)) & 0xF;
        r = (r << 8) | uint32_t((merge[pn] << 1) | merge[qn]);
    }
    return (r << 6) | (a & 0x3Fu);
}

}  // namespace ffx
