// Schemes 238 "MTK Android Nand Writer 6516" and 242 "Skip With
// ReedSolomonECC": one logical block more than the plain skip scheme, the
// MTK mark block with its marker, blank and list pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skiptables_util.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using namespace skiptables;

constexpr int kMtk = 238;
constexpr int kRs = 242;
// The text has 40 characters, and sizeof adds the closing zero, so 41 bytes reach the page.
const char kMark[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
const Geometry kX8 = Geometry::Small(8, 2048, 24, 8, 4);  // 20 user blocks, the mark block logical 20

// Builds the expected marker page: 0xFF throughout, the text at the start, and one zero byte in
// the spare area. On x8 with position 24 that byte is at 2048 + 48 = 2096.
Bytes MarkerPage(const Geometry& g, uint32_t pos) {
    Bytes p(g.PageBytes(), 0xFF);
    std::memcpy(p.data(), kMark, sizeof kMark);
    p[g.main_words * g.WordBytes() + 2 * pos] = 0;
    // On a 16-bit bus the text is stored with the bytes of each word swapped. The loop covers 42
    // bytes, one more than the text, so the closing zero moves from byte 40 to 41; the mark in the
    // spare area is not swapped.
    if (g.width == 16)
        for (size_t i = 0; i < 42; i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// Builds the expected list page: big-endian 32-bit block numbers from byte 0, with no count in
// front and zeros, not 0xFF, after the last one.
Bytes ListPage(const Geometry& g, const std::vector<uint32_t>& bad) {
    Bytes p(g.PageBytes(), 0);
    for (size_t i = 0; i < bad.size(); ++i) be::Store32(p.data() + 4 * i, bad[i]);
    return p;
}

TEST(SkipMtkRs, BuiltInDeviceCountsTheMarkBlock) {
    for (int scheme : {kMtk, kRs}) {
        SCOPED_TRACE(scheme);
        SchemeBench bench(Geometry::BuiltIn());
        ASSERT_NE(bench.Build(scheme), nullptr);
        ASSERT_FALSE(bench.PowerUp({{{}, {100}, {}, {}}}));
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 8033u);
        EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), 8033u);
        using Phys = std::array<uint32_t, 4>;
        // The two schemes part at the extra logical block 8032. Scheme 238 puts it on the last
        // block of the device on every socket, while 242 lets it follow the skip walk, so only the
        // socket with bad block 100 moves on to 8033.
        const Phys want = scheme == kMtk ? Phys{8191, 8191, 8191, 8191} : Phys{8032, 8033, 8032, 8032};
        EXPECT_EQ(bench.Translate(8032), want);
        // The last user block is placed alike by both schemes: one further on the socket with a
        // bad block.
        EXPECT_EQ(bench.Translate(8031), (std::array<uint32_t, 4>{8031, 8032, 8031, 8031}));
        EXPECT_EQ(bench.scheme()->NeedBBMStyleErase(), scheme == kMtk);
    }
}

struct Row {
    const char* name;
    Geometry geo;
    std::vector<bbmtest::Feature> features;
    BadBlocks bad;
    uint32_t pos;  // the mark's position in spare words
};

