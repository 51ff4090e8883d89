#include "bbm/skip/BBMgr_MODE4.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const TechsonicSkip::Style kStyle = {"BBMgr_MODE4", "NAND128MMODE4", 1, false};
}  // namespace

BBMgr_MODE4::BBMgr_MODE4(BB_SCHEME_CTOR_PARAMS) : TechsonicSkip(BB_SCHEME_CTOR_ARGS, kStyle) {}

BBMgr_MODE4::~BBMgr_MODE4() { dbgprintf("BBMgr_MODE4: dtor\n"); }

BadBlockMgr* BBMgr_MODE4::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MODE4>(params); }

namespace {
BBSchemeRecord gRecord = {"Techsonic Mode4 style", "..\\BBMgr_MODE4.cpp", 53, &BBMgr_MODE4::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MODE4 = {QueryBBScheme, &gRecord._BBDummy};
