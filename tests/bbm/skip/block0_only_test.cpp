// Scheme 209 "Block 0 Only": the usage flags leave only block 0 of the image
// in the job; it lands on the first good block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeBench;

TEST(Block0OnlyScheme, OnlyBlock0IsLeftInTheJob) {
    struct Row {
        const char* name;
        Geometry geo;
    };
    for (const Row& row : {Row{"8192 blocks", Geometry::Small(8, 512, 8192, 1, 160)},
                           Row{"2 blocks", Geometry::Small(8, 512, 2, 1, 0)},
                           Row{"1 block", Geometry::Small(8, 512, 1, 1, 0)}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.Build(209);
        EXPECT_EQ(bench.host().BlockUsageCommits(), 1);
        EXPECT_TRUE(bench.host().BlockUsage(1, 0));
        uint32_t in_use = 0;
        for (uint32_t b = 0; b < row.geo.dev_blocks; ++b) in_use += bench.host().BlockUsage(1, b) ? 1 : 0;
        EXPECT_EQ(in_use, 1u) << "the device's last block is left out too";
        EXPECT_TRUE(bench.host().BlockUsage(0, row.geo.dev_blocks - 1)) << "the erase map is not touched";
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), row.geo.dev_blocks) << "no bad-block allowance";
        EXPECT_TRUE(skiptest::HasLine(bench.ConsoleLines(), "BBMgr_Block0OnlyType: construct"));
    }
}

TEST(Block0OnlyScheme, ProgramsBlock0OnTheFirstGoodBlock) {
    std::vector<bbmtest::SchemeCase> rows;
    {
        bbmtest::SchemeCase c;
        c.name = "bad blocks everywhere else, even at the device end";
        c.scheme = 209;
        c.geo = Geometry::Small(8, 512, 12, 2, 3);
        c.bad = {{{1, 11}, {5}, {}, {10, 11}}};
        c.translations = {{0, {0, 0, 0, 0}}};
        c.prog_blocks = 12;
        c.read_blocks = 12;
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        bbmtest::SchemeCase c;
        c.name = "bad block 0 fails its socket through the base checks";
        c.scheme = 209;
        c.geo = Geometry::Small(8, 512, 12, 2, 3);
        c.bad = {{{}, {}, {0}, {}}};
        c.failed_sockets = 0x04;
        c.log_lines = {"Block 0 is bad on Skt2"};
        rows.push_back(c);
    }
    for (const bbmtest::SchemeCase& c : rows) bbmtest::RunCase(c);

    SchemeBench bench(Geometry::Small(8, 512, 12, 2, 3));
    bench.Build(209);
    ASSERT_FALSE(bench.PowerUp({{{1, 11}, {}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(run.sockets[size_t(s)].placed, (std::map<uint32_t, uint32_t>{{0, 0}})) << "socket index " << s;
}

}  // namespace
