// Schemes 53 "Techsonic Mode4 style" and 72 "Techsonic Mode5 style": the
// table block on the first good block, the image behind it, the table page
// per socket and the usage flags of Mode5.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using skiptest::PageOf;

struct Style {
    int scheme;
    const char* signature_hex;  // "NAND128MMODE4" / "NAND002GMODE5"
    const char* count_and_entries_of_7_and_300;  // from offset 16
};
const Style kMode4 = {53, "4E 41 4E 44 31 32 38 4D 4D 4F 44 45 34", "03 00 00 07 00 2C 01"};
const Style kMode5 = {72, "4E 41 4E 44 30 30 32 47 4D 4F 44 45 35", "03 00 00 00 07 00 2C 01"};

// The table page a socket with bad blocks 7 and 300 gets, whole.
std::vector<uint8_t> TableOf7And300(const Style& st, uint32_t page_bytes) {
    std::vector<uint8_t> want = FromHex(std::string(st.signature_hex) + " 00 FF FF " +
                                        st.count_and_entries_of_7_and_300);
    want.resize(page_bytes, 0xFF);
    return want;
}

TEST(TechsonicSchemes, TablePageListsEachSocketsBadBlocks) {
    // 8-bit 512 + 16 byte pages; 400 blocks so that block 300 exists.
    const Geometry g = Geometry::Small(8, 512, 400, 2, 4);
    for (const Style& st : {kMode4, kMode5}) {
        SCOPED_TRACE("scheme " + std::to_string(st.scheme));
        SchemeBench bench(g);
        bench.Build(st.scheme);
        ASSERT_FALSE(bench.PowerUp({{{7, 300}, {}, {3}, {}}}));
        const uint32_t table = bench.scheme()->NumBlocksProgGet() - 1;
        for (uint32_t page : {0u, 1u}) {
            const skiptest::PageOut out = PageOf(bench, table, page);
            EXPECT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
            const std::string d = HexDiff(out.For(0, g.PageBytes()), TableOf7And300(st, g.PageBytes()));
            EXPECT_TRUE(d.empty()) << "socket index 0, page " << page << ":\n" << d;
        }
        // A socket without bad blocks: count 1, no entries; one with block 3.
        const skiptest::PageOut out = PageOf(bench, table, 0);
        const std::vector<uint8_t> empty = skiptest::Slice(out.For(1, g.PageBytes()), 13, 10);
        const std::vector<uint8_t> one = skiptest::Slice(out.For(2, g.PageBytes()), 16, 6);
        if (st.scheme == 53) {
            EXPECT_EQ(HexDiff(empty, FromHex("00 FF FF 01 00 00 FF FF FF FF")), "");
            EXPECT_EQ(HexDiff(one, FromHex("02 00 00 03 00 FF")), "");
        } else {
            EXPECT_EQ(HexDiff(empty, FromHex("00 FF FF 01 00 00 00 FF FF FF")), "");
            EXPECT_EQ(HexDiff(one, FromHex("02 00 00 00 03 00")), "");
        }
    }
}

TEST(TechsonicSchemes, PlacesTheTableBlockFirstAndTheImageBehindIt) {
    struct Row {
        const char* name;
        Geometry geo;
        uint32_t offset;  // "device blocks offset"; 0 = absent
        BadBlocks bad;
        uint32_t prog, read;
        std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> translations;
    };
    const Geometry big = Geometry::Small(8, 512, 1024, 1, 20);
    const std::vector<Row> rows = {
        {"no bad blocks: 1004 image blocks on 1..1004, the table on 0", big, 0, {}, 1005, 1004,
         {{1004, {0, 0, 0, 0}}, {0, {1, 1, 1, 1}}, {1003, {1004, 1004, 1004, 1004}}}},
        {"a small image still gets its table block", big.WithImageBlocks(100), 0, {}, 101, 100,
         {{100, {0, 0, 0, 0}}, {99, {100, 100, 100, 100}}}},
        {"bad blocks push both the table and the image", big, 0, {{{1, 2}, {3}, {}, {}}}, 1005, 1004,
         {{1004, {0, 0, 0, 0}}, {0, {3, 1, 1, 1}}, {2, {5, 4, 3, 3}}}},
        {"offset 2: image block 0 on the fourth good block, no table block", big, 2, {{{1}, {}, {}, {}}}, 1002,
         1002, {{0, {4, 3, 3, 3}}, {1001, {1005, 1004, 1004, 1004}}}},
    };
    for (int scheme : {53, 72}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", scheme " + std::to_string(scheme));
            SchemeBench bench(row.geo);
            if (row.offset) bench.host().SetFeature("device blocks offset", row.offset);
            bench.Build(scheme);
            ASSERT_FALSE(bench.PowerUp(row.bad));
            EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), row.prog);
            EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), row.read);
            for (const auto& [logical, want] : row.translations) EXPECT_EQ(bench.Translate(logical), want) << logical;
            const std::vector<std::string> v =
                bbmtest::LayoutViolations(row.geo, bench.bad_blocks(), bench.TranslateAll(), 0x0F);
            EXPECT_TRUE(v.empty()) << bbmtest::Join(v);
            if (row.offset) {
                const skiptest::PageOut out = PageOf(bench, 0, 0);
                EXPECT_EQ(out.mode, BadBlockMgr::DATA_FROM_IMAGE) << "with an offset every block is an image block";
            }
        }
    }
}

