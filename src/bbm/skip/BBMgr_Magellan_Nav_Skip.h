// "Magellan Navigation large blocks": plain bad-block skipping, every page
// straight from the image, and a special bad-block-mark descriptor that
// checks spare byte 5. 8-bit devices only.
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class BBMgr_Magellan_Nav_Skip : public SkipStyleScheme {
public:
    static constexpr uint32_t kMarkEntries = 64;

    BBMgr_Magellan_Nav_Skip(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The descriptor once (error 553 on a bus other than 8 bits or when the
    // host gives no memory), then the base Initialize.
    void Initialize() override;
    // The skip translation from block 0.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~BBMgr_Magellan_Nav_Skip() override;

private:
    uint16_t* m_special_bb_mark_p;
};
