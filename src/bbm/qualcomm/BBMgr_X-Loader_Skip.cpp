// "X-Loader Skip": the generic multiple-partition scheme under its own
// number and class.
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_XLoader_Skip>(params);
    }
    // No line of its own: the generic scheme's destructor says it.
    ~BBMgr_XLoader_Skip() override = default;
};

namespace {
BBSchemeRecord gRecord = {"X-Loader Skip", "..\\BBMgr_X-Loader_Skip.cpp", 114, &BBMgr_XLoader_Skip::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_X_Loader_Skip = {QueryBBScheme, &gRecord._BBDummy};
