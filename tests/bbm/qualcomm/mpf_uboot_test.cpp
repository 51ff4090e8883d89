// Scheme 184 ("Multiple Partition Uboot"): the generic partitions plus each
// socket's bad-block table in page 0 of the last two blocks, sector by
// sector with a Reed-Solomon code per sector, its own factory mark test and
// the table-area check.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::QmpFeatures;

const std::string kBbt0 = "42 62 74 30 01 FF FF";
const std::string kMirror = "31 74 62 42 01 FF FF";
const std::string kEccErased = "FF FF FF FF FF FF FF FF FF";

// A table page as the device receives it: 0xFF but for the given bytes.
std::vector<uint8_t> Page(uint32_t bytes, const std::vector<std::pair<uint32_t, std::string>>& at) {
    std::vector<uint8_t> p(bytes, 0xFF);
    for (const auto& [off, hex] : at) {
        const std::vector<uint8_t> b = FromHex(hex);
        for (size_t k = 0; k < b.size(); ++k) p.at(off + k) = b[k];
    }
    return p;
}

// The page that PageDataGet hands socket index `s` for (block, page).
std::vector<uint8_t> Handed(SchemeBench& bench, uint32_t block, uint32_t page, int s) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {};
    ImagePageInfo info{};
    bench.scheme()->PageDataGet(block, page, mode, data, info);
    const uint8_t* p = mode == BadBlockMgr::DATA_PER_SOCKET ? data[s] : data[0];
    if (!p) return {};
    return std::vector<uint8_t>(p, p + bench.geometry().PageBytes());
}

