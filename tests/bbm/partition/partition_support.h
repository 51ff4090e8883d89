// Helpers of the skip-with-partition scheme tests: the "SMP Partition"
// feature family, in pages or in whole blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "support/bbm_bench.h"

namespace parttest {

// Start, End and Length as the user gives them: page numbers.
struct Pages {
    uint32_t start;
    uint32_t end;
    uint32_t length;
};

// "SMP Partition Number" and "SMP Partition n Start/End/Length" (n from 1).
std::vector<bbmtest::Feature> SmpPages(const std::vector<Pages>& parts);
// The same with partitions given as blocks [start, end] holding `len` blocks
// of data: Start = start x ppb, End = the last page of end, Length = len x ppb.
std::vector<bbmtest::Feature> SmpBlocks(const std::vector<qcomtest::Part>& parts, uint32_t ppb);

// The four sockets' translation of `logical`.
std::array<uint32_t, 4> All(uint32_t phys);

}  // namespace parttest
