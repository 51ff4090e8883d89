// Skip schemes for MLC devices: 98, 138, 176 and 186 leave fixed pages of
// logical block 0 out; 139 leaves out erased-looking pages while the host
// programs. Placement is that of "Skip Bad Blocks".
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;

// 128 pages per block, so that pages 126 and 127 exist.
const Geometry kMlc = Geometry::Small(8, 512, 8, 128, 2);

TEST(MlcSkipSchemes, FixedPagesOfBlock0AreLeftOut) {
    struct Row {
        int scheme;
        std::set<uint32_t> left_out;
    };
    const std::set<uint32_t> kStyle2 = {4, 5, 6, 7, 8, 9, 126, 127};
    for (const Row& row : {Row{98, {2, 3, 4, 5, 126, 127}}, Row{138, kStyle2}, Row{176, kStyle2}, Row{186, kStyle2}}) {
        SCOPED_TRACE("scheme " + std::to_string(row.scheme));
        SchemeBench bench(kMlc);
        bench.Build(row.scheme);
        ASSERT_FALSE(bench.PowerUp({{{}, {0 + 1}, {}, {}}}));
        const bbmtest::ProgramRun run = bench.Program(3);
        EXPECT_TRUE(bbmtest::LayoutViolations(kMlc, bench.bad_blocks(), run).empty());
        const std::vector<std::string> m = bbmtest::ImageMismatches(bench, run);
        EXPECT_TRUE(m.empty()) << bbmtest::Join(m);
        for (int s = 0; s < 4; ++s) {
            const bbmtest::SocketImage& si = run.sockets[size_t(s)];
            const uint32_t block0 = si.placed.at(0);
            for (uint32_t p = 0; p < kMlc.pages_per_blk; ++p)
                EXPECT_EQ(si.Page(kMlc, block0, p) == nullptr, row.left_out.count(p) == 1)
                    << "socket index " << s << ", block 0, page " << p;
            const uint32_t block1 = si.placed.at(1);
            for (uint32_t p : row.left_out)
                EXPECT_NE(si.Page(kMlc, block1, p), nullptr) << "socket index " << s << ", block 1, page " << p;
        }
        EXPECT_EQ(run.sockets[1].placed.at(1), 2u) << "bad block 1 skipped";

        // Reading hands out the image page even where programming left it out.
        ImagePageInfo info = skiptest::WholeImage(bench);
        uint8_t* data = nullptr;
        const uint32_t page = *row.left_out.begin();
        bench.scheme()->PageDataGetRead(0, page, data, info);
        EXPECT_EQ(HexDiff(skiptest::Bytes(data, kMlc.PageBytes()), bench.ImagePage(0, page)), "");
    }
}

TEST(MlcSkipSchemes, Mlc3LeavesOutErasedPagesWhileProgramming) {
    const Geometry g = Geometry::Small(8, 512, 8, 4, 2);
    // Block 2 of the image: page 0 all 0xFF, page 1 all 0xFF but its last
    // spare byte, page 2 all 0xFF but one main byte, page 3 ordinary.
    std::vector<uint8_t> block(g.BlockBytes(), 0xFF);
    const uint32_t pb = g.PageBytes();
    block[2 * pb - 1] = 0xFE;
    block[2 * pb + 100] = 0x00;
    for (uint32_t k = 0; k < pb; ++k) block[3 * pb + k] = uint8_t(k);
    struct Row {
        const char* name;
        uint32_t op;
        std::vector<bool> programmed;  // per page
    };
    for (const Row& row : {Row{"programming", 3, {false, true, true, true}},
                           Row{"verifying", 5, {true, true, true, true}},
                           Row{"blank check", 1, {true, true, true, true}}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(g);
        bench.Build(139);
        bench.PowerUp({});
        bench.host().SetOpMode(row.op);
        bench.ClearConsole();
        ImagePageInfo info = skiptest::WindowOver(block, g, 2);
        for (uint32_t p = 0; p < g.pages_per_blk; ++p) {
            skiptest::PageOut out;
            bench.scheme()->PageDataGet(2, p, out.mode, out.data.data(), info);
            EXPECT_EQ(out.mode, BadBlockMgr::DATA_FROM_IMAGE);
            for (int s = 0; s < 4; ++s) EXPECT_EQ(out.data[size_t(s)] != nullptr, bool(row.programmed[p])) << p;
            if (out.data[0]) {
                EXPECT_EQ(out.data[0], block.data() + p * pb);
            }
        }
        const std::vector<std::string> skips = skiptest::LinesContaining(bench.ConsoleLines(), "Page Skip");
        const std::vector<std::string> want =
            row.op == 3 ? std::vector<std::string>{"Page Skip on Blk = 2, Page = 0"} : std::vector<std::string>{};
        EXPECT_EQ(skips, want);
    }
}

TEST(MlcSkipSchemes, PlacementCountsAndErrors) {
    std::vector<bbmtest::SchemeCase> rows;
    for (int scheme : {98, 138, 139, 176, 186}) {
        {
            bbmtest::SchemeCase c;
            c.name = "an image larger than the room: device less the bad-block allowance";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 20, 2, 3).WithImageBlocks(30);
            c.pages = false;
            c.bad = {{{}, {}, {4, 5, 6}, {}}};
            c.prog_blocks = 17;
            c.read_blocks = 17;
            c.translations = {{4, {4, 4, 7, 4}}, {16, {16, 16, 19, 16}}};
            rows.push_back(c);
        }
        {
            bbmtest::SchemeCase c;
            c.name = "past the device on a socket without a device: error 40";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 20, 2, 3);
            c.sockets = 0x07;
            c.bad = {{{}, {}, {}, {17, 18, 19}}};
            c.translations = {{17, {}}};
            c.errors = {{40, ""}};
            rows.push_back(c);
        }
    }
    for (const bbmtest::SchemeCase& c : rows) bbmtest::RunCase(c);
}

}  // namespace
