// StdNand operations of a road that is not in this build yet: they answer
// as unsupported operations do (error 33).
#include "core/stdnand.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "stdnand";
}

int StdNand::PowerUp() {
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 6;
}

int StdNand::PowerDown() {
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 6;
}

int StdNand::IDCheck() {
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 0;
}
