// Scheme 146 "EMP File System for SDKR2A": a skip walk from block 0 whose
// blocks 0 (MBBS) and 1 (IFBS) must be good on every socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(EmpSdkr2aScheme, SkipsBadBlocksAndFailsSocketsWithoutMasterBlocks) {
    const Geometry geo = Geometry::Small(8, 512, 16, 2, 4);
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "bad blocks 3 and 6 move logical block 5 to 7; block 2 is only skipped";
        c.scheme = 146;
        c.geo = geo.WithImageBlocks(10);
        c.bad = {{{3, 6}, {2}, {}, {14, 15}}};
        c.prog_blocks = 10;
        c.read_blocks = 10;
        c.translations = {{5, {7, 6, 5, 5}}, {0, {0, 0, 0, 0}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a bad block 0 gives the base line (user number) and then the MBBS line (index + 1)";
        c.scheme = 146;
        c.geo = geo;
        c.bad = {{{0}, {}, {}, {}}};
        c.log_lines = {"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n"};
        c.dut_errors = {{0x01, 6}, {0x01, 6}};
        c.failed_sockets = 0x01;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a bad block 1 alone fails its socket with the IFBS line";
        c.scheme = 146;
        c.geo = geo;
        c.bad = {{{}, {}, {1, 5}, {}}};
        c.log_lines = {"\tIFBS block of DUT3\tis bad\n"};
        c.dut_errors = {{0x04, 6}};
        c.failed_sockets = 0x04;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a refused failure ends the power-up";
        c.scheme = 146;
        c.geo = geo;
        c.bad = {{{}, {1}, {}, {}}};
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a walk past the device end raises 40 even on an inactive socket";
        c.scheme = 146;
        c.geo = Geometry::Small(16, 2048, 8, 2, 1);
        c.bad = {{{}, {}, {}, {7}}};
        c.sockets = 0x07;
        c.pages = false;
        c.translations = {{7, {7, 7, 7, 8}}};
        c.errors = {{40, ""}};
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

TEST(EmpSdkr2aScheme, HandsOutItsMarkTemplateOnBothWidths) {
    for (uint8_t width : {uint8_t(8), uint8_t(16)}) {
        SCOPED_TRACE(int(width));
        SchemeBench bench(Geometry::Small(width, 512, 16, 2, 4));
        BadBlockMgr* s = bench.Build(146);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->HasSpecialBBmark());
        const uint16_t* codes = s->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        const std::vector<uint16_t> want = {3, 3, 0, 0, 0, 3, 15};
        EXPECT_EQ(std::vector<uint16_t>(codes, codes + 7), want);
        bench.ClearConsole();
        bench.Destroy();
        EXPECT_TRUE(HasLine(bench.ConsoleLines(), "BBMgr_EMP_SDKR2A:\tdtor"));
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
