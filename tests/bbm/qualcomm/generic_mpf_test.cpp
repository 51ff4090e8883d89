// Schemes 116 ("Generic Multiple Partition"), 114 ("X-Loader Skip"), 129
// ("NFC MPF") and 105 ("Marvell File System"): the partition maps of the
// multiple-partition family with their own choice of programmed blocks,
// bound checks and mark tables.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::Codes;
using qcomtest::CodeBytes;
using qcomtest::FlaggedRanges;
using qcomtest::QmpFeatures;

const int kGenericSchemes[] = {116, 114, 129};

TEST(GenericMpfFlags, ExactlyTheDataBlocksOfEveryUsedPartitionWithoutACommit) {
    struct Row {
        std::string name;
        std::vector<qcomtest::Part> parts;
        std::string flagged;
    };
    const std::vector<Row> rows = {
        {"partitions 1 and 2", {{0, 99, 90}, {100, 199, 95}}, "0-89 100-194"},
        {"partitions out of order and overlapping", {{50, 99, 20}, {0, 49, 10}, {5, 60, 3}}, "0-9 50-69"},
        {"a Start at the device end with no data", {{0, 99, 10}, {8192, 8192, 0}}, "0-9"},
        {"the last partition's data up to the device end", {{0, 8191, 8192}}, "0-8191"},
    };
    for (int scheme : {116, 114, 129}) {
        for (const Row& r : rows) {
            SCOPED_TRACE("scheme " + std::to_string(scheme) + ": " + r.name);
            SchemeBench bench(Geometry::BuiltIn());
            bench.SetFeatures(QmpFeatures(r.parts));
            ASSERT_NE(bench.Build(scheme), nullptr);
            EXPECT_EQ(FlaggedRanges(bench.host(), 8192), r.flagged);
            EXPECT_EQ(bench.host().BlockUsageCommits(), 0);
            EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 8192u);
        }
    }
}

