// "Skip with Specail Bad Block Mark": plain bad-block skipping, and a
// special bad-block-mark descriptor built from the user's marker position so
// that the algorithm reads and writes the factory marks there.
//
// Descriptor (32 codes, one per spare position): code c at positions 0, 5
// and the "Bad Block Marker Offset", 15 at position 31, 0 elsewhere; c is 3
// on 8-bit devices and 1, 3 or 5 on 16-bit devices for "Bad Block Mark
// Masks" 0, 1 or 2 (any other mask value leaves the positions at 0).
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class BBMgr_Skip_BBMark : public SkipStyleScheme {
public:
    static constexpr uint32_t kMarkEntries = 32;

    BBMgr_Skip_BBMark(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Base Initialize, then the descriptor, once: "Bad Block Marker Offset"
    // is required (553 "Missing parameter: ..."); an offset beyond position
    // 30, a host without memory or a bus neither 8 nor 16 bits wide is error
    // 553.
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~BBMgr_Skip_BBMark() override;

    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

private:
    uint16_t* m_spec_bbmark_p;
};
