// The file-system area of the MTK flash-driver format 4: regions of 256
// physical blocks, 244 of them for data, each led by a pattern block (its
// first good block). The image's map table gives each data block its
// position in the chain of region capacities; a region's capacity is 244
// less its bad blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mtk {

constexpr uint32_t kRegionBlocks = 256;
constexpr uint32_t kRegionCapacity = 244;

struct RegionArea {
    uint32_t phys_start;       // region r covers phys_start + 256r .. + 255
    uint32_t regions;
    uint32_t data_logical;     // logical block of data block 0
    uint32_t pattern_logical;  // logical block of region 0's pattern block
    uint32_t dev_blocks;
};

struct RegionResult {
    enum Status { kOk, kNoRoom, kBeyondCapacity } status = kOk;
    uint32_t block = 0;  // kNoRoom: the logical block; kBeyondCapacity: the data block index
    uint32_t value = 0;  // kBeyondCapacity: its map-table position
};

// Fills map[logical] for the data and pattern blocks of one socket and
// bad_per_region[r]. `skip(logical, start)` is the socket's skip walk,
// `is_bad(block)` its bad-block test. Stops at the first block that finds no
// room on the device or whose position lies beyond the area's capacity.
RegionResult MapRegions(const RegionArea& area, const std::vector<uint32_t>& positions,
                        const std::function<uint32_t(uint32_t, uint32_t)>& skip,
                        const std::function<bool(uint32_t)>& is_bad,
                        const std::function<uint32_t(uint32_t, uint32_t)>& count_bad, uint32_t* map,
                        uint32_t* bad_per_region);

}  // namespace mtk