TEST(MarvellFlags, GapsWithheldWithoutCommitAndTheTailBehindPartition16Kept) {
    struct Row {
        std::string name;
        std::vector<qcomtest::Part> parts;
        std::string flagged;
    };
    // Partition 16 ends its data at block 7999 of 8192.
    std::vector<qcomtest::Part> all16;
    std::string head;
    for (uint32_t n = 0; n < 15; ++n) {
        all16.push_back({n * 500, n * 500 + 499, 400});
        head += std::to_string(n * 500) + "-" + std::to_string(n * 500 + 399) + " ";
    }
    all16.push_back({7500, 8191, 500});
    const std::vector<Row> rows = {
        {"partitions 1 and 2", {{0, 99, 90}, {100, 199, 95}}, "0-89 100-194"},
        {"all 16 used", all16, head + "7500-8191"},
    };
    // Scheme 26 withholds the tail behind partition 16 and commits.
    {
        SchemeBench bench(Geometry::BuiltIn());
        bench.SetFeatures(QmpFeatures(all16));
        ASSERT_NE(bench.Build(26), nullptr);
        EXPECT_EQ(FlaggedRanges(bench.host(), 8192), head + "7500-7999");
        EXPECT_EQ(bench.host().BlockUsageCommits(), 16);
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(Geometry::BuiltIn());
        bench.SetFeatures(QmpFeatures(r.parts));
        ASSERT_NE(bench.Build(105), nullptr);
        EXPECT_EQ(FlaggedRanges(bench.host(), 8192), r.flagged);
        EXPECT_EQ(bench.host().BlockUsageCommits(), 0);
    }
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    for (int scheme : {116, 114, 129, 105}) {
        const std::string n = std::to_string(scheme) + ": ";
        {
            SchemeCase c;
            c.name = n + "bad blocks shift their own partition on their own socket";
            c.scheme = scheme;
            c.geo = Geometry::BuiltIn();
            c.pages = false;
            c.features = QmpFeatures({{0, 99, 90}, {100, 199, 95}});
            c.bad = {{{100, 101, 150}, {}, {98}, {}}};
            c.translations = {{100, {102, 100, 100, 100}}, {148, {151, 148, 148, 148}},
                              {89, {89, 89, 89, 89}},      {97, {97, 97, 97, 97}},
                              {98, {98, 98, 99, 98}},      {500, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "a shortage fails the socket with the DUT text";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 32);
            c.features = QmpFeatures({{0, 15, 12}, {16, 31, 14}});
            c.bad = {{{}, {20, 21, 22}, {}, {}}};
            c.log_lines = {"Not enough blocks in partition 1 on DUT3 \n"};
            c.dut_errors = {{0x02, 6}};
            c.failed_sockets = 0x02;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "8-bit 512-byte pages programmed through windows";
            c.scheme = scheme;
            c.geo = Geometry::Small(8, 512, 24, 4, 4);
            c.window_blocks = 5;
            c.features = QmpFeatures({{0, 9, 7}, {10, 23, 12}});
            c.bad = {{{2, 3}, {11}, {}, {9, 22}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
    }
    for (int scheme : kGenericSchemes) {
        const std::string n = std::to_string(scheme) + ": ";
        const Geometry g = Geometry::Small(16, 2048, 32);
        {
            SchemeCase c;
            c.name = n + "a Start past the device";
            c.scheme = scheme;
            c.geo = g;
            c.features = QmpFeatures({{0, 15, 8}, {33, 31, 0}});
            c.errors = {{553, "Partition Start Address is invalid value."}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "Start + Length one past the device";
            c.scheme = scheme;
            c.geo = g;
            c.features = QmpFeatures({{0, 15, 8}, {16, 31, 17}});
            c.errors = {{553, "Partition Length is invalid value."}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "a Length that wraps the sum round";
            c.scheme = scheme;
            c.geo = g;
            c.features = QmpFeatures({{10, 15, 0xFFFFFFFAu}});
            c.errors = {{553, "Partition Length is invalid value."}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "an End past the device";
            c.scheme = scheme;
            c.geo = g;
            c.features = QmpFeatures({{0, 33, 8}});
            c.errors = {{553, "Partition End Address exceeds device size."}};
            rows.push_back(c);
        }
    }
    return rows;
}

TEST(GenericMpfMapping, RowsOfPartitionsAndBadBlocks) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(GenericMpfMapping, ErrorsOfTheDerivedSchemesNameTheGenericFile) {
    for (int scheme : kGenericSchemes) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(Geometry::Small(16, 2048, 16));
        bench.SetFeatures(QmpFeatures({{0, 15, 17}}));
        EXPECT_TRUE(bench.host().Call([&] { bench.Build(scheme); }).Raised());
        ASSERT_EQ(bench.host().Exceptions().size(), 1u);
        EXPECT_EQ(bench.host().Exceptions()[0].file, "BBMgr_GenericMPF");
    }
}

struct MarkRow {
    int scheme;
    Geometry geo;
    bool offered;
    std::vector<uint16_t> want;  // the first entries handed out
    bool fill_zeros;
};

TEST(GenericMpfMarks, TablesPerSchemeAndGeometry) {
    const Geometry kBuiltIn = Geometry::BuiltIn();
    const Geometry kX8Small = Geometry::Small(8, 512, 16);
    const Geometry kX16Small = Geometry::Small(16, 512, 16);
    const std::vector<uint16_t> kShortX8 = {3, 0, 0, 0, 0, 3, 15};
    const std::vector<uint16_t> kShortX16 = {1, 0, 0, 0, 0, 1, 15};
    const std::vector<MarkRow> rows = {
        {116, kBuiltIn, false, kShortX16, false},
        {114, kBuiltIn, false, kShortX16, false},
        {116, kX8Small, true, kShortX8, false},
        {114, kX16Small, true, kShortX16, false},
        {129, kBuiltIn, true, kShortX16, true},
        {129, kX8Small, true, Codes(55, {{0, 3}, {53, 3}, {54, 15}}), true},
        {105, kBuiltIn, true, kShortX16, false},
        {105, kX8Small, true, kShortX8, false},
    };
    for (const MarkRow& r : rows) {
        SCOPED_TRACE("scheme " + std::to_string(r.scheme) + ", " + r.geo.Describe());
        SchemeBench bench(r.geo);
        bench.SetFeatures(QmpFeatures({{0, r.geo.dev_blocks - 1, 4}}));
        BadBlockMgr* s = bench.Build(r.scheme);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->HasSpecialBBmark(), r.offered);
        EXPECT_EQ(s->FillBadBlocksWithZeros(), r.fill_zeros);
        ASSERT_NE(s->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(HexDiff(CodeBytes(s->GetSpecialBBmark(), r.want.size()), CodeBytes(r.want)), "");
    }
}

TEST(GenericMpfSchemes, DestructorLines) {
    const std::vector<std::string> kGeneric = {"BBMgr_GenericMPF: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor",
                                               "BadBlockMgr: dtor"};
    const std::vector<std::pair<int, std::vector<std::string>>> rows = {
        {116, kGeneric},
        {114, kGeneric},
        {129, kGeneric},
        {105, {"BBMgr_Marvell: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    };
    for (const auto& [scheme, want] : rows) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(Geometry::Small(16, 2048, 16));
        bench.SetFeatures(QmpFeatures({{0, 15, 10}}));
        ASSERT_NE(bench.Build(scheme), nullptr);
        bench.ClearConsole();
        bench.Destroy();
        EXPECT_EQ(qcomtest::DestructorLines(bench), want);
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
