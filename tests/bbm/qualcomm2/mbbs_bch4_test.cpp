// Scheme 249 ("Multi bad block scheme multi partition style" with a BCH
// table): the boot group in groups of blocks, the table blocks in the
// reserved area, the table page's two layouts and parities, and tables read
// back from devices.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "bbm/ecc/sector_codes.h"
#include "mbbs_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::ProgramRun;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using mbbstest::MbbsFeatures;

// Expected from Translate where a bad boot block is dropped and not replaced.
constexpr uint32_t kU = 0xFFFFFFFFu;
const Geometry kX8 = Geometry::Small(8, 2048, 64, 2, 6);
const Geometry kX16 = Geometry::Small(16, 2048, 64, 2, 6);

// Boot partition 0 of two groups of 3, partition 1 skipped; table area 60..63.
std::vector<Feature> Layout() { return MbbsFeatures({{0, 6, 6}, {6, 20, 40}}); }

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& v, uint32_t from, uint32_t n) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

std::vector<uint8_t> AsReadWords(const std::vector<uint8_t>& page, uint8_t width) {
    // On x8 each byte becomes a 16-bit word, 00 first; an x16 page is in that form already.
    if (width == 16) return page;
    std::vector<uint8_t> w;
    for (uint8_t b : page) {
        w.push_back(0);
        w.push_back(b);
    }
    return w;
}

TEST(MbbsBch4, FreshTablesLandOnTheGoodBlocksOfTheReservedArea) {
    for (const Geometry& g : {kX8, kX16}) {
        SCOPED_TRACE(g.Describe());
        SchemeBench bench(g);
        bench.SetFeatures(Layout());
        ASSERT_NE(bench.Build(249), nullptr);
        // Boot blocks 0 to 5 and 20 blocks from 6 make 0 to 25. Of the four-block table area just
        // the top two are flagged, one for the table and one for its mirror.
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 64), "0-25 62-63");
        ASSERT_FALSE(bench.PowerUp({{{1, 2, 30, 63}, {}, {3, 4, 5}, {}}}));
        // Socket index 0 loses 63, so its table goes to 62 and the mirror to 61. In the boot group
        // 0 to 2 the good block 0 is enough: block 1 is dropped, not moved. In the skipped
        // partition block 30 moves to 31.
        EXPECT_EQ(bench.Translate(63), (std::array<uint32_t, 4>{62, 63, 63, 63}));
        EXPECT_EQ(bench.Translate(62), (std::array<uint32_t, 4>{61, 62, 62, 62}));
        EXPECT_EQ(bench.Translate(1), (std::array<uint32_t, 4>{kU, 1, 1, 1}));
        EXPECT_EQ(bench.Translate(30), (std::array<uint32_t, 4>{31, 30, 30, 30}));
        // Socket index 2 has no good block in the second boot group.
        EXPECT_EQ(bench.host().FailedSocketMask(), 0x04);

        ProgramRun run;
        ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
        const std::vector<uint8_t>* stored = run.sockets[0].Page(g, 62, 0);
        ASSERT_NE(stored, nullptr);
        // A table block gets its first page but not the second.
        EXPECT_EQ(run.sockets[0].Page(g, 62, 1), nullptr);
        // Swapped back on x16, so that both widths share the offsets below.
        std::vector<uint8_t> phys = *stored;
        if (g.width == 16)
            for (size_t i = 0; i + 1 < phys.size(); i += 2) std::swap(phys[i], phys[i + 1]);
        // Two bits per block from the low end, 00 for bad: blocks 1 and 2 clear bits 2 to 5 of
        // byte 0, giving 0xC3; block 63 clears the top two bits of byte 15, giving 0x3F.
        std::vector<uint8_t> bitmap(512, 0xFF);
        bitmap[0] = 0xC3;   // blocks 1, 2
        bitmap[7] = 0xCF;   // block 30
        bitmap[15] = 0x3F;  // block 63
        EXPECT_EQ(HexDiff(Bytes(phys, 0, 512), bitmap), "");
        std::vector<uint8_t> parity(8);
        // The page is laid out in runs of 512 data bytes and 8 parity bytes, 520 each, so four
        // runs take 2080 bytes and the second has its parity at 520 + 512. The parity is made from
        // the bytes before the pair swap, so the unswapped bitmap is the right input for both
        // widths.
        Bch4SectorParity(bitmap.data(), 512, parity.data());
        EXPECT_EQ(HexDiff(Bytes(phys, 512, 8), parity), "");
        // An erased sector's parity.
        EXPECT_EQ(HexDiff(Bytes(phys, 520 + 512, 8), FromHex("E6 AB A8 AE 6F 98 90 00")), "");
        // The last 32 bytes carry the signature at 2104 and the version, still 0, at 2108.
        EXPECT_EQ(HexDiff(Bytes(phys, 2080, 32), FromHex("FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF"
                                                          "42627430 00 FFFFFF")),
                  "");
        // The mirror on the next good candidate.
        const std::vector<uint8_t>* mirror = run.sockets[0].Page(g, 61, 0);
        ASSERT_NE(mirror, nullptr);
        std::vector<uint8_t> m = *mirror;
        if (g.width == 16)
            for (size_t i = 0; i + 1 < m.size(); i += 2) std::swap(m[i], m[i + 1]);
        EXPECT_EQ(HexDiff(Bytes(m, 2104, 5), FromHex("31746242 00")), "");
    }
}

