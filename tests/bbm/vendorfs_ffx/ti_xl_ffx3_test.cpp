// Scheme 141 ("TI X-Loader and FFX3.0"): two boot regions with skip mapping,
// the file-system area with replacements and its BMP page.
#include <gtest/gtest.h>

#include "bbm/vendorfs/ffx_bmp.h"
#include "ffx_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace ffxtest;

// 256 blocks, R = 8: reserved area 248-255, E = 248, BMP blocks 248/249.
const Geometry kX8 = Geometry::Small(8, 2048, 256, 2, 8);
const Geometry kX16 = Geometry::Small(16, 2048, 256, 2, 8);

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    SchemeCase c;
    c.scheme = 141;
    c.geo = kX8;
    c.pages_from_image = false;
    {
        SchemeCase r = c;
        r.name = "defaults without bad blocks";
        r.prog_blocks = 250;
        r.read_blocks = 248;
        r.translations = {{0, {0, 0, 0, 0}}, {108, {108, 108, 108, 108}}, {165, {165, 165, 165, 165}},
                          {248, {254, 254, 254, 254}}, {249, {255, 255, 255, 255}}};
        r.log_lines = {"1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
                       "FFX ptn, start at blk #165\n"};
        r.failed_sockets = 0;
        rows.push_back(r);
    }
    for (const Geometry& g : {kX8, kX16}) {
        SchemeCase r = c;
        r.geo = g;
        r.name = "x" + std::to_string(g.width) + ": bad blocks skipped in their region, replaced in the file system";
        // Socket 0: the spare block of region 1 only. Socket 1: 52 and 60.
        // Socket 2: a boot block and a file-system block. Socket 3: 255.
        r.bad = {{{52}, {52, 60}, {10, 200}, {200, 255}}};
        r.translations = {{53, {53, 53, 53, 53}},   {60, {60, 61, 60, 60}},      {108, {108, 109, 108, 108}},
                          {10, {10, 10, 11, 10}},   {51, {51, 51, 52, 51}},      {200, {200, 200, 253, 252}},
                          {248, {254, 254, 254, 253}}, {249, {255, 255, 255, 254}}};
        r.failed_sockets = 0;
        rows.push_back(r);
    }
    {
        SchemeCase r = c;
        r.name = "two bad blocks in region 1 fail the socket";
        r.bad = {{{10, 20}, {}, {}, {}}};
        r.failed_sockets = 0x01;
        r.dut_errors = {{0x01, 6}};
        r.log_lines = {"There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT4 \n"};
        rows.push_back(r);
    }
    {
        SchemeCase r = c;
        r.name = "a bad block at S2 counts for image 1, one at F for image 2";
        r.features = {{"TI Partition: 2nd Image Code Size (blocks)", 111}};  // region 2 has 1 spare
        r.bad = {{{}, {52, 53}, {165, 200}, {}}};
        r.failed_sockets = 0x02;
        r.log_lines = {"There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT3 \n"};
        rows.push_back(r);
    }
    {
        SchemeCase r = c;
        r.name = "region 2 over its padding";
        r.features = {{"TI Partition: 2nd Image Code Size (blocks)", 111}};
        r.bad = {{{}, {}, {}, {100, 165}}};
        r.failed_sockets = 0x08;
        r.log_lines = {"There are too many bad blocks in Image 2 on the device need:2 blocks of padding on DUT1 \n"};
        rows.push_back(r);
    }
    {
        SchemeCase r = c;
        r.name = "S2 = S1";
        r.features = {{"TI Partition: 2nd Image Start Block", 0}};
        r.errors = {{553, "Image 1 followed by 2 then File System"}};
        rows.push_back(r);
    }
    {
        SchemeCase r = c;
        r.name = "code size larger than its region";
        r.features = {{"TI Partition: 1st Image Code Size (blocks)", 54}};
        r.errors = {{553, "Image code size exceeds its partition"}};
        rows.push_back(r);
    }
    {
        SchemeCase r = c;
        r.name = "file system starting inside the reserved area";
        r.features = {{"TI Partition: FS Image Start Block", 250}};
        r.errors = {{553, "File System start block exceeds the user area"}};
        rows.push_back(r);
    }
    return rows;
}
class TiXlFfx3 : public ::testing::TestWithParam<SchemeCase> {};
TEST_P(TiXlFfx3, Layout) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Rows, TiXlFfx3, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(TiXlFfx3, RegionRestsAreNotProgrammed) {
    SchemeBench bench(kX8);
    BuildAndPowerUp(bench, 141, {}, {});
    for (uint32_t b : {0u, 51u, 53u, 108u, 165u, 248u, 249u}) EXPECT_TRUE(bench.host().BlockUsage(1, b)) << b;
    for (uint32_t b = 109; b < 165; ++b) EXPECT_FALSE(bench.host().BlockUsage(1, b)) << b;
    EXPECT_FALSE(bench.host().BlockUsage(1, 52));
    EXPECT_EQ(bench.scheme()->GetSpecialBBmark(), nullptr);
}

TEST(TiXlFfx3, BmpHeaderOfTheFileSystemArea) {
    // N = 8192, F = 165: G = 8027, Q = 188; 2048 x 2 main bytes per block.
    const std::string want =
        "DB C0 95 77 7A 5C F7 2C 9F 1E 00 80 00 10 00 00 9F 1E 00 80 00 10 00 08 FF FF BC 00 BC 00 FF FF"
        " FF FF FF 7F FF FF FF 7F 23 00 00 00 FF FF FF FF";
    SchemeBench bench(Geometry::Small(8, 2048, 8192, 2, 4));
    BuildAndPowerUp(bench, 141, {}, {{{10, 200}, {}, {}, {}}});
    PageOut p = PageOf(bench, 8188, 0);
    ASSERT_EQ(p.mode, BadBlockMgr::DATA_PER_SOCKET);
    EXPECT_EQ(HexDiff(Slice(p.bytes[0], 0, 48), FromHex(want)), "");
    EXPECT_EQ(HexDiff(Slice(p.bytes[0], 2048, 64), std::vector<uint8_t>(64, 0xFF)), "");
    EXPECT_EQ(bench.Translate(200)[0], 8189u);
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
