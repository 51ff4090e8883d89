#include "bbm/qualcomm/bb_mark_tables.h"

namespace mark_table {

void Clear(uint16_t* t, uint32_t entries) {
    if (!t || entries == 0) return;
    for (uint32_t k = 0; k + 1 < entries; ++k) t[k] = kIgnore;
    t[entries - 1] = kEnd;
}

Fault FillShort(uint16_t* t9, uint32_t wordSize) {
    uint16_t b;
    if (wordSize == 1)
        b = kLowByte;
    else if (wordSize == 2)
        b = kWord;
    else
        return Fault::Width;
    const uint16_t codes[kShortEntries] = {b, 0, 0, 0, 0, b, kEnd, 0, 0};
    for (uint32_t k = 0; k < kShortEntries; ++k) t9[k] = codes[k];
    return Fault::None;
}

Fault FillNfc(uint16_t* t64, uint32_t wordSize) {
    if (wordSize != 1 && wordSize != 2) return Fault::Width;
    for (uint32_t k = 0; k < kNfcEntries; ++k) t64[k] = kIgnore;
    if (wordSize == 1) {
        t64[0] = kLowByte;
        t64[53] = kLowByte;
        t64[54] = kEnd;
    } else {
        t64[0] = kWord;
        t64[5] = kWord;
        t64[6] = kEnd;
    }
    return Fault::None;
}

Fault FillQmp(uint16_t* t, uint32_t entries, uint32_t wordSize, uint32_t mainWords, const QmpSettings& s) {
    if (wordSize != 1 && wordSize != 2) return Fault::Width;
    // A small-page device also tests entry 5; every code must stand before
    // the end code.
    const bool smallPage = (wordSize == 1 && mainWords == 512) || (wordSize == 2 && mainWords == 256);
    if (entries < (smallPage ? 7u : 2u)) return Fault::Size;
    if (s.valid && s.offset >= entries - 1) return Fault::Position;
    Clear(t, entries);
    if (wordSize == 1) {
        t[0] = kLowByte;
        if (smallPage) t[5] = kLowByte;
        if (s.valid) t[s.offset] = kLowByte;
        return Fault::None;
    }
    t[0] = kWord;
    if (smallPage) t[5] = kWord;
    if (s.valid) {
        t[s.offset] = kWord;
        const uint16_t code = s.masks == 1 ? kLowByte : s.masks == 2 ? kHighByte : kWord;
        if (code != kWord) {
            t[s.offset] = code;
            t[0] = code;
            if (smallPage) t[5] = code;
        }
    }
    return Fault::None;
}

Fault FillQmp21(uint16_t* t64, uint32_t wordSize, uint32_t mainWords, bool havePosition, uint32_t position) {
    if (wordSize != 1 && wordSize != 2) return Fault::Width;
    const uint32_t factory = (mainWords == 512 && wordSize == 1) ? 5 : 0;
    const uint32_t user = havePosition ? position : factory;
    const uint32_t entry = wordSize == 1 ? user : user / 2;
    if (entry >= kQmp21Entries - 1) return Fault::Position;
    Clear(t64, kQmp21Entries);
    const uint16_t code = wordSize == 1 ? kLowByte : kWord;
    t64[factory] = code;
    t64[entry] = code;
    return Fault::None;
}

}  // namespace mark_table
