// Small StdNand operations of the class tree.
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "stdnand";
}

// Sends no protect command: it selects die 0 and reports success, as the two sector-protection
// calls below do.
int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

bool StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    // Cleared for every query, so a caller never gets an interface pointer from here.
    if (out) *out = nullptr;
    switch (query) {
    case AlgorithmTypes::ALG_QUERY_BASIC:
        return true;
    case AlgorithmTypes::ALG_QUERY_QUICKWAVE:
        // Tested before the interface pointer, so a disabled Quickwave answers false without
        // raising error 552.
        if (bDisable_QW) return false;
        if (!m_NandApi_p) {
            AlgRaise(m_FlashAPI_p, 552, __LINE__, kFile, nullptr);
            return false;
        }
        return m_NandApi_p->IsQWSupported();
    default:
        return false;
    }
}
