// Scheme 174 ("Motorola NAND"): replacements upward from the reserve area,
// the block-map and bad-block-table blocks on the highest good blocks, their
// codes and markers, and the special bad-block-mark descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "bbm/relocation/spare_codes.h"
#include "reloc_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

// Exercises scheme 174 from its code function up to the inputs it refuses. The first test pins
// ECC_Hamming_3BYTE to values worked out from a bit address; the table test then calls the same
// function to compute the spare codes it expects, so an error in the function shows up in both.
// The table test builds a bench from a geometry, powers it up with one bad-block list per socket,
// then compares translations, block usage and page bytes. The remaining tests cover a small
// layout, the mark descriptor and the error messages.
TEST(MotorolaCode, ThreeByteHamming) {
    // Both uniform fills must code to zero. The 0xAA prefill of c proves that the call writes all
    // three bytes instead of leaving zeros that were already there.
    for (uint8_t fill : {0x00, 0xFF}) {
        std::vector<uint8_t> d(512, fill), c(3, 0xAA);
        ECC_Hamming_3BYTE(d.data(), c.data(), 1);
        EXPECT_EQ(HexDiff(c, FromHex("00 00 00")), "") << "fill " << int(fill);
    }
    struct Row {
        uint8_t word_size;
        size_t byte;
        int bit;
        uint32_t address;
    };
    // The expected address is the bit's index in the sector. With word size 2 the bytes of a pair
    // trade places, so byte 181 counts as byte 180 and byte 0 counts as byte 1, which gives
    // address 8.
    for (const Row& row :
         {Row{1, 180, 3, 8 * 180 + 3}, Row{2, 181, 3, 8 * 180 + 3}, Row{2, 0, 0, 8}, Row{1, 511, 7, 4095}}) {
        SCOPED_TRACE("word size " + std::to_string(row.word_size) + ", byte " + std::to_string(row.byte));
        std::vector<uint8_t> d(512, 0), c(3);
        d[row.byte] = uint8_t(1u << row.bit);
        ECC_Hamming_3BYTE(d.data(), c.data(), row.word_size);
        const uint32_t a = row.address;
        // For byte 180, bit 3 the address is 1443 = 0x5A3: the low byte inverted is 0x5C, the low
        // byte itself 0xA3, and the high part 5 beside its complement 10 gives 0x5A.
        const std::vector<uint8_t> want = {uint8_t(~a), uint8_t(a), uint8_t((a / 256) << 4 | (15 - a / 256))};
        EXPECT_EQ(HexDiff(c, want), "");
    }
}

