// Scheme 6 ("Qualcomm MSM6100 style"), the base of the partition tree: on
// its own it programs exactly as "Skip Bad Blocks".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;

// Every row runs under scheme 1 and scheme 6 with the same expectations.
std::vector<SchemeCase> SkipRows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "each socket skips its own bad blocks, 16-bit 2048-byte pages";
        c.geo = Geometry::Small(16, 2048, 24, 4, 3);
        c.bad = {{{}, {3, 4}, {10}, {}}};
        c.translations = {{3, {3, 5, 3, 3}}, {10, {10, 12, 11, 10}}};
        c.prog_blocks = 21;
        c.read_blocks = 21;
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "8-bit 512-byte pages in windows of 5 blocks";
        c.geo = Geometry::Small(8, 512, 40, 8, 4);
        c.bad = {{{1, 2, 3, 39}, {7}, {}, {20, 21, 22, 23}}};
        c.window_blocks = 5;
        c.translations = {{19, {22, 20, 19, 19}}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "bad block 0 and a bad block in the required-good area fail their sockets";
        c.geo = Geometry::Small(16, 2048, 24, 4, 3);
        c.features = {{"Required good block area: Start block", 4},
                      {"Required good block area: Number of blocks", 2}};
        c.bad = {{{0}, {5}, {6}, {}}};
        c.failed_sockets = 0x03;
        c.dut_errors = {{0x01, 6}, {0x02, 6}};
        c.log_lines = {"Block 0 is bad on Skt4", "Bad block in Required good block area on Skt3"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "too many bad blocks fail the socket and the list keeps the allowed number";
        c.geo = Geometry::Small(16, 2048, 8, 2, 2);
        c.bad = {{{}, {}, {}, {1, 2, 3}}};
        c.translations = {{3, {3, 3, 3, 5}}};
        c.failed_sockets = 0x08;
        c.log_lines = {"To many bad blocks on Skt1, need:4 blocks"};
        rows.push_back(c);
    }
    return rows;
}

TEST(QualcommMsm6100, ProgramsExactlyAsSkipBadBlocks) {
    for (int scheme : {1, 6}) {
        for (SchemeCase c : SkipRows()) {
            c.scheme = scheme;
            RunCase(c);
        }
    }
}

TEST(QualcommMsm6100, DestructorLinesRunFromTheSchemeDownToTheBase) {
    SchemeBench bench(Geometry::Small(16, 2048, 16));
    ASSERT_NE(bench.Build(6), nullptr);
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

// A derived scheme that changes only the programmed count sees the same
// count on the read road.
class CountOnly : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    uint32_t NumBlocksProgGet() override { return 7; }
};

TEST(QualcommMsm6100, ReadCountFollowsADerivedProgramCount) {
    SchemeBench bench(Geometry::Small(16, 2048, 16));
    const Geometry& g = bench.geometry();
    CountOnly s(g.dev_blocks, g.img_blocks, g.pages_per_blk, g.blk_bad_max, g.main_words, g.spare_words,
                &bench.host(), g.width, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s.NumBlocksReadGet(), 7u);
}

}  // namespace