TEST(MpfUbootTable, PagesOfTheBuiltInDevice) {
    struct Row {
        std::string name;
        BadBlocks bad;
        int socket;
        uint32_t block;
        std::vector<std::pair<uint32_t, std::string>> want;
    };
    const std::vector<Row> rows = {
        {"main table without bad blocks", {}, 0, 8191,
         {{512, kBbt0}, {519, "C8 7C A1 AC F5 D9 62 B7 EB"}}},
        {"mirror table without bad blocks", {}, 2, 8190,
         {{512, kMirror}, {519, "C8 2B 8B C6 30 9A EB 9B 35"}}},
        {"bad block 2049 lands in sector 1", {{{}, {2049}, {}, {}}}, 1, 8191,
         {{512, kBbt0}, {519, "C8 7C A1 AC F5 D9 62 B7 EB"}, {528, "F3"}, {1047, "49 00 95 1C E4 8E FD 05 A3"}}},
        // Sockets hold their own tables: socket index 0 sees no bad block.
        {"another socket's bad block stays out", {{{}, {2049}, {}, {}}}, 0, 8191,
         {{512, kBbt0}, {519, "C8 7C A1 AC F5 D9 62 B7 EB"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(Geometry::BuiltIn());
        bench.SetFeatures(QmpFeatures({{0, 4095, 4000}, {4096, 8187, 4000}}));
        ASSERT_NE(bench.Build(184), nullptr);
        ASSERT_FALSE(bench.PowerUp(r.bad));
        const std::vector<uint8_t> got = Handed(bench, r.block, 0, r.socket);
        EXPECT_EQ(HexDiff(got, Page(2112, r.want)), "");
        // Every sector's code is in place: erased sectors carry 0xFF codes.
        for (uint32_t ecc : {1047u, 1575u, 2103u}) {
            if (r.want.size() > 2 && ecc == 1047u) continue;
            EXPECT_EQ(HexDiff(std::vector<uint8_t>(got.begin() + ecc, got.begin() + ecc + 9), FromHex(kEccErased)),
                      "")
                << "sector ECC at page byte " << ecc;
        }
        // The other pages of the table blocks are blank.
        for (uint32_t page : {1u, 63u}) EXPECT_EQ(HexDiff(Handed(bench, r.block, page, r.socket), Page(2112, {})), "");
    }
}

TEST(MpfUbootTable, OneSectorPagesCarryTheSameCode) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    bench.SetFeatures(QmpFeatures({{0, 27, 20}}));
    ASSERT_NE(bench.Build(184), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {}, {}, {5}}}));
    EXPECT_EQ(HexDiff(Handed(bench, 31, 0, 0), Page(528, {{512, kBbt0}, {519, "C8 7C A1 AC F5 D9 62 B7 EB"}})), "");
    const std::vector<uint8_t> t3 = Handed(bench, 31, 0, 3);
    ASSERT_EQ(t3.size(), 528u);
    EXPECT_EQ(t3[1], 0xF3) << "block 5: byte 1, position 1";
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    const Geometry kX8 = Geometry::Small(8, 2048, 32, 4, 4);
    {
        SchemeCase c;
        c.name = "partitions programmed from the image, the table blocks in place";
        c.scheme = 184;
        c.geo = kX8;
        c.window_blocks = 4;
        c.features = QmpFeatures({{0, 13, 10}, {14, 27, 12}});
        c.bad = {{{3}, {14, 15}, {}, {20}}};
        c.pages_from_image = false;
        c.translations = {{30, {30, 30, 30, 30}}, {31, {31, 31, 31, 31}}, {3, {4, 3, 3, 3}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a bad block among the last four fails the socket with code 7";
        c.scheme = 184;
        c.geo = Geometry::BuiltIn();
        c.pages = false;
        c.features = QmpFeatures({{0, 8187, 8000}});
        c.bad = {{{8188}, {8187}, {}, {8191, 8190}}};
        c.log_lines = {"Device failed due to bad block in table area: skt:0 blkNum:8188",
                       "Device failed due to bad block in table area: skt:3 blkNum:8190"};
        c.dut_errors = {{0x01, 7}, {0x08, 7}};
        c.failed_sockets = 0x09;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a device whose bitmap needs more than one main area";
        c.scheme = 184;
        c.geo = Geometry::BuiltIn();
        c.geo.dev_blocks = c.geo.img_blocks = 8196;
        c.features = QmpFeatures({{0, 8191, 8000}});
        c.errors = {{553, "Bad block manager does not support creating tables larger than 1 page."}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a spare area other than 16 bytes per sector";
        c.scheme = 184;
        c.geo = Geometry::Small(8, 2048, 32);
        c.geo.spare_words = 128;
        c.features = QmpFeatures({{0, 27, 20}});
        c.errors = {{553, "Bad block manager supports only pages of 512-byte sectors with 16 spare bytes each."}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "the generic bound checks still apply";
        c.scheme = 184;
        c.geo = kX8;
        c.features = QmpFeatures({{20, 27, 13}});
        c.errors = {{553, "Partition Length is invalid value."}};
        rows.push_back(c);
    }
    return rows;
}

TEST(MpfUboot, RowsOfPartitionsTablesAndFailures) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(MpfUboot, TableBlocksAreFlaggedAndCommittedAfterTheData) {
    SchemeBench bench(Geometry::Small(8, 2048, 32));
    bench.SetFeatures(QmpFeatures({{0, 13, 10}, {14, 27, 12}}));
    ASSERT_NE(bench.Build(184), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-9 14-25 30-31");
    EXPECT_EQ(bench.host().BlockUsageCommits(), 2);
}

TEST(MpfUbootMarks, ABlockIsBadWhereAllThreeMarkBytesMiss) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<std::pair<uint32_t, uint16_t>> result;  // compare result entries
        uint8_t want;
    };
    const Geometry kX8 = Geometry::Small(8, 2048, 32);
    const Geometry kX16 = Geometry::Small(16, 2048, 32);
    const std::vector<Row> rows = {
        {"all three miss on sockets 0 and 2", kX8, {{512, 0x05}, {517, 0x07}, {2048, 0x0D}}, 0x05},
        {"only 517 and 2048 miss", kX8, {{517, 0x0F}, {2048, 0x0F}}, 0x00},
        // A 16-bit page holds 1056 words: position 2048 is not among them.
        {"16-bit page: 512 and 517 decide", kX16, {{512, 0x03}, {517, 0x01}}, 0x01},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        bench.SetFeatures(QmpFeatures({{0, 27, 20}}));
        BadBlockMgr* s = bench.Build(184);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->BB_QueryStyle(), 1);
        EXPECT_EQ(s->BB_MarkGetNumPages(7), 1);
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        const uint32_t words = r.geo.main_words + r.geo.spare_words;
        std::vector<uint16_t> data(words, 0x1234), mask(words, 0x1234), result(words, 0);
        int page = -1;
        EXPECT_EQ(s->BB_MarkQueryPage(0, 7, page, data.data(), mask.data()), 1);
        EXPECT_EQ(page, 0);
        for (uint32_t w = 0; w < words; ++w) {
            const bool mark = w == 512 || w == 517 || w == 2048;
            ASSERT_EQ(mask[w], mark ? 0x0000 : 0x00FF) << "mask entry " << w;
            ASSERT_EQ(data[w], 0x00FF) << "data entry " << w;
        }
        for (const auto& [at, v] : r.result) result[at] = v;
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 7, result.data()), 0);
        std::vector<uint8_t> map(32, 0xEE);
        EXPECT_TRUE(s->BB_GetBadBlockInfo(map.data()));
        std::vector<uint8_t> want(32, 0);
        want[7] = r.want;
        EXPECT_EQ(HexDiff(map, want), "");
    }
}

TEST(MpfUboot, DestructorLines) {
    SchemeBench bench(Geometry::Small(8, 2048, 32));
    bench.SetFeatures(QmpFeatures({{0, 27, 20}}));
    ASSERT_NE(bench.Build(184), nullptr);
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_GenericMPF: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor",
                                           "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
}

}  // namespace
