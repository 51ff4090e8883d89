// Scheme 215 "Skip with Partition V21 style": pairs of blocks inside the
// special range, single steps outside it, the even-range rule and the
// shortage a bad pair causes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partition_support.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using parttest::All;
using parttest::SmpBlocks;

std::vector<Feature> Range(uint32_t first, uint32_t last, std::vector<Feature> f) {
    f.push_back({"SWP: Special Range Start Block", first});
    f.push_back({"SWP: Special Range End Block", last});
    return f;
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    const Geometry g = Geometry::Small(16, 2048, 32, 4, 8);
    {
        SchemeCase c;
        c.name = "bad block 11 in range 10..13 drops the pair 10, 11";
        c.scheme = 215;
        c.geo = g;
        c.features = Range(10, 13, SmpBlocks({{0, 31, 24}}, 4));
        c.bad = {{{11}, {}, {}, {}}};
        c.translations = {{9, All(9)},           {10, {12, 10, 10, 10}}, {11, {13, 11, 11, 11}},
                          {12, {14, 12, 12, 12}}, {13, {15, 13, 13, 13}}, {14, {16, 14, 14, 14}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a whole bad pair is dropped once; a later bad block is still skipped";
        c.scheme = 215;
        c.geo = g;
        c.features = Range(10, 13, SmpBlocks({{0, 31, 24}}, 4));
        c.bad = {{{}, {10, 11, 20}, {}, {}}};
        c.translations = {{10, {10, 12, 10, 10}}, {13, {13, 15, 13, 13}}, {17, {17, 19, 17, 17}},
                          {18, {18, 21, 18, 18}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "pairs counted from the cursor: bad 9 shifts the pairs to odd blocks";
        c.scheme = 215;
        c.geo = g;
        c.features = Range(10, 13, SmpBlocks({{0, 31, 24}}, 4));
        c.bad = {{{9, 13}, {}, {}, {}}};
        // Logical 9 -> 10, then the pair (11, 12), then (13, 14) holds bad 13.
        c.translations = {{9, {10, 9, 9, 9}}, {10, {11, 10, 10, 10}}, {11, {12, 11, 11, 11}},
                          {12, {15, 12, 12, 12}}, {13, {16, 13, 13, 13}}, {14, {17, 14, 14, 14}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a partition that only overlaps the range steps block by block";
        c.scheme = 215;
        c.geo = g;
        c.features = Range(10, 13, SmpBlocks({{0, 11, 9}, {12, 31, 16}}, 4));
        c.bad = {{{13}, {}, {}, {}}};
        c.translations = {{12, All(12)}, {13, {14, 13, 13, 13}}, {14, {15, 14, 14, 14}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        // Three bad blocks against a reserve of three pass the count, but
        // each costs a pair: the data would run into the next partition.
        SchemeCase c;
        c.name = "bad pairs that outgrow the reserve fail the socket";
        c.scheme = 215;
        c.geo = g;
        c.features = Range(10, 17, SmpBlocks({{0, 19, 17}, {20, 31, 12}}, 4));
        c.bad = {{{}, {}, {10, 12, 14}, {}}};
        c.pages = false;
        c.log_lines = {"Not enough blocks in partition 0 on DUT2 \n"};
        c.dut_errors = {{0x04, 6}};
        c.failed_sockets = 0x04;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "an odd special range is refused";
        c.scheme = 215;
        c.geo = g;
        c.features = Range(10, 12, SmpBlocks({{0, 31, 24}}, 4));
        c.errors = {{553, "The special Range must have even number of blocks!"}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "without the range features the range is 509..3708";
        c.scheme = 215;
        c.geo = Geometry::BuiltIn();
        c.pages = false;
        c.features = SmpBlocks({{0, 8191, 8000}}, 64);
        c.bad = {{{510}, {3707}, {}, {}}};
        c.translations = {{508, All(508)}, {509, {511, 509, 509, 509}}, {510, {512, 510, 510, 510}},
                          {3706, {3708, 3706, 3706, 3706}}, {3707, {3709, 3709, 3707, 3707}}, {3708, {3710, 3710, 3708, 3708}},
                          {3709, {3711, 3711, 3709, 3709}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    return rows;
}

TEST(SkipPartitionV21, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(SkipPartitionV21, TemplateDestructorAndBuffers) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    bench.SetFeatures(Range(10, 13, SmpBlocks({{0, 31, 24}}, 4)));
    ASSERT_NE(bench.Build(215), nullptr);
    ASSERT_TRUE(bench.scheme()->HasSpecialBBmark());
    EXPECT_EQ(bbmtest::HexDiff(qcomtest::CodeBytes(bench.scheme()->GetSpecialBBmark(), 64),
                               qcomtest::CodeBytes(qcomtest::Codes(64, {{0, 3}, {5, 3}, {63, 15}}))),
              "");
    bench.PowerUp({});
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_SkipMPF_V21: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
