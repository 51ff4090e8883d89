// The FlashFX block-map page (BMP) and its pieces: the parity bit its size
// fields carry, the header and map layout, the map walk from the device top
// used by the Marvell-ECC and TI layouts, and the 32-bit header code
// DclEccGenerate of the FlashFX 4.1 header pages.
//
// The page is a little-endian byte stream; on a 16-bit device the buffer
// handed to the programmer holds every byte pair exchanged so that each bus
// word carries the even logical byte in its low half.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace ffx {

// Map entry values; entry k describes block N - 1 - k.
constexpr uint32_t kFreeBlock = 0xFFFFFFFFu;
constexpr uint32_t kBadReserved = 0x7FFFFFFEu;
constexpr uint32_t kBmpBlock = 0x7FFFFFFFu;
constexpr uint32_t kReplacesFlag = 0x80000000u;

// Bytes before the map entries.
constexpr uint32_t kHeaderBytes = 32;
// Map entries a page of `mainBytes` main bytes carries.
inline uint32_t MapEntries(uint32_t mainBytes) { return mainBytes > kHeaderBytes ? (mainBytes - kHeaderBytes) / 4 : 0; }

// Puts a parity bit at `pos` of a `bits`-bit value (16 or 32) so that the
// whole value has an odd number of set bits (odd != 1: even). False when the
// position lies outside the value; the value is then unchanged.
bool InsertParityBit(uint32_t& value, uint32_t pos, uint32_t bits, int odd);

// The block-size code: the power of two for 32 KiB to 2 MiB blocks, the byte
// count itself otherwise.
uint32_t BlockSizeCode(uint32_t blockBytes);

// The header fields that differ between layouts, parity bits already in.
struct BmpFields {
    uint32_t user_size;   // offsets 8 and 16
    uint16_t block_size;  // offsets 12 and 20
    uint16_t reserve;     // offsets 26 and 28
};

// Writes one BMP copy into `page` (pageBytes bytes, spare included): the
// header, `entries` map entries (no more than the main area holds), 0xFF
// elsewhere, in the buffer order of `wordSize`.
void WriteBmpPage(uint8_t* page, uint32_t pageBytes, uint32_t mainBytes, uint32_t wordSize, int copy,
                  const BmpFields& fields, const uint32_t* map, uint32_t entries);

// A map with a bounded store: writes past its capacity are dropped, reads
// past it see a free block.
struct MapView {
    uint32_t* entries;
    uint32_t capacity;
    void Fill() const;
    uint32_t Get(uint32_t k) const { return k < capacity ? entries[k] : kFreeBlock; }
    void Set(uint32_t k, uint32_t v) const {
        if (k < capacity) entries[k] = v;
    }
};

// The single walk from the device top (N blocks, reserved area of R blocks
// at the end) over one socket's ascending list: bad top blocks are entered,
// the BMP pair goes onto the first two good ones, then each listed block at
// or below N - R gets the next good block below the pair. Blocks below
// `fsStart` are only counted (no replacement, no entry); the entry of a
// replaced block b is b | 0x80000000, or with `relative` (b - fsStart) with
// an odd-parity bit 31. Answers the lower BMP block.
uint32_t TopWalkMap(BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t devBlocks, uint32_t reserved,
                    const MapView& map, uint32_t fsStart, bool relative);

// The 32-bit code of `count` bytes: complemented column parities in bits 0
// to 5, then for each index bit k the complemented parities of the bytes
// with bit k clear (bit 6 + 2k) and set (bit 7 + 2k).
uint32_t DclEccGenerate(const uint8_t* data, uint32_t count);

}  // namespace ffx
