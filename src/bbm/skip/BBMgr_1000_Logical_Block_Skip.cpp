#include "bbm/skip/BBMgr_1000_Logical_Block_Skip.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_1000_Logical_Block_Skip";
}  // namespace

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(BB_SCHEME_CTOR_PARAMS)
    : ZoneSkipScheme(BB_SCHEME_CTOR_ARGS, kFile, true, kZoneBadMax) {
    m_zones = uint16_t(m_dev_blocks / kZoneBlocks);
    uint32_t v = 0;
    if (!api || !api->SFValueGet("Bad Block Marker Offset", &v) || v != 1) return;
    if (m_mainarea_sz_words == 2048)
        m_bb_mark_offset = 53;
    else
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
}

BBMgr_1000_Logical_Block_Skip::~BBMgr_1000_Logical_Block_Skip() {
    dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n");
}

BadBlockMgr* BBMgr_1000_Logical_Block_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_1000_Logical_Block_Skip>(params);
}

namespace {
BBSchemeRecord gRecord = {"1000 Logical Block Skip", "..\\BBMgr_1000_Logical_Block_Skip.cpp", 21,
                          &BBMgr_1000_Logical_Block_Skip::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_1000_Logical_Block_Skip = {QueryBBScheme, &gRecord._BBDummy};
