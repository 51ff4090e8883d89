// Scheme 166 "Skip HCC EFFS": the bad-block page in place of the last page
// of logical block 0, its CRC and bit-index ECC, and plain skipping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/skip/BBMgr_Skip_HCC_EFFS.h"
#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;

// 16-bit, 1024 + 32 words: 2112-byte pages.
const Geometry kHcc = Geometry::Small(16, 2048, 24, 4, 3);

std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST(HccEffsScheme, CrcAndEccFollowTheirVectors) {
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(HexDiff(Le32(HccEffsCrc(abc.data(), 3)), FromHex("44 46 79 03")), "");
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        const char* want;
    };
    std::vector<uint8_t> bit0(2048, 0), bit7last(2048, 0);
    bit0[0] = 0x01;
    bit7last[2047] = 0x80;
    for (const Row& row : {Row{"bit 0 of byte 0", bit0, "FF FF 00 00"}, Row{"bit 7 of byte 2047", bit7last, "00 C0 FF 3F"},
                           Row{"all zero", std::vector<uint8_t>(2048, 0), "00 00 00 00"},
                           Row{"all 0xFF", std::vector<uint8_t>(2048, 0xFF), "00 00 00 00"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HexDiff(Le32(HccEffsEcc(row.data.data(), 2048)), FromHex(row.want)), "");
    }
    // Two set bits: the XOR of their indices, even count so Y = X.
    std::vector<uint8_t> two(2048, 0);
    two[3] = 0x04;   // index 26
    two[100] = 0x01; // index 800
    EXPECT_EQ(HccEffsEcc(two.data(), 2048), uint32_t(26 ^ 800) * 0x10001u);
}

TEST(HccEffsScheme, BadBlockPageListsEachSocketsBadBlocks) {
    for (const Geometry& g : {kHcc, Geometry::Small(8, 2048, 24, 4, 3)}) {
        SCOPED_TRACE(g.Describe());
        SchemeBench bench(g);
        bench.SetActiveSockets(0x0B);  // socket index 2 holds no device: its page is built anyway
        bench.Build(166);
        ASSERT_FALSE(bench.PowerUp({{{}, {5, 20}, {7}, {}}}));
        const skiptest::PageOut out = skiptest::PageOf(bench, 0, g.pages_per_blk - 1);
        ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);

        std::vector<uint8_t> empty = FromHex("42 23 1A BB 7C 8C 68 81 00 00");
        empty.resize(2048, 0xFF);
        const std::vector<uint8_t> tail = FromHex("FF FF FF FF D9 FF 26 00 53 74 98 78");
        empty.insert(empty.end(), tail.begin(), tail.end());
        empty.resize(g.PageBytes(), 0xFF);
        EXPECT_EQ(HexDiff(out.For(0, g.PageBytes()), empty), "") << "socket index 0, no bad blocks";

        for (int s : {1, 2}) {
            const std::vector<uint8_t> p = out.For(s, g.PageBytes());
            const std::vector<uint8_t> list = s == 1 ? FromHex("02 00 05 00 14 00 FF") : FromHex("01 00 07 00 FF");
            EXPECT_EQ(HexDiff(skiptest::Slice(p, 8, list.size()), list), "") << "socket index " << s;
            EXPECT_EQ(HexDiff(skiptest::Slice(p, 4, 4), Le32(HccEffsCrc(p.data() + 8, 2040))), "");
            std::vector<uint8_t> main(p.begin(), p.begin() + 2048);
            EXPECT_EQ(HexDiff(skiptest::Slice(p, 2052, 4), Le32(HccEffsEcc(main.data(), 2048))), "");
            EXPECT_EQ(HexDiff(skiptest::Slice(p, 2056, 4), FromHex("53 74 98 78")), "");
        }
        EXPECT_NE(out.For(1, g.PageBytes()), out.For(2, g.PageBytes()));
    }
}

TEST(HccEffsScheme, PagesAreRebuiltAtEveryPowerUp) {
    SchemeBench bench(kHcc);
    bench.Build(166);
    ASSERT_FALSE(bench.PowerUp({{{9}, {}, {}, {}}}));
    EXPECT_EQ(skiptest::PageOf(bench, 0, 3).For(0, 12)[8], 1);
    ASSERT_FALSE(bench.PowerUp({{{9, 10, 11}, {}, {}, {}}}));
    EXPECT_EQ(skiptest::PageOf(bench, 0, 3).For(0, 12)[8], 3);
}

TEST(HccEffsScheme, EveryOtherPageComesFromTheImage) {
    SchemeBench bench(kHcc);
    bench.Build(166);
    ASSERT_FALSE(bench.PowerUp({{{2}, {}, {3, 4}, {}}}));
    const bbmtest::ProgramRun run = bench.Program(5);
    EXPECT_TRUE(bbmtest::LayoutViolations(kHcc, bench.bad_blocks(), run).empty());
    for (int s = 0; s < 4; ++s) {
        const bbmtest::SocketImage& si = run.sockets[size_t(s)];
        for (const auto& [logical, phys] : si.placed) {
            for (uint32_t p = 0; p < kHcc.pages_per_blk; ++p) {
                const std::vector<uint8_t>* got = si.Page(kHcc, phys, p);
                ASSERT_NE(got, nullptr);
                if (logical == 0 && p == 3) {
                    EXPECT_EQ((*got)[0], 0x42);
                    continue;
                }
                ASSERT_EQ(HexDiff(*got, bench.ImagePage(logical, p)), "") << s << " " << logical << " " << p;
            }
        }
    }
    EXPECT_EQ(run.sockets[2].placed.at(3), 5u);
}

TEST(HccEffsScheme, GeometryChecks) {
    struct Row {
        const char* name;
        Geometry geo;
        std::string error;
    };
    for (const Row& row : {Row{"512-byte pages", Geometry::Small(8, 512, 24, 4, 3),
                               "Page too small for the HCC EFFS bad block page."},
                           Row{"1019 allowed bad blocks fit", Geometry::Small(8, 2048, 1100, 1, 1019), ""},
                           Row{"1020 do not", Geometry::Small(8, 2048, 1100, 1, 1020),
                               "Bad block list does not fit the HCC EFFS bad block page."}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        auto r = bench.host().Call([&] { return bench.Build(166); });
        ASSERT_EQ(r.Raised(), !row.error.empty());
        if (r.Raised()) {
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, row.error);
            EXPECT_EQ(r.exception->file, "BBMgr_Skip_HCC_EFFS");
        }
    }
}

}  // namespace
