// Scheme 39 "Skip PalmOne": the table page in place of page 15 of logical
// block 0, its CRC, the early-bad-block check and the plain skip placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/skip/BBMgr_Skip_PalmOne.h"
#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;

// The boot loader's check written out bit by bit: the register takes the
// first word, then every further bit is shifted in at the bottom and the
// polynomial is subtracted whenever a 1 leaves the top.
uint32_t ReferenceCrc(const std::vector<uint8_t>& buf, size_t n) {
    uint32_t reg = ~((uint32_t(buf[0]) << 24) | (uint32_t(buf[1]) << 16) | (uint32_t(buf[2]) << 8) | buf[3]);
    for (size_t k = 4; k < n; ++k) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = reg & 0x80000000u;
            reg = (reg << 1) | ((buf[k] >> bit) & 1u);
            if (top) reg ^= 0x04C11DB7u;
        }
    }
    return ~reg;
}

std::vector<uint8_t> ExpectedTable(const Geometry& g, const std::string& head_hex) {
    const uint32_t main = g.main_words;
    std::vector<uint8_t> want = FromHex(head_hex);
    want.resize(g.PageBytes(), 0xFF);
    const uint32_t crc = ReferenceCrc(want, main);
    const size_t at = main == 2048 ? main : main + 1;
    for (int k = 0; k < 4; ++k) want[at + size_t(k)] = uint8_t(crc >> (8 * k));
    return want;
}

