// The special bad-block-mark descriptors the partition schemes hand to the
// factory scan and the program road: one 16-bit code per spare unit from the
// spare start (1 whole word, 3 low byte, 5 high byte), 0 elsewhere, and the
// end code 15 last.
#pragma once

#include <cstdint>

namespace mark_table {

constexpr uint16_t kIgnore = 0;
constexpr uint16_t kWord = 1;
constexpr uint16_t kLowByte = 3;
constexpr uint16_t kHighByte = 5;
constexpr uint16_t kEnd = 15;

enum class Fault {
    None,
    Width,     // bus neither 8 nor 16 bits
    Position,  // a mark position on or past the end code
    Size,      // too few entries for the marks of this geometry
};

// Entries 0..entries-2 = 0, the last = end code. Nothing for 0 entries.
void Clear(uint16_t* t, uint32_t entries);

// The short table of the generic schemes: b, 0, 0, 0, 0, b, end, then two
// zero entries (9 in all), b = low byte on an 8-bit bus, word on 16.
constexpr uint32_t kShortEntries = 9;
Fault FillShort(uint16_t* t9, uint32_t wordSize);

// The NFC table of 64 entries: 8-bit bus: 0 and 53 low byte, 54 end;
// 16-bit bus: 0 and 5 word, 6 end; zeros elsewhere.
constexpr uint32_t kNfcEntries = 64;
Fault FillNfc(uint16_t* t64, uint32_t wordSize);

// The multiple-partition table of `entries` codes (cleared first): the
// factory positions (0, and 5 on 512-byte main areas) and, when `valid`, the
// user's position `offset` with a low-byte (masks 1) or high-byte (masks 2)
// test on a 16-bit bus. Size when the factory positions do not fit;
// Position when `offset` is on or past the end code.
struct QmpSettings {
    uint32_t valid;   // "Special BB Mark Valid"
    uint32_t offset;  // "Bad Block Marker Offset"
    uint32_t masks;   // "Bad Block Mark Masks"
};
Fault FillQmp(uint16_t* t, uint32_t entries, uint32_t wordSize, uint32_t mainWords, const QmpSettings& s);

// The 64-entry table of the v2.1 partition scheme: the factory position
// (5 for an 8-bit 512-byte main area, else 0) and the user's position
// (`position` when given, else the factory one), a low-byte test on an 8-bit
// bus, a word test at position / 2 on a 16-bit one. Position when that entry
// is on or past the end code.
constexpr uint32_t kQmp21Entries = 64;
Fault FillQmp21(uint16_t* t64, uint32_t wordSize, uint32_t mainWords, bool havePosition, uint32_t position);

}  // namespace mark_table
