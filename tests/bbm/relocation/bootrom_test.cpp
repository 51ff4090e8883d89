// Scheme 225 ("Boot Rom"): the relocation table with the boot ROM's BCH
// parity, the pool from the "RBA area" features, both directions.
#include <gtest/gtest.h>

#include <algorithm>

#include "bbm/ecc/Monahans_BCH.h"
#include "reloc_test_util.h"

namespace {

using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

const char kSize[] = "RBA area: Number of blocks";
const char kStart[] = "RBA area: Start block";
const char kDirection[] = "Reserved block direction";

struct Row {
    const char* name;
    uint8_t width;
    std::vector<Feature> features;
    std::vector<uint32_t> bad;  // on socket index 2
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    std::vector<std::pair<uint32_t, uint32_t>> moves;  // logical -> physical on socket index 2
};

TEST(BootRomScheme, TablePageWithParityInBothDirections) {
    const Row rows[] = {
        {"downward with the defaults", 8, {{kSize, 16}}, {5, 9}, {{5, 2047}, {9, 2046}}, {{5, 2047}, {9, 2046}}},
        {"downward, 16-bit device", 16, {{kSize, 16}}, {5, 9}, {{5, 2047}, {9, 2046}}, {{5, 2047}, {9, 2046}}},
        {"upward from 1000",
         8,
         {{kSize, 16}, {kStart, 1000}, {kDirection, 0}},
         {5, 9, 1001},
         {{5, 1000}, {9, 1002}, {1001, 0xFFFF}},
         {{5, 1000}, {9, 1002}}},
        {"direction 2 is upward too",
         16,
         {{kSize, 16}, {kStart, 1000}, {kDirection, 2}},
         {5, 9, 1001},
         {{5, 1000}, {9, 1002}, {1001, 0xFFFF}},
         {{5, 1000}, {9, 1002}}},
        {"direction 1 counts down from the pool's top",
         8,
         {{kSize, 16}, {kStart, 1000}, {kDirection, 1}},
         {5, 1015},
         {{5, 1014}, {1015, 0xFFFF}},
         {{5, 1014}}},
        {"a start whose pool passes the device end keeps the device top",
         8,
         {{kSize, 16}, {kStart, 2040}},
         {5, 2047},
         {{5, 2046}, {2047, 0xFFFF}},
         {{5, 2046}}},
        {"no bad blocks", 16, {{kSize, 16}}, {}, {}, {{5, 5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry g = Geometry::Small(row.width, 2048, 2048, 4, 40).WithImageBlocks(2);
        SchemeBench bench(g);
        BadBlocks bad;
        bad[2] = row.bad;
        BuildAndPowerUp(bench, 225, row.features, bad);
        if (!bench.scheme()) continue;
        for (auto [logical, phys] : row.moves) {
            const std::array<uint32_t, 4> got = bench.Translate(logical);
            EXPECT_EQ(got[2], phys) << "logical " << logical;
            EXPECT_EQ(got[0], logical) << "logical " << logical << " on a socket without bad blocks";
        }
        // The last 16 blocks are flagged whatever the pool's start.
        for (uint32_t b : {2031u, 2032u, 2047u}) EXPECT_EQ(bench.host().BlockUsage(1, b), b < 2032) << "block " << b;

        const PageOut out = PageOf(bench, 0, 3);
        ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        std::vector<uint8_t> want = bench.ImagePage(0, 3);
        const std::vector<uint8_t> table = RelocationTable(16, row.entries, g.WordBytes());
        std::copy(table.begin(), table.end(), want.begin());
        uint8_t parity[30];
        CalBootRomEcc(want.data(), parity);
        for (size_t k = 0; k < 30; ++k) want[2048 + 32 + (row.width == 16 ? (k ^ 1) : k)] = parity[29 - k];
        EXPECT_EQ(HexDiff(out.bytes[2], want), "");
        // Every other page is the image's.
        EXPECT_EQ(HexDiff(PageOf(bench, 0, 2).bytes[2], bench.ImagePage(0, 2)), "");
        EXPECT_EQ(HexDiff(PageOf(bench, 1, 3).bytes[2], bench.ImagePage(1, 3)), "");
    }
}

TEST(BootRomScheme, InitializeRefusesWhatItCannotServe) {
    struct Bad {
        const char* name;
        Geometry geo;
        std::vector<Feature> features;
        const char* message;
    };
    const Geometry kDev = Geometry::Small(8, 2048, 2048, 4, 40);
    Geometry small_main = Geometry::Small(8, 1024, 64, 4, 4);
    small_main.spare_words = 64;
    const Bad rows[] = {
        {"16-byte spare area",
         Geometry::Small(8, 512, 64),
         {{kSize, 4}},
         "Only Large page devices supportted by this BBM now"},
        {"1024-byte main area", small_main, {{kSize, 4}}, "The ECC of the BB table page does not fit this page size"},
        {"pool size missing", kDev, {}, "Missed Special Feature 'RBA area: Number of blocks'"},
        {"pool larger than the device",
         kDev,
         {{kSize, 2049}},
         "the value of 'RBA area: Number of blocks' is over range!"},
        {"table larger than the main area", kDev, {{kSize, 511}}, "No Enough space for the BB table\n"},
    };
    for (const Bad& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.SetFeatures(row.features);
        ExpectBuildError(bench, 225, 553, row.message);
    }
}

// The pool's place is judged on each socket's replacements: a socket fails
// only when a bad block the job programs would be replaced past the device
// or on an image block.
TEST(BootRomScheme, PoolPlaceIsDecidedPerSocket) {
    struct Case {
        const char* name;
        uint32_t image_blocks;
        std::vector<Feature> features;
        BadBlocks bad;
        uint8_t failed;
        std::string log;
    };
    std::vector<uint32_t> ten;
    for (uint32_t b = 1; b <= 10; ++b) ten.push_back(b);
    const Case rows[] = {
        {"upward from 1000 with a full image: replacement on image block 1000", 2048,
         {{kSize, 16}, {kStart, 1000}, {kDirection, 0}}, {{{}, {5}, {}, {}}}, 0x02,
         "Bad block 5 on DUT3 would be replaced by image block 1000 with 'RBA area: Start block' = 1000\n"},
        {"upward from 1000 with a full image, no bad blocks", 2048, {{kSize, 16}, {kStart, 1000}, {kDirection, 0}},
         {{{}, {}, {}, {}}}, 0x00, ""},
        {"upward from 2040: the ninth replacement passes the device end", 20,
         {{kSize, 16}, {kStart, 2040}, {kDirection, 0}}, {{ten, {3}, {}, {}}}, 0x01,
         "Bad block 9 on DUT4 has no replacement on the device with 'RBA area: Start block' = 2040\n"},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(8, 2048, 2048, 4, 40).WithImageBlocks(row.image_blocks));
        BuildAndPowerUp(bench, 225, row.features, row.bad);
        EXPECT_EQ(bench.host().FailedSocketMask(), row.failed);
        EXPECT_TRUE(row.log.empty() || Logged(bench, row.log)) << row.log;
    }
}

TEST(BootRomScheme, SocketsAndMessages) {
    SchemeCase c;
    c.name = "too many bad blocks on one socket";
    c.scheme = 225;
    c.geo = Geometry::Small(16, 2048, 64, 4, 8);
    c.features = {{kSize, 3}};
    c.bad = {{{}, {4, 5, 6, 7}, {2}, {}}};
    c.pages_from_image = false;
    c.prog_blocks = 61;
    c.failed_sockets = 0x02;
    c.log_lines = {"Found too many bad blocks: 4, on DUT3, max allowed is 3 \n"};
    c.translations = {{2, {2, 2, 63, 2}}, {4, {4, 4, 4, 4}}};
    RunCase(c);

    SchemeBench bench(c.geo);
    BuildAndPowerUp(bench, 225, c.features, {{{1, 2}, {}, {}, {}}});
    std::vector<std::string> lines = bench.ConsoleLines();
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("BBMgr_BootRom::Initialize () m_dev_word_size = #2Byte"));
    EXPECT_TRUE(has("Number of Reserved blocks=#3"));
    EXPECT_TRUE(has("m_usBadBlkFound[skt] 2"));
    bench.ClearConsole();
    bench.Destroy();
    lines = bench.ConsoleLines();
    EXPECT_TRUE(has("BBMgr_BootRom: dtor"));
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
