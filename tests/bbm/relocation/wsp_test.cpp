// Scheme 148 ("WSP NAND Training"): replacements upward from the reservoir
// start, the table blocks on the two highest good blocks, their header,
// bit-mask and bad-block-table pages and the large-page code.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/bytes.h"
#include "reloc_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

// Checks scheme 148 by rebuilding whole table pages from the image and comparing them with what
// the scheme returns. Stream brings a page into the byte order of the format, the test writes the
// expected table bytes into it, and PutCodes then adds the codes, which must come last because
// they cover those bytes. The table size of 40 plus the two table blocks gives the reservoir of 42
// blocks, so on 256 blocks it starts at 214. Further tests cover a small layout, the refused
// inputs and the console lines.
const std::vector<Feature> kSizes = {{"Bad Block Table Size", 40}, {"Bit Mask Table Size", 32}};

// The page with the bytes of each word exchanged on a 16-bit bus: the
// little-endian stream the offsets of the format apply to.
std::vector<uint8_t> Stream(std::vector<uint8_t> page, uint8_t width) {
    // An 8-bit page passes through unchanged. The page is taken by value, so the swap never
    // touches the caller's copy.
    if (width == 16)
        for (size_t k = 0; k + 1 < page.size(); k += 2) std::swap(page[k], page[k + 1]);
    return page;
}

// The large-page code, bit by bit: E1 bit k over the bits whose index in the
// 256-byte unit has bit k set, E2 over those with it clear.
void PutCodes(std::vector<uint8_t>& s) {
    // A 2048-byte page holds eight units of 256 bytes, and each gets its own pair of codes.
    for (size_t u = 0; u < 8; ++u) {
        uint32_t e1 = 0, e2 = 0;
        for (uint32_t a = 0; a < 2048; ++a) {
            if (!((s[256 * u + a / 8] >> (a % 8)) & 1)) continue;
            // Eleven address bits cover the 2048 bits of a unit. A single set bit at index 5 gives
            // E1 = 0x005 and E2 = 0x7FA; a second set bit toggles its own pattern on top, and
            // clear bits add nothing.
            for (int k = 0; k < 11; ++k) {
                if ((a >> k) & 1)
                    e1 ^= 1u << k;
                else
                    e2 ^= 1u << k;
            }
        }
        // Two units share one 16-byte spare chunk, the even one at offset 8 and the odd one at 12.
        // Unit 5 therefore stores its codes at 2048 + 32 + 12 = 2092.
        uint8_t* at = s.data() + 2048 + 16 * (u / 2) + (u % 2 ? 12 : 8);
        le::Store16(at, uint16_t(e1));
        le::Store16(at + 2, uint16_t(e2));
    }
}

TEST(WspScheme, TablePages) {
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE("x" + std::to_string(width));
        const Geometry g = Geometry::Small(width, 2048, 256, 5, 4);
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 148, kSizes, {{{100, 200, 214}, {255}, {}, {}}});
        // Reservoir of 42 blocks from 214; the start is bad on socket 0.
        EXPECT_EQ(bench.Translate(100)[0], 215u);
        EXPECT_EQ(bench.Translate(200)[0], 216u);
        EXPECT_EQ(bench.Translate(100)[1], 100u);
        // Block 255 is bad on socket 1, so both table blocks move down by one there while the
        // other sockets keep them in place.
        EXPECT_EQ(bench.Translate(255), (std::array<uint32_t, 4>{255, 254, 255, 255}));
        EXPECT_EQ(bench.Translate(254), (std::array<uint32_t, 4>{254, 253, 254, 254}));
        // Reservoir blocks between the start and the tables count as unused, although 215 and 216
        // hold replacements on socket 0.
        for (uint32_t b : {213u, 214u, 253u, 254u, 255u})
            EXPECT_EQ(bench.host().BlockUsage(1, b), b < 214 || b >= 254) << b;

        for (uint32_t block : {254u, 255u}) {
            SCOPED_TRACE("block " + std::to_string(block));
            struct Expect {
                uint32_t page;
                int socket;
                size_t at;
                const char* bytes;
            };
            // Byte 12 of page 0 holds the next free reservoir block: 0xD9 = 217 on socket 0 after
            // 214 was skipped and 215 and 216 were taken, and 0xD6 = 214 on socket 2, which has no
            // bad block. The list on page 4 names 100 and 200 but not the bad reservoir block 214.
            for (const Expect& e :
                 {Expect{0, 0, 12, "D9 00"}, Expect{0, 2, 12, "D6 00"}, Expect{4, 0, 0, "64 00 C8 00 FF FF"}}) {
                const PageOut out = PageOf(bench, block, e.page);
                ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
                const std::vector<uint8_t> s = Stream(out.bytes[size_t(e.socket)], width);
                const std::vector<uint8_t> want = FromHex(e.bytes);
                EXPECT_EQ(HexDiff(Slice(s, e.at, want.size()), want), "") << "page " << e.page;
            }
            // Whole pages: the image's stream with the tables and codes in.
            for (uint32_t page : {0u, 3u, 4u}) {
                const PageOut out = PageOf(bench, block, page);
                for (int socket : {0, 2}) {
                    std::vector<uint8_t> want = Stream(bench.ImagePage(block, page), width);
                    if (page == 0) le::Store16(want.data() + 12, uint16_t(socket == 0 ? 217 : 214));
                    // One bit per block, cleared when bad: 100 = 12 * 8 + 4 clears bit 4 of byte
                    // 12. Bad block 214 lies in the reservoir and keeps its bit set.
                    if (page == 3) {
                        std::fill_n(want.begin(), 32, 0xFF);
                        if (socket == 0) {
                            want[12] = uint8_t(~(1u << 4));  // block 100
                            want[25] = uint8_t(~(1u << 0));  // block 200
                        }
                    }
                    // The list area is 40 bytes of two-byte block numbers in ascending order, with
                    // 0xFF in the unused rest.
                    if (page == 4) {
                        std::fill_n(want.begin(), 40, 0xFF);
                        if (socket == 0) {
                            le::Store16(want.data(), 100);
                            le::Store16(want.data() + 2, 200);
                        }
                    }
                    // Codes go in after the table bytes; computed earlier they would describe the
                    // plain image page.
                    PutCodes(want);
                    EXPECT_EQ(HexDiff(Stream(out.bytes[size_t(socket)], width), want), "")
                        << "page " << page << ", socket " << socket;
                }
            }
            // Pages 1, 2 and 5 on are the image's.
            for (uint32_t page : {1u, 2u}) {
                const PageOut out = PageOf(bench, block, page);
                EXPECT_EQ(out.mode, BadBlockMgr::DATA_FROM_IMAGE);
                // No reordering is needed here, since both sides are in page-buffer order.
                EXPECT_EQ(HexDiff(out.bytes[0], bench.ImagePage(block, page)), "") << "page " << page;
            }
        }
        // A reservoir block is not programmed.
        EXPECT_TRUE(PageOf(bench, 230, 0).bytes[0].empty());
    }
}

