// "Skip with Required Good Blocks": plain bad-block skipping for large-page
// devices (64 spare words per page); a factory bad block inside the user's
// required-good area fails its socket as soon as it is reported.
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class BBMgr_Skip_RGB : public SkipStyleScheme {
public:
    BBMgr_Skip_RGB(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Base Initialize; error 553 unless the spare area is 64 words or when
    // either required-good feature is missing.
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // A block inside the area fails each masked socket and is not listed;
    // any other block is listed as the base lists it. 1 when the host
    // refused a failure.
    int ReportBadBlock(uint16_t socketMask, uint32_t block) override;
    ~BBMgr_Skip_RGB() override;

    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

private:
    uint32_t m_rgb_start_blk;
    uint32_t m_rgb_num_blks;
};
