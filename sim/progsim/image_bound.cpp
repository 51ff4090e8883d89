/*
 * Finds the image blocks past a bound that hold a byte other than 0xFF and words the refusal:
 * DataPastBound tests each block with BlankBytes, and its ranges pass through DescribeBlocks into
 * DataPastBoundMessage.
 */
#include "image_bound.h"

#include <algorithm>
#include <cstring>

namespace progsim {

bool BlankBytes(const uint8_t* p, uint64_t n) {
    // A word at a time; the tail bytewise.
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // Copied because `p + i` need not be aligned for a 64-bit load.
        std::memcpy(&w, p + i, 8);
        if (w != ~uint64_t(0)) return false;
    }
    for (; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

std::vector<BlockRange> DataPastBound(const uint8_t* image, uint64_t bytes, uint64_t block_bytes, uint32_t bound) {
    std::vector<BlockRange> out;
    if (!image || block_bytes == 0) return out;
    // Rounded up to count a partial last block: 10 bytes in blocks of 4 make 3 blocks, the last
    // tested over min(10, 12) - 8 = 2 bytes.
    const uint64_t blocks = (bytes + block_bytes - 1) / block_bytes;
    for (uint64_t b = bound; b < blocks; ++b) {
        const uint8_t* from = image + b * block_bytes;
        if (BlankBytes(from, std::min(bytes, (b + 1) * block_bytes) - b * block_bytes)) continue;
        // Blocks 7, 9 and 10 become the ranges 7 to 7 and 9 to 10.
        if (!out.empty() && out.back().last + 1 == b)
            out.back().last = uint32_t(b);
        else
            out.push_back({uint32_t(b), uint32_t(b)});
    }
    return out;
}

std::string DescribeBlocks(const std::vector<BlockRange>& ranges) {
    std::string s;
    for (const BlockRange& r : ranges) {
        if (!s.empty()) s += ", ";
        s += std::to_string(r.first);
        if (r.last != r.first) s += " to " + std::to_string(r.last);
    }
    return s;
}

std::string DataPastBoundMessage(const std::vector<BlockRange>& ranges, uint32_t bound) {
    const bool one = ranges.size() == 1 && ranges.front().first == ranges.front().last;
    std::string s = std::string(one ? "image block " : "image blocks ") + DescribeBlocks(ranges) +
                    (one ? " holds" : " hold") + " data past the " + std::to_string(bound) +
                    (bound == 1 ? " block" : " blocks") + " the scheme programs";
    // Left out for a bound of 0, where bound - 1 would wrap around.
    if (bound) s += " (blocks 0 to " + std::to_string(bound - 1) + ")";
    return s + ": that data would be neither programmed nor verified";
}

}  // namespace progsim
