#include "bbm/skip/BBMgr_MODE5.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const TechsonicSkip::Style kStyle = {"BBMgr_MODE5", "NAND002GMODE5", 2, true};
}  // namespace

BBMgr_MODE5::BBMgr_MODE5(BB_SCHEME_CTOR_PARAMS) : TechsonicSkip(BB_SCHEME_CTOR_ARGS, kStyle) {}

BBMgr_MODE5::~BBMgr_MODE5() { dbgprintf("BBMgr_MODE5: dtor\n"); }

BadBlockMgr* BBMgr_MODE5::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MODE5>(params); }

namespace {
BBSchemeRecord gRecord = {"Techsonic Mode5 style", "..\\BBMgr_MODE5.cpp", 72, &BBMgr_MODE5::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MODE5 = {QueryBBScheme, &gRecord._BBDummy};