TEST(SkipMtkRs, MtkMarkBlockHoldsMarkerBlankAndListPages) {
    // 0x0FFFFFFF and a missing setting both give position 24. Block 300 lies outside the 24-block
    // device: it shifts no user block but still has to appear on the list page.
    const std::vector<Row> rows = {
        {"default position 24 on x8", kX8, {{"BB: mark position", 0x0FFFFFFF}}, {{{7, 300}, {}, {3}, {}}}, 24},
        {"position unset", kX8, {}, {}, 24},
        {"position 5 on x16", Geometry::Small(16, 2048, 24, 8, 4), {{"BB: mark position", 5}},
         {{{}, {2, 9}, {}, {}}}, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry& g = row.geo;
        SchemeBench bench(g);
        bench.SetFeatures(row.features);
        ASSERT_NE(bench.Build(kMtk), nullptr);
        ASSERT_FALSE(bench.PowerUp(row.bad));
        // The mark block is the last logical block of the programmed range: 21 blocks, so number
        // 20.
        const uint32_t mark = bench.scheme()->NumBlocksProgGet() - 1;
        EXPECT_EQ(mark, 20u);
        const bbmtest::ProgramRun run = bench.Program();
        const auto v = bbmtest::LayoutViolations(g, bench.bad_blocks(), run);
        EXPECT_TRUE(v.empty()) << bbmtest::Join(v);
        const Bytes marker = MarkerPage(g, row.pos), blank(g.PageBytes(), 0xFF);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket index " + std::to_string(s));
            const std::vector<uint32_t>& bad = row.bad[size_t(s)];
            for (const auto& [logical, phys] : run.sockets[size_t(s)].placed) {
                // The mark block does not follow the skip walk and holds its own pages, so it is
                // checked apart below.
                if (logical == mark) continue;
                EXPECT_EQ(phys, NthGood(bad, logical));
                for (uint32_t p = 0; p < g.pages_per_blk; ++p)
                    EXPECT_EQ(HexDiff(Got(run, g, s, phys, p), bench.ImagePage(logical, p)), "");
            }
            ASSERT_EQ(run.sockets[size_t(s)].placed.at(mark), 23u) << "the mark block on the last block";
            for (uint32_t p = 0; p < 8; ++p) {
                // Pages 0, 1, 4 and 6 carry the marker, page 7 the socket's own bad block list,
                // and pages 2, 3 and 5 stay blank. Page 7 is the only one that differs between
                // sockets.
                const Bytes& want = (p == 0 || p == 1 || p == 4 || p == 6) ? marker : p == 7 ? ListPage(g, bad) : blank;
                EXPECT_EQ(HexDiff(Got(run, g, s, 23, p), want), "") << "page " << p;
            }
        }
    }
}

