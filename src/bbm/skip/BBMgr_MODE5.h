// "Techsonic Mode5 style": a bad-block table page with the signature
// "NAND002GMODE5" in the first good block, the image skipped in behind it.
// Flags its table block as used in both usage maps.
#pragma once

#include "bbm/skip/techsonic_table.h"

class BBMgr_MODE5 : public TechsonicSkip {
public:
    BBMgr_MODE5(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MODE5() override;
};
