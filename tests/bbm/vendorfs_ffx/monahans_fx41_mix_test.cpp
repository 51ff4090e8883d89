// Scheme 236 ("Monahans_FX41_MIX"): routing between the Monahans member
// (front blocks and the pool at the end) and the FlashFX 4.1 member between.
#include <gtest/gtest.h>

#include "ffx_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace ffxtest;

// 256 blocks, M = 6, Q = 5: the FlashFX member sees 245 blocks (R' = 5,
// E' = 240, F = 242); the composite programs 0-247, its BMP blocks are 246
// and 247; the Monahans pool is 251-255.
const Geometry kX8 = Geometry::Small(8, 2048, 256, 2, 8);
const Geometry kX16 = Geometry::Small(16, 2048, 256, 2, 8);
const std::vector<Feature> kFeatures = {{"MON: Number of Reserved blocks", 5}};

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    for (const Geometry& g : {kX8, kX16}) {
        SchemeCase c;
        c.name = "x" + std::to_string(g.width) + ": bad blocks go to the member of their range";
        c.scheme = 236;
        c.geo = g;
        c.features = kFeatures;
        c.pages_from_image = false;
        // 3: Monahans only; 100: FlashFX as 94; 254: the Monahans pool.
        c.bad = {{{3}, {100}, {254}, {}}};
        c.prog_blocks = 248;
        c.read_blocks = 248;
        c.translations = {{3, {255, 3, 3, 3}},
                          {100, {100, 248, 100, 100}},
                          {10, {10, 10, 10, 10}},
                          {246, {249, 249, 249, 249}},
                          {247, {250, 250, 250, 250}}};
        c.log_lines = {"Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5 blocks for "
                       "BB(at the end of the chip)\n",
                       "Bad blocking scheme = Monahans BBM", "Bad blocking scheme = Datalight FlashFX Pro 4.1"};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "512-byte main areas are refused";
        c.scheme = 236;
        c.geo = Geometry::Small(8, 512, 256, 2, 8);
        c.features = kFeatures;
        c.errors = {{553, "Only 2048 page devices supportted by this BBM now"}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "the Monahans member needs its reserve feature";
        c.scheme = 236;
        c.geo = kX8;
        c.errors = {{553, "Missed Special Feature 'MON: Number of Reserved blocks'"}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "Monahans area and pool covering the device";
        c.scheme = 236;
        c.geo = kX8;
        c.features = {{"MON: Number of Reserved blocks", 250}};
        c.errors = {{553, "Monahans area and reserve leave no FlashFX area"}};
        rows.push_back(c);
    }
    return rows;
}
class MonahansFx41Mix : public ::testing::TestWithParam<SchemeCase> {};
TEST_P(MonahansFx41Mix, Layout) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Rows, MonahansFx41Mix, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(MonahansFx41Mix, PagesAndOnChipEcc) {
    for (const Geometry& g : {kX8, kX16}) {
        SCOPED_TRACE("x" + std::to_string(g.width));
        // What scheme 210 alone writes on the 245 blocks between.
        std::vector<uint8_t> fx41;
        {
            Geometry own = g;
            own.dev_blocks = own.img_blocks = 245;
            SchemeBench bench(own);
            BuildAndPowerUp(bench, 210, {}, {});
            fx41 = PageOf(bench, 240, 0).bytes[0];
        }
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 236, kFeatures, {});
        for (int b : {0, 5}) EXPECT_EQ(bench.scheme()->QueryExpOnChipECCState(b), 0) << b;
        for (int b : {6, 247}) EXPECT_EQ(bench.scheme()->QueryExpOnChipECCState(b), 15) << b;

        PageOut bmp = PageOf(bench, 246, 0, true);
        ASSERT_EQ(bmp.mode, BadBlockMgr::DATA_PER_SOCKET);
        const std::vector<uint8_t>& got = bmp.bytes[0];
        EXPECT_EQ(HexDiff(Slice(got, 2048, 8), FromHex("FF FF 8A 0C 13 0F BB BB")), "");
        EXPECT_EQ(HexDiff(Slice(got, 0, 2048), Slice(fx41, 0, 2048)), "");
        EXPECT_EQ(HexDiff(Slice(got, 2056, 56), Slice(fx41, 2056, 56)), "");

        for (auto [block, page] : {std::pair<uint32_t, uint32_t>{10, 1}, {246, 1}, {100, 0}}) {
            PageOut p = PageOf(bench, block, page, true);
            EXPECT_EQ(HexDiff(p.bytes[0], bench.ImagePage(block, page)), "") << block << "/" << page;
        }
        ImagePageInfo info{};
        BadBlockMgr::DATA_MODE_E mode{};
        uint8_t* data[4] = {};
        auto r = bench.host().Call([&] { bench.scheme()->PageDataGet(248, 0, mode, data, info); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 40u);
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
        const std::vector<std::string> lines = bench.ConsoleLines();
        for (const char* dtor : {"BBMgr_Monahans_FX41_MIX: dtor", "BBMgr_Monahans: dtor", "BBMgrDatalight_v41 Destruct()"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), dtor), lines.end()) << dtor;
    }
}

}  // namespace
