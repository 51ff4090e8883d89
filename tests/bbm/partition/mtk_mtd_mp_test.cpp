// Scheme 213 "MTK_MTD_MP": a packed image placed at each partition's
// physical start, skipping bad blocks counted from block 0; blocks of no
// partition withheld; the refused layouts.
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

// 2048 main bytes per block: feature values are block x 2048.
Geometry MtdGeo() { return Geometry::Small(8, 512, 64, 4, 8); }
Feature Start(int i, uint32_t block) { return {"Partition " + std::to_string(i) + " Physical Start", block * 2048}; }
Feature Size(int i, uint32_t blocks) { return {"Partition " + std::to_string(i) + " Data Size", blocks * 2048}; }

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "two partitions; bad blocks shift every later block";
        c.scheme = 213;
        c.geo = MtdGeo();
        c.features = {Start(0, 0), Size(0, 3), Start(1, 20), Size(1, 2)};
        c.bad = {{{}, {1}, {20}, {}}};
        c.translations = {{0, All(0)}, {2, {2, 3, 2, 2}}, {3, {20, 21, 21, 20}}, {4, {21, 22, 22, 21}}};
        c.log_lines = {"Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#3\n",
                       "Partition #1: PhyStartBlock#20, DataStartBlock#3, DataBlocks#2\n",
                       "Please note data blocks should be continuously allocated, NO padding data!!!!\n",
                       "Please note FW >= 5.35.00 required!!!!\n"};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "an unused partition's data size still moves the next data start";
        c.scheme = 213;
        c.geo = MtdGeo();
        c.features = {Start(0, 0), Size(0, 3), Size(2, 2), Start(3, 30), Size(3, 1)};
        c.translations = {{5, All(30)}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "start and size round down to whole blocks of main data";
        c.scheme = 213;
        c.geo = Geometry::Small(8, 2048, 16, 64, 4);
        c.pages = false;
        c.features = {{"Partition 0 Physical Start", 0x100000}, {"Partition 0 Data Size", 0x30000}};
        c.translations = {{0, All(8)}};
        c.log_lines = {"Partition #0: PhyStartBlock#8, DataStartBlock#0, DataBlocks#1\n"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "partitions sharing device blocks are refused";
        c.scheme = 213;
        c.geo = MtdGeo();
        c.features = {Start(0, 0), Size(0, 5), Start(1, 4), Size(1, 2)};
        c.errors = {{553, "Partition 0 overlaps partition 1 on the device."}};
        rows.push_back(c);
    }
    return rows;
}

TEST(MtkMtdMp, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(MtkMtdMp, BlocksOfNoPartitionAreWithheldAndRefusedByTranslation) {
    SchemeBench bench(MtdGeo());
    bench.host().SetBlockUsageFlag(1, 1, false);  // stays as the host has it
    bench.SetFeatures({Start(0, 0), Size(0, 3), Start(1, 20), Size(1, 2)});
    ASSERT_NE(bench.Build(213), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 64), "0-0 2-4");
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 64u);
    ASSERT_FALSE(bench.PowerUp({}));
    bool raised = false;
    try {
        bench.Translate(5);
    } catch (const sim::HostException& e) {
        raised = true;
        EXPECT_EQ(e.code, 40u);
    }
    EXPECT_TRUE(raised);
}

TEST(MtkMtdMp, ConsoleLines) {
    SchemeBench bench(MtdGeo());
    bench.SetFeatures({Start(0, 0), Size(0, 3)});
    ASSERT_NE(bench.Build(213), nullptr);
    bench.PowerUp({});
    bench.Destroy();
    const std::vector<std::string> lines = bench.ConsoleLines();
    for (const std::string want : {"BBMgr_MTK_MTD_MP: ctor", "BBMgr_MTK_MTD_MP::Initialize()"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << bbmtest::Join(lines);
    EXPECT_EQ(qcomtest::DestructorLines(bench),
              (std::vector<std::string>{"BBMgr_MTK_MTD_MP: dtor", "BadBlockMgr: dtor"}));
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
