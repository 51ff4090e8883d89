// Skip schemes that refuse factory bad blocks inside an area as soon as they
// are reported: 88 "Skip_Inventec" (blocks 0 to 9) and 94 "Skip with
// Required Good Blocks" (the user's area).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;

// 8-bit 2048 + 64 byte pages: 64 spare words.
const Geometry kLarge = Geometry::Small(8, 2048, 32, 2, 4);

struct Row {
    std::string name;
    int scheme;
    std::vector<Feature> features;
    BadBlocks bad;
    uint8_t failed;
    std::vector<std::pair<uint8_t, uint32_t>> failures;  // (mask, detail), code 6 flag 0
    std::vector<std::string> console;                    // the ERROR lines
    BadBlocks listed;
};

std::string Line(const char* cls, uint32_t block, uint32_t first, uint32_t last) {
    return std::string(cls) + "::ReportBadBlock() ERROR:  badblk#" + std::to_string(block) +
           " found within the block#" + std::to_string(first) + "~#" + std::to_string(last) + " is not allowed";
}

std::vector<Row> Rows() {
    const char* inv = "BBMgr_Skip_Inventec";
    std::vector<Row> rows = {
        {"88: block 9 fails socket index 1 at once, block 10 is listed", 88, {},
         {{{10}, {9}, {}, {}}}, 0x02, {{0x02, 9 * 4096 + 2048}}, {Line(inv, 9, 0, 9)},
         {{{10}, {}, {}, {}}}},
        {"88: one block of the area on every socket: four failures", 88, {},
         {{{0, 12}, {0}, {0}, {0}}}, 0x0F,
         {{0x01, 2048}, {0x02, 2048}, {0x04, 2048}, {0x08, 2048}},
         {Line(inv, 0, 0, 9), Line(inv, 0, 0, 9), Line(inv, 0, 0, 9), Line(inv, 0, 0, 9)},
         {{{12}, {}, {}, {}}}},
    };
    const char* rgb = "BBMgr_Skip_RGB";
    const std::vector<Feature> area10to14 = {{"Required good block area: Start block", 10},
                                             {"Required good block area: Number of blocks", 5}};
    rows.push_back({"94: block 14 of the area 10..14 fails socket index 1; 9 and 15 are listed", 94, area10to14,
                    {{{9, 15}, {14, 15}, {}, {}}}, 0x02, {{0x02, 59392}}, {Line(rgb, 14, 10, 14)},
                    {{{9, 15}, {15}, {}, {}}}});
    rows.push_back({"94: a block inside the area on every socket: four failures, nothing listed", 94, area10to14,
                    {{{10}, {10}, {10}, {10}}}, 0x0F,
                    {{0x01, 10 * 4096 + 2048}, {0x02, 10 * 4096 + 2048}, {0x04, 10 * 4096 + 2048},
                     {0x08, 10 * 4096 + 2048}},
                    {Line(rgb, 10, 10, 14), Line(rgb, 10, 10, 14), Line(rgb, 10, 10, 14), Line(rgb, 10, 10, 14)},
                    {}});
    rows.push_back({"94: an area of 0 blocks fails nothing", 94,
                    {{"Required good block area: Start block", 3}, {"Required good block area: Number of blocks", 0}},
                    {{{3}, {}, {}, {}}}, 0x00, {}, {}, {{{3}, {}, {}, {}}}});
    return rows;
}

TEST(RefusedAreaSchemes, BadBlocksInTheAreaFailTheirSocketWhenReported) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(kLarge);
        bench.SetFeatures(row.features);
        bench.Build(row.scheme);
        bench.ClearConsole();
        EXPECT_FALSE(bench.PowerUp(row.bad));
        EXPECT_FALSE(bench.ReportRefused());
        EXPECT_EQ(bench.host().FailedSocketMask(), row.failed);
        std::vector<std::pair<uint8_t, uint32_t>> got;
        for (const sim::DutError& e : bench.host().DutErrors()) {
            EXPECT_EQ(e.code, 6u);
            EXPECT_EQ(e.flag, 0u);
            got.emplace_back(e.mask, e.detail);
        }
        EXPECT_EQ(got, row.failures);
        EXPECT_EQ(skiptest::LinesContaining(bench.ConsoleLines(), "ERROR"), row.console);
        for (uint32_t s = 0; s < 4; ++s) {
            uint32_t* table = nullptr;
            const uint32_t n = bench.scheme()->GetBadBlockTable(s, &table);
            EXPECT_EQ(std::vector<uint32_t>(table, table + n), row.listed[s]) << "list of socket index " << s;
        }
    }
}