TEST(TechsonicSchemes, ImageBlocksCarryTheImageThroughTheProgramRoad) {
    for (int scheme : {53, 72}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        const Geometry g = Geometry::Small(16, 2048, 24, 2, 3);
        SchemeBench bench(g);
        bench.Build(scheme);
        ASSERT_FALSE(bench.PowerUp({{{}, {4}, {0}, {2, 5}}}));  // block 0 bad fails socket index 2
        const bbmtest::ProgramRun run = bench.Program(5);
        EXPECT_TRUE(bbmtest::LayoutViolations(g, bench.bad_blocks(), run).empty());
        const uint32_t table = bench.scheme()->NumBlocksReadGet();
        for (int s : {0, 1, 3}) {
            const bbmtest::SocketImage& si = run.sockets[size_t(s)];
            for (const auto& [logical, phys] : si.placed) {
                for (uint32_t p = 0; p < g.pages_per_blk; ++p) {
                    const std::vector<uint8_t>* got = si.Page(g, phys, p);
                    ASSERT_NE(got, nullptr);
                    if (logical == table) {
                        EXPECT_EQ((*got)[16], uint8_t(s == 3 ? 3 : s == 1 ? 2 : 1)) << "count of socket " << s;
                        continue;
                    }
                    const std::string d = HexDiff(*got, bench.ImagePage(logical, p));
                    EXPECT_TRUE(d.empty()) << "socket " << s << " logical " << logical << " page " << p << "\n" << d;
                }
            }
        }
        EXPECT_EQ(run.sockets[3].placed.at(table), 0u);
        EXPECT_EQ(run.sockets[3].placed.at(0), 1u);
        EXPECT_EQ(run.sockets[3].placed.at(1), 3u);
        EXPECT_TRUE(bench.host().Faults().empty());
    }
}

TEST(TechsonicSchemes, Mode5FlagsTheTableBlockAndCommits) {
    const Geometry g = Geometry::Small(8, 512, 40, 2, 4);
    for (int scheme : {53, 72}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(g);
        const uint32_t last = 36;  // 36 image blocks, then the table block
        bench.host().SetBlockUsageFlag(0, last, false);
        bench.host().SetBlockUsageFlag(1, last, false);
        bench.Build(scheme);
        ASSERT_EQ(bench.scheme()->NumBlocksProgGet() - 1, last);
        const bool mode5 = scheme == 72;
        EXPECT_EQ(bench.host().BlockUsage(0, last), mode5);
        EXPECT_EQ(bench.host().BlockUsage(1, last), mode5);
        EXPECT_EQ(bench.host().BlockUsageCommits(), mode5 ? 1 : 0);
    }
}

TEST(TechsonicSchemes, RefusedSocketFailureLeavesTheTablesUnbuilt) {
    SchemeBench bench(Geometry::Small(8, 512, 40, 2, 4));
    bench.host().RefuseDutErrors(1);
    bench.Build(53);
    EXPECT_TRUE(bench.PowerUp({{{0}, {5}, {}, {}}}));
    const skiptest::PageOut out = PageOf(bench, bench.scheme()->NumBlocksProgGet() - 1, 0);
    EXPECT_EQ(out.For(1, 16), std::vector<uint8_t>(16, 0xFF)) << "no table page after the refusal";
}

