// Scheme 259 "Skip with mixed ECC": three fixed partitions, each skipping
// its own bad blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skiptables_util.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using namespace skiptables;

constexpr int kScheme = 259;
// 1024 main bytes a block: partition starts are block numbers times 1024.
const Geometry kGeo = Geometry::Small(8, 512, 1000, 2, 40);
// XLoader_Start at 0 and block 8 (8 × 1024), block 100 (100 × 1024) are the starts that kParts
// repeats as block numbers; change one and the other must follow.
const std::vector<Feature> kAll = {{"XLoader_Start", 0}, {"BootLoader_Start", 8 * 1024}, {"OSimage_Start", 100 * 1024}};

// first is both the logical and the physical start, size counts the blocks that translate, and
// data counts the blocks at the front that are programmed. The rest of size is room for skipping.
struct Part {
    uint32_t first, size, data;
};
// The ranges are block 0, blocks 8 to 97 and blocks 100 to 900. Blocks 1 to 7, 98, 99 and those
// from 901 on belong to no partition.
const Part kParts[3] = {{0, 1, 1}, {8, 90, 30}, {100, 801, 640}};

TEST(SkipMixedEcc, EachPartitionSkipsItsOwnBadBlocks) {
    struct Row {
        const char* name;
        std::vector<Feature> features;
        BadBlocks bad;
        std::vector<int> used;
    };
    // The bad blocks sit at the edges on purpose: 99 lies in the gap and shifts nothing, 100 is
    // the first block of the last partition, 97 and 900 are the last blocks of theirs.
    const std::vector<Row> rows = {
        {"all three partitions", kAll, {{{10, 11, 12, 500}, {}, {99, 100, 150}, {97, 898, 899, 900}}}, {0, 1, 2}},
        {"without the OS image", {kAll[0], kAll[1]}, {{{9}, {}, {}, {200}}}, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(kGeo);
        bench.SetFeatures(row.features);
        ASSERT_NE(bench.Build(kScheme), nullptr);
        // PowerUp can return false while a socket has failed, so the mask needs its own check.
        ASSERT_FALSE(bench.PowerUp(row.bad));
        EXPECT_EQ(bench.host().FailedSocketMask(), 0);
        const bbmtest::ProgramRun run = bench.Program();
        const auto v = bbmtest::LayoutViolations(kGeo, bench.bad_blocks(), run);
        EXPECT_TRUE(v.empty()) << bbmtest::Join(v);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket index " + std::to_string(s));
            const std::vector<uint32_t>& bad = row.bad[size_t(s)];
            // A logical block that no partition covers must translate to 0xFFFFFFFF, so that value
            // stands until a partition overwrites it.
            std::vector<uint32_t> want(kGeo.dev_blocks, 0xFFFFFFFFu);
            size_t programmed = 0;
            for (int p : row.used) {
                const Part& q = kParts[p];
                // The walk starts afresh at the partition's first block, so bad blocks of an
                // earlier partition do not shift a later one. Logical 10 on socket 0 is index 2
                // from block 8: 8, 9, then 13 after the bad 10, 11 and 12.
                for (uint32_t l = q.first; l < q.first + q.size; ++l) want[l] = NthGood(bad, l - q.first, q.first);
                // With all three partitions this gives 1 + 30 + 640 = 671 blocks, without the OS
                // image 31.
                programmed += q.data;
            }
            for (uint32_t l = 0; l < kGeo.dev_blocks; ++l)
                ASSERT_EQ(bench.Translate(l)[size_t(s)], want[l]) << "logical " << l;
            EXPECT_EQ(run.sockets[size_t(s)].placed.size(), programmed) << "only the data blocks are programmed";
        }
        EXPECT_TRUE(bbmtest::ImageMismatches(bench, run).empty());
    }
}

TEST(SkipMixedEcc, ConsecutiveBadBlocksAreSkippedTogether) {
    SchemeBench bench(kGeo);
    bench.SetFeatures(kAll);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{10, 11, 12}, {}, {}, {}}}));
    EXPECT_EQ(bench.Translate(8)[0], 8u);
    EXPECT_EQ(bench.Translate(9)[0], 9u);
    EXPECT_EQ(bench.Translate(10)[0], 13u);
    EXPECT_EQ(bench.Translate(11)[0], 14u);
    EXPECT_EQ(bench.Translate(5)[0], 0xFFFFFFFFu) << "outside the partitions";
}

