#include "bbm/skip/BBMgr_Skip_Monahans_ECC.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_Monahans_ECC";
}  // namespace

BBMgr_Skip_Monahans_ECC::BBMgr_Skip_Monahans_ECC(BB_SCHEME_CTOR_PARAMS) : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile) {}

BBMgr_Skip_Monahans_ECC::~BBMgr_Skip_Monahans_ECC() { dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }

BadBlockMgr* BBMgr_Skip_Monahans_ECC::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_Monahans_ECC>(params);
}

void BBMgr_Skip_Monahans_ECC::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    BlockNumTranslate(logical, phys, 0);
}

void BBMgr_Skip_Monahans_ECC::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    SkipTranslate(logical, phys, start);
}

namespace {
BBSchemeRecord gRecord = {"Skip With Monahans ECC", "..\\BBMgr_Skip_Monahans_ECC.cpp", 192,
                          &BBMgr_Skip_Monahans_ECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Monahans_ECC = {QueryBBScheme, &gRecord._BBDummy};