TEST(PalmOneScheme, TablePageReplacesPage15OfBlock0) {
    struct Row {
        const char* name;
        Geometry geo;
        BadBlocks bad;
        std::vector<std::string> head_hex;  // per socket index
    };
    const char* kNone = "CE FA AD BA 00 00 00 00 AF DE FE CA";
    const std::vector<Row> rows = {
        {"512 + 16: the CRC goes to spare bytes 1 to 4", Geometry::Small(8, 512, 40, 16, 4),
         {{{9, 20}, {}, {300 % 40}, {}}},
         {"CE FA AD BA 02 00 00 00 09 00 00 00 14 00 00 00 AF DE FE CA", kNone,
          "CE FA AD BA 01 00 00 00 14 00 00 00 AF DE FE CA", kNone}},
        {"2048 + 64: the CRC goes to spare bytes 0 to 3", Geometry::Small(8, 2048, 300, 16, 4),
         {{{9, 20}, {}, {}, {258, 299}}},
         {"CE FA AD BA 02 00 00 00 09 00 00 00 14 00 00 00 AF DE FE CA", kNone, kNone,
          "CE FA AD BA 02 00 00 00 02 01 00 00 2B 01 00 00 AF DE FE CA"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.Build(39);
        ASSERT_FALSE(bench.PowerUp(row.bad));
        const skiptest::PageOut out = skiptest::PageOf(bench, 0, 15);
        EXPECT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        for (int s = 0; s < 4; ++s) {
            const std::string d = HexDiff(out.For(s, row.geo.PageBytes()), ExpectedTable(row.geo, row.head_hex[size_t(s)]));
            EXPECT_TRUE(d.empty()) << "socket index " << s << ":\n" << d;
        }
        if (row.geo.main_words == 512) {
            const std::vector<uint8_t> p = out.For(0, row.geo.PageBytes());
            EXPECT_EQ(p[512], 0xFF) << "spare byte 0";
            EXPECT_EQ(p[512 + 5], 0xFF) << "spare byte 5, the small-page mark";
        }
    }
}

TEST(PalmOneScheme, CrcMatchesTheTableFreeReference) {
    uint32_t tab[256];
    crc32_init(tab);
    EXPECT_EQ(tab[1], 0x04C11DB7u);
    EXPECT_EQ(tab[128], 0x690CE0EEu);
    std::vector<uint8_t> buf(64);
    for (size_t k = 0; k < buf.size(); ++k) buf[k] = uint8_t(k * 37 + 11);
    for (uint32_t n : {4u, 5u, 17u, 64u}) EXPECT_EQ(calc_crc(tab, buf.data(), n), ReferenceCrc(buf, n)) << n;
    EXPECT_EQ(calc_crc(tab, buf.data(), 4), 0x0B30557Au) << "the first word passes unchanged";
}

TEST(PalmOneScheme, EverythingElseComesFromTheImage) {
    const Geometry g = Geometry::Small(8, 512, 24, 16, 3);
    SchemeBench bench(g);
    bench.Build(39);
    ASSERT_FALSE(bench.PowerUp({{{4}, {}, {5, 6}, {}}}));
    const bbmtest::ProgramRun run = bench.Program(5);
    EXPECT_TRUE(bbmtest::LayoutViolations(g, bench.bad_blocks(), run).empty());
    EXPECT_EQ(run.sockets[2].placed.at(5), 7u);
    size_t checked = 0;
    for (int s = 0; s < 4; ++s) {
        for (const auto& [logical, phys] : run.sockets[size_t(s)].placed) {
            for (uint32_t p = 0; p < g.pages_per_blk; ++p) {
                const std::vector<uint8_t>* got = run.sockets[size_t(s)].Page(g, phys, p);
                ASSERT_NE(got, nullptr);
                if (logical == 0 && p == 15) {
                    EXPECT_EQ((*got)[0], 0xCE);
                    continue;
                }
                ASSERT_EQ(HexDiff(*got, bench.ImagePage(logical, p)), "") << "logical " << logical << " page " << p;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, size_t(4 * 21 * 16 - 4));
}

TEST(PalmOneScheme, ThreeEarlyBadBlocksFailTheSocket) {
    struct Row {
        const char* name;
        BadBlocks bad;
        uint8_t failed;
        std::vector<std::string> lines;
    };
    for (const Row& row : {Row{"blocks 1, 2 and 3", {{{1, 2, 3}, {}, {}, {}}}, 0x01,
                               {"Too many early bad blocks on Skt0"}},
                           Row{"blocks 1 and 2 only", {{{1, 2, 9}, {}, {}, {}}}, 0x00, {}},
                           Row{"socket index 2 names itself by its index", {{{}, {}, {1, 2, 3}, {}}}, 0x04,
                               {"Too many early bad blocks on Skt2"}}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(8, 512, 40, 16, 4));
        bench.Build(39);
        EXPECT_FALSE(bench.PowerUp(row.bad));
        EXPECT_EQ(bench.host().FailedSocketMask(), row.failed);
        EXPECT_EQ(skiptest::LinesContaining(bench.host().EventLog(), "early"), row.lines);
        for (const sim::DutError& e : bench.host().DutErrors()) {
            EXPECT_EQ(e.code, 6u);
            EXPECT_EQ(e.detail, 0u);
            EXPECT_EQ(e.flag, 1u);
        }
    }
    // A refused early-block failure does not change the answer.
    SchemeBench bench(Geometry::Small(8, 512, 40, 16, 4));
    bench.host().RefuseDutErrors(1);
    bench.Build(39);
    EXPECT_FALSE(bench.PowerUp({{{1, 2, 3}, {}, {}, {}}}));
}

TEST(PalmOneScheme, OnlyASocketWhoseListDoesNotFitThePageFails) {
    // A 512-byte main area lists 125 bad blocks behind head and count, before
    // the tail; 200 allowed bad blocks refuse nothing by themselves.
    for (uint32_t n : {125u, 126u}) {
        SCOPED_TRACE(std::to_string(n) + " bad blocks on socket index 1");
        SchemeBench bench(Geometry::Small(8, 512, 400, 16, 200));
        bench.Build(39);
        BadBlocks bad{{{9}, {}, {}, {}}};
        for (uint32_t k = 0; k < n; ++k) bad[1].push_back(100 + k);
        EXPECT_FALSE(bench.PowerUp(bad));
        EXPECT_EQ(bench.host().FailedSocketMask(), n > 125 ? 0x02 : 0x00);
        EXPECT_EQ(skiptest::LinesContaining(bench.host().EventLog(), "does not fit"),
                  n > 125 ? std::vector<std::string>{"Bad block table does not fit into one page on Skt3"}
                          : std::vector<std::string>{});
        const skiptest::PageOut out = skiptest::PageOf(bench, 0, 15);
        const std::vector<uint8_t> table1 = out.For(1, 528);
        if (n == 125) {
            EXPECT_EQ(HexDiff(skiptest::Slice(table1, 4, 4), FromHex("7D 00 00 00")), "") << "count 125";
            EXPECT_EQ(HexDiff(skiptest::Slice(table1, 504, 8), FromHex("E0 00 00 00 AF DE FE CA")), "")
                << "last entry 224, then the tail";
        }
        EXPECT_EQ(HexDiff(skiptest::Slice(out.For(0, 528), 4, 8), FromHex("01 00 00 00 09 00 00 00")), "");
    }
}

TEST(PalmOneScheme, MarkOffsetAndGeometryChecks) {
    struct Row {
        const char* name;
        Geometry geo;
        bool error;
        uint32_t offset;
    };
    for (const Row& row : {Row{"512-byte pages: the mark at 5", Geometry::Small(8, 512, 40, 16, 4), false, 5},
                           Row{"2048-byte pages: no override", Geometry::Small(8, 2048, 40, 16, 4), false, 0},
                           Row{"16-bit devices are refused", Geometry::Small(16, 2048, 40, 16, 4), true, 0},
                           Row{"more allowed bad blocks than a page lists", Geometry::Small(8, 512, 400, 16, 200),
                               false, 5}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        auto r = bench.host().Call([&] { return bench.Build(39); });
        ASSERT_EQ(r.Raised(), row.error);
        if (row.error) {
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->file, "BBMgr_Skip_PalmOne");
            continue;
        }
        EXPECT_EQ(bench.MarkOffset(), row.offset) << "answered before Initialize";
        EXPECT_EQ(bench.scheme()->GetBadBlockMarkOffset(), row.offset);
    }
}

}  // namespace
