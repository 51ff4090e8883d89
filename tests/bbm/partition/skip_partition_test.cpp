// Scheme 66 "Skip with Partition style": partitions in pages, reserve and
// outside-partition flags, the per-partition skip maps, shortage failures,
// the refused layouts and the bad-block-mark template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partition_support.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using parttest::All;
using parttest::SmpBlocks;
using parttest::SmpPages;

constexpr uint32_t kU = 0xFFFFFFFFu;

Geometry Pages64(uint32_t blocks) {
    Geometry g = Geometry::Small(16, 2048, blocks, 64, 8);
    return g;
}

TEST(SkipPartitionFlags, ReserveAndOutsideBlocksAreWithheld) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<Feature> features;
        std::string flagged;
    };
    const std::vector<Row> rows = {
        {"672 pages round up to 11 data blocks, 5 reserve", Pages64(32), SmpPages({{0, 0x3FF, 0x2A0}}), "0-10"},
        {"a length of whole blocks is not rounded up", Pages64(32), SmpPages({{0, 0x3FF, 0x280}}), "0-9"},
        {"start and end pages inside their blocks round down", Pages64(32), SmpPages({{0x45, 0x4FF, 64}}),
         "1-1"},
        {"gaps between and behind partitions", Geometry::Small(16, 2048, 32),
         SmpBlocks({{2, 9, 5}, {12, 20, 9}, {24, 27, 1}}, 4), "2-6 12-20 24-24"},
        {"no partitions", Geometry::Small(16, 2048, 32), SmpPages({}), ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        bench.SetFeatures(r.features);
        ASSERT_NE(bench.Build(66), nullptr);
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), r.geo.dev_blocks), r.flagged);
        EXPECT_EQ(bench.host().BlockUsageCommits(), 1);
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), r.geo.dev_blocks);
        EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), r.geo.dev_blocks);
    }
}

