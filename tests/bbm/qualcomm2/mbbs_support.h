// Partition features of the multi bad-block-scheme schemes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bbm_bench.h"

namespace mbbstest {

struct MPart {
    uint32_t start;
    uint32_t len;
    uint32_t size;
    bool used = true;
};
const MPart kNone{0, 0, 0, false};

// "ALG_MBBS: Partition p Start/Length/Size" for the partitions given (from 0);
// a partition not used gets no features.
inline std::vector<bbmtest::Feature> MbbsFeatures(const std::vector<MPart>& parts) {
    std::vector<bbmtest::Feature> f;
    for (size_t p = 0; p < parts.size(); ++p) {
        if (!parts[p].used) continue;
        const std::string n = "ALG_MBBS: Partition " + std::to_string(p) + " ";
        f.push_back({n + "Start", parts[p].start});
        f.push_back({n + "Length", parts[p].len});
        f.push_back({n + "Size", parts[p].size});
    }
    return f;
}

}  // namespace mbbstest
