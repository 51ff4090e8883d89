// "Skip_Inventec": plain bad-block skipping for large-page devices (64
// spare words per page); a factory bad block among the first ten blocks
// fails its socket as soon as it is reported.
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class BBMgr_Skip_Inventec : public SkipStyleScheme {
public:
    BBMgr_Skip_Inventec(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Base Initialize; error 553 unless the spare area is 64 words.
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // A block of the protected area fails each masked socket and is not
    // listed; any other block is listed as the base lists it. Non-zero when
    // the host refused a failure.
    int ReportBadBlock(uint16_t socketMask, uint32_t block) override;
    ~BBMgr_Skip_Inventec() override;

    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

private:
    uint32_t m_protect_start;
    uint32_t m_protect_blocks;
};