std::vector<SchemeCase> MappingRows() {
    std::vector<SchemeCase> rows;
    const Geometry g = Geometry::Small(16, 2048, 32, 4, 8);
    {
        SchemeCase c;
        c.name = "bad blocks 3 and 4 push the rest of partition 0 up by two";
        c.scheme = 66;
        c.geo = g;
        c.features = SmpBlocks({{0, 15, 10}, {16, 31, 12}}, 4);
        c.bad = {{{3, 4}, {}, {}, {17}}};
        c.translations = {{2, All(2)}, {3, {5, 3, 3, 3}}, {4, {6, 4, 4, 4}}, {9, {11, 9, 9, 9}},
                          {16, All(16)}, {17, {17, 17, 17, 18}}, {27, {27, 27, 27, 28}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a bad block below a partition is neither counted nor skipped there";
        c.scheme = 66;
        c.geo = g;
        c.features = SmpBlocks({{8, 15, 7}}, 4);
        c.bad = {{{5}, {5, 9}, {}, {}}};
        c.translations = {{8, {8, 8, 8, 8}}, {9, {9, 10, 9, 9}}, {14, {14, 15, 14, 14}}, {5, All(kU)},
                          {20, All(kU)}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "as many bad blocks as reserve passes; one more fails that socket only";
        c.scheme = 66;
        c.geo = g;
        c.features = SmpBlocks({{0, 7, 6}, {8, 15, 5}}, 4);
        c.bad = {{{9, 10, 11}, {9, 10, 11, 12}, {}, {}}};
        c.translations = {{8, {8, 8, 8, 8}}, {12, {15, 16, 12, 12}}};
        c.log_lines = {"Not enough blocks in partition 1 on DUT3 \n"};
        c.dut_errors = {{0x02, 6}};
        c.failed_sockets = 0x02;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "no partitions: every block unmapped";
        c.scheme = 66;
        c.geo = g;
        c.features = SmpPages({});
        c.translations = {{0, All(kU)}, {31, All(kU)}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "8-bit 512-byte pages through windows of 3 blocks";
        c.scheme = 66;
        c.geo = Geometry::Small(8, 512, 24, 4, 4);
        c.window_blocks = 3;
        c.features = SmpBlocks({{1, 7, 5}, {8, 23, 14}}, 4);
        c.bad = {{{2}, {}, {8, 9}, {23}}};
        c.translations = {{1, All(1)}, {2, {3, 2, 2, 2}}, {8, {8, 8, 10, 8}}, {21, {21, 21, 23, 21}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a refused base failure builds no map";
        c.scheme = 66;
        c.geo = g;
        c.features = SmpBlocks({{0, 15, 10}}, 4);
        c.bad = {{{0}, {}, {}, {}}};
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        c.translations = {{3, All(kU)}};
        rows.push_back(c);
    }
    return rows;
}

TEST(SkipPartitionMapping, RowsOfPartitionsAndBadBlocks) {
    for (const SchemeCase& c : MappingRows()) RunCase(c);
}

TEST(SkipPartitionErrors, RefusedFeaturesAndLayouts) {
    struct Row {
        std::string name;
        std::vector<Feature> features;
        uint32_t code;
        std::string message;
    };
    std::vector<Feature> missingEnd = SmpBlocks({{0, 7, 4}, {8, 15, 4}}, 4);
    missingEnd.resize(5);  // partition 2 has a Start only
    std::vector<Feature> tooMany = SmpBlocks({}, 4);
    tooMany[0].value = 29;
    const std::vector<Row> rows = {
        {"no partition count", {}, 553, "Missing parameter: SMP Partition Number"},
        {"a missing End names itself", missingEnd, 553, "Missing parameter: SMP Partition 2 End"},
        {"an end block at the device size", SmpBlocks({{0, 32, 4}}, 4), 553,
         "Partition End Address exceeds device size."},
        {"more than 28 partitions", tooMany, 553, "SMP Partition Number exceeds 28 partitions."},
        {"overlapping partitions", SmpBlocks({{0, 9, 4}, {9, 15, 4}}, 4), 553,
         "Partitions must be given in ascending order without overlap."},
        {"descending partitions", SmpBlocks({{10, 15, 4}, {0, 7, 4}}, 4), 553,
         "Partitions must be given in ascending order without overlap."},
        {"a length above the partition", SmpBlocks({{0, 7, 9}}, 4), 553, "Partition Length exceeds partition size."},
        {"a marker offset on the end code",
         [] {
             auto f = SmpBlocks({{0, 7, 4}}, 4);
             f.push_back({"Special BB Mark Valid", 1});
             f.push_back({"Bad Block Marker Offset", 63});
             return f;
         }(),
         553, "Bad Block Marker Offset must lie within 0 to 62."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeCase c;
        c.name = r.name;
        c.scheme = 66;
        c.geo = Geometry::Small(16, 2048, 32);
        c.features = r.features;
        c.errors = {{r.code, r.message}};
        RunCase(c);
    }
}

TEST(SkipPartitionMarks, TemplateFromTheMarkFeatures) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<Feature> marks;
        std::vector<std::pair<size_t, uint16_t>> codes;
    };
    const std::vector<Row> rows = {
        {"8-bit 512-byte pages", Geometry::Small(8, 512, 16), {}, {{0, 3}, {5, 3}, {63, 15}}},
        {"8-bit 2048-byte pages with the user's offset", Geometry::Small(8, 2048, 16),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}}, {{0, 3}, {7, 3}, {63, 15}}},
        {"16-bit 1024 words, high byte test", Geometry::Small(16, 2048, 16),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
         {{0, 5}, {2, 5}, {63, 15}}},
        {"16-bit 256 words, low byte test", Geometry::Small(16, 512, 16),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 9}, {"Bad Block Mark Masks", 1}},
         {{0, 3}, {5, 3}, {9, 3}, {63, 15}}},
        {"16-bit, offset ignored when not valid", Geometry::Small(16, 2048, 16),
         {{"Bad Block Marker Offset", 9}, {"Bad Block Mark Masks", 1}}, {{0, 1}, {63, 15}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        std::vector<Feature> f = SmpBlocks({{0, 15, 10}}, r.geo.pages_per_blk);
        f.insert(f.end(), r.marks.begin(), r.marks.end());
        bench.SetFeatures(f);
        ASSERT_NE(bench.Build(66), nullptr);
        ASSERT_TRUE(bench.scheme()->HasSpecialBBmark());
        EXPECT_EQ(HexDiff(qcomtest::CodeBytes(bench.scheme()->GetSpecialBBmark(), 64),
                          qcomtest::CodeBytes(qcomtest::Codes(64, r.codes))),
                  "");
    }
}

TEST(SkipPartitionLifecycle, DestructorLineAndBuffersBack) {
    SchemeBench bench(Geometry::Small(16, 2048, 32));
    bench.SetFeatures(SmpBlocks({{0, 15, 10}}, 4));
    ASSERT_NE(bench.Build(66), nullptr);
    bench.PowerUp({{{3}, {}, {}, {}}});
    bench.PowerUp({{{}, {4}, {}, {}}});
    EXPECT_EQ(bench.Translate(3), (std::array<uint32_t, 4>{3, 3, 3, 3}));
    EXPECT_EQ(bench.Translate(4), (std::array<uint32_t, 4>{4, 5, 4, 4}));
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_SkipMPF: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