TEST(SkipMixedEcc, BootLoaderPartitionHoldsAtMostSixtyBadBlocks) {
    // 64 pages of 2048 bytes: 1048576 is block 8, the partition blocks 8 to 97.
    const Geometry g = Geometry::Small(8, 2048, 200, 64, 70);
    for (uint32_t count : {60u, 61u}) {
        SCOPED_TRACE(std::to_string(count) + " bad blocks in the partition");
        SchemeBench bench(g);
        bench.SetFeatures({{"BootLoader_Start", 1048576}});
        ASSERT_NE(bench.Build(kScheme), nullptr);
        BadBlocks bad;
        // Sixty bad blocks, 20 to 79, leave 8 to 19 and 80 to 97 good: 12 + 18 = 30, just enough
        // for the data. The 61st takes block 80, and the thirtieth good block becomes 98.
        for (uint32_t b = 0; b < count; ++b) bad[2].push_back(20 + b);
        EXPECT_FALSE(bench.PowerUp(bad));
        const bool fails = count > 60;
        // Bit 2 stands for socket index 2, the only one given bad blocks.
        EXPECT_EQ(bench.host().FailedSocketMask(), fails ? 0x04 : 0);
        EXPECT_EQ(Contains(bench.host().EventLog(), "Not enough blocks in partition 1 on DUT2 \n"), fails);
        EXPECT_EQ(bench.Translate(37)[2], fails ? 98u : 97u) << "the last data block, past the partition when it fails";
        // Logical 37 is the last of the 30 data blocks that start at 8; the flags stop there
        // although the partition goes on.
        EXPECT_TRUE(bench.host().BlockUsage(1, 37));
        EXPECT_FALSE(bench.host().BlockUsage(1, 38));
    }
}

TEST(SkipMixedEcc, PartitionPastTheDeviceIsAnAssertion) {
    SchemeBench bench(kGeo);
    bench.SetFeatures({{"OSimage_Start", 300 * 1024}});  // blocks 300 to 1100
    ASSERT_NE(bench.Build(kScheme), nullptr);
    // The error comes from PowerUp, not from Build, so only this call is wrapped to catch it.
    auto r = bench.host().Call([&] { return bench.PowerUp({}); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 32u);
    EXPECT_EQ(r.exception->message, "assert failed: endPart<m_dev_blocks");
    EXPECT_EQ(r.exception->file, "BBMgr_Skip_MixedECC");
}

TEST(SkipMixedEcc, RefusedBaseFailureKeepsThePreviousMaps) {
    SchemeBench bench(kGeo);
    bench.SetFeatures(kAll);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{9}, {}, {}, {}}}));
    EXPECT_EQ(bench.Translate(9)[0], 10u);
    bench.host().RefuseDutErrors(1);
    // A map built from the new list would send 9 to 9, since block 9 is good there. Still reading
    // 10 proves that the map of the first power-up is in place.
    EXPECT_TRUE(bench.PowerUp({{{0, 20}, {}, {}, {}}}));
    EXPECT_EQ(bench.Translate(9)[0], 10u) << "not rebuilt";
}

TEST(SkipMixedEcc, ConsoleAndEventLogLines) {
    SchemeBench bench(kGeo);
    bench.SetFeatures(kAll);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    EXPECT_TRUE(Contains(bench.ConsoleLines(), "BBMgr_Skip_MixedECC: ctor"));
    EXPECT_TRUE(Contains(bench.ConsoleLines(), "BBMgr_Skip_MixedECC::Initialize()"));
    EXPECT_TRUE(Contains(bench.host().EventLog(),
                         "Please note X-loader partition and Bootloader partition isn't continuously allocated, "
                         "Please padding dummy data!!!!\n"));
    EXPECT_EQ(bench.host().BlockUsageCommits(), 1);
    // The count covers the whole device, not just the 671 data blocks.
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 1000u);
    bench.ClearConsole();
    bench.Destroy();
    // The derived destructor runs before its base, so the order of the lines is part of the check.
    EXPECT_EQ(DtorLines(bench.ConsoleLines()),
              (std::vector<std::string>{"BBMgr_Skip_MixedECC: dtor", "BadBlockMgr: dtor"}));
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
