// The two device-end bad-block tables of one socket, BBT0 and BBT1: each a
// header page ("BBT", copy number, version 2, the bad-block count; all words
// little-endian) and a map page with two bits per block (11 good, 00 bad,
// block 4k in the lowest pair of byte k), every page carrying one 16-bit
// Hamming code per 256 main bytes (the first eight) at the start of its
// spare area.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace sg_bbt {

constexpr uint32_t kPagesPerSocket = 4;  // BBT0 header, BBT0 map, BBT1 header, BBT1 map

// The four pages of one socket (`pageBytes` each, main area first) as they
// stand before a power-up: header bytes 0 to 30 zero, everything else 0xFF.
void Reset(uint8_t* pages, uint32_t pageBytes);

// Writes both tables from the socket's listed bad blocks, then the codes of
// all four pages. Blocks the map page cannot describe (4 per main byte) are
// counted in the header but not marked.
void Build(uint8_t* pages, uint32_t mainBytes, uint32_t pageBytes, const BadBlockMgr::BadBlkTable* list,
           uint32_t count);

// Sets one block's two bits to `code` in the map pages of both copies.
void SetMarker(uint8_t* pages, uint32_t pageBytes, uint8_t code, uint32_t block);

}  // namespace sg_bbt
