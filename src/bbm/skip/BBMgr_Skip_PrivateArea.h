// "Skip Bad Blocks within PrivateArea": plain bad-block skipping for
// large-page devices (64 spare words per page), but only the image's first
// "Blocks of Private Area" blocks are programmed, verified and read. The
// translation is not bounded by the area: with bad blocks inside it the last
// logical blocks go to good blocks behind it.
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class BBMgr_Skip_PRA : public SkipStyleScheme {
public:
    BBMgr_Skip_PRA(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Base Initialize; error 553 unless the spare area is 64 words, when the
    // area size is missing or larger than the device less the bad-block
    // allowance.
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The smaller of the image and the private area.
    uint32_t NumBlocksProgGet() override;
    ~BBMgr_Skip_PRA() override;

    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

private:
    uint32_t m_pra_blocks;
};
