#include "bbm/skip/BBMgr_Thales_Nav_Skip.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Thales_Nav_Skip";
}  // namespace

BBMgr_Thales_Nav_Skip::BBMgr_Thales_Nav_Skip(BB_SCHEME_CTOR_PARAMS) : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile) {}

BBMgr_Thales_Nav_Skip::~BBMgr_Thales_Nav_Skip() { dbgprintf("BBMgr_Thales_Nav_Skip: dtor\n"); }

BadBlockMgr* BBMgr_Thales_Nav_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Thales_Nav_Skip>(params);
}

void BBMgr_Thales_Nav_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys) { SkipTranslate(logical, phys, 0); }

namespace {
BBSchemeRecord gRecord = {"Thales Navigation Skip", "..\\BBMgr_Thales_Nav_Skip.cpp", 23,
                          &BBMgr_Thales_Nav_Skip::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Thales_Nav_Skip = {QueryBBScheme, &gRecord._BBDummy};
