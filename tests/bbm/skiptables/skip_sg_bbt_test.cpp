// Scheme 227 "Skip_SG_BBT": the skip layout with two table blocks on the two
// highest good blocks, each socket's tables and their Hamming codes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bbm/skip/BBMgr_Skip_SG_BBT.h"
#include "skiptables_util.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using namespace skiptables;

constexpr int kScheme = 227;
const Geometry kGeo = Geometry::Small(8, 2048, 16, 2, 4);  // 2048 words, 12 user blocks

// The code of 256 bytes from its definition, one data bit at a time.
uint16_t RefCode(const uint8_t* d) {
    uint32_t e = 0;
    for (uint32_t byte = 0; byte < 256; ++byte)
        for (uint32_t bit = 0; bit < 8; ++bit)
            if ((d[byte] >> bit) & 1u)
                e ^= bit | byte << 3 | ((~bit & 1u) << 12) | (((~bit >> 1) & 1u) << 13);
    e |= uint32_t(Parity(e & 0x27FEu)) << 15;
    return uint16_t(e);
}

// A table page: main bytes as given, codes of the eight 256-byte chunks in
// spare bytes 0 to 15, 0xFF after them.
Bytes Sealed(const Geometry& g, Bytes main) {
    const uint32_t mainBytes = g.main_words * g.WordBytes();
    main.resize(g.PageBytes(), 0xFF);
    for (uint32_t m = 0; m < 8; ++m) {
        const uint16_t e = RefCode(main.data() + m * mainBytes / 8);
        main[mainBytes + 2 * m] = uint8_t(e);
        main[mainBytes + 2 * m + 1] = uint8_t(e >> 8);
    }
    return main;
}

Bytes WantHeader(const Geometry& g, uint32_t table, uint32_t count) {
    Bytes h(g.main_words * g.WordBytes(), 0xFF);
    std::fill(h.begin(), h.begin() + 31, 0);
    h[0] = 'B';
    h[1] = 'B';
    h[2] = 'T';
    h[8] = uint8_t(table);
    h[13] = 0x02;
    h[16] = uint8_t(count);
    return Sealed(g, h);
}

Bytes WantBitmap(const Geometry& g, const std::vector<uint32_t>& bad) {
    Bytes b(g.main_words * g.WordBytes(), 0xFF);
    for (uint32_t x : bad) b[x / 4] &= uint8_t(~(3u << (2 * (x % 4))));
    return Sealed(g, b);
}

TEST(SkipSgBbt, CodeOfKnownChunks) {
    Bytes d(256, 0);
    uint16_t e = 1;
    BBMgr_SG_BBT::NAND_m_Ecc1Calculate(d.data(), &e, 256);
    EXPECT_EQ(e, 0);
    d.assign(256, 0xFF);
    BBMgr_SG_BBT::NAND_m_Ecc1Calculate(d.data(), &e, 256);
    EXPECT_EQ(e, 0);
    d.assign(256, 0);
    d[0] = 0x01;
    BBMgr_SG_BBT::NAND_m_Ecc1Calculate(d.data(), &e, 256);
    EXPECT_EQ(e, 0xB000);
    EXPECT_EQ(RefCode(d.data()), 0xB000);
    d[0] = 0;
    d[255] = 0x80;
    BBMgr_SG_BBT::NAND_m_Ecc1Calculate(d.data(), &e, 256);
    EXPECT_EQ(e, 0x07FF);
    // Linear in the data: random chunks agree with the bit-by-bit definition.
    std::mt19937 rng(227);
    for (int round = 0; round < 20; ++round) {
        for (auto& x : d) x = uint8_t(rng());
        BBMgr_SG_BBT::NAND_m_Ecc1Calculate(d.data(), &e, 256);
        EXPECT_EQ(e, RefCode(d.data())) << "round " << round;
    }
}

struct Row {
    const char* name;
    Geometry geo;
    BadBlocks bad;
};

