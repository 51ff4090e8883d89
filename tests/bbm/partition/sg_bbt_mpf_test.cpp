// Scheme 244 "Skip_SG_BBT_MPF": partitions in blocks with skip maps, the two
// bad-block tables on the highest good blocks, their pages and codes, and
// the refused settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partition_support.h"

namespace {

using bbmtest::Feature;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using parttest::All;
using qcomtest::Part;

// 8-bit, 2048-byte main areas, 64 spare bytes, 32 blocks of 4 pages.
Geometry SgGeo() { return Geometry::Small(8, 2048, 32, 4, 4); }

std::vector<Feature> Layout(const std::vector<Part>& parts) {
    std::vector<Feature> f = qcomtest::QmpFeatures(parts);
    for (int n = 1; n <= 16; ++n) f.push_back({"QMP Partition " + std::to_string(n) + " Attribute", 0});
    return f;
}
std::vector<Feature> TwoParts() { return Layout({{0, 15, 12}, {16, 27, 10}}); }

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "tables on the two highest good blocks of each socket";
        c.scheme = 244;
        c.geo = SgGeo();
        c.features = TwoParts();
        c.pages_from_image = false;
        c.bad = {{{}, {30}, {31}, {3, 17}}};
        c.translations = {{31, {31, 31, 30, 31}}, {30, {30, 29, 29, 30}}, {3, {3, 3, 3, 4}},
                          {16, {16, 16, 16, 16}}, {17, {17, 17, 17, 18}}, {28, All(0xFFFFFFFFu)}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a partition short of good blocks fails the socket";
        c.scheme = 244;
        c.geo = SgGeo();
        c.features = TwoParts();
        c.pages = false;
        c.bad = {{{16, 18, 20}, {}, {}, {}}};
        c.log_lines = {"Not enough blocks in partition 1 on DUT4 \n"};
        c.dut_errors = {{0x01, 6}};
        rows.push_back(c);
    }
    {
        // Data fits its partition, but its last block lands on the block
        // that the second table takes.
        SchemeCase c;
        c.name = "partition data reaching the table blocks fails the socket";
        c.scheme = 244;
        c.geo = SgGeo();
        c.features = Layout({{0, 29, 28}});
        c.pages = false;
        c.bad = {{{}, {3, 30, 31}, {}, {}}};
        c.log_lines = {"Not enough blocks for the bad-block tables on DUT3 \n"};
        c.dut_errors = {{0x02, 6}};
        rows.push_back(c);
    }
    std::vector<Feature> noAttr = TwoParts();
    noAttr.pop_back();
    const std::vector<std::tuple<std::string, Geometry, std::vector<Feature>, uint32_t, std::string>> errs = {
        {"main area of 1024 words", Geometry::Small(8, 1024, 32, 4, 4), TwoParts(), 553,
         "Not supported NAND GEOMETRY "},
        {"a missing attribute", SgGeo(), noAttr, 553, "Missing parameter: QMP Partition 16 Attribute"},
        {"an end at the device size", SgGeo(), Layout({{0, 32, 4}}), 553,
         "Partition End Address exceeds device size."},
        {"a length past the device", SgGeo(), Layout({{20, 31, 13}}), 553, "Partition Length is invalid value."},
        {"data on the table blocks", SgGeo(), Layout({{0, 31, 31}}), 553,
         "Partition data must leave the last two blocks for the bad-block tables."},
    };
    for (const auto& [name, geo, f, code, msg] : errs) {
        SchemeCase c;
        c.name = "refused: " + name;
        c.scheme = 244;
        c.geo = geo;
        c.features = f;
        c.errors = {{code, msg}};
        rows.push_back(c);
    }
    return rows;
}

