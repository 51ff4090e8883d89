// What tells schemes 234 ("MPF MECC") and 220 apart, the table block and its
// mirror in a table area with bad blocks, and scheme 257 ("MPF IECC").
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::ProgramRun;
using bbmtest::SchemeBench;
using qcomtest::QmpFeatures;

constexpr uint32_t kU = 0xFFFFFFFFu;
const Geometry kX8 = Geometry::Small(8, 2048, 32, 2, 6);

std::vector<uint8_t> TableWords(const Geometry& g) {
    std::vector<uint8_t> page(g.PageBytes(), 0xFF);
    const uint8_t sig[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
    std::copy(sig, sig + 6, page.begin() + 512);
    page[1] = 0xF3;  // block 5
    std::vector<uint8_t> w;
    for (uint8_t b : page) {
        w.push_back(0);
        w.push_back(b);
    }
    return w;
}

TEST(Mecc, EachScanForgetsTheTablesOfThePreviousOne) {
    for (int scheme : {220, 234}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(kX8);
        bench.SetFeatures(QmpFeatures({{0, 23, 10}, {24, 31, 8}}));
        bench.SetActiveSockets(0x03);
        BadBlockMgr* m = bench.Build(scheme);
        ASSERT_NE(m, nullptr);
        std::vector<uint8_t> table = TableWords(kX8);
        std::vector<uint8_t> erased(2 * kX8.PageBytes(), 0xFF);
        auto scan = [&](bool socket1Table) {
            std::vector<uint8_t> map(32, 0);
            m->BB_InitialHandleBBMark();
            for (int idx = 0; idx < 4; ++idx) {
                uint16_t* data[4] = {reinterpret_cast<uint16_t*>((idx == 3 ? table : erased).data()),
                                     reinterpret_cast<uint16_t*>((idx == 3 && socket1Table ? table : erased).data()),
                                     nullptr, nullptr};
                m->BB_TableAnalyzeResult(idx, data);
            }
            return m->BB_GetBadBlockInfo(map.data());
        };
        EXPECT_TRUE(scan(true));
        EXPECT_TRUE(bench.host().DutErrors().empty());
        // Socket index 1 now carries a fresh device.
        EXPECT_TRUE(scan(false));
        const auto errs = bench.host().DutErrors();
        if (scheme == 234) {
            ASSERT_EQ(errs.size(), 1u);
            EXPECT_EQ(errs[0].mask, 0x02);
            EXPECT_EQ(errs[0].detail, 0x4242u);
        } else {
            EXPECT_TRUE(errs.empty());
        }
    }
}

TEST(Mecc, ImagePagesUnderBbtEnabledAreNotAnnounced) {
    for (int scheme : {220, 234}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(kX8);
        std::vector<Feature> f = QmpFeatures({{0, 23, 10}, {24, 31, 8}});
        f.push_back({"BBT Enabled", 1});
        bench.SetFeatures(f);
        ASSERT_NE(bench.Build(scheme), nullptr);
        ASSERT_FALSE(bench.PowerUp({}));
        ProgramRun run;
        ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
        EXPECT_EQ(HexDiff(*run.sockets[0].Page(kX8, 31, 0), bench.ImagePage(31, 0)), "");
        const auto log = bench.host().EventLog();
        const bool announced = std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("PageDataGet Blk:31 P:0", 0) == 0;
        });
        EXPECT_EQ(announced, scheme == 220);
    }
}

TEST(Mecc, TableAndMirrorGoOnTheTopGoodBlocksOfTheArea) {
    struct Row {
        std::string name;
        std::vector<uint32_t> bad;
        std::array<uint32_t, 2> blocks;  // of logical D-1 and D-2
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"the last block bad", {31}, {30, 29}, "Mapped socket: 4  BB/PP-table blocks to: 30 "},
        {"the block below it bad", {30}, {31, 29}, ""},
        {"both good", {}, {31, 30}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(kX8);
        bench.SetFeatures(QmpFeatures({{0, 23, 10}, {24, 31, 2}}));
        ASSERT_NE(bench.Build(234), nullptr);
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-9 30-31");
        ASSERT_FALSE(bench.PowerUp({{r.bad, {}, {}, {}}}));
        EXPECT_EQ(bench.Translate(31)[0], r.blocks[0]);
        EXPECT_EQ(bench.Translate(30)[0], r.blocks[1]);
        EXPECT_EQ(bench.Translate(31)[1], 31u);
        ProgramRun run;
        ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
        EXPECT_TRUE(bbmtest::LayoutViolations(kX8, bench.bad_blocks(), run).empty())
            << bbmtest::Join(bbmtest::LayoutViolations(kX8, bench.bad_blocks(), run));
        if (!r.logged.empty()) {
            const auto log = bench.host().EventLog();
            EXPECT_NE(std::find(log.begin(), log.end(), r.logged), log.end());
        }
    }
}

TEST(Iecc, OnChipEccFromTheStartingBlock) {
    struct Row {
        std::string name;
        std::vector<Feature> extra;
        std::vector<std::pair<int, int>> answers;  // block, state
    };
    const std::vector<Row> rows = {
        {"from block 0", {{"Internal ECC Starting Block #", 0}}, {{0, 15}, {31, 15}}},
        {"from block 20", {{"Internal ECC Starting Block #", 20}}, {{19, 0}, {20, 15}, {31, 15}}},
        {"from the device end", {{"Internal ECC Starting Block #", 32}}, {{0, 0}, {31, 0}}},
        {"no feature: never", {}, {{0, 0}, {31, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(kX8);
        std::vector<Feature> f = QmpFeatures({{0, 15, 10}, {16, 31, 10}});
        f.insert(f.end(), r.extra.begin(), r.extra.end());
        bench.SetFeatures(f);
        BadBlockMgr* m = bench.Build(257);
        ASSERT_NE(m, nullptr);
        for (const auto& [block, state] : r.answers) EXPECT_EQ(m->QueryExpOnChipECCState(block), state) << block;
    }
}

TEST(Iecc, EveryPartitionIsSkipMappedAndGapsStayIdentity) {
    SchemeBench bench(kX8);
    bench.SetFeatures(QmpFeatures({{0, 15, 10}, {16, 31, 10}}));
    BadBlockMgr* m = bench.Build(257);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-9 16-25");
    EXPECT_EQ(m->BB_QueryStyle(), 2);
    EXPECT_EQ(m->BB_TableGetNumPages(), 0);
    ASSERT_FALSE(bench.PowerUp({{{2, 30}, {}, {}, {}}}));
    EXPECT_EQ(bench.Translate(2), (std::array<uint32_t, 4>{3, 2, 2, 2}));
    EXPECT_EQ(bench.Translate(29), (std::array<uint32_t, 4>{29, 29, 29, 29}));
    ProgramRun run;
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
    EXPECT_TRUE(bbmtest::LayoutViolations(kX8, bench.bad_blocks(), run).empty());
    EXPECT_TRUE(bbmtest::ImageMismatches(bench, run).empty());
    const auto r = bench.host().Call([&] { bench.Translate(32); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->message, "Wrong Block # Passed In");
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    EXPECT_EQ(qcomtest::DestructorLines(bench).front(), "BBMgr_MPF_IECC: dtor");
}

}  // namespace
