// Scheme 203 (Phoenix skip type): the boot area of blocks 0 to 7 with the
// image's first 4 blocks, the packed file-system partition from block 8,
// the allowances and their failures.
#include <gtest/gtest.h>

#include <algorithm>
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

Geometry PhoenixGeo() { return Geometry::Small(8, 512, 64, 4, 20); }
std::vector<Feature> Length(uint32_t n) { return {{"Phoenix FileSystem Partition Length", n}}; }

TEST(Phoenix, ImageBlocksFlaggedFromTheLength) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<Feature> features;
        std::string flagged;
    };
    const std::vector<Row> rows = {
        {"length 100 on 1024 blocks", Geometry::Small(8, 512, 1024, 4, 20), Length(100), "0-103"},
        {"default length: device less the allowance and the boot area", PhoenixGeo(), {}, "0-39"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        bench.host().SetBlockUsageFlag(1, 2, false);  // the scheme sets the image blocks itself
        bench.SetFeatures(r.features);
        ASSERT_NE(bench.Build(203), nullptr);
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), r.geo.dev_blocks), r.flagged);
        EXPECT_EQ(bench.host().BlockUsageCommits(), 1);
    }
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "bad blocks 2 and 8 shift their partitions only";
        c.scheme = 203;
        c.geo = PhoenixGeo();
        c.features = Length(30);
        c.bad = {{{2}, {8}, {2, 9}, {}}};
        c.translations = {{0, All(0)},           {2, {3, 2, 3, 2}},     {3, {4, 3, 4, 3}},
                          {4, {8, 9, 8, 8}},     {5, {9, 10, 10, 9}},   {33, {37, 38, 38, 37}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "five bad blocks in the boot area fail the socket";
        c.scheme = 203;
        c.geo = PhoenixGeo();
        c.features = Length(30);
        c.pages = false;
        c.bad = {{{}, {1, 2, 3, 4, 5}, {}, {}}};
        c.log_lines = {"Not enough blocks in partition 0 on skt 3 \n"};
        c.dut_errors = {{0x02, 6}};
        rows.push_back(c);
    }
    {
        // 56 file-system blocks, 50 of data: 6 spares are the allowance.
        SchemeCase c;
        c.name = "few spares: the spare count is the allowance";
        c.scheme = 203;
        c.geo = PhoenixGeo();
        c.features = Length(50);
        c.pages = false;
        c.bad = {{{10, 11, 12, 13, 14, 15}, {}, {10, 11, 12, 13, 14, 15, 16}, {}}};
        c.log_lines = {"Not enough blocks in partition 1 on skt 2 \n"};
        c.dut_errors = {{0x04, 6}};
        rows.push_back(c);
    }
    {
        // 36 spares and a device allowance of 40: the spares still bound it.
        SchemeCase c;
        c.name = "many spares: the smaller of the device allowance and the spares";
        c.scheme = 203;
        c.geo = Geometry::Small(8, 512, 64, 4, 40);
        c.features = Length(20);
        c.pages = false;
        c.bad = {{{}, {}, {}, {}}};
        for (uint32_t b = 20; b < 57; ++b) c.bad[0].push_back(b);
        c.log_lines = {"Not enough blocks in partition 1 on skt 4 \n"};
        c.dut_errors = {{0x01, 6}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a length above the file-system partition is refused";
        c.scheme = 203;
        c.geo = PhoenixGeo();
        c.features = Length(57);
        c.errors = {{553, "Phoenix FileSystem Partition Length exceeds the file-system partition."}};
        rows.push_back(c);
    }
    return rows;
}

TEST(Phoenix, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(Phoenix, SixteenBitWarningAndDestructor) {
    SchemeBench bench(Geometry::Small(16, 2048, 64, 4, 20));
    bench.SetFeatures(Length(30));
    ASSERT_NE(bench.Build(203), nullptr);
    const std::vector<std::string> log = bench.host().EventLog();
    const std::string warn =
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
        "16bit mode.\n";
    EXPECT_NE(std::find(log.begin(), log.end(), warn), log.end()) << bbmtest::Join(log);
    bench.PowerUp({});
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_PhoenixSkipType: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