TEST(TechsonicSchemes, RaisesError40ForPagesOutsideTheProgramBlocks) {
    struct Row {
        const char* name;
        uint32_t block, page;
    };
    for (int scheme : {53, 72}) {
        for (const Row& row : {Row{"block at the count", 37, 0}, Row{"page at the page count", 36, 2},
                               Row{"image block, page at the count", 3, 2}}) {
            SCOPED_TRACE(std::string(row.name) + ", scheme " + std::to_string(scheme));
            SchemeBench bench(Geometry::Small(8, 512, 40, 2, 4));
            bench.Build(scheme);
            bench.PowerUp({});
            auto r = bench.host().Call([&] { return PageOf(bench, row.block, row.page); });
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 40u);
            EXPECT_FALSE(r.exception->has_message);
        }
    }
}

TEST(TechsonicSchemes, FailsOnlyTheSocketsWhoseListDoesNotFitThePage) {
    // A 528-byte page holds 254 entries behind the 19-byte head of Mode4 and
    // 254 behind the 20-byte head of Mode5; 400 allowed bad blocks refuse
    // nothing until a socket's own list is too long.
    struct Row {
        int scheme;
        uint32_t longest;  // socket index 1's list; index 0 lists 7 and 300
        bool fails;
    };
    const Geometry g = Geometry::Small(8, 512, 1200, 1, 400);
    for (const Row& row : {Row{53, 254, false}, Row{53, 255, true}, Row{72, 254, false}, Row{72, 255, true}}) {
        SCOPED_TRACE("scheme " + std::to_string(row.scheme) + ", list of " + std::to_string(row.longest));
        SchemeBench bench(g);
        bench.Build(row.scheme);
        BadBlocks bad{{{7, 300}, {}, {}, {}}};
        for (uint32_t k = 0; k < row.longest; ++k) bad[1].push_back(800 + k);
        EXPECT_FALSE(bench.PowerUp(bad));
        std::vector<uint8_t> failed;
        for (const sim::DutError& e : bench.host().DutErrors()) failed.push_back(e.mask);
        EXPECT_EQ(failed, row.fails ? std::vector<uint8_t>{0x02} : std::vector<uint8_t>{});
        const std::vector<std::string> log = bench.host().EventLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "Bad block table does not fit into one page on Skt3"),
                  row.fails ? 1 : 0);
        const skiptest::PageOut out = PageOf(bench, bench.scheme()->NumBlocksProgGet() - 1, 0);
        const Style& st = row.scheme == 53 ? kMode4 : kMode5;
        EXPECT_EQ(HexDiff(out.For(0, g.PageBytes()), TableOf7And300(st, g.PageBytes())), "");
        if (!row.fails) {
            const std::vector<uint8_t> page = out.For(1, g.PageBytes());
            const uint32_t last = st.scheme == 53 ? 19 + 2 * 253 : 20 + 2 * 253;
            EXPECT_EQ(HexDiff(skiptest::Slice(page, last, 2), FromHex("1D 04")), "") << "last entry, block 1053";
        }
    }
}

TEST(TechsonicSchemes, RefusedFitFailureEndsThePowerUp) {
    SchemeBench bench(Geometry::Small(8, 512, 400, 1, 300));
    bench.host().RefuseDutErrors(1);
    bench.Build(53);
    BadBlocks bad;
    for (uint32_t k = 0; k < 255; ++k) bad[2].push_back(10 + k);
    EXPECT_TRUE(bench.PowerUp(bad));
}

TEST(TechsonicSchemes, WithoutAllowedBadBlocksEveryLogicalBlockStaysOnTheDevice) {
    // No allowed bad blocks: S + D + 1 blocks must still fit the device.
    struct Row {
        uint32_t offset;
        uint32_t prog, read;
    };
    const Geometry g = Geometry::Small(8, 512, 16, 2, 0);
    for (int scheme : {53, 72}) {
        for (const Row& row : {Row{0, 16, 15}, Row{2, 13, 13}}) {
            SCOPED_TRACE("scheme " + std::to_string(scheme) + ", offset " + std::to_string(row.offset));
            SchemeBench bench(g);
            if (row.offset) bench.host().SetFeature("device blocks offset", row.offset);
            bench.Build(scheme);
            ASSERT_FALSE(bench.PowerUp({}));
            EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), row.prog);
            EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), row.read);
            const bbmtest::ProgramRun run = bench.Program();
            EXPECT_TRUE(bbmtest::LayoutViolations(g, bench.bad_blocks(), run).empty());
            EXPECT_EQ(run.sockets[0].placed.at(row.prog - 1), row.offset ? 15u : 0u);
            EXPECT_TRUE(bench.host().Faults().empty()) << bbmtest::Join(bench.host().Faults());
        }
    }
}

}  // namespace
