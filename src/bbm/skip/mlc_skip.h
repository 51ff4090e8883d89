// The placement shared by the skip schemes for MLC devices: logical block n
// on the n-th good block of each socket, as "Skip Bad Blocks" does, with
// some pages of the image left unprogrammed. Reading still hands out every
// page of the image window (the base PageDataGetRead).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbm/skip/skip_style.h"

class MlcSkipScheme : public SkipStyleScheme {
public:
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The image page to every socket, or none when the scheme leaves the
    // page out. The base range errors (40) come first.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;

    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

protected:
    // The pages of logical block 0 to leave out (a static table).
    MlcSkipScheme(BB_SCHEME_CTOR_PARAMS, const char* file, const uint32_t* block0Pages, size_t count);

    bool LeftOutOfBlock0(uint32_t block, uint32_t page) const;

private:
    const uint32_t* const m_block0_pages;
    const size_t m_block0_count;
};
