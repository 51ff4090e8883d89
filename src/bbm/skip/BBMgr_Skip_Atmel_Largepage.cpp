// "Skip with Atmel BBM Largepage": the plain skip scheme under a number of
// its own; the file has no class.
#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/BBMgr_Skip.h"

namespace {
BBSchemeRecord gRecord = {"Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage.cpp", 181,
                          &BBMgr_Skip::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Atmel_Largepage = {QueryBBScheme, &gRecord._BBDummy};
