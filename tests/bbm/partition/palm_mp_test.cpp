// Scheme 93 "Palm MultiPartition": three partitions at fixed starts, each
// skipping from its own start, reserve blocks on the highest all-good block,
// the per-partition allowances and the refused settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "partition_support.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using bbmtest::BadBlocks;
using parttest::All;

Geometry PalmGeo() { return Geometry::Small(16, 2048, 128, 4, 20); }
std::vector<Feature> Palm(uint32_t bootMax = 2, uint32_t tokMax = 4, uint32_t t = 10, uint32_t o = 100) {
    return {{"PMP: BootCode Parition MaxBB", bootMax},
            {"PMP: Tokens Parition MaxBB", tokMax},
            {"PMP: Tokens Parition Physical Block starts", t},
            {"PMP: OS Image Parition Physical Block starts", o}};
}

TEST(PalmMp, ReserveFlagsAndProgramCount) {
    SchemeBench bench(PalmGeo());
    bench.SetFeatures(Palm());
    ASSERT_NE(bench.Build(93), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 128), "0-7 10-95 100-127");
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 128u - 20 + 6);
    EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), 128u - 20 + 6);
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "each partition skips from its own start";
        c.scheme = 93;
        c.geo = PalmGeo();
        c.features = Palm();
        c.bad = {{{}, {3}, {12, 13}, {100}}};
        c.translations = {{3, {3, 4, 3, 3}},   {7, {7, 8, 7, 7}},       {10, All(10)},
                          {12, {12, 12, 14, 12}}, {95, {95, 95, 97, 95}}, {100, {100, 100, 100, 101}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a bad block at T counts for the boot-code allowance";
        c.scheme = 93;
        c.geo = PalmGeo();
        c.features = Palm();
        c.pages = false;
        c.bad = {{{3, 5, 10}, {}, {}, {}}};
        c.log_lines = {"There are too many bad blocks#3 in bootcode partition on DUT4 \n"};
        c.dut_errors = {{0x01, 6}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "tokens partition over its allowance (a bad block at T counted there too)";
        c.scheme = 93;
        c.geo = PalmGeo();
        c.features = Palm();
        c.pages = false;
        c.bad = {{{}, {10, 20, 30, 40}, {}, {10, 20, 30, 40, 50}}};
        c.log_lines = {"There are too many bad blocks#5 in tokens partition on DUT1 \n"};
        c.dut_errors = {{0x08, 6}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a refused socket failure is answered";
        c.scheme = 93;
        c.geo = PalmGeo();
        c.features = Palm();
        c.pages = false;
        c.bad = {{{}, {}, {1, 2, 3}, {}}};
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        rows.push_back(c);
    }
    const std::vector<std::pair<std::vector<Feature>, std::string>> errs = {
        {{}, "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        {{Palm()[0]}, "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        {{Palm()[0], Palm()[1]}, "Missed PMP: Tokens Parition Physical Block starts'"},
        {{Palm()[0], Palm()[1], Palm()[2]}, "Missed PMP: OS Image Parition Physical Block starts'"},
        {Palm(11, 4, 10, 100), "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {Palm(2, 90, 10, 100), "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {Palm(2, 4, 10, 5), "ERROR: m_dwOSImagePhyStartBlock must lie between the tokens start and the device end"},
        {Palm(2, 4, 10, 128), "ERROR: m_dwOSImagePhyStartBlock must lie between the tokens start and the device end"},
    };
    for (const auto& [f, msg] : errs) {
        SchemeCase c;
        c.name = "refused: " + msg;
        c.scheme = 93;
        c.geo = PalmGeo();
        c.features = f;
        c.errors = {{553, msg}};
        rows.push_back(c);
    }
    return rows;
}

TEST(PalmMp, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(PalmMp, ReserveBlocksGoToTheHighestBlockGoodOnEverySocket) {
    SchemeBench bench(PalmGeo());
    bench.SetFeatures(Palm());
    ASSERT_NE(bench.Build(93), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{127}, {}, {126}, {}}}));
    EXPECT_EQ(bench.Translate(8), All(125));
    EXPECT_EQ(bench.Translate(97), All(125));
    // The top fifteen blocks bad on one socket or another: the all-good
    // block falls inside the programmed range.
    BadBlocks bad;
    for (uint32_t b = 113; b < 123; ++b) bad[0].push_back(b);
    for (uint32_t b = 123; b < 128; ++b) bad[1].push_back(b);
    ASSERT_FALSE(bench.PowerUp(bad));
    bool raised = false;
    try {
        bench.Translate(9);
    } catch (const sim::HostException& e) {
        raised = true;
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.message, "Too many BadBlocks ERROR: Please use another chip to load!");
    }
    EXPECT_TRUE(raised);
}

TEST(PalmMp, ConsoleLinesAndDestructor) {
    SchemeBench bench(PalmGeo());
    bench.SetFeatures(Palm());
    ASSERT_NE(bench.Build(93), nullptr);
    const std::vector<std::string> lines = bench.ConsoleLines();
    for (const std::string want : {"BBMgr_PalmMP: contruct", "BCPMAXBB=#2, TPMAXBB=#4,TPBS=#10,OPBS=#100"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << bbmtest::Join(lines);
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_PalmMP: dtor", "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
