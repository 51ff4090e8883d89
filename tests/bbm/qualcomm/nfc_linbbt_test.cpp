// Scheme 160 ("Multi-Partition w NFC an BBT"): generic partitions plus each
// socket's "Bbt0" table page in page 0 of the last used partition's blocks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::ProgramRun;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::QmpFeatures;

constexpr uint32_t kU = 0xFFFFFFFFu;
const Geometry kX8 = Geometry::Small(8, 2048, 32, 2, 6);
const Geometry kX16 = Geometry::Small(16, 2048, 32, 2, 6);

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& page, uint32_t from, uint32_t n) {
    return std::vector<uint8_t>(page.begin() + from, page.begin() + from + n);
}

TEST(NfcLinBbt, TablePagesGoIntoPageZeroOfTheLastUsedPartitionOnly) {
    SchemeBench bench(kX8);
    // Partitions 3 and 5 used.
    bench.SetFeatures(QmpFeatures({qcomtest::kNotUsed, qcomtest::kNotUsed, {0, 15, 10}, qcomtest::kNotUsed,
                                   {16, 31, 12}}));
    ASSERT_NE(bench.Build(160), nullptr);
    const BadBlocks bad = {{{1, 2, 3, 5, 13}, {}, {17}, {}}};
    ASSERT_FALSE(bench.PowerUp(bad));
    ProgramRun run;
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(4); }).Raised());
    EXPECT_TRUE(bbmtest::LayoutViolations(kX8, bench.bad_blocks(), run).empty());

    const std::vector<uint8_t> table0 = *run.sockets[0].Page(kX8, 16, 0);
    EXPECT_EQ(HexDiff(Bytes(table0, 0, 4), FromHex("03 F3 FF F3")), "");
    EXPECT_EQ(HexDiff(Bytes(table0, 512, 7), FromHex("42 62 74 30 01 FF FF")), "");
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket index " + std::to_string(s));
        const auto& si = run.sockets[size_t(s)];
        for (const auto& [logical, phys] : si.placed) {
            for (uint32_t p = 0; p < kX8.pages_per_blk; ++p) {
                const std::vector<uint8_t>* got = si.Page(kX8, phys, p);
                ASSERT_NE(got, nullptr);
                const bool table = logical >= 16 && p == 0;
                if (!table) {
                    EXPECT_EQ(HexDiff(*got, bench.ImagePage(logical, p)), "") << "logical " << logical << " page " << p;
                    continue;
                }
                // The same socket's table in every block of partition 5.
                const std::vector<uint8_t>& first = *si.Page(kX8, si.placed.at(16), 0);
                EXPECT_EQ(HexDiff(*got, first), "") << "logical " << logical;
                EXPECT_EQ(Bytes(*got, 0, 1)[0], s == 0 ? 0x03 : 0xFF);
            }
        }
    }
    // Socket index 1 has no bad block: the code of the erased-looking bitmap.
    const std::vector<uint8_t> table1 = *run.sockets[1].Page(kX8, 16, 0);
    EXPECT_EQ(HexDiff(Bytes(table1, 519, 9), FromHex("C8 7C A1 AC F5 D9 62 B7 EB")), "");
    EXPECT_EQ(HexDiff(Bytes(table1, 528, 2112 - 528), std::vector<uint8_t>(2112 - 528, 0xFF)), "");
}

