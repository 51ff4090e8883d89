// "Techsonic Mode4 style": a bad-block table page with the signature
// "NAND128MMODE4" in the first good block, the image skipped in behind it.
// Sets no usage flags.
#pragma once

#include "bbm/skip/techsonic_table.h"

class BBMgr_MODE4 : public TechsonicSkip {
public:
    BBMgr_MODE4(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MODE4() override;
};
