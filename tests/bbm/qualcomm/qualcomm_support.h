// Helpers of the partition-scheme tests: partition features, the program
// flags as block ranges, and mark tables as bytes for HexDiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/sim_host.h"
#include "support/bbm_bench.h"

namespace qcomtest {

struct Part {
    uint32_t start;
    uint32_t end;
    uint32_t len;
};

constexpr uint32_t kUnused = 0xFFFFFFFFu;
constexpr Part kNotUsed{kUnused, kUnused, 0};

// "QMP Partition n Start/End/Length" for n = 1..16 (first = 1), or numbered
// from 0 (first = 0, `count` partitions): the given partitions in order, the
// rest not used.
std::vector<bbmtest::Feature> QmpFeatures(const std::vector<Part>& parts, int first = 1, int count = 16);

// The blocks below `blocks` whose program flag (map 1) is set, as ranges:
// "0-89 100-194".
std::string FlaggedRanges(const sim::SimHost& host, uint32_t blocks, uint32_t map = 1);

// Codes as big-endian byte pairs, for HexDiff.
std::vector<uint8_t> CodeBytes(const uint16_t* codes, size_t n);
std::vector<uint8_t> CodeBytes(const std::vector<uint16_t>& codes);
// `n` codes, zero but those given ({index, code}).
std::vector<uint16_t> Codes(size_t n, const std::vector<std::pair<size_t, uint16_t>>& set);

// Lines of the console that end with "dtor" or "Destruct()", in order.
std::vector<std::string> DestructorLines(const bbmtest::SchemeBench& bench);

}  // namespace qcomtest