TEST(NfcLinBbt, SixteenBitSignatureHasItsPairsSwapped) {
    SchemeBench bench(kX16);
    bench.SetFeatures(QmpFeatures({{0, 15, 10}, {16, 31, 10}}));
    ASSERT_NE(bench.Build(160), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {};
    const std::vector<uint8_t>& img = bench.image();
    ImagePageInfo info{};
    info.beg_data_p = const_cast<uint8_t*>(img.data());
    info.end_data_p = info.beg_data_p + img.size() - 1;
    bench.scheme()->PageDataGet(20, 0, mode, data, info);
    ASSERT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    ASSERT_NE(data[2], nullptr);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(data[2] + 512, data[2] + 519), FromHex("62 42 30 74 FF 01 FF")), "");
    bench.scheme()->PageDataGet(20, 1, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_FROM_IMAGE);
    EXPECT_EQ(data[0], info.beg_data_p + (20 * 2 + 1) * kX16.PageBytes());
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "one partition: the image unchanged, no table";
        c.scheme = 160;
        c.geo = kX8;
        c.features = QmpFeatures({{0, 31, 24}});
        c.bad = {{{4}, {}, {8, 9}, {}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "one partition on a small-page device larger than the table";
        c.scheme = 160;
        c.geo = Geometry::Small(8, 256, 2100, 1, 4);
        c.pages = false;
        c.features = QmpFeatures({{0, 2099, 2000}});
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "consecutive bad blocks 10, 11, 12 in a partition from 8";
        c.scheme = 160;
        c.geo = kX8;
        c.pages_from_image = false;
        c.features = QmpFeatures({{0, 7, 6}, {8, 31, 12}});
        c.bad = {{{10, 11, 12}, {}, {}, {}}};
        c.translations = {{8, {8, 8, 8, 8}}, {9, {9, 9, 9, 9}}, {10, {13, 10, 10, 10}}, {11, {14, 11, 11, 11}}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "one bad block more than the spare blocks";
        c.scheme = 160;
        c.geo = kX8;
        c.pages_from_image = false;
        c.features = QmpFeatures({{0, 7, 6}, {8, 31, 20}});
        c.bad = {{{}, {8, 9, 10, 11}, {}, {9, 10, 11, 12, 13}}};
        c.log_lines = {"Not enough blocks in partition 1 on DUT1 \n"};
        c.dut_errors = {{0x08, 6}};
        c.failed_sockets = 0x08;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a block outside every partition has no mapping";
        c.scheme = 160;
        c.geo = kX8;
        c.features = QmpFeatures({{0, 7, 6}, {8, 15, 6}});
        c.translations = {{20, {kU, kU, kU, kU}}};
        c.errors = {{40, ""}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a refused base failure builds neither tables nor maps";
        c.scheme = 160;
        c.geo = kX8;
        c.features = QmpFeatures({{0, 7, 6}, {8, 31, 12}});
        c.bad = {{{0}, {}, {}, {}}};
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a table for more blocks than it holds is refused";
        c.scheme = 160;
        c.geo = Geometry::Small(8, 2048, 2100, 1, 4);
        c.features = QmpFeatures({{0, 999, 900}, {1000, 2099, 1000}});
        c.errors = {{553, "Bad block table supports devices of at most 2048 blocks."}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a table on pages shorter than its sector is refused";
        c.scheme = 160;
        c.geo = Geometry::Small(8, 256, 32, 2, 4);
        c.features = QmpFeatures({{0, 15, 10}, {16, 31, 10}});
        c.errors = {{553, "Bad block table needs pages of at least 528 bytes."}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "partition bounds are checked as the generic scheme does";
        c.scheme = 160;
        c.geo = kX8;
        c.features = QmpFeatures({{0, 15, 10}, {33, 31, 0}});
        c.errors = {{553, "Partition Start Address is invalid value."}};
        rows.push_back(c);
    }
    return rows;
}

TEST(NfcLinBbt, RowsOfPartitionsAndBadBlocks) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(NfcLinBbt, MarkDescriptorFillAndDestructor) {
    const std::vector<std::pair<Geometry, std::vector<uint16_t>>> rows = {
        {kX8, qcomtest::Codes(55, {{0, 3}, {53, 3}, {54, 15}})},
        {kX16, {1, 0, 0, 0, 0, 1, 15}},
    };
    for (const auto& [geo, want] : rows) {
        SCOPED_TRACE(geo.Describe());
        SchemeBench bench(geo);
        bench.SetFeatures(QmpFeatures({{0, 15, 10}, {16, 31, 10}}));
        BadBlockMgr* s = bench.Build(160);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->HasSpecialBBmark());
        EXPECT_TRUE(s->FillBadBlocksWithZeros());
        EXPECT_EQ(HexDiff(qcomtest::CodeBytes(s->GetSpecialBBmark(), want.size()), qcomtest::CodeBytes(want)), "");
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-9 16-25");
        EXPECT_EQ(bench.host().BlockUsageCommits(), 0);
        bench.ClearConsole();
        bench.Destroy();
        const std::vector<std::string> dtor = {"BBMgr_NFC_GMPF_LinBBT: dtor", "BBMgr_Qualcomm: dtor",
                                               "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
        EXPECT_EQ(qcomtest::DestructorLines(bench), dtor);
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