// Checks literal bytes instead of the pages MarkerPage and ListPage build, so a mistake shared by
// the scheme and those helpers would still show.
TEST(SkipMtkRs, KnownBytesOfTheMarkPages) {
    {
        SchemeBench bench(kX8);
        ASSERT_NE(bench.Build(kMtk), nullptr);
        ASSERT_FALSE(bench.PowerUp({{{7, 300}, {}, {}, {}}}));
        const bbmtest::ProgramRun run = bench.Program();
        EXPECT_EQ(Got(run, kX8, 0, 23, 0)[2096], 0x00) << "the mark at 2048 + 2 x 24";
        // 300 is 0x12C; the zero word after it is the fill behind the list.
        EXPECT_EQ(HexDiff(Slice(Got(run, kX8, 0, 23, 7), 0, 12), bbmtest::FromHex("00000007 0000012C 00000000")),
                  "");
    }
    const Geometry x16 = Geometry::Small(16, 2048, 24, 8, 4);
    SchemeBench bench(x16);
    ASSERT_NE(bench.Build(kMtk), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    const bbmtest::ProgramRun run = bench.Program();
    const Bytes p0 = Got(run, x16, 0, 23, 0);
    EXPECT_EQ(HexDiff(Slice(p0, 0, 2), bbmtest::FromHex("4552")), "") << "the first two letters swapped";
    EXPECT_EQ(HexDiff(Slice(p0, 40, 2), bbmtest::FromHex("FF00")), "") << "the text's zero byte at 41";
}

TEST(SkipMtkRs, ListPageWaitsForTheFirstPowerUp) {
    SchemeBench bench(kX8);
    ASSERT_NE(bench.Build(kMtk), nullptr);
    // No power-up has happened yet, so there is no bad block list to write, but the marker pages
    // are already in place after Build.
    bench.PowerDown();
    const bbmtest::ProgramRun before = bench.Program();
    EXPECT_EQ(HexDiff(Got(before, kX8, 0, 23, 7), bench.ImagePage(20, 7)), "") << "the image page before";
    EXPECT_EQ(HexDiff(Got(before, kX8, 0, 23, 0), MarkerPage(kX8, 24)), "");
}

TEST(SkipMtkRs, RsProgramsOnlyImagePages) {
    bbmtest::SchemeCase c;
    c.name = "Skip With ReedSolomonECC";
    c.scheme = kRs;
    c.geo = kX8;
    c.bad = {{{7}, {}, {0}, {21, 22}}};
    c.prog_blocks = 21;
    // Logical 20 is a plain skip here: one bad block below it moves it to 21 on sockets 0 and 2,
    // while the bad blocks 21 and 22 on socket 3 lie above it and leave it at 20.
    c.translations = {{20, {21, 20, 21, 20}}};
    // Only socket index 2 fails, because its block 0 is bad; its translation is still expected.
    c.failed_sockets = 0x04;
    c.log_lines = {"Block 0 is bad on Skt2"};
    bbmtest::RunCase(c);
}

TEST(SkipMtkRs, SettingsFlagsAndConsoleLines) {
    struct SRow {
        int scheme;
        bool flag_set;  // the mark block's program flag after Initialize
        std::vector<std::string> console;
        std::vector<std::string> absent;
    };
    // Both schemes end with the same destructor lines, so they are told apart by the MARK line,
    // which only 238 prints, and by the program flag of the mark block.
    for (const SRow& row :
         {SRow{kMtk, true,
               {"BBMgr_MTK6516::Initialize", "MARK = RE-MARK BAD BLOCK MECHANISM IS ENABLED!!", "m_bSetBBTable = 1"},
               {}},
          SRow{kRs, false, {"BBMgr_Skip_With_Hamming_ECC::Initialize", "m_bSetBBTable = 1"}, {"MARK = "}}}) {
        SCOPED_TRACE(row.scheme);
        SchemeBench bench(kX8);
        // The flag is cleared before Build, so finding it set afterwards shows that the scheme set
        // it itself. Scheme 242 must leave it clear and commit nothing.
        bench.host().SetBlockUsageFlag(1, 20, false);
        ASSERT_NE(bench.Build(row.scheme), nullptr);
        EXPECT_EQ(bench.host().BlockUsage(1, 20), row.flag_set);
        EXPECT_EQ(bench.host().BlockUsageCommits(), row.flag_set ? 1 : 0);
        ASSERT_FALSE(bench.PowerUp({}));
        const std::vector<std::string> lines = bench.ConsoleLines();
        for (const std::string& l : row.console) EXPECT_TRUE(Contains(lines, l)) << l;
        // rfind with position 0 can match only at the start of the line, so this is a test for a
        // prefix.
        for (const std::string& l : row.absent)
            for (const std::string& got : lines) EXPECT_EQ(got.rfind(l, 0), std::string::npos) << got;
        bench.ClearConsole();
        bench.Destroy();
        EXPECT_EQ(DtorLines(bench.ConsoleLines()),
                  (std::vector<std::string>{"BBMgr_MTK6516: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(SkipMtkRs, UserAreaAndMarkBlockNeverShareABlock) {
    // Four bad blocks below the end put the last user block (logical 19) on
    // block 23, the mark block's.
    SchemeBench bench(kX8);
    ASSERT_NE(bench.Build(kMtk), nullptr);
    // Socket index 1 loses four blocks, so logical 19 would land on 23. Index 2 loses three, ends
    // on 22 and must pass. PowerUp still returns false, and the failure shows only in the mask.
    EXPECT_FALSE(bench.PowerUp({{{}, {1, 2, 3, 4}, {5, 6, 7}, {}}}));
    EXPECT_EQ(bench.host().FailedSocketMask(), 0x02);
    // The log calls socket index 1 Skt3, while the mask gives the same socket bit 1.
    EXPECT_TRUE(Contains(bench.host().EventLog(), "Not enough good blocks for the end blocks on Skt3"));
    const bbmtest::ProgramRun run = bench.Program();
    // The layout must hold on the failed socket too: no block may take both user data and the mark
    // pages.
    EXPECT_TRUE(bbmtest::LayoutViolations(kX8, bench.bad_blocks(), run).empty());
}

TEST(SkipMtkRs, ErrorsNameTheirScheme) {
    {
        // Skip With ReedSolomonECC: logical 20 on a socket with four bad blocks
        // lands past the device.
        SchemeBench bench(kX8);
        ASSERT_NE(bench.Build(kRs), nullptr);
        ASSERT_FALSE(bench.PowerUp({{{1, 2, 3, 4}, {}, {}, {}}}));
        // 20 + 4 skipped blocks is 24, one past the last block 23. Power-up accepts this list; the
        // error comes only when the block is translated.
        auto r = bench.host().Call([&] { return bench.Translate(20); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 40u);
        EXPECT_EQ(r.exception->file, "BBMgr_Skip_With_ReedSolomonECC");
    }
    SchemeBench bench(kX8);
    // The setting has to be in place before Build, which is where the position is checked.
    bench.host().SetFeature("BB: mark position", 32);  // byte 2112: past the page
    auto r = bench.host().Call([&] { return bench.Build(kMtk); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 553u);
    EXPECT_EQ(r.exception->message, "Invalid setting for \"BB: mark position\"");
    EXPECT_EQ(r.exception->file, "BBMgr_MTK_Android_NAND_6516");
}

}  // namespace
