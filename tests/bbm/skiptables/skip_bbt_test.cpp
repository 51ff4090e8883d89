// Scheme 247 "Skip BBT": the image moved up by one good block and each
// socket's block table programmed into block 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skiptables_util.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using namespace skiptables;

constexpr int kScheme = 247;

// Where logical block n lands: one good block further up than the plain
// skip walk (block 0 holds the table), so the (n + 1)-th good block from
// block 1 when block 0 is good.
uint32_t WantBlock(const std::vector<uint32_t>& bad, uint32_t n) { return NthGood(bad, n + 1); }


// Page `page` of a socket's table: the written entries (one fewer per listed
// bad block) high byte first in the main area, 0xFF elsewhere.
Bytes WantTablePage(const Geometry& g, const std::vector<uint32_t>& bad, uint32_t tableBlock, uint32_t page) {
    const uint32_t user = g.dev_blocks - g.blk_bad_max;
    const uint32_t perPage = g.main_words * g.WordBytes() / 2;
    const uint32_t written = user > bad.size() ? user - uint32_t(bad.size()) : 0;
    // Entry j: 0, then the block of logical j - 1 (the j-th good block when
    // counted from 0), the table's own logical block on 0.
    const std::vector<uint32_t> good = GoodList(bad, user + 1);
    Bytes out(g.PageBytes(), 0xFF);
    for (uint32_t e = page * perPage; e < (page + 1) * perPage && e < written; ++e) {
        const uint32_t entry = (e == 0 || e - 1 == tableBlock) ? 0 : good[e];
        be::Store16(out.data() + 2 * (e - page * perPage), uint16_t(entry));
    }
    return out;
}

