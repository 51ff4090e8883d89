/*
 * Sets up the shared MLC skip scheme with its own list of pages of block 0 and registers it under
 * its scheme name.
 */
#include "bbm/skip/BBMgr_Skip_MLC.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_MLC";
const uint32_t kBlock0Pages[] = {2, 3, 4, 5, 126, 127};
}  // namespace

// The count follows from the array size, 24 / 4 = 6, so the list can change without touching this
// call.
BBMgr_Skip_MLC::BBMgr_Skip_MLC(BB_SCHEME_CTOR_PARAMS)
    : MlcSkipScheme(BB_SCHEME_CTOR_ARGS, kFile, kBlock0Pages, sizeof kBlock0Pages / sizeof kBlock0Pages[0]) {}

BBMgr_Skip_MLC::~BBMgr_Skip_MLC() { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }

BadBlockMgr* BBMgr_Skip_MLC::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip_MLC>(params); }

namespace {
BBSchemeRecord gRecord = {"Skip Bad Blocks for MLC", "..\\BBMgr_Skip_MLC.cpp", 98, &BBMgr_Skip_MLC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_MLC = {QueryBBScheme, &gRecord._BBDummy};
