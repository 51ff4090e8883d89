// StdNand operations of roads that are not in this build yet: they answer
// as unsupported operations do (error 33 naming this file).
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

int StdNand::Verify(ImagePageInfo&) {
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 2;
}

int StdNand::Read(ImagePageInfo&) {
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 2;
}
