#include "partition_support.h"

// The flag-range, code-table and destructor helpers of the first
// partition-scheme folder.
#include "../qualcomm/qualcomm_support.cpp"

namespace parttest {

std::vector<bbmtest::Feature> SmpPages(const std::vector<Pages>& parts) {
    std::vector<bbmtest::Feature> f = {{"SMP Partition Number", uint32_t(parts.size())}};
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string n = "SMP Partition " + std::to_string(k + 1) + " ";
        f.push_back({n + "Start", parts[k].start});
        f.push_back({n + "End", parts[k].end});
        f.push_back({n + "Length", parts[k].length});
    }
    return f;
}

std::vector<bbmtest::Feature> SmpBlocks(const std::vector<qcomtest::Part>& parts, uint32_t ppb) {
    std::vector<Pages> pages;
    for (const qcomtest::Part& p : parts) pages.push_back({p.start * ppb, p.end * ppb + ppb - 1, p.len * ppb});
    return SmpPages(pages);
}

std::array<uint32_t, 4> All(uint32_t phys) { return {phys, phys, phys, phys}; }

}  // namespace parttest
