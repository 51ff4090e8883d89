// StdNand operations of roads that are not in this build yet: they answer
// as unsupported operations do (error 33 naming this file).
#include "core/stdnand.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "stdnand";
}

StdNand::~StdNand() {
    ReleaseCtorArrays();
}

int StdNand::Initialize() {
    ZorvAlgorithm::Initialize();
    AlgRaise(m_FlashAPI_p, 33, __LINE__, kFile, nullptr);
    return 1;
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

void StdNand::SwitchToDie(uint32_t, uint32_t*) {}

bool StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out) *out = nullptr;
    return query == AlgorithmTypes::ALG_QUERY_BASIC;
}
