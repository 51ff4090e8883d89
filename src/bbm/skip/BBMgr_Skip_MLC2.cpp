/*
 * Differs from a plain MLC skip scheme just in the list of block 0 pages it passes to the base
 * class.
 */
#include "bbm/skip/BBMgr_Skip_MLC2.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_MLC2";
const uint32_t kBlock0Pages[] = {4, 5, 6, 7, 8, 9, 126, 127};
}  // namespace

// The base class receives a bare pointer and the count 32 / 4 = 8; the array has static storage,
// so the pointer stays valid for the life of the object.
BBMgr_Skip_MLC2::BBMgr_Skip_MLC2(BB_SCHEME_CTOR_PARAMS)
    : MlcSkipScheme(BB_SCHEME_CTOR_ARGS, kFile, kBlock0Pages, sizeof kBlock0Pages / sizeof kBlock0Pages[0]) {}

BBMgr_Skip_MLC2::~BBMgr_Skip_MLC2() { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }

BadBlockMgr* BBMgr_Skip_MLC2::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip_MLC2>(params); }

namespace {
BBSchemeRecord gRecord = {"Skip bad blocks MLC2", "..\\BBMgr_Skip_MLC2.cpp", 138, &BBMgr_Skip_MLC2::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_MLC2 = {QueryBBScheme, &gRecord._BBDummy};