TEST(SkipSgBbt, EachSocketsTablesStandOnItsTwoHighestGoodBlocks) {
    const std::vector<Row> rows = {
        {"no bad blocks", kGeo, {}},
        {"bad block 9 and a bad last block", kGeo, {{{9}, {15}, {14, 2}, {}}}},
        {"x16 bus", Geometry::Small(16, 4096, 16, 2, 4), {{{1}, {}, {}, {13, 15}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry& g = row.geo;
        const uint32_t n = g.dev_blocks, m = g.blk_bad_max;
        SchemeBench bench(g);
        ASSERT_NE(bench.Build(kScheme), nullptr);
        EXPECT_EQ(bench.MarkOffset(), 48u);
        ASSERT_FALSE(bench.PowerUp(row.bad));
        const bbmtest::ProgramRun run = bench.Program();
        const auto v = bbmtest::LayoutViolations(g, bench.bad_blocks(), run);
        EXPECT_TRUE(v.empty()) << bbmtest::Join(v);
        for (uint32_t b = n - m; b < n - 2; ++b) EXPECT_FALSE(bench.host().BlockUsage(1, b)) << "block " << b;
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket index " + std::to_string(s));
            const std::vector<uint32_t>& bad = row.bad[size_t(s)];
            const uint32_t t0 = NthGoodDown(bad, 0, n - 1), t1 = NthGoodDown(bad, 1, n - 1);
            EXPECT_EQ(bench.Translate(n - 1)[size_t(s)], t0);
            EXPECT_EQ(bench.Translate(n - 2)[size_t(s)], t1);
            for (const auto& [logical, phys] : run.sockets[size_t(s)].placed) {
                if (logical >= n - 2) continue;
                EXPECT_EQ(phys, NthGood(bad, logical)) << "logical " << logical;
                for (uint32_t p = 0; p < g.pages_per_blk; ++p)
                    EXPECT_EQ(HexDiff(Got(run, g, s, phys, p), bench.ImagePage(logical, p)), "");
            }
            const uint32_t count = uint32_t(bad.size());
            EXPECT_EQ(HexDiff(Got(run, g, s, t0, 0), WantHeader(g, 0, count)), "") << "table 0 header";
            EXPECT_EQ(HexDiff(Got(run, g, s, t0, 1), WantBitmap(g, bad)), "") << "table 0 bitmap";
            EXPECT_EQ(HexDiff(Got(run, g, s, t1, 0), WantHeader(g, 1, count)), "") << "table 1 header";
            EXPECT_EQ(HexDiff(Got(run, g, s, t1, 1), WantBitmap(g, bad)), "") << "table 1 bitmap";
        }
    }
}

TEST(SkipSgBbt, KnownBytesOfTheTablePages) {
    SchemeBench bench(kGeo);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {9}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    EXPECT_EQ(HexDiff(Slice(Got(run, kGeo, 0, 15, 0), 0, 32),
                      bbmtest::FromHex("42425400 00000000 00000000 00020000 00000000 0000000000000000000000 FF")),
              "");
    EXPECT_EQ(HexDiff(Slice(Got(run, kGeo, 0, 14, 0), 8, 4), bbmtest::FromHex("01000000")), "") << "table 1";
    EXPECT_EQ(HexDiff(Slice(Got(run, kGeo, 0, 15, 1), 2048, 16), Repeat(0, 16)), "") << "codes of an empty bitmap";
    EXPECT_EQ(Got(run, kGeo, 1, 15, 1)[2], 0xF3) << "bad block 9";
    EXPECT_EQ(Got(run, kGeo, 1, 14, 1)[2], 0xF3);
    EXPECT_EQ(HexDiff(Slice(Got(run, kGeo, 1, 15, 0), 16, 4), bbmtest::FromHex("01000000")), "") << "count";
}

TEST(SkipSgBbt, FailsSocketsWhoseUserAreaWouldReachTheTables) {
    struct CRow {
        const char* name;
        BadBlocks bad;
        std::vector<uint32_t> host_off;  // program flags the host clears
        uint8_t failed;
    };
    const std::vector<CRow> rows = {
        {"two bad blocks: the user area still fits", {{{1, 2}, {}, {}, {}}}, {}, 0},
        {"three bad blocks below: logical 11 would land on a table block", {{{}, {1, 2, 3}, {}, {}}}, {}, 0x02},
        {"unless the host does not program it", {{{}, {1, 2, 3}, {}, {}}}, {11}, 0},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(kGeo);
        for (uint32_t b : row.host_off) bench.host().SetBlockUsageFlag(1, b, false);
        ASSERT_NE(bench.Build(kScheme), nullptr);
        EXPECT_FALSE(bench.PowerUp(row.bad));
        EXPECT_EQ(bench.host().FailedSocketMask(), row.failed);
        if (row.failed) {
            EXPECT_TRUE(Contains(bench.host().EventLog(), "Not enough good blocks for the end blocks on Skt3"));
        }
        const bbmtest::ProgramRun run = bench.Program();
        EXPECT_TRUE(bbmtest::LayoutViolations(kGeo, bench.bad_blocks(), run).empty());
    }
}

TEST(SkipSgBbt, RefusesOtherGeometriesAndSmallWorkSpaces) {
    struct ERow {
        const char* name;
        Geometry geo;
        uint32_t work_space;
        uint32_t code;
        std::string message;
    };
    const std::vector<ERow> rows = {
        {"1024-word main areas", Geometry::Small(16, 2048, 16, 2, 3), 0, 553, "Not supported NAND GEOMETRY "},
        {"work space below 0x8400", kGeo, 0x83FF, 545, "Work Space not large enough, check Database !!!"},
        {"x16 pages need more than 0x8400", Geometry::Small(16, 4096, 16, 2, 3), 0x8400, 545,
         "Work Space not large enough, check Database !!!"},
    };
    for (const ERow& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        if (row.work_space) bench.host().SetWorkSpaceSize(row.work_space);
        auto r = bench.host().Call([&] { return bench.Build(kScheme); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, row.code);
        EXPECT_EQ(r.exception->message, row.message);
        EXPECT_EQ(r.exception->file, "BBMgr_Skip_SG_BBT");
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
    SchemeBench bench(kGeo);
    bench.host().SetWorkSpaceSize(0x8400);
    EXPECT_NE(bench.Build(kScheme), nullptr) << "0x8400 bytes are enough for 2112-byte pages";
}

TEST(SkipSgBbt, DestructorLinesAndBuffers) {
    SchemeBench bench(kGeo);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{3}, {}, {}, {}}}));
    bench.ClearConsole();
    bench.Destroy();
    EXPECT_EQ(DtorLines(bench.ConsoleLines()),
              (std::vector<std::string>{"BBMgr_SG_BBT: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