// The table block's pages straight from the scheme, through a window of
// that one block (a whole image of the built-in device would not fit).
Bytes TablePageOf(SchemeBench& bench, int socket, uint32_t tableBlock, uint32_t page) {
    const Geometry& g = bench.geometry();
    std::vector<uint8_t> window(size_t(g.BlockBytes()), 0x5A);
    ImagePageInfo info{};
    const uint64_t off = uint64_t(tableBlock) * g.BlockBytes();
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.beg_offset = uint32_t(off);
    info.beg_offset_hi = uint32_t(off >> 32);
    info.beg_blk = tableBlock;
    info.num_blks = 1;
    info.window_kind = 1;
    info.SetCurOffset(off);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {};
    bench.scheme()->PageDataGet(tableBlock, page, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    if (!data[socket]) return Bytes();
    return Bytes(data[socket], data[socket] + g.PageBytes());
}

TEST(SkipBBT, BuiltInDeviceTableSpansEightPages) {
    const Geometry g = Geometry::BuiltIn();  // 2048 main bytes: 1024 entries a page
    SchemeBench bench(g);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    const BadBlocks bad = {{{}, {5}, {}, {}}};
    ASSERT_FALSE(bench.PowerUp(bad));
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 8032u);
    EXPECT_EQ(bench.Translate(0), (std::array<uint32_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(bench.Translate(4), (std::array<uint32_t, 4>{5, 6, 5, 5}));
    EXPECT_EQ(bench.Translate(8030), (std::array<uint32_t, 4>{8031, 8032, 8031, 8031}));
    EXPECT_EQ(bench.Translate(8031), (std::array<uint32_t, 4>{0, 0, 0, 0})) << "the table goes to block 0";
    for (int s : {0, 1}) {
        SCOPED_TRACE("socket index " + std::to_string(s));
        for (uint32_t page : {0u, 6u, 7u, 8u, 63u})
            EXPECT_EQ(HexDiff(TablePageOf(bench, s, 8031, page), WantTablePage(g, bad[size_t(s)], 8031, page)), "")
                << "page " << page;
    }
    // Page 7: 864 entries without bad blocks (entry 8031 = 8031 the last),
    // 863 with one.
    const Bytes p7 = TablePageOf(bench, 0, 8031, 7);
    EXPECT_EQ(HexDiff(Slice(p7, 2 * 863, 4), bbmtest::FromHex("1F5F FFFF")), "");
    EXPECT_EQ(HexDiff(Slice(TablePageOf(bench, 1, 8031, 7), 2 * 862, 4), bbmtest::FromHex("1F5F FFFF")), "");
    // Entries 4 to 6 of the socket with bad block 5.
    EXPECT_EQ(HexDiff(Slice(TablePageOf(bench, 1, 8031, 0), 8, 6), bbmtest::FromHex("0004 0006 0007")), "");
}

TEST(SkipBBT, SpecialPartitionEndLeavesTheRestOut) {
    SchemeBench bench(Geometry::BuiltIn());
    bench.host().SetFeature("Special partition end block", 4000);
    bench.host().SetBlockUsageFlag(1, 8031, false);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    EXPECT_TRUE(bench.host().BlockUsage(1, 3999));
    for (uint32_t b : {4000u, 5000u, 8030u, 8032u, 8191u}) EXPECT_FALSE(bench.host().BlockUsage(1, b)) << b;
    EXPECT_TRUE(bench.host().BlockUsage(1, 8031)) << "the table's logical block is programmed";
    EXPECT_EQ(bench.host().BlockUsageCommits(), 1);
}

struct Row {
    const char* name;
    Geometry geo;
    BadBlocks bad;
    uint8_t failed = 0;
    int refuse = 0;
};

TEST(SkipBBT, ProgramsTheMovedImageAndEachSocketsTable) {
    const Geometry small = Geometry::Small(8, 512, 40, 2, 4);  // 256 entries a page, 36 user blocks
    const std::vector<Row> rows = {
        {"no bad blocks", small, {}},
        {"bad blocks on three sockets", small, {{{1, 2}, {39}, {}, {10, 11, 12, 20}}}},
        {"x16 bus", Geometry::Small(16, 512, 40, 2, 4), {{{3}, {}, {7}, {}}}},
        // 256 user blocks fill page 0 exactly; with bad blocks the cut lies
        // before page 1 and page 0 ends early.
        {"the cut before the last page", Geometry::Small(8, 512, 260, 2, 4), {{{5, 6}, {}, {}, {}}}},
        {"an image shorter than the user area", small.WithImageBlocks(20), {{{30, 31, 32, 33}, {}, {}, {}}}},
        {"a refused failure still builds the tables", small, {{{0, 4}, {}, {}, {}}}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry& g = row.geo;
        SchemeBench bench(g);
        if (row.refuse) bench.host().RefuseDutErrors(row.refuse);
        ASSERT_NE(bench.Build(kScheme), nullptr);
        const uint32_t table = bench.scheme()->NumBlocksProgGet() - 1;
        EXPECT_EQ(bench.PowerUp(row.bad), row.refuse > 0);
        EXPECT_TRUE(bench.host().Exceptions().empty());
        const bbmtest::ProgramRun run = bench.Program();
        const bool bad0 = !row.bad[0].empty() && row.bad[0][0] == 0;
        const auto v = bbmtest::LayoutViolations(g, bench.bad_blocks(), run, bad0);
        EXPECT_TRUE(v.empty()) << bbmtest::Join(v);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket index " + std::to_string(s));
            const std::vector<uint32_t>& bad = row.bad[size_t(s)];
            for (const auto& [logical, phys] : run.sockets[size_t(s)].placed) {
                if (logical == table) {
                    EXPECT_EQ(phys, 0u);
                    for (uint32_t p = 0; p < g.pages_per_blk; ++p)
                        EXPECT_EQ(HexDiff(Got(run, g, s, 0, p), WantTablePage(g, bad, table, p)), "") << "page " << p;
                    continue;
                }
                EXPECT_EQ(phys, WantBlock(bad, logical)) << "logical " << logical;
                for (uint32_t p = 0; p < g.pages_per_blk; ++p)
                    EXPECT_EQ(HexDiff(Got(run, g, s, phys, p), bench.ImagePage(logical, p)), "") << "page " << p;
            }
        }
    }
}

TEST(SkipBBT, RefusesATableLargerThanBlockZero) {
    SchemeBench bench(Geometry::Small(8, 512, 600, 2, 4));  // 596 entries need 3 pages of 256
    auto r = bench.host().Call([&] { return bench.Build(kScheme); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 553u);
    EXPECT_EQ(r.exception->message, "Block table does not fit into block 0");
    EXPECT_EQ(r.exception->file, "BBMgr_Skip_BBT");
}

TEST(SkipBBT, DestructorPrintsTheSkipLineTwiceAndGivesBuffersBack) {
    SchemeBench bench(Geometry::Small(8, 512, 40, 2, 4));
    ASSERT_NE(bench.Build(kScheme), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{3}, {}, {}, {}}}));
    bench.ClearConsole();
    bench.Destroy();
    EXPECT_EQ(DtorLines(bench.ConsoleLines()),
              (std::vector<std::string>{"BBMgr_Skip: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
