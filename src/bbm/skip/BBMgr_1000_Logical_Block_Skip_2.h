// "1000 Logical Block Skip 2.0": exactly 1000 logical blocks in every zone of
// 1024. A socket fails when a zone holds more bad blocks than its 24 spares,
// which would put two logical blocks on one block.
#pragma once

#include "bbm/skip/zone_skip.h"

class BBMgr_2_1000_LogBlock_Skip : public ZoneSkipScheme {
public:
    BBMgr_2_1000_LogBlock_Skip(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Counts the zones, then the zone layout's Initialize.
    void Initialize() override;
    ~BBMgr_2_1000_LogBlock_Skip() override;
};
