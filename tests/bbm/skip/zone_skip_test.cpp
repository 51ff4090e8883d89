// Schemes 21 "1000 Logical Block Skip" and 54 "1000 Logical Block Skip 2.0":
// 1000 logical blocks per zone of 1024, bad blocks skipped inside their zone,
// sockets failed for zones with too many bad blocks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::SchemeCase;

// 4096 or 2048 blocks of one page, 160 bad blocks allowed.
const Geometry kZones4 = Geometry::Small(8, 512, 4096, 1, 160);
// Two zones, 0 to 1023 and 1024 to 2047. The device limit of 160 lies far above the 22 or 24 bad
// blocks one zone may have, so a crowded zone reaches its own limit first.
const Geometry kZones2 = Geometry::Small(8, 512, 2048, 1, 160);

// Ascending run of n block numbers; n = 0 gives an empty list. BlockRun(3100, 22) is 3100 to 3121,
// which stays inside zone 3.
std::vector<uint32_t> BlockRun(uint32_t from, uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(from + k);
    return v;
}

TEST(ZoneSkipSchemes, ZonesTakeTheirLogicalBlocksAndSkipInside) {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "21: zone 0 holds logical 0 to 1000, zone 1 starts at 1024 with logical 1001";
        c.scheme = 21;
        c.geo = kZones2;
        c.pages = false;
        // Socket index 1 has one bad block in each zone. Block 3 moves logical 3 to 4 and logical
        // 1000 to 1001, but the shift ends with the zone: logical 1001 is back on 1024. In zone 1
        // logical 1007 would take 1024 + 6 = 1030, which is bad, so it goes to 1031.
        c.bad = {{{}, {3, 1030}, {}, {}}};
        c.translations = {{2, {2, 2, 2, 2}},
                          {3, {3, 4, 3, 3}},
                          {1000, {1000, 1001, 1000, 1000}},
                          {1001, {1024, 1024, 1024, 1024}},
                          {1007, {1030, 1031, 1030, 1030}},
                          {2000, {2023, 2024, 2023, 2023}}};
        // Zone 0 holds 1001 logical blocks and zone 1 holds 1000, together 2001. The 47 left over
        // are 23 spares in zone 0 and 24 in zone 1.
        c.prog_blocks = 2048 - 47;
        c.read_blocks = 2048 - 47;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "54: every zone holds 1000, bad blocks of zone 0 never reach zone 1";
        c.scheme = 54;
        c.geo = kZones2;
        c.pages = false;
        // Block 5 shifts socket index 0 in zone 0 alone (999 goes to 1000, 1000 stays on 1024).
        // Block 1024, the first of zone 1, shifts socket index 2 from there on: 1999 goes to 1024
        // + 999 + 1 = 2024.
        c.bad = {{{5}, {}, {1024}, {}}};
        c.translations = {{999, {1000, 999, 999, 999}}, {1000, {1024, 1024, 1025, 1024}}, {1999, {2023, 2023, 2024, 2023}}};
        c.prog_blocks = 2048 - 48;
        c.read_blocks = 2048 - 48;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "54: 24 bad blocks in zone 0 use up its spares exactly";
        c.scheme = 54;
        c.geo = kZones2;
        c.pages = false;
        // Blocks 100 to 123 are bad, which leaves 1024 - 24 = 1000 good ones, so logical 999 takes
        // the very last block of the zone, 1023.
        c.bad = {{BlockRun(100, 24), {}, {}, {}}};
        c.translations = {{999, {1023, 999, 999, 999}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "21: pages of a small image come from the image";
        c.scheme = 21;
        // The image has 40 blocks, far fewer than the zone can take, so the image sets the
        // programmed count. This row keeps the default of c.pages, which the rows above switch
        // off.
        c.geo = Geometry::Small(8, 512, 1024, 2, 30).WithImageBlocks(40);
        c.bad = {{{1, 2}, {39}, {}, {}}};
        c.window_blocks = 16;
        c.prog_blocks = 40;
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

TEST(ZoneSkipSchemes, TooManyBadBlocksInOneZoneFailTheSocket) {
    struct Row {
        const char* name;
        int scheme;
        BadBlocks bad;
        // One bit per socket index, so index 2 is 0x04. The log lines call the same socket DUT3.
        uint8_t failed;
        std::vector<std::string> lines;
    };
    // Zone 3 is blocks 3072 to 4095.
    const std::vector<Row> rows = {
        {"21: 22 bad blocks in zone 3 pass", 21, {{BlockRun(3100, 22), {}, {}, {}}}, 0x00, {}},
        {"21: 23 fail with zone 3 named by DUT index + 1", 21, {{{}, {}, BlockRun(3100, 23), {}}}, 0x04,
         {"Too many bad blocks in DUT3 (Zone 3: 23 blks)"}},
        {"21: one line per socket, its first bad zone", 21, {{BlockRun(10, 23), {}, {}, {}}}, 0x01,
         {"Too many bad blocks in DUT1 (Zone 0: 23 blks)"}},
        {"54: 24 bad blocks in a zone pass", 54, {{{}, BlockRun(2048, 24), {}, {}}}, 0x00, {}},
        {"54: 25 would put two logical blocks on one block: the socket fails", 54,
         {{{}, BlockRun(2048, 12), {}, BlockRun(1030, 25)}}, 0x08, {"Too many bad blocks in DUT4 (Zone 1: 25 blks)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bbmtest::SchemeBench bench(kZones4);
        bench.Build(row.scheme);
        // False means that power-up ran to its end, not that the sockets passed: rows with a
        // failed socket expect it too. The verdict on the sockets is in the mask.
        EXPECT_FALSE(bench.PowerUp(row.bad));
        EXPECT_EQ(bench.host().FailedSocketMask(), row.failed);
        EXPECT_EQ(skiptest::LinesContaining(bench.host().EventLog(), "Too many"), row.lines);
        // The body does not run when no error was raised, so it is the mask above that tells a
        // pass from a failure.
        for (const sim::DutError& e : bench.host().DutErrors()) {
            EXPECT_EQ(e.code, 6u);
            EXPECT_EQ(e.detail, 0u);
            EXPECT_EQ(e.flag, 1u);
        }
        // With 25 bad blocks in zone 1, logical 1999 would reach 1024 + 999 + 25 = 2048, where
        // logical 2000 begins zone 2. With 24 it still ends on 2047. The check works on
        // translations alone; nothing is programmed here.
        if (row.scheme == 54 && !row.failed) {
            const std::vector<std::string> v =
                bbmtest::LayoutViolations(kZones4, bench.bad_blocks(), bench.TranslateAll(), 0x0F);
            EXPECT_TRUE(v.empty()) << bbmtest::Join(v);
        }
    }
    // A refused failure ends the power-up; so does one refused by the base checks.
    for (int scheme : {21, 54}) {
        bbmtest::SchemeBench bench(kZones4);
        // Set before PowerUp, so that the failure raised there meets the refusal. Blocks 10 to 39
        // are 30 bad ones in zone 0, above the limits of both schemes.
        bench.host().RefuseDutErrors(1);
        bench.Build(scheme);
        EXPECT_TRUE(bench.PowerUp({{BlockRun(10, 30), {}, {}, {}}})) << scheme;
    }
}

TEST(ZoneSkipSchemes, TheBuiltInDeviceHoldsEightZones) {
    // The 8192 blocks make eight zones: 8 * 1000 = 8000 for scheme 54, and one more for scheme 21,
    // whose zone 0 holds 1001. The counts are ready after Build, without a power-up.
    for (const auto& [scheme, blocks] : {std::pair<int, uint32_t>{21, 8001}, {54, 8000}}) {
        bbmtest::SchemeBench bench(Geometry::BuiltIn());
        bench.Build(scheme);
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), blocks) << scheme;
        EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), blocks) << scheme;
    }
}

TEST(ZoneSkipSchemes, DeviceAndMarkerChecks) {
    struct Row {
        const char* name;
        int scheme;
        Geometry geo;
        // nullopt leaves the setting out altogether instead of giving it a value.
        std::optional<uint32_t> marker;
        std::optional<std::string> error;
        uint32_t offset;
    };
    // Sizes are passed in bytes: 4096 bytes on a 16-bit bus are 2048 words, 2048 bytes are 1024
    // words.
    const Geometry words2048 = Geometry::Small(16, 4096, 1024, 1, 20);
    const Geometry words1024 = Geometry::Small(16, 2048, 1024, 1, 20);
    const std::string kFewBlocks = "Device does not contain the correct number of blocks for this method";
    const std::string kMarker = "Invalid setting for \"BB Marker Offset\"";
    // The devices with 1024 blocks, one full zone, pass the block count check; one block less is
    // refused by both schemes.
    const std::vector<Row> rows = {
        {"21: marker offset 1 on 2048-word pages", 21, words2048, 1u, std::nullopt, 53},
        {"21: marker offset 1 on 1024-word pages", 21, words1024, 1u, kMarker, 0},
        {"21: marker offset 2 is ignored", 21, words1024, 2u, std::nullopt, 0},
        {"54: ignores the marker offset", 54, words1024, 1u, std::nullopt, 0},
        {"21: 1023 blocks", 21, Geometry::Small(8, 512, 1023, 1, 4), std::nullopt, kFewBlocks, 0},
        {"54: 1023 blocks", 54, Geometry::Small(8, 512, 1023, 1, 4), std::nullopt, kFewBlocks, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bbmtest::SchemeBench bench(row.geo);
        // The scheme takes the setting while it is being built, so it has to be in place before
        // Build.
        if (row.marker) bench.host().SetFeature("Bad Block Marker Offset", *row.marker);
        auto r = bench.host().Call([&] { return bench.Build(row.scheme); });
        ASSERT_EQ(r.Raised(), row.error.has_value());
        if (row.error) {
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, *row.error);
            // The exception's file field holds a class name, not a path, and so tells the two
            // schemes apart.
            EXPECT_EQ(r.exception->file, row.scheme == 21 ? "BBMgr_1000_Logical_Block_Skip"
                                                          : "BBMgr_1000_Logical_Block_Skip_2");
            continue;
        }
        EXPECT_EQ(bench.scheme()->GetBadBlockMarkOffset(), row.offset);
    }
}

}  // namespace
