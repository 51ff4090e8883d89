// "Skip BCH24-EC": the plain skip scheme for images that carry their own
// 24-bit BCH spare bytes; it computes nothing and differs from "Skip Bad
// Blocks" only in its destructor line.
#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/BBMgr_Skip.h"
#include "platform/ose.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip_BCH24EC>(params); }
    ~BBMgr_Skip_BCH24EC() override { dbgprintf("BBMgr_Skip_BCH24EC: dtor\n"); }
};

namespace {
BBSchemeRecord gRecord = {"Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC.cpp", 251, &BBMgr_Skip_BCH24EC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_BCH24EC = {QueryBBScheme, &gRecord._BBDummy};
