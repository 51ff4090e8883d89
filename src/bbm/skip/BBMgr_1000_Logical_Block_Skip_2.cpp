#include "bbm/skip/BBMgr_1000_Logical_Block_Skip_2.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_1000_Logical_Block_Skip_2";
}  // namespace

BBMgr_2_1000_LogBlock_Skip::BBMgr_2_1000_LogBlock_Skip(BB_SCHEME_CTOR_PARAMS)
    : ZoneSkipScheme(BB_SCHEME_CTOR_ARGS, kFile, false, kSpares) {}

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip() { dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }

BadBlockMgr* BBMgr_2_1000_LogBlock_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_2_1000_LogBlock_Skip>(params);
}

void BBMgr_2_1000_LogBlock_Skip::Initialize() {
    m_zones = uint16_t(m_dev_blocks / kZoneBlocks);
    ZoneSkipScheme::Initialize();
}

namespace {
BBSchemeRecord gRecord = {"1000 Logical Block Skip 2.0", "..\\BBMgr_1000_Logical_Block_Skip_2.cpp", 54,
                          &BBMgr_2_1000_LogBlock_Skip::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_1000_Logical_Block_Skip_2 = {QueryBBScheme, &gRecord._BBDummy};