TEST(WspScheme, LayoutOfASmallDevice) {
    SchemeCase c;
    c.name = "64 blocks, reservoir of 10";
    c.scheme = 148;
    c.geo = Geometry::Small(8, 2048, 64, 5, 4);
    c.features = {{"Bad Block Table Size", 8}, {"Bit Mask Table Size", 8}};
    // The reservoir runs from 54, with 62 and 63 for the tables. Socket 1 uses all eight blocks
    // between, so its eighth bad block, 8, gets 61. Socket 0 skips bad block 54 and gives 55 to
    // block 3. Socket 2 has lost both top blocks and puts its tables on 61 and 60.
    c.bad = {{{3, 54, 63}, {1, 2, 3, 4, 5, 6, 7, 8}, {62, 63}, {}}};
    c.pages_from_image = false;
    c.prog_blocks = 64;
    c.translations = {{3, {55, 56, 3, 3}}, {8, {8, 61, 8, 8}}, {63, {62, 63, 61, 63}}, {62, {61, 62, 60, 62}}};
    c.failed_sockets = 0;
    RunCase(c);
}

TEST(WspScheme, Refusals) {
    struct Row {
        const char* name;
        Geometry geo;
        std::vector<Feature> features;
        const char* message;
    };
    const Geometry g = Geometry::Small(8, 2048, 64, 5, 4);
    Geometry small_spare = Geometry::Small(16, 2048, 64, 5, 4);
    // 16 words of two bytes make the 32-byte spare area, too short for codes that reach byte 64 of
    // the spare.
    small_spare.spare_words = 16;
    // A table size of 62 plus the two table blocks equals the 64 blocks of the device, so the
    // reservoir would start at block 0 and leave nothing in front of it.
    const Row rows[] = {
        {"table size missing", g, {{"Bit Mask Table Size", 8}}, "Missing parameter: Bad Block Table Size"},
        {"mask size missing", g, {{"Bad Block Table Size", 8}}, "Missing parameter: Bit Mask Table Size"},
        {"image past the device", g.WithImageBlocks(65), kSizes, "Image blks exceed device blks"},
        {"reservoir as large as the device",
         g,
         {{"Bad Block Table Size", 62}, {"Bit Mask Table Size", 8}},
         "UBA start block is in RBA area."},
        {"image short of the device",
         g.WithImageBlocks(63),
         {{"Bad Block Table Size", 8}, {"Bit Mask Table Size", 8}},
         "Image blks must fill the device for this BBM"},
        {"large pages with a 32-byte spare area",
         small_spare,
         {{"Bad Block Table Size", 8}, {"Bit Mask Table Size", 8}},
         "Page geometry not supportted by this BBM now"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.SetFeatures(row.features);
        ExpectBuildError(bench, 148, 553, row.message);
    }
    // After the refusals the same geometry must build with valid sizes, and the console must echo
    // both sizes as they were read.
    SchemeBench bench(g);
    BuildAndPowerUp(bench, 148, {{"Bad Block Table Size", 8}, {"Bit Mask Table Size", 8}}, {});
    const std::vector<std::string> lines = bench.ConsoleLines();
    for (const char* want : {"BBMgr_MTK_WSP::ctor", "m_usBBTSize = 8", "m_usBitMaskSize = 8"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    // The console is cleared so that the destructor line has to come from Destroy.
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> after = bench.ConsoleLines();
    EXPECT_NE(std::find(after.begin(), after.end(), "BBMgr_MTK_WSP: dtor"), after.end());
}

}  // namespace
