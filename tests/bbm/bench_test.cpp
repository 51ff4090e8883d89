// The scheme bench's own checks: the layout invariant must catch every kind
// of broken layout, and the hex diff must say where bytes differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::Placement;

TEST(SchemeBenchChecks, LayoutInvariantNamesEachViolation) {
    const Geometry g = Geometry::Small(8, 512, 16);
    const BadBlocks bad = {{{5}, {}, {}, {}}};
    struct Row {
        const char* name;
        Placement placed;
        uint8_t mask;
        bool bad_ok;
        std::vector<std::string> want;
    };
    const std::vector<Row> rows = {
        {"sound", {{{{0, 0}, {1, 1}, {2, 6}}, {}, {}, {}}}, 0x0F, false, {}},
        {"past the device", {{{{0, 16}}, {}, {}, {}}}, 0x01, false,
         {"socket index 0: logical block 0 on block 16, past the device's 16"}},
        {"on a bad block", {{{{3, 5}}, {}, {}, {}}}, 0x01, false,
         {"socket index 0: logical block 3 on block 5, a listed bad block"}},
        {"bad blocks allowed by the scheme", {{{{3, 5}}, {}, {}, {}}}, 0x01, true, {}},
        {"two logical blocks on one block", {{{}, {{1, 4}, {2, 4}}, {}, {}}}, 0x02, false,
         {"socket index 1: logical block 2 on block 4, already holding logical block 1"}},
        {"sockets outside the mask are not judged", {{{}, {{1, 99}}, {}, {}}}, 0x01, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bbmtest::LayoutViolations(g, bad, row.placed, row.mask, row.bad_ok), row.want);
    }
}

TEST(SchemeBenchChecks, HexDiffShowsOffsetsAndBothBytes) {
    EXPECT_EQ(bbmtest::HexDiff(bbmtest::FromHex("00 11 22"), bbmtest::FromHex("001122")), "");
    const std::string d = bbmtest::HexDiff(bbmtest::FromHex("00 11 22 33"), bbmtest::FromHex("00 11 2A"));
    EXPECT_NE(d.find("size: got 4 bytes, want 3"), std::string::npos) << d;
    EXPECT_NE(d.find("offset 0x0002: got 0x22, want 0x2A"), std::string::npos) << d;
    EXPECT_NE(d.find("got : 00 11 22 33"), std::string::npos) << d;
    EXPECT_NE(d.find("want: 00 11 2A"), std::string::npos) << d;
}

TEST(SchemeBenchChecks, ProgramRoadCollectsEachSocketsPages) {
    bbmtest::SchemeBench bench(Geometry::Small(16, 2048, 8, 2, 2));
    bench.SetActiveSockets(0x0B);  // socket index 2 holds no device
    bench.Build(1);
    ASSERT_FALSE(bench.PowerUp({{{}, {2}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program(3);
    EXPECT_EQ(run.mask, 0x0B);
    EXPECT_TRUE(run.sockets[2].pages.empty());
    EXPECT_EQ(run.sockets[1].placed.at(2), 3u);
    ASSERT_NE(run.sockets[1].Page(bench.geometry(), 3, 1), nullptr);
    EXPECT_EQ(*run.sockets[1].Page(bench.geometry(), 3, 1), bench.ImagePage(2, 1));
    EXPECT_EQ(run.sockets[0].pages.size(), size_t(6 * 2)) << "6 logical blocks of 2 pages";
}

}  // namespace
