// "Thales Navigation Skip": plain bad-block skipping, every page straight
// from the image.
#pragma once

#include "bbm/skip/skip_style.h"

class BBMgr_Thales_Nav_Skip : public SkipStyleScheme {
public:
    BBMgr_Thales_Nav_Skip(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The skip translation from block 0.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    ~BBMgr_Thales_Nav_Skip() override;
};
