// "Skip bad blocks MLC3": plain bad-block skipping for MLC devices; while the
// host programs, a page whose bytes (main and spare) are all 0xFF is left
// out, so that it stays erased. Verify and blank check still get the page,
// which an erased page matches.
#pragma once

#include "bbm/skip/mlc_skip.h"

class BBMgr_Skip_MLC3 : public MlcSkipScheme {
public:
    BBMgr_Skip_MLC3(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    ~BBMgr_Skip_MLC3() override;

private:
    uint8_t* m_blank_page_p;  // one page of 0xFF, main and spare
};
