// "Block 0 Only": restricts a job to the first block of the image through
// the host's per-block usage flags (map 1: program, verify, read): block 0
// in use, every other block not. Blocks are placed by plain skipping.
#pragma once

#include "bbm/skip/BBMgr_Skip.h"
#include "bbm/skip/skip_style.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    BBMgr_Block0OnlyType(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The base Initialize, then the usage flags, committed.
    void Initialize() override;
    // The smaller of the image and the device (no bad-block allowance: only
    // block 0 is ever walked).
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    ~BBMgr_Block0OnlyType() override;
};