TEST(RefusedAreaSchemes, RefusedFailureEndsThePowerUp) {
    for (int scheme : {88, 94}) {
        SCOPED_TRACE(scheme);
        SchemeBench bench(kLarge);
        bench.SetFeatures({{"Required good block area: Start block", 0},
                           {"Required good block area: Number of blocks", 10}});
        bench.host().RefuseDutErrors(1);
        bench.Build(scheme);
        EXPECT_FALSE(bench.PowerUp({{{}, {}, {3}, {}}}));
        EXPECT_TRUE(bench.ReportRefused());
    }
}

TEST(RefusedAreaSchemes, ReportLinesCountOnlyTheListedBlocks) {
    SchemeBench bench(kLarge);
    bench.Build(88);
    bench.PowerUp({{{15, 20}, {2, 15}, {}, {}}});
    const std::vector<std::string> log = bench.host().EventLog();
    EXPECT_TRUE(skiptest::HasLine(log, "Skt4 bad blocks= < 2> 15, 20,")) << bbmtest::Join(log);
    EXPECT_TRUE(skiptest::HasLine(log, "Skt3 bad blocks= <disabled>  15,")) << "failed at once: " << bbmtest::Join(log);
}

TEST(RefusedAreaSchemes, PlaceTheImageLikeSkipBadBlocks) {
    for (int scheme : {88, 94}) {
        bbmtest::SchemeCase c;
        c.features = {{"Required good block area: Start block", 0},
                      {"Required good block area: Number of blocks", 10}};
        c.name = "bad blocks behind the area are skipped per socket";
        c.scheme = scheme;
        c.geo = kLarge;
        c.bad = {{{}, {12, 13}, {}, {27}}};
        c.translations = {{12, {12, 14, 12, 12}}, {27, {27, 29, 27, 28}}};
        c.prog_blocks = 28;
        c.failed_sockets = 0;
        bbmtest::RunCase(c);
    }
}

TEST(RefusedAreaSchemes, OnlyLargePageDevicesAreAccepted) {
    for (int scheme : {88, 94}) {
        for (const Geometry& g : {Geometry::Small(8, 512, 32), Geometry::Small(16, 2048, 32)}) {
            SCOPED_TRACE(std::to_string(scheme) + ", " + g.Describe());
            SchemeBench bench(g);
            bench.SetFeatures({{"Required good block area: Start block", 0},
                               {"Required good block area: Number of blocks", 10}});
            auto r = bench.host().Call([&] { return bench.Build(scheme); });
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, "Only Large page devices supportted by this BBM now");
        }
    }
}

TEST(RefusedAreaSchemes, RequiredGoodAreaSettingsMustBeGiven) {
    struct Row {
        const char* name;
        std::vector<Feature> features;
        std::string error;
    };
    const Feature start = {"Required good block area: Start block", 4};
    const Feature count = {"Required good block area: Number of blocks", 6};
    for (const Row& row :
         {Row{"both given", {start, count}, ""},
          Row{"start missing", {count}, "Missed Special Feature 'Required good block area: Start block'"},
          Row{"count missing", {start}, "Missed Special Feature 'Required good block area: Number of blocks'"},
          Row{"area past the device", {start, {"Required good block area: Number of blocks", 29}},
              "NeededGoodBlock area exceeds device size."}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(kLarge);
        bench.SetFeatures(row.features);
        auto r = bench.host().Call([&] { return bench.Build(94); });
        ASSERT_EQ(r.Raised(), !row.error.empty());
        if (r.Raised()) {
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, row.error);
            continue;
        }
        EXPECT_TRUE(skiptest::HasLine(bench.ConsoleLines(),
                                      "RequiredGood Block start=#4, Number of Required good block=#6"));
    }
}

}  // namespace
