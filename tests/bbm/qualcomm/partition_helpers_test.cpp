// The helpers the partition schemes share: the per-partition skip walk,
// the mapping of one partition with its shortage check, and the two-bit
// bad-block table page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/qualcomm/bbt_page.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;

// All ones is no block number of the 32-entry maps, so an entry that still holds it was not
// written by the call under test.
constexpr uint32_t kU = 0xFFFFFFFFu;

std::vector<BadBlockMgr::BadBlkTable> List(const std::vector<uint32_t>& blocks) {
    std::vector<BadBlockMgr::BadBlkTable> l;
    for (uint32_t b : blocks) l.push_back({b, 0});
    return l;
}

TEST(PartitionSkipWalk, LogicalBlocksLandOnThePartitionsGoodBlocks) {
    // list_from is the device block from which listed bad blocks count, first to last are the map
    // entries to fill, and phys is the device block tried for the first of them. In the last row
    // image block 22 takes device block 20; 23 would get 21, which is bad, and takes 22, so 24 and
    // 25 follow on 23 and 24.
    struct Row {
        std::string name;
        std::vector<uint32_t> bad;
        uint32_t list_from, first, last, phys;
        std::vector<uint32_t> want;  // map entries first..last
    };
    const std::vector<Row> rows = {
        {"no bad blocks", {}, 8, 8, 12, 8, {8, 9, 10, 11, 12}},
        {"a run of three is jumped at once", {10, 11, 12}, 8, 8, 11, 8, {8, 9, 13, 14}},
        {"bad blocks below the partition are not counted", {2, 3, 9}, 8, 8, 11, 8, {8, 10, 11, 12}},
        {"the tail runs on past the partition", {8, 9}, 8, 8, 10, 8, {10, 11, 12}},
        {"a walk of image blocks ahead of their device blocks", {21}, 20, 22, 25, 20, {20, 22, 23, 24}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto list = List(r.bad);
        std::vector<uint32_t> map(32, kU);
        partition_walk::SkipWalk(list.data(), uint32_t(list.size()), r.list_from, r.first, r.last, r.phys, map.data(),
                                 32);
        std::vector<uint32_t> got(map.begin() + r.first, map.begin() + r.last + 1);
        EXPECT_EQ(got, r.want);
        for (uint32_t k = 0; k < 32; ++k) {
            if (k < r.first || k > r.last) {
                EXPECT_EQ(map[k], kU) << "entry " << k << " outside the walk";
            }
        }
    }
}

TEST(PartitionSkipWalk, EntriesPastTheMapAreNotWritten) {
    const auto list = List({});
    // The walk is told of 4 entries while the vector has 6, so entries 4 and 5 act as a guard that
    // shows a write just past the stated size.
    std::vector<uint32_t> map(6, kU);
    partition_walk::SkipWalk(list.data(), 0, 0, 4, 9, 4, map.data(), 4);
    EXPECT_EQ(map, std::vector<uint32_t>(6, kU));
}

TEST(PartitionMapping, ShortageCountsTheDataAgainstTheGoodBlocks) {
    struct Row {
        std::string name;
        std::vector<uint32_t> bad;
        uint32_t start, end, len;
        bool short_of_blocks;
    };
    // The end is included, so 0 to 9 is ten blocks: 8 of data leave two spare, and a third bad
    // block is one too many. An end below the start gives no good blocks, which is a shortage only
    // when there is data to place.
    const std::vector<Row> rows = {
        {"exactly the spare blocks bad", {1, 2}, 0, 9, 8, false},
        {"one more bad block", {1, 2, 3}, 0, 9, 8, true},
        {"data longer than the partition", {}, 0, 9, 11, true},
        {"an end below the start with data", {}, 9, 5, 1, true},
        {"an end below the start without data", {}, 9, 5, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bbmtest::SchemeBench bench(bbmtest::Geometry::Small(16, 2048, 16));
        const partition_walk::Reporter rep{&bench.host(), "test", "short %d on %d\n", 16};
        const auto list = List(r.bad);
        std::vector<uint32_t> map(16, kU);
        uint32_t count = 99;
        const partition_walk::Partition p{3, r.start, r.end, r.len, r.start, r.end, r.start};
        // The result is true even for a short partition; the shortage shows in the host's log and
        // its device errors instead.
        EXPECT_TRUE(partition_walk::MapPartition(rep, 1, list.data(), uint32_t(list.size()), p, map.data(), &count));
        EXPECT_EQ(count, r.end >= r.start ? r.bad.size() : 0u);
        const std::vector<std::string> want =
            r.short_of_blocks ? std::vector<std::string>{"short 3 on 3\n"} : std::vector<std::string>{};
        EXPECT_EQ(bench.host().EventLog(), want);
        EXPECT_EQ(bench.host().DutErrors().size(), r.short_of_blocks ? 1u : 0u);
    }
}

TEST(BbtPage, BlockBitsAndSignatures) {
    std::vector<uint8_t> bitmap(4, 0xFF);
    for (uint32_t b : {1u, 2u, 3u, 5u, 13u, 16u}) {
        // Two bits per block put 16 blocks in the 4 bytes, so block 16 must give false and change
        // nothing. Blocks 1 to 3 clear bits 2 to 7 of byte 0 (03), and blocks 5 and 13 clear bits
        // 2 and 3 of bytes 1 and 3 (F3).
        const bool inside = bbt_page::MarkBad(bitmap.data(), 4, b);
        EXPECT_EQ(inside, b < 16) << "block " << b;
    }
    EXPECT_EQ(HexDiff(bitmap, FromHex("03 F3 FF F3")), "");

    uint8_t sig[7];
    bbt_page::WriteSignature(sig, bbt_page::Table::Main, false);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(sig, sig + 7), FromHex("42 62 74 30 01 FF FF")), "");
    // The flag swaps the bytes within each pair: 42 62 becomes 62 42, and 01 moves from the fifth
    // place to the sixth.
    bbt_page::WriteSignature(sig, bbt_page::Table::Main, true);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(sig, sig + 7), FromHex("62 42 30 74 FF 01 FF")), "");
    bbt_page::WriteSignature(sig, bbt_page::Table::Mirror, false);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(sig, sig + 7), FromHex("31 74 62 42 01 FF FF")), "");
}

}  // namespace