// The edge-case device: 2048 blocks of 2048-byte pages, at most 40 bad
// blocks, bad blocks 3, 100, 2010 and 2047 on socket index 0.
TEST(MotorolaScheme, TablesOfTheEdgeCaseDevice) {
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE("x" + std::to_string(width));
        const Geometry g = Geometry::Small(width, 2048, 2048, 4, 40);
        // XOR with flip turns a device offset into a buffer offset: on x16 device byte 0 sits at
        // buffer byte 1, on x8 nothing moves.
        const size_t flip = width == 16 ? 1 : 0;  // buffer byte of a device byte
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 174, {}, {{{3, 100, 2010, 2047}, {}, {}, {}}});
        // 2048 blocks less the allowance of 40 leave 2008 to program. The last five of these, 2003
        // to 2007, are the logical table blocks.
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(bench.Translate(3)[0], 2003u);
        EXPECT_EQ(bench.Translate(100)[0], 2004u);
        EXPECT_EQ(bench.Translate(100)[1], 100u);
        // Table blocks move to the top of the device, which frees physical 2003 and up for
        // replacements. On socket 0 block 2047 is bad, so the run starts one lower, at 2046, while
        // socket 2 starts at 2047.
        for (uint32_t t = 0; t < 5; ++t) {
            const std::array<uint32_t, 4> p = bench.Translate(2003 + t);
            EXPECT_EQ(p[0], 2046 - t) << "table block " << 2003 + t;
            EXPECT_EQ(p[2], 2047 - t) << "table block " << 2003 + t;
        }
        for (uint32_t b : {2003u, 2007u}) EXPECT_TRUE(bench.host().BlockUsage(1, b)) << b;
        // The 40 blocks past the programmed range answer false under selector 1 but true under
        // selector 0.
        for (uint32_t b : {2008u, 2047u}) {
            EXPECT_FALSE(bench.host().BlockUsage(1, b)) << b;
            EXPECT_TRUE(bench.host().BlockUsage(0, b)) << b;
        }

        struct TableBlock {
            uint32_t block;
            const char* marker;
            uint32_t table_pages;
        };
        for (const TableBlock& tb :
             {TableBlock{2007, "m1Bb", 3}, TableBlock{2006, "bB0m", 3}, TableBlock{2005, "t1Bb", 1},
              TableBlock{2004, "bB0t", 1}, TableBlock{2003, "fN0i", 1}}) {
            SCOPED_TRACE(std::string("block ") + tb.marker);
            for (uint32_t p = 0; p < 4; ++p) {
                const PageOut out = PageOf(bench, tb.block, p, false);
                ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
                const std::vector<uint8_t>& page = out.bytes[0];
                // Pages behind the table must be blank including their spare area, so no code and
                // no marker may be written there.
                if (p >= tb.table_pages) {
                    EXPECT_EQ(HexDiff(page, std::vector<uint8_t>(g.PageBytes(), 0xFF)), "") << "blank page " << p;
                    continue;
                }
                // Codes of the four sectors at spare 40, in the device's order.
                std::vector<uint8_t> codes(12);
                for (size_t s = 0; s < 4; ++s)
                    ECC_Hamming_3BYTE(page.data() + 512 * s, codes.data() + 3 * s, uint8_t(g.WordBytes()));
                // The function yields codes in device order, so the buffer offset needs the flip:
                // on x16 code byte 0 is found at spare byte 41.
                for (size_t k = 0; k < 12; ++k) EXPECT_EQ(page[2048 + 40 + (k ^ flip)], codes[k]) << "code byte " << k;
                std::vector<uint8_t> spare = Slice(page, 2048, 64);
                // The codes were checked above; blanking them lets one comparison prove that
                // nothing else in the spare area is set. The zero at byte 1 and the marker at 60
                // belong to page 0 alone and take no flip on either width.
                std::fill(spare.begin() + 40, spare.begin() + 52, 0xFF);
                std::vector<uint8_t> want(64, 0xFF);
                if (p == 0) {
                    want[1] = 0x00;
                    std::copy(tb.marker, tb.marker + 4, want.begin() + 60);
                }
                EXPECT_EQ(HexDiff(spare, want), "") << "spare of page " << p;
            }
        }
        // Block map page 0: block 3 -> index 0, block 100 -> index 1.
        const std::vector<uint8_t> map = PageOf(bench, 2007, 0, false).bytes[0];
        // An entry is two bytes at twice the block number, and its value counts from block 2003:
        // block 100 is at byte 200 with index 1, hence replacement 2004.
        EXPECT_EQ(HexDiff(Slice(map, 6, 2), FromHex("00 00")), "");
        EXPECT_EQ(HexDiff(Slice(map, 200, 2), flip ? FromHex("00 01") : FromHex("01 00")), "");
        // Two entries of two bytes are the only ones set. Bad blocks 2010 and 2047 would have
        // entries from byte 4020 on, past this first page.
        EXPECT_EQ(std::count(map.begin(), map.begin() + 2048, 0xFF), 2048 - 4);
        // Bad-block table: 2 bits per block.
        const std::vector<uint8_t> bbt = PageOf(bench, 2004, 0, false).bytes[0];
        // Block b occupies two bits at byte b / 4, shifted by 2 * (b % 4), and a bad block clears
        // both. Block 2010 gives byte 502 and bits 4 and 5, so 0xFF becomes 0xCF.
        for (auto [at, v] : {std::pair<size_t, uint8_t>{0, 0x3F}, {25, 0xFC}, {502, 0xCF}, {511, 0x3F}})
            EXPECT_EQ(bbt[at ^ flip], v) << "table byte " << at;
        EXPECT_EQ(std::count(bbt.begin(), bbt.begin() + 2048, 0xFF), 2048 - 4);
        // Socket index 1 has no bad block: an all-0xFF main area codes 00 00 00.
        const std::vector<uint8_t> clean = PageOf(bench, 2004, 0, false).bytes[1];
        EXPECT_EQ(HexDiff(Slice(clean, 2048 + 40, 12), std::vector<uint8_t>(12, 0)), "");
    }
}