TEST(MbbsBch4, TableReadBackReplacesTheFactoryMarks) {
    SchemeBench bench(kX8);
    bench.SetFeatures(Layout());
    BadBlockMgr* m = bench.Build(249);
    ASSERT_NE(m, nullptr);
    ASSERT_FALSE(bench.PowerUp({{{1, 30}, {}, {}, {}}}));
    ProgramRun run;
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
    std::vector<uint8_t> table = AsReadWords(*run.sockets[0].Page(kX8, 63, 0), 8);
    std::vector<uint8_t> erased = AsReadWords(std::vector<uint8_t>(kX8.PageBytes(), 0xFF), 8);

    // Four sockets, one with a table: nothing is used.
    EXPECT_EQ(m->BB_TableGetNumPages(), 4);
    EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
    for (int idx = 0; idx < 4; ++idx) {
        int block = 0, page = 9;
        ASSERT_EQ(m->BB_TableQueryPage(idx, block, page), 1);
        // The search goes down from the last block: index 0 is 63 and index 3 is 60.
        EXPECT_EQ(block, 63 - idx);
        uint16_t* data[4];
        for (int s = 0; s < 4; ++s)
            data[s] = reinterpret_cast<uint16_t*>((s == 0 && idx == 0 ? table : erased).data());
        EXPECT_EQ(m->BB_TableAnalyzeResult(idx, data), 1);
    }
    std::vector<uint8_t> map(64, 0);
    EXPECT_FALSE(m->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(HexDiff(map, std::vector<uint8_t>(64, 0)), "");

    // Only socket index 0 in the job: its table decides.
    bench.SetActiveSockets(0x01);
    EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
    uint16_t* data[4] = {reinterpret_cast<uint16_t*>(table.data()), nullptr, nullptr, nullptr};
    // The answer is 0 because the one socket in the job has its table. With four sockets above it
    // stayed 1, as three were still without.
    EXPECT_EQ(m->BB_TableAnalyzeResult(0, data), 0);
    ASSERT_TRUE(m->BB_GetBadBlockInfo(map.data()));
    std::vector<uint8_t> want(64, 0);
    want[1] = want[30] = 0x01;
    EXPECT_EQ(HexDiff(map, want), "");

    // The found table keeps its bits (a new bad block is not added) and
    // advances its version.
    ASSERT_FALSE(bench.PowerUp({{{1, 30, 40}, {}, {}, {}}}));
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
    const std::vector<uint8_t>& again = *run.sockets[0].Page(kX8, 63, 0);
    // Adding block 40 would clear the low two bits of byte 10 and leave 0xFC. The page is x8, so
    // these offsets need no swap.
    EXPECT_EQ(again[10], 0xFF) << "block 40 not added";
    EXPECT_EQ(again[7], 0xCF);
    EXPECT_EQ(again[2108], 0x01);
}

TEST(MbbsBch4, InitVersionResetsTheVersion) {
    SchemeBench bench(kX8);
    std::vector<Feature> f = Layout();
    f.push_back({"MBBS BCH4: BB-Table Init Version", 7});
    bench.SetFeatures(f);
    ASSERT_NE(bench.Build(249), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    ProgramRun run;
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
    // Without the setting a new table carries version 0.
    EXPECT_EQ((*run.sockets[3].Page(kX8, 63, 0))[2108], 7);
}

TEST(MbbsBch4, SettingsThatCannotWork) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<Feature> features;
        std::string error;
    };
    // The groups have 3 blocks, so 7 blocks of boot data cannot be split evenly; Layout has 6.
    std::vector<Feature> group7 = MbbsFeatures({{0, 7, 9}, {9, 20, 40}});
    std::vector<Feature> badArea = Layout();
    badArea.push_back({"BB-Table reserved block number", 1});
    const std::vector<Row> rows = {
        {"small page", Geometry::Small(8, 512, 64, 2), Layout(), "This BBM only support large page device."},
        {"boot data not a multiple of the group", kX8, group7, "U-Boot Size must be multiple of Blocks Group."},
        {"one reserved block", kX8, badArea, "BB-Table location or reserved block number error."},
    };
    for (const Row& r : rows) {
        SchemeCase c;
        c.name = r.name;
        c.scheme = 249;
        c.geo = r.geo;
        c.features = r.features;
        c.errors = {{553, r.error}};
        bbmtest::RunCase(c);
    }
}

TEST(MbbsBch4, NoGoodBlockInTheReservedAreaFailsTheSocket) {
    SchemeBench bench(kX8);
    std::vector<Feature> f = Layout();
    // Two reserved blocks leave 62 and 63 as the only candidates. Both are bad on socket index 1,
    // so its table has nowhere to go, where the area used by Layout alone would still offer 61.
    f.push_back({"BB-Table reserved block number", 2});
    bench.SetFeatures(f);
    ASSERT_NE(bench.Build(249), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {62, 63}, {}, {}}}));
    const auto log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks to store BBTable on SKT 3 \n"), log.end());
    EXPECT_EQ(bench.host().FailedSocketMask(), 0x02);
    // A socket has failed by now, yet the buffers must all be returned.
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    EXPECT_EQ(qcomtest::DestructorLines(bench).front(), "BBMgr_MBBS_MPF_BCH4: dtor");
}

}  // namespace
