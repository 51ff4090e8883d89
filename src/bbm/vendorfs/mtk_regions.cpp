/*
 * Turns map-table positions into physical blocks for one socket. It sums the region capacities,
 * finds each position's region in the sums, places data blocks there in order of arrival, and
 * enters the pattern blocks last. On an error, data entries already written stay in `map`, but no
 * pattern entries have been added.
 */
#include "bbm/vendorfs/mtk_regions.h"

#include <algorithm>

namespace mtk {

RegionResult MapRegions(const RegionArea& a, const std::vector<uint32_t>& positions,
                        const std::function<uint32_t(uint32_t, uint32_t)>& skip,
                        const std::function<bool(uint32_t)>& is_bad,
                        const std::function<uint32_t(uint32_t, uint32_t)>& count_bad, uint32_t* map,
                        uint32_t* bad_per_region) {
    RegionResult res;
    std::vector<uint32_t> capEnd(a.regions);
    uint64_t cap = 0;
    for (uint32_t r = 0; r < a.regions; ++r) {
        const uint32_t lo = a.phys_start + kRegionBlocks * r;
        bad_per_region[r] = count_bad(lo, lo + kRegionBlocks - 1);
        // A region with more than 244 bad blocks counts as zero instead of wrapping.
        cap += kRegionCapacity > bad_per_region[r] ? kRegionCapacity - bad_per_region[r] : 0;
        capEnd[r] = uint32_t(cap);
    }
    std::vector<uint32_t> placed(a.regions, 0);
    std::vector<uint32_t> pattern(a.regions, 0xFFFFFFFFu);
    // Finds a region's first good block once and remembers it; all ones marks a region not
    // searched yet.
    auto patternOf = [&](uint32_t r) {
        if (pattern[r] != 0xFFFFFFFFu) return true;
        uint32_t b = a.phys_start + kRegionBlocks * r;
        while (b < a.dev_blocks && is_bad(b)) ++b;
        if (b >= a.dev_blocks) return false;
        pattern[r] = b;
        return true;
    };
    auto noRoom = [&](uint32_t logical) {
        res.status = RegionResult::kNoRoom;
        res.block = logical;
        return res;
    };
    for (uint32_t i = 0; i < positions.size(); ++i) {
        const uint32_t v = positions[i];
        // With 0 and 3 bad blocks the running sums are 244 and 485, so position 243 falls in
        // region 0 and 244 in region 1. A region without capacity repeats the previous sum and is
        // passed over.
        const uint32_t R = uint32_t(std::upper_bound(capEnd.begin(), capEnd.end(), v) - capEnd.begin());
        if (R >= a.regions) {
            res.status = RegionResult::kBeyondCapacity;
            res.block = i;
            res.value = v;
            return res;
        }
        // Regions passed over get their pattern block on the way.
        for (uint32_t r = 0; r <= R; ++r)
            if (!patternOf(r)) return noRoom(a.pattern_logical + r);
        const uint32_t rs = a.phys_start + kRegionBlocks * R;
        // The count is raised before use, so the first data block asks for rs + 1 and leaves the
        // first place to the pattern block.
        const uint32_t phys = skip(rs + ++placed[R], rs);
        if (phys >= a.dev_blocks) return noRoom(a.data_logical + i);
        if (a.data_logical + i < a.dev_blocks) map[a.data_logical + i] = phys;
    }
    for (uint32_t r = 0; r < a.regions; ++r) {
        if (!patternOf(r)) return noRoom(a.pattern_logical + r);
        if (a.pattern_logical + r < a.dev_blocks) map[a.pattern_logical + r] = pattern[r];
    }
    return res;
}

}  // namespace mtk
