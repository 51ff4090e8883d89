// Scheme 214 (the HIFFS reservoir): replacements from the device top, the
// two copies of the map sector on the lowest good reservoir blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/bytes.h"
#include "reloc_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

// The built-in block count with one small page per block, so that the
// image stays small: reservoir 8090..8191, map blocks logical 8090 and 8091.
const Geometry kDev = Geometry::Small(8, 512, 8192, 1, 100);

uint32_t Entry(const std::vector<uint8_t>& sector, uint32_t block) {
    return le::Load32(sector.data() + 12 + 4 * (block - 8090));
}

uint32_t SumOf(const std::vector<uint8_t>& s) {
    uint32_t sum = 0;
    for (size_t w = 0; w < 127; ++w) sum += le::Load32(s.data() + 4 * w);
    return sum;
}

TEST(HiffsScheme, MapSectorCopies) {
    SchemeBench bench(kDev);
    BuildAndPowerUp(bench, 214, {}, {{{}, {8090}, {10, 20, 8191}, {}}});
    const PageOut c2 = PageOf(bench, 8090, 0), c1 = PageOf(bench, 8091, 0);
    ASSERT_EQ(c2.mode, BadBlockMgr::DATA_PER_SOCKET);
    ASSERT_EQ(c1.mode, BadBlockMgr::DATA_PER_SOCKET);
    {
        SCOPED_TRACE("socket without bad blocks");
        const std::vector<uint8_t>& s = c2.bytes[0];
        EXPECT_EQ(HexDiff(Slice(s, 0, 12), FromHex("0E C7 B3 5D 01 00 00 00 00 00 00 00")), "");
        EXPECT_EQ(Entry(s, 8090), 0x00FFFFFCu);
        EXPECT_EQ(Entry(s, 8091), 0x00FFFFFCu);
        for (uint32_t b = 8092; b < 8192; ++b) EXPECT_EQ(Entry(s, b), 0x00FFFFFFu) << "block " << b;
        EXPECT_EQ(HexDiff(Slice(s, 420, 72), std::vector<uint8_t>(72, 0xFF)), "");
        EXPECT_EQ(HexDiff(Slice(s, 492, 16), std::vector<uint8_t>(16, 0x00)), "");
        EXPECT_EQ(le::Load32(s.data() + 508), SumOf(s));
        EXPECT_EQ(HexDiff(Slice(s, 512, 16), std::vector<uint8_t>(16, 0xFF)), "") << "the spare area";
        std::vector<uint8_t> want = s;
        want[4] = 0;
        le::Store32(want.data() + 508, SumOf(s) - 1);
        EXPECT_EQ(HexDiff(c1.bytes[0], want), "") << "copy 1";
        EXPECT_EQ(bench.Translate(8090)[0], 8090u);
        EXPECT_EQ(bench.Translate(8091)[0], 8091u);
    }
    {
        SCOPED_TRACE("bad first reservoir block");
        const std::vector<uint8_t>& s = c2.bytes[1];
        EXPECT_EQ(Entry(s, 8090), 0x00FFFFF9u);
        EXPECT_EQ(Entry(s, 8091), 0x00FFFFFCu);
        EXPECT_EQ(Entry(s, 8092), 0x00FFFFFCu);
        EXPECT_EQ(bench.Translate(8090)[1], 8091u) << "copy 2";
        EXPECT_EQ(bench.Translate(8091)[1], 8092u) << "copy 1";
    }
    {
        SCOPED_TRACE("bad 10, 20 and the top block");
        const std::vector<uint8_t>& s = c2.bytes[2];
        EXPECT_EQ(Entry(s, 8190), 10u);
        EXPECT_EQ(Entry(s, 8189), 20u);
        EXPECT_EQ(Entry(s, 8191), 0x00FFFFF9u);
        EXPECT_EQ(bench.Translate(10)[2], 8190u);
        EXPECT_EQ(bench.Translate(20)[2], 8189u);
        EXPECT_EQ(bench.Translate(20)[0], 20u);
        EXPECT_EQ(le::Load32(s.data() + 508), SumOf(s));
    }
    // The map blocks are programmed, the other reservoir blocks are not.
    for (uint32_t b : {8089u, 8090u, 8091u, 8092u, 8191u})
        EXPECT_EQ(bench.host().BlockUsage(1, b), b <= 8091) << "block " << b;
    const std::vector<std::string> log = bench.host().EventLog();
    const std::string line =
        "The two sectors(#8091, #8090) of sector table are reserved as 'BBM map blocks' and there should be empty in "
        "your data file\n";
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end());
}

TEST(HiffsScheme, LayoutOfASmallDevice) {
    SchemeCase c;
    c.name = "64 blocks, at most 10 bad";
    c.scheme = 214;
    c.geo = Geometry::Small(16, 2048, 64, 2, 10);
    c.bad = {{{3, 63}, {52, 53}, {}, {1, 2, 60, 61, 62}}};
    c.pages_from_image = false;
    c.prog_blocks = 64;
    // Reservoir 52..63; map blocks logical 52 and 53.
    c.translations = {{3, {62, 3, 3, 3}}, {52, {52, 54, 52, 52}}, {53, {53, 55, 53, 53}}, {2, {2, 2, 2, 59}}};
    c.failed_sockets = 0;
    RunCase(c);
}

TEST(HiffsScheme, RefusesMoreAllowedBadBlocksThanTheSectorDescribes) {
    struct Row {
        uint32_t bad_max;
        const char* log;
    };
    for (const Row& row :
         {Row{121, "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #121\n"},
          Row{119,
              "ERROR: the map sector describes 120 reservoir blocks, but m_blk_bad_max = #119 "
              "needs #121\n"}}) {
        SCOPED_TRACE(row.bad_max);
        SchemeBench bench(Geometry::Small(8, 512, 1024, 1, row.bad_max));
        ExpectBuildError(bench, 214, 553, "Too many bad block allowed");
        const std::vector<std::string> log = bench.host().EventLog();
        EXPECT_NE(std::find(log.begin(), log.end(), row.log), log.end()) << row.log;
    }
    SchemeBench bench(Geometry::Small(8, 512, 1024, 1, 118).WithImageBlocks(2));
    bench.SetFeatures({});
    ExpectBuildError(bench, 214, 553, "Image blks too few for the BBM map blocks");
}

}  // namespace
