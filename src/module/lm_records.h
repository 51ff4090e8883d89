// What the load module declares to the operating system and to the host's
// loader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lm {

// The configuration record: big-endian words, a name field and the
// configuration text.
constexpr uint32_t kConfigMagic = 0x2BAD4ADA;
constexpr size_t kConfigTextArea = 0x1000;
constexpr size_t kConfigHeader = 0x44;
constexpr size_t kConfigSize = kConfigHeader + kConfigTextArea;  // 4164

struct LmConfiguration {
    uint8_t bytes[kConfigSize];
};

// The signature block the host's loader reads.
constexpr size_t kSignatureHeader = 40;
constexpr size_t kSignatureSize = 1040;

struct AlgoSignature {
    char header[kSignatureHeader];
    char text[kSignatureSize - kSignatureHeader];
};

extern const char kConfigText[];

}  // namespace lm

extern lm::LmConfiguration lm_configuration;
extern const lm::AlgoSignature algo_signature;

// The module's process entry and handshake loop.
void lm_alg_main();
void LmAlgInit();
