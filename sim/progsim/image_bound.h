// Image data a scheme would leave out: the blocks of the image, past the
// logical blocks the scheme programs (its NumBlocksProgGet), that hold a
// byte other than 0xFF. Such a job would pass without that data ever
// reaching a device, so the host refuses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace progsim {

struct BlockRange {
    uint32_t first;
    uint32_t last;  // inclusive
};

// Every one of the `n` bytes is 0xFF (erased).
bool BlankBytes(const uint8_t* p, uint64_t n);

// The runs of blocks at or past `bound` of the image (`block_bytes` each)
// that are not blank, in order.
std::vector<BlockRange> DataPastBound(const uint8_t* image, uint64_t bytes, uint64_t block_bytes, uint32_t bound);

// "896 to 999", "7, 9 to 12": the ranges as a user reads them.
std::string DescribeBlocks(const std::vector<BlockRange>& ranges);

// The refusal: "image blocks 896 to 999 hold data past the 896 blocks the
// scheme programs (blocks 0 to 895)".
std::string DataPastBoundMessage(const std::vector<BlockRange>& ranges, uint32_t bound);

}  // namespace progsim
