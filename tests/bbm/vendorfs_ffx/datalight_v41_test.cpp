// Schemes 210 and 212 (FlashFX 4.1, plain and OMAP): the spare-area patch of
// the BMP header pages on top of the FlashFX 3.0 layout.
#include <gtest/gtest.h>

#include "bbm/vendorfs/ffx_bmp.h"
#include "ffx_test_util.h"

namespace {

using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace ffxtest;

const Geometry kX8 = Geometry::Small(8, 2048, 256, 2, 4);
const Geometry kX16 = Geometry::Small(16, 2048, 256, 2, 4);
const BadBlocks kBad = {{{5, 9}, {255}, {}, {}}};

struct PatchRow {
    std::string name;
    std::vector<Feature> features;
    int status_pos;           // -1: none
    int ecc1, ecc2, sectors;  // code copies at ecc1 and ecc2 for `sectors` sectors
    std::vector<std::string> log;
};

// The spare area a BMP page of scheme 210 must carry, in logical order.
std::vector<uint8_t> ExpectedSpare(const std::vector<uint8_t>& logical, const PatchRow& r, uint8_t width) {
    std::vector<uint8_t> sp(64, 0xFF);
    for (int k = 0; k < r.sectors; ++k) {
        const uint32_t e = HeaderCodeModel(logical.data() + 512 * k, 512);
        const uint8_t code[3] = {uint8_t(e >> 14), uint8_t(e >> 6), uint8_t((e << 2) | 3u)};
        for (int i = 0; i < 3; ++i) sp[size_t(r.ecc1 + 3 * k + i)] = sp[size_t(r.ecc2 + 3 * k + i)] = code[i];
    }
    // The status byte goes in at buffer order.
    if (r.status_pos >= 0) sp[size_t(width == 16 ? (r.status_pos ^ 1) : r.status_pos)] = 0x0F;
    return sp;
}

class HeaderPatch : public ::testing::TestWithParam<PatchRow> {};

TEST_P(HeaderPatch, SpareOfBothCopies) {
    const PatchRow& r = GetParam();
    for (const Geometry& g : {kX8, kX16}) {
        SCOPED_TRACE("x" + std::to_string(g.width));
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 210, r.features, kBad);
        const std::vector<std::string> log = bench.host().EventLog();
        for (const std::string& line : r.log)
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << "missing log line: " << line;
        for (uint32_t copy = 0; copy < 2; ++copy) {
            SCOPED_TRACE("copy " + std::to_string(copy));
            PageOut first = PageOf(bench, 250 + copy, 0);
            PageOut again = PageOf(bench, 250 + copy, 0);
            ASSERT_EQ(first.mode, BadBlockMgr::DATA_PER_SOCKET);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_EQ(HexDiff(again.bytes[size_t(s)], first.bytes[size_t(s)]), "");
                const std::vector<uint8_t> logical =
                    g.width == 16 ? SwapPairs(first.bytes[size_t(s)]) : first.bytes[size_t(s)];
                EXPECT_EQ(MapEntry(logical, s == 1 ? 1 : 0), ffx::kBmpBlock);
                EXPECT_EQ(HexDiff(Slice(logical, 2048, 64), ExpectedSpare(logical, r, g.width)), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeaderPatch,
    ::testing::Values(
        PatchRow{"defaults: only sector 0 fits between the copies",
                 {},
                 7,
                 12,
                 8,
                 1,
                 {"Two copies of ECC result stored from #12 and #8 of spare area, 0 based.",
                  "Block Status is stored at #7th byte of spare area, 0 based. will be updated"}},
        PatchRow{"copies far apart: all four sectors",
                 {{"ECC1 store from", 2}, {"ECC2 store from", 40}},
                 39,
                 2,
                 40,
                 4,
                 {}},
        PatchRow{"equal positions: status byte only", {{"ECC1 store from", 20}, {"ECC2 store from", 20}}, 19, 20, 20, 0, {}},
        PatchRow{"position past spare - 3 is ignored", {{"ECC1 store from", 62}}, 7, 12, 8, 1, {}},
        PatchRow{"hardware ECC: status at byte 3, no code",
                 {{"Hardware ECC", 1}},
                 3,
                 0,
                 0,
                 0,
                 {"HW ECC will be used for the header."}},
        PatchRow{"hardware ECC, status position off the spare area", {{"Hardware ECC", 1}, {"Block Status Position", 64}}, -1, 0, 0, 0, {}},
        PatchRow{"status position moved", {{"Block Status Position", 30}}, 30, 12, 8, 1, {}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(DatalightV41, HeaderEccOffGivesThePlainPages) {
    for (const Geometry& g : {kX8, kX16}) {
        SCOPED_TRACE("x" + std::to_string(g.width));
        std::array<std::vector<uint8_t>, 2> plain;
        {
            SchemeBench bench(g);
            BuildAndPowerUp(bench, 76, {}, kBad);
            for (uint32_t c = 0; c < 2; ++c) plain[c] = PageOf(bench, 250 + c, 0).bytes[0];
        }
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 210, {{"FlashFX: Header ECC", 0}}, kBad);
        for (uint32_t c = 0; c < 2; ++c) EXPECT_EQ(HexDiff(PageOf(bench, 250 + c, 0).bytes[0], plain[c]), "");
    }
}

std::vector<SchemeCase> LayoutRows() {
    std::vector<SchemeCase> rows;
    for (int scheme : {210, 212}) {
        SchemeCase c;
        c.name = std::to_string(scheme) + ": the FlashFX 3.0 layout";
        c.scheme = scheme;
        c.geo = kX16;
        c.pages_from_image = false;
        c.bad = kBad;
        c.prog_blocks = 252;
        c.read_blocks = 250;
        c.translations = {{5, {253, 5, 5, 5}}, {250, {254, 253, 254, 254}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    return rows;
}
class DatalightV41Layout : public ::testing::TestWithParam<SchemeCase> {};
TEST_P(DatalightV41Layout, Runs) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Rows, DatalightV41Layout, ::testing::ValuesIn(LayoutRows()),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(DatalightV41Omap, SpareByteThreeClearedInLogicalOrder) {
    for (const Geometry& g : {kX8, kX16}) {
        SCOPED_TRACE("x" + std::to_string(g.width));
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 212, {}, kBad);
        for (uint32_t c = 0; c < 2; ++c) {
            PageOut p = PageOf(bench, 250 + c, 0);
            std::vector<uint8_t> want(64, 0xFF);
            want[g.width == 16 ? 2 : 3] = 0x00;  // buffer order
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(HexDiff(Slice(p.bytes[size_t(s)], 2048, 64), want), "") << "socket " << s << " copy " << c;
        }
    }
}

TEST(DatalightV41Omap, OnChipEccAndEccPosition) {
    struct Row {
        std::vector<Feature> features;
        std::vector<std::pair<int, int>> ecc;  // block, answer
        std::vector<std::string> log;
    };
    for (const Row& r :
         {Row{{}, {{0, 0}, {3, 0}, {4, 15}, {249, 15}}, {"OMAP ECC result store from #2 byte of spare area, 0 based.\n"}},
          Row{{{"OMAP ECC Block Cnt", 1}, {"ECC store from", 60}},
              {{0, 0}, {1, 15}},
              {"WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n",
               "OMAP ECC result store from #2 byte of spare area, 0 based.\n"}},
          Row{{{"ECC store from", 51}}, {}, {"OMAP ECC result store from #51 byte of spare area, 0 based.\n"}}}) {
        SchemeBench bench(kX8);
        BuildAndPowerUp(bench, 212, r.features, {});
        for (auto [block, want] : r.ecc) EXPECT_EQ(bench.scheme()->QueryExpOnChipECCState(block), want) << block;
        const std::vector<std::string> log = bench.host().EventLog();
        for (const std::string& line : r.log)
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << "missing log line: " << line;
    }
}

TEST(DatalightV41, DestructorsGiveEverythingBack) {
    for (int scheme : {210, 212}) {
        SchemeBench bench(kX16);
        BuildAndPowerUp(bench, scheme, {}, kBad);
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
        const std::vector<std::string> lines = bench.ConsoleLines();
        const std::string want = scheme == 210 ? "BBMgrDatalight_v41 Destruct()" : "BBMgrDatalight_v41_OMAP Destruct()";
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << scheme;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgrDatalight_v3: dtor"), lines.end()) << scheme;
    }
}

}  // namespace