TEST(SgBbtMpf, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(SgBbtMpf, FlagsAndMarkOffset) {
    SchemeBench bench(SgGeo());
    bench.SetFeatures(Layout({{0, 15, 12}, qcomtest::kNotUsed, {16, 27, 10}}));
    ASSERT_NE(bench.Build(244), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-11 16-25 30-31");
    EXPECT_EQ(bench.MarkOffset(), 48u);
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 32u);
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

TEST(SgBbtMpf, TablePagesPerSocket) {
    const Geometry g = SgGeo();
    SchemeBench bench(g);
    bench.SetFeatures(TwoParts());
    ASSERT_NE(bench.Build(244), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{5}, {}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    const std::vector<uint8_t>* h0 = run.sockets[0].Page(g, 31, 0);
    const std::vector<uint8_t>* m0 = run.sockets[0].Page(g, 31, 1);
    const std::vector<uint8_t>* h1 = run.sockets[0].Page(g, 30, 0);
    const std::vector<uint8_t>* m1 = run.sockets[1].Page(g, 30, 1);
    ASSERT_TRUE(h0 && m0 && h1 && m1);
    const std::string head = "42 42 54 00 00 00 00 00 %s 00 02 00 00 %s 00 00 00 00 00 00 00 00 00 00 00 FF";
    auto header = [&](const char* copy, const char* count) {
        char buf[200];
        std::snprintf(buf, sizeof buf, head.c_str(), copy, count);
        return FromHex(buf);
    };
    EXPECT_EQ(HexDiff(Slice(*h0, 0, 32), header("00 00 00 00", "01 00 00 00")), "");
    EXPECT_EQ(HexDiff(Slice(*h1, 0, 32), header("01 00 00 00", "01 00 00 00")), "");
    // Bad block 5: bits 2 and 3 of map byte 1 cleared; the first chunk's
    // code is that of bits 2 and 3 of byte 1 (0x1001), the other chunks are
    // erased.
    EXPECT_EQ(HexDiff(Slice(*m0, 0, 4), FromHex("FF F3 FF FF")), "");
    std::vector<uint8_t> spare = FromHex("01 10");
    spare.resize(16, 0);
    spare.resize(64, 0xFF);
    EXPECT_EQ(HexDiff(Slice(*m0, 2048, 64), spare), "");
    // Socket 1 lists no bad block: an erased map page, codes 0.
    std::vector<uint8_t> erased(2048, 0xFF);
    EXPECT_EQ(HexDiff(Slice(*m1, 0, 2048), erased), "");
    EXPECT_EQ(HexDiff(Slice(*m1, 2048, 16), std::vector<uint8_t>(16, 0)), "");
    // Page 2 of a table block comes from the image.
    const std::vector<uint8_t>* p2 = run.sockets[0].Page(g, 31, 2);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(HexDiff(*p2, bench.ImagePage(31, 2)), "");
    // A second set of devices starts from fresh tables.
    ASSERT_FALSE(bench.PowerUp({}));
    const bbmtest::ProgramRun again = bench.Program();
    EXPECT_EQ(HexDiff(Slice(*again.sockets[0].Page(g, 31, 1), 0, 4), FromHex("FF FF FF FF")), "");
    EXPECT_EQ(HexDiff(Slice(*again.sockets[0].Page(g, 31, 0), 16, 4), FromHex("00 00 00 00")), "");
}

TEST(SgBbtMpf, SmallWorkSpaceIsRefused) {
    SchemeBench bench(SgGeo());
    bench.host().SetWorkSpaceSize(33791);
    bench.SetFeatures(TwoParts());
    bool raised = false;
    try {
        bench.Build(244);
    } catch (const sim::HostException& e) {
        raised = true;
        EXPECT_EQ(e.code, 545u);
        EXPECT_EQ(e.message, "Work Space not large enough, check Database !!!");
    }
    EXPECT_TRUE(raised);
}

TEST(SgBbtMpf, DestructorLineAndBuffersBack) {
    SchemeBench bench(SgGeo());
    bench.SetFeatures(TwoParts());
    ASSERT_NE(bench.Build(244), nullptr);
    bench.PowerUp({});
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_SG_BBT_MPF: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
