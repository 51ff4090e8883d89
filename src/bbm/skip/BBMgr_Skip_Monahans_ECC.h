// "Skip With Monahans ECC": plain bad-block skipping with every page, spare
// area included, straight from the image (the image carries its own ECC).
#pragma once

#include "bbm/skip/skip_style.h"

class BBMgr_Skip_Monahans_ECC : public SkipStyleScheme {
public:
    BBMgr_Skip_Monahans_ECC(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    ~BBMgr_Skip_Monahans_ECC() override;

    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);
};
