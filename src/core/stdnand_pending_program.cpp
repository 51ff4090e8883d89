// StdNand operations of a road that is not in this build yet: they answer
// as unsupported operations do (error 33).
#include "core/stdnand.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "stdnand";
}

int StdNand::BlankCheck() {
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 2;
}

int StdNand::Erase() {
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 2;
}

int StdNand::Program(ImagePageInfo&) {
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 2;
}
