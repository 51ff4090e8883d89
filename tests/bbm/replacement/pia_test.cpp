// Scheme 77 ("Samsung GBBM2.2 For PIA File"): the optional partition list,
// the six PCB blocks, the pages and the 4-byte code of large pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "bbm/replacement/gbbm_codes.h"
#include "gbbm_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace gbbmtest;

std::vector<Feature> PiaFeatures(const Areas& a, const std::vector<std::array<uint32_t, 4>>& parts,
                                 uint32_t byteUnits = 0) {
    std::vector<Feature> f = {{"Unlocked area: Start block", a.unlocked}, {"RBA area: Start block", a.rba_start},
                              {"RBA area: Number of blocks", a.rba_size}, {"UBA area: Start block", a.uba_start},
                              {"Partition Table Format start size", byteUnits}};
    const char* fields[4] = {"ID", "Attribute", "Start", "Length"};
    for (size_t p = 0; p < parts.size(); ++p)
        for (int k = 0; k < 4; ++k)
            f.push_back({"Partition " + std::to_string(p + 1) + " " + fields[k], parts[p][size_t(k)]});
    return f;
}

// All 31 partitions (zero start: none counted), so that no feature is
// missing and the bench sees no host error.
std::vector<std::array<uint32_t, 4>> All31() { return std::vector<std::array<uint32_t, 4>>(31, {7, 8, 0, 0}); }

TEST(PiaEcc, Vectors) {
    std::vector<uint8_t> d(512, 0x00);
    uint8_t c[4];
    GbbmPiaEcc(d.data(), c);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(c, c + 4), FromHex("FF FF FF F0")), "");
    std::fill(d.begin(), d.end(), 0xFF);
    GbbmPiaEcc(d.data(), c);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(c, c + 4), FromHex("FF FF FF F0")), "");
    std::fill(d.begin(), d.end(), 0x00);
    d[511] = 0x01;
    GbbmPiaEcc(d.data(), c);
    EXPECT_EQ(c[3], 0xA0);
    // Byte 511 has every address bit 1 and bit 0 set: L01 ... L81 and C0
    // are 1, so their complements clear the odd bits and C0.
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(c, c + 3), FromHex("55 55 A9")), "");
}

TEST(PiaScheme, PartitionListEndsAtTheFirstMissingFeature) {
    SchemeBench bench(Geometry::Small(8, 2048, 64, 2, 4));
    BuildAndPowerUp(bench, 77,
                    PiaFeatures({40, 24, 0, 20}, {{1, 2, 0, 5}, {3, 4, 0x400000, 0x800000}, {5, 6, 7, 0}},
                                1),
                    {});
    const std::vector<std::string> log = bench.host().EventLog();
    for (const char* line : {"Partition info number is 3 \n",
                             "Last partition info = 3, ID =    5, Attribute =    6, Start =    7, m_Length =    0, \n"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    // 1 + one partition with a start and a length: two entries, Start and
    // Length in blocks of 2 pages of 2048 bytes.
    const PageOut out = PageOf(bench, 44, 0, false);
    const std::vector<uint8_t> want = FromHex(
        "58 53 52 50 41 52 54 49 00 10 01 00 02 00 00 00"
        "01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00"
        "03 00 00 00 04 00 00 00 00 04 00 00 00 08 00 00 FF FF");
    EXPECT_EQ(HexDiff(Slice(out.bytes[0], 1024, want.size()), want), "");
}

TEST(PiaScheme, LayoutAndLargePages) {
    SchemeCase c;
    c.name = "1024 blocks, RBA 1000..1023";
    c.scheme = 77;
    c.geo = Geometry::Small(8, 2048, 1024, 1, 4);
    c.features = PiaFeatures({1000, 24, 0, 500}, All31());
    c.bad = {{{10, 600}, {}, {1000}, {}}};
    c.pages = false;
    c.prog_blocks = 1006;
    c.read_blocks = 1006;
    c.translations = {{10, {1021, 10, 10, 10}},         {600, {1004, 600, 600, 600}},
                      {1000, {1000, 1000, 1001, 1000}}, {1002, {1002, 1002, 1003, 1002}},
                      {1004, {1023, 1023, 1023, 1023}}, {1005, {1022, 1022, 1022, 1022}}};
    RunCase(c);

    SchemeBench bench(Geometry::Small(8, 2048, 64, 2, 4));
    BuildAndPowerUp(bench, 77, PiaFeatures({40, 24, 0, 20}, {}), {{{5}, {}, {}, {}}});
    auto chunk = [](const std::vector<uint8_t>& sector) {
        std::vector<uint8_t> ch = FromHex("FF FF FF FF FF FE FF FF");
        uint8_t code[4];
        GbbmPiaEcc(sector.data(), code);
        ch.insert(ch.end(), code, code + 4);
        ch.resize(16, 0xFF);
        return ch;
    };
    auto page = [](const std::vector<std::vector<uint8_t>>& s, const std::vector<std::vector<uint8_t>>& ch) {
        std::vector<uint8_t> p;
        for (auto& x : s) p.insert(p.end(), x.begin(), x.end());
        for (auto& x : ch) p.insert(p.end(), x.begin(), x.end());
        return p;
    };
    const std::vector<uint8_t> ff(512, 0xFF), ffc(16, 0xFF);
    const std::vector<uint8_t> upcb = Sector(HeaderHead("ULOCKPCH", 43));
    const std::vector<uint8_t> lpcb = Sector(HeaderHead("LOCKPCHD", 63));
    const std::vector<uint8_t> part = Sector(FromHex("58 53 52 50 41 52 54 49 00 10 01 00 01 00 00 00" +
                                                     std::string(" 00 00 00 00") + " 00 00 00 00 00 00 00 00 00 00 00 00"));
    const std::vector<uint8_t> lmap = Sector(MapHead({{5, 61 - 40}}));
    const std::vector<uint8_t> hdrOnly = Sector(FromHex("FE FC 01 00"));
    struct Row {
        const char* name;
        uint32_t block, page;
        std::vector<uint8_t> want;
    };
    const Row rows[] = {
        {"UPCB page 0", 42, 0, page({upcb, upcb, ff, ff}, {chunk(upcb), chunk(upcb), ffc, ffc})},
        {"LPCB page 0", 44, 0, page({lpcb, lpcb, part, part}, {chunk(lpcb), chunk(lpcb), chunk(part), chunk(part)})},
        {"LPCB page 1", 44, 1, page({lmap, lmap, hdrOnly, hdrOnly}, {chunk(lmap), chunk(lmap), chunk(lmap), chunk(lmap)})},
        {"second UPCB", 43, 0, std::vector<uint8_t>(2112, 0xFF)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(HexDiff(PageOf(bench, r.block, r.page, false).bytes[0], r.want), "");
    }
}

TEST(PiaScheme, MapLimitAndChecks) {
    SchemeCase c;
    c.name = "128 listed bad blocks";
    c.scheme = 77;
    c.geo = Geometry::Small(8, 2048, 256, 1, 4);
    c.features = PiaFeatures({100, 156, 0, 50}, All31());
    for (uint32_t b = 110; b < 238; ++b) c.bad[0].push_back(b);
    c.pages = false;
    c.failed_sockets = 0x01;
    c.log_lines = {"Map table is too small for 128 blocks on DUT1 \n"};
    RunCase(c);

    SchemeBench bench(Geometry::Small(8, 2048, 64, 2, 4));
    bench.SetFeatures(PiaFeatures({40, 24, 50, 20}, {}));
    ExpectBuildError(bench, 77, 553, "UBA start block is in RBA area.");
}

}  // namespace
