// Scheme 115 ("Qualcomm Multiple Partition v2.1"): a set number of
// partitions numbered from 0, behind an image that may start with whole
// blocks that are not device data.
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

// Stands for "no mapping" in the expected translations, and as Start and End it describes a
// partition that is not used.
constexpr uint32_t kU = 0xFFFFFFFFu;

// Partition numbers start at 0 and the maximum is set to the size of the list, so the scheme looks
// for exactly the partitions a row describes. The offset is given in words, not in blocks.
std::vector<Feature> Features(const std::vector<qcomtest::Part>& parts, uint32_t offsetWords) {
    std::vector<Feature> f = qcomtest::QmpFeatures(parts, 0, int(parts.size()));
    f.push_back({"QMP Max Partitions", uint32_t(parts.size())});
    f.push_back({"QMP Data Offset", offsetWords});
    return f;
}

const Geometry kSmall = Geometry::Small(16, 2048, 32, 4, 4);
// Pages per block times the words of a page with its spare area: 4 * 1056 = 4224 here and 64 *
// 1056 = 67584 for the built-in device. An offset has to be a whole multiple of this.
const uint32_t kSmallBlockWords = 4 * (1024 + 32);
const uint32_t kBuiltInBlockWords = 64 * (1024 + 32);

TEST(Qmp21Flags, DataBlocksShiftedByTheDataOffsetWithOneCommit) {
    struct Row {
        std::string name;
        std::vector<qcomtest::Part> parts;
        uint32_t offset_words;
        // Inclusive ranges of the device blocks that keep their flag. Behind a two-block offset,
        // 50 blocks of data from block 100 keep 102 to 151, that is 100 + 2 up to 149 + 2.
        std::string flagged;
    };
    const std::vector<Row> rows = {
        {"one partition, no offset", {{0, 99, 90}}, 0, "0-89"},
        {"one partition behind a one-block offset", {{0, 99, 90}}, kBuiltInBlockWords, "1-90"},
        {"two partitions behind a two-block offset", {{0, 99, 90}, {100, 199, 50}}, 2 * kBuiltInBlockWords,
         "2-91 102-151"},
        // A partition not used keeps no block, whatever its stored length.
        {"a partition not used with a length", {{0, 9, 5}, {kU, kU, 20}}, 0, "0-4"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(Geometry::BuiltIn());
        bench.SetFeatures(Features(r.parts, r.offset_words));
        ASSERT_NE(bench.Build(115), nullptr);
        EXPECT_EQ(FlaggedRanges(bench.host(), 8192), r.flagged);
        // A single commit covers the whole list of partitions, unlike the schemes in
        // qmp_mpf_test.cpp, which commit 16 times.
        EXPECT_EQ(bench.host().BlockUsageCommits(), 1);
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 8192u);
    }
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "bad block 5 shifts partition 0 on its socket";
        c.scheme = 115;
        c.geo = Geometry::BuiltIn();
        c.pages = false;
        c.features = Features({{0, 99, 90}}, 0);
        c.bad = {{{}, {5}, {}, {}}};
        // Each entry gives a block and its place per socket index. Only index 1 has bad block 5,
        // so its blocks move up by one from there; block 100 lies behind the partition and has no
        // place on any socket.
        c.translations = {{4, {4, 4, 4, 4}}, {5, {5, 6, 5, 5}}, {89, {89, 90, 89, 89}}, {100, {kU, kU, kU, kU}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a one-block offset maps image block k onto device block k - 1";
        c.scheme = 115;
        c.geo = Geometry::BuiltIn();
        c.pages = false;
        c.features = Features({{0, 99, 90}, {100, 199, 90}}, kBuiltInBlockWords);
        c.bad = {{{}, {5}, {}, {150}}};
        // Image block 0 is the offset and has no device block. Bad block 5 moves index 1 up by one
        // as far as image block 100, the end of partition 0, but 101 starts partition 1 afresh at
        // device block 100. Image block 200 belongs on device block 199, and bad block 150 pushes
        // it to 200 on index 3.
        c.translations = {{0, {kU, kU, kU, kU}},     {1, {0, 0, 0, 0}},         {6, {5, 6, 5, 5}},
                          {90, {89, 90, 89, 89}},    {100, {99, 100, 99, 99}},  {101, {100, 100, 100, 100}},
                          {152, {151, 151, 151, 152}}, {200, {199, 199, 199, 200}}, {201, {kU, kU, kU, kU}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "the image is programmed behind a two-block offset, in windows";
        c.scheme = 115;
        c.geo = kSmall;
        c.window_blocks = 3;
        c.features = Features({{0, 13, 10}, {14, 27, 12}}, 2 * kSmallBlockWords);
        // Partition 1 has 14 blocks for 12 of data, so bad blocks 14 and 15 use up its spare on
        // socket index 1 and the data ends exactly on block 27. With windows of 3 blocks, the
        // first window holds both offset blocks and the first block of data.
        c.bad = {{{3}, {14, 15}, {}, {20}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a shortage is reported with the partition's own number";
        c.scheme = 115;
        c.geo = kSmall;
        c.features = Features({{0, 15, 14}, {16, 31, 10}}, 0);
        // Partition 0 has 16 blocks for 14 of data, so the third bad block is one too many. Socket
        // index 0 is printed as DUT4.
        c.bad = {{{1, 2, 3}, {}, {}, {}}};
        c.log_lines = {"Not enough blocks in partition 0 on DUT4 \n"};
        c.dut_errors = {{0x01, 6}};
        c.failed_sockets = 0x01;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "partition features are read with numbers from 0";
        c.scheme = 115;
        c.geo = kSmall;
        c.features = {{"QMP Max Partitions", 1}, {"QMP Data Offset", 0}, {"QMP Partition 1 Start", 0}};
        c.errors = {{553, "Missing parameter: QMP Partition 0 Start"}};
        rows.push_back(c);
    }
    const std::vector<std::pair<std::vector<Feature>, std::string>> errors = {
        {{{"QMP Data Offset", 0}}, "Missing parameter: QMP Max Partitions"},
        {{{"QMP Max Partitions", 0}, {"QMP Data Offset", 0}}, "Image Error: Number of Partitions set to 0."},
        {Features({{0, 15, 10}}, kSmallBlockWords + 1), "This algorithm only supports data beginning at a block offset."},
        {Features({{0, 33, 10}}, 0), "Partition End Address exceeds device size."},
        {[] {
             std::vector<Feature> f = Features({{0, 15, 10}}, 0);
             // On a 16-bit device the position is halved to get the table entry, and 126 / 2 = 63
             // is the entry that holds the end code.
             f.push_back({"BB Mark position", 126});
             return f;
         }(),
         "Invalid setting for \"BB Mark position\""},
    };
    for (const auto& [features, message] : errors) {
        SchemeCase c;
        c.name = "error: " + message;
        c.scheme = 115;
        c.geo = kSmall;
        c.features = features;
        c.errors = {{553, message}};
        rows.push_back(c);
    }
    return rows;
}

TEST(Qmp21, RowsOfPartitionsOffsetsAndErrors) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(Qmp21, MarkTableWithTheUserPosition) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<Feature> extra;
        std::vector<uint16_t> want;
    };
    // Position 6 marks entry 3 on a 16-bit device, while on an 8-bit one position 10 marks entry
    // 10 itself. Marked entries hold 1 for 16-bit and 3 for 8-bit, and the last entry holds the
    // end code 15.
    const std::vector<Row> rows = {
        {"16-bit, no position", Geometry::BuiltIn(), {}, Codes(64, {{0, 1}, {63, 15}})},
        {"16-bit, position 6", Geometry::BuiltIn(), {{"BB Mark position", 6}}, Codes(64, {{0, 1}, {3, 1}, {63, 15}})},
        {"8-bit 512-byte page, no position", Geometry::Small(8, 512, 32), {}, Codes(64, {{5, 3}, {63, 15}})},
        {"8-bit 512-byte page, position 10", Geometry::Small(8, 512, 32), {{"BB Mark position", 10}},
         Codes(64, {{5, 3}, {10, 3}, {63, 15}})},
        {"8-bit 2048-byte page, position 62", Geometry::Small(8, 2048, 32), {{"BB Mark position", 62}},
         Codes(64, {{0, 3}, {62, 3}, {63, 15}})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        bench.SetFeatures(Features({{0, r.geo.dev_blocks - 1, 4}}, 0));
        bench.SetFeatures(r.extra);
        BadBlockMgr* s = bench.Build(115);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->HasSpecialBBmark());
        ASSERT_NE(s->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(HexDiff(CodeBytes(s->GetSpecialBBmark(), 64), CodeBytes(r.want)), "");
    }
}

TEST(Qmp21, DestructorGivesEverythingBack) {
    SchemeBench bench(kSmall);
    bench.SetFeatures(Features({{0, 15, 10}, {16, 31, 10}}, 0));
    ASSERT_NE(bench.Build(115), nullptr);
    bench.PowerUp({});
    // Without this, lines from the build and the power-up would still be on the console when the
    // destructor lines are collected.
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_QualcommMPF_21: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor",
                                           "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
