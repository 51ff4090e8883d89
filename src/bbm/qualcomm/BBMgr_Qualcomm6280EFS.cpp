// "Qualcomm MSM6280 EFS style": the MSM6100 EFS layout, failing a socket
// only when its bad blocks anywhere on the device outnumber the padding.
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_QualcommEFS.h"
#include "platform/ose.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Qualcomm6280EFS>(params);
    }

    bool BadBlocksReadNotify() override { return NotifyWith(SocketCheck::ReservedArray); }
    ~BBMgr_Qualcomm6280EFS() override { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }
};

namespace {
BBSchemeRecord gRecord = {"Qualcomm MSM6280 EFS style", "..\\BBMgr_Qualcomm6280EFS.cpp", 56,
                          &BBMgr_Qualcomm6280EFS::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Qualcomm6280EFS = {QueryBBScheme, &gRecord._BBDummy};
