// Scheme 218 ("HYUNDAI"): the reserved block area below the two table
// blocks, replacements from its top, the table page and its code.
#include <gtest/gtest.h>

#include <algorithm>

#include "bbm/ecc/hamming_ecc.h"
#include "reloc_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

// One page per block keeps the whole-device image small.
Geometry Dev(uint32_t blocks) { return Geometry::Small(8, 2048, blocks, 1, 60); }

std::vector<uint8_t> TablePage(const std::vector<uint8_t>& head) {
    std::vector<uint8_t> p(2048 + 64, 0xFF);
    std::copy(head.begin(), head.end(), p.begin());
    EccGen3(p.data(), true);
    std::copy(ecc_gen, ecc_gen + 3, p.begin() + 2048 + 6);
    return p;
}

TEST(HyundaiScheme, TablePagesOnA2048BlockDevice) {
    SchemeBench bench(Dev(2048));
    BuildAndPowerUp(bench, 218, {}, {{{100, 2045}, {2047}, {}, {}}});
    for (uint32_t b : {2005u, 2006u, 2045u, 2046u, 2047u})
        EXPECT_EQ(bench.host().BlockUsage(1, b), b < 2006 || b > 2045) << "block " << b;
    EXPECT_EQ(bench.Translate(100), (std::array<uint32_t, 4>{2044, 100, 100, 100}));
    EXPECT_EQ(bench.Translate(2046), (std::array<uint32_t, 4>{2046, 2046, 2046, 2046}));
    EXPECT_EQ(bench.Translate(2047), (std::array<uint32_t, 4>{2047, 2047, 2047, 2047}));
    for (uint32_t block : {2046u, 2047u}) {
        SCOPED_TRACE("table block " + std::to_string(block));
        const PageOut out = PageOf(bench, block, 0);
        ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        EXPECT_EQ(HexDiff(out.bytes[0], TablePage(FromHex("81 7E 02 00 64 00 FC 07 FD 07 00 00"))), "");
        EXPECT_EQ(HexDiff(out.bytes[2], TablePage(FromHex("81 7E 00 00"))), "");
    }
    // The bad table block fails its socket; the table still goes there.
    EXPECT_EQ(bench.host().FailedSocketMask(), 0x02);
    const std::vector<std::string> log = bench.host().EventLog();
    for (const char* line : {"Device Total Blocks=2048, Reserved Area Blocks = 40", "User Block Start=0",
                             "Not enough blocks for bad block table area 2047 on DUT3 \n"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

TEST(HyundaiScheme, LayoutOfA1024BlockDevice) {
    SchemeCase c;
    c.name = "RBA 1002..1021, tables in 1022 and 1023";
    c.scheme = 218;
    c.geo = Dev(1024);
    c.bad = {{{5, 7, 1021}, {1002, 1003}, {}, {1000}}};
    c.pages_from_image = false;
    c.prog_blocks = 1024;
    c.translations = {
        {5, {1020, 5, 5, 5}}, {7, {1019, 7, 7, 7}}, {1000, {1000, 1000, 1000, 1021}}, {1022, {1022, 1022, 1022, 1022}}};
    c.failed_sockets = 0;
    c.log_lines = {"Device Total Blocks=1024, Reserved Area Blocks = 20"};
    RunCase(c);
}

TEST(HyundaiScheme, ASocketWhoseReserveRunsOutFails) {
    // 19 candidates (1003..1021), one of them bad: 18 replacements for 19
    // bad user blocks.
    SchemeCase c;
    c.name = "out of reserved blocks";
    c.scheme = 218;
    c.geo = Dev(1024);
    for (uint32_t b = 1; b <= 19; ++b) c.bad[1].push_back(b);
    c.bad[1].push_back(1021);
    c.bad[0] = {9};
    c.pages_from_image = false;
    c.failed_sockets = 0x02;
    c.dut_errors = {{0x02, 6}};
    c.log_lines = {"Not enough blocks in reserved block area on DUT3 \n"};
    c.translations = {{1, {1, 1020, 1, 1}}, {18, {18, 1003, 18, 18}}, {9, {1021, 1012, 9, 9}}};
    RunCase(c);
}

TEST(HyundaiScheme, OnlyASocketWhosePairsDoNotFitThePageFails) {
    // 26624 blocks: 520 reserved blocks and as many allowed bad blocks, while
    // a 2048-byte main area holds 511 pairs behind the 4-byte head.
    for (uint32_t n : {511u, 512u}) {
        SCOPED_TRACE(std::to_string(n) + " bad user blocks on socket index 2");
        SchemeBench bench(Geometry::Small(8, 2048, 26624, 1, 600));
        BadBlocks bad{{{9}, {}, {}, {}}};
        for (uint32_t k = 0; k < n; ++k) bad[2].push_back(1000 + k);
        BuildAndPowerUp(bench, 218, {}, bad);
        EXPECT_EQ(bench.host().FailedSocketMask(), n > 511 ? 0x04 : 0x00);
        EXPECT_EQ(Logged(bench, "Bad block table does not fit into one page: 512 bad blocks on DUT2"), n > 511);
    }
}

TEST(HyundaiScheme, Refusals) {
    struct Row {
        const char* name;
        Geometry geo;
        const char* message;
    };
    const Row rows[] = {
        {"image past the device", Dev(1024).WithImageBlocks(1025), "Image blks exceed device blks"},
        {"image short of the device", Dev(1024).WithImageBlocks(1000), "Image blks must fill the device for this BBM"},
        {"two blocks", Dev(2), "UBA start block is in RBA area."},
        {"16-bit bus", Geometry::Small(16, 4096, 1024, 1, 20), "Page geometry not supportted by this BBM now"},
        {"16-byte spare area", Geometry::Small(8, 512, 1024, 1, 20), "Page geometry not supportted by this BBM now"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        ExpectBuildError(bench, 218, 553, row.message);
    }
    SchemeBench bench(Dev(1024));
    BuildAndPowerUp(bench, 218, {}, {});
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> lines = bench.ConsoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgrHYUNDAI: dtor"), lines.end());
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
