// The load module's declarations: the configuration record, the signature
// block and the static process.
#include <cstring>

#include "buildinfo.h"
#include "module/lm_records.h"
#include "platform/ose.h"

namespace lm {

constexpr char kConfigText[] =
    "OSE_LM_IDENTITY=7B3D91EA\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=7B3D91EA\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";

constexpr size_t kConfigTextLen = sizeof(kConfigText) - 1;
static_assert(kConfigTextLen == 0x10E, "configuration text length");

namespace {

constexpr void PutBe32(LmConfiguration& c, size_t off, uint32_t v) {
    c.bytes[off] = uint8_t(v >> 24);
    c.bytes[off + 1] = uint8_t(v >> 16);
    c.bytes[off + 2] = uint8_t(v >> 8);
    c.bytes[off + 3] = uint8_t(v);
}

constexpr LmConfiguration MakeConfiguration() {
    LmConfiguration c{};
    PutBe32(c, 0x00, kConfigMagic);
    PutBe32(c, 0x04, uint32_t(kConfigTextArea));
    PutBe32(c, 0x08, uint32_t(kConfigTextLen));
    // 0x14: the record's own address, filled in by the loader.
    constexpr char kName[] = "OSE load module";
    for (size_t i = 0; i + 1 < sizeof(kName); ++i) c.bytes[0x24 + i] = uint8_t(kName[i]);
    for (size_t i = 0; i < kConfigTextLen; ++i) c.bytes[kConfigHeader + i] = uint8_t(kConfigText[i]);
    return c;
}

}  // namespace
}  // namespace lm

__attribute__((section(".lmcon"), used)) lm::LmConfiguration lm_configuration = lm::MakeConfiguration();

static_assert(sizeof(lm::LmConfiguration) == 4164, "configuration record size");
static_assert(sizeof(lm::AlgoSignature) == 1040, "signature block size");

__attribute__((section(".algo_sig"), used)) const lm::AlgoSignature algo_signature = {
    "Kestrova Corporation Algorithm",
    "OS=OSE 4.3.1\n"
    "Compiler=" ZORV_COMPILER "\n"
    "Builddate=" ZORV_BUILD_DATE "\n"
    "Encryption=1\n"
    "Signature=" ZORV_SIGNATURE,
};

namespace {
const OseStaticProcess kStaticProcesses[] = {
    {"lm_alg_main", lm_alg_main, 4000, 13},
};
}  // namespace

// The module's own heap for new and delete.
constexpr size_t kModuleHeapSize = 108264;

const OseLoadModule ose_load_module = {
    lm_configuration.bytes, sizeof lm_configuration.bytes, kStaticProcesses,
    sizeof kStaticProcesses / sizeof kStaticProcesses[0], kModuleHeapSize,
};