TEST(MotorolaScheme, LayoutOnASmallDevice) {
    SchemeCase c;
    c.name = "x8, 32 blocks, at most 4 bad";
    c.scheme = 174;
    c.geo = Geometry::Small(8, 2048, 32, 4, 4);
    // Socket 2 has four bad blocks in a row below 31, so its five tables land on 31, 26, 25, 24
    // and 23; that is why logical 27 translates to 23 there.
    c.bad = {{{2, 5, 24, 31}, {23}, {27, 28, 29, 30}, {}}};
    c.pages_from_image = false;
    c.prog_blocks = 28;
    // Socket 0: 2 -> 23, 5 -> 25 (24 is bad); tables on 30, 29, 28, 27, 26.
    c.translations = {{2, {2 + 21, 2, 2, 2}}, {5, {25, 5, 5, 5}}, {23, {30, 31, 31, 31}}, {27, {26, 27, 23, 27}}};
    c.failed_sockets = 0;
    RunCase(c);
}

TEST(MotorolaScheme, SpecialMarkDescriptor) {
    struct Row {
        const char* name;
        uint8_t width;
        std::vector<Feature> features;
        std::vector<std::pair<size_t, uint16_t>> set;  // entries other than 0 and the end
    };
    // Entry 0 is set in every row, while the offset entry appears only together with the valid
    // feature: the last row gives offset 9 without it and expects no entry 9.
    const Row rows[] = {
        {"x8, no features", 8, {}, {{0, 3}}},
        {"x16, no features", 16, {}, {{0, 1}}},
        {"x8, valid, offset 7", 8, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}}, {{0, 3}, {7, 3}}},
        {"x16, valid, offset 2", 16, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}}, {{0, 1}, {2, 1}}},
        {"x16, valid, offset 2, masks 1",
         16,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 1}},
         {{0, 3}, {2, 3}}},
        {"x16, valid, offset 2, masks 2",
         16,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
         {{0, 5}, {2, 5}}},
        {"offset without valid", 8, {{"Bad Block Marker Offset", 9}}, {{0, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(row.width, 2048, 32, 4, 4));
        BuildAndPowerUp(bench, 174, row.features, {});
        ASSERT_TRUE(bench.scheme()->HasSpecialBBmark());
        const uint16_t* d = bench.scheme()->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        std::vector<uint16_t> want(64, 0);
        // Entry 63 holds the end value, so a marker offset has to stay below 63; Refusals tries
        // exactly 63.
        want[63] = 15;
        // Comparing the whole array of 64 also proves that entries not named in the row stay zero.
        for (auto [at, v] : row.set) want[at] = v;
        EXPECT_EQ(std::vector<uint16_t>(d, d + 64), want);
    }
}

TEST(MotorolaScheme, Refusals) {
    struct Row {
        const char* name;
        Geometry geo;
        std::vector<Feature> features;
        const char* message;
    };
    const Row rows[] = {
        {"512-byte pages", Geometry::Small(8, 512, 64, 4, 4), {}, "Page geometry not supportted by this BBM now"},
        {"image past the device",
         Geometry::Small(8, 2048, 32, 4, 4).WithImageBlocks(33),
         {},
         "Image blks exceed device blks"},
        {"image short of the device",
         Geometry::Small(8, 2048, 32, 4, 4).WithImageBlocks(31),
         {},
         "Image blks must fill the device for this BBM"},
        {"marker offset at the descriptor's end",
         Geometry::Small(8, 2048, 32, 4, 4),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
         "the value of 'Bad Block Marker Offset' is over range!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.SetFeatures(row.features);
        ExpectBuildError(bench, 174, 553, row.message);
    }
    {
        // At 2 bits per block, 8193 blocks need 2049 bytes, one more than the single 2048-byte
        // page that makes up a block here. The build still succeeds and the error comes from the
        // power-up.
        SCOPED_TRACE("8193 blocks end the power-up");
        SchemeBench bench(Geometry::Small(8, 2048, 8193, 1, 40));
        auto b = bench.host().Call([&] { return bench.Build(174); });
        ASSERT_FALSE(b.Raised()) << b.exception->what();
        auto r = bench.host().Call([&] { return bench.PowerUp({}); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 553u);
        EXPECT_EQ(r.exception->message, "BBM table is larger than one block");
        // A power-up that raised part way must not leak: once the scheme is destroyed the host may
        // hold no buffer.
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
