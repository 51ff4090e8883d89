// "1000 Logical Block Skip": 1000 logical blocks per zone of 1024, zone 0
// one more (1001 logical blocks, the first of them block 0). A socket with
// more than 22 bad blocks in one zone fails. "Bad Block Marker Offset" 1
// moves the factory mark to offset 53 (2048-word pages only).
#pragma once

#include "bbm/skip/zone_skip.h"

class BBMgr_1000_Logical_Block_Skip : public ZoneSkipScheme {
public:
    // One spare less in zone 0, and one more kept in reserve.
    static constexpr uint32_t kZoneBadMax = 22;

    BBMgr_1000_Logical_Block_Skip(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    ~BBMgr_1000_Logical_Block_Skip() override;
};
