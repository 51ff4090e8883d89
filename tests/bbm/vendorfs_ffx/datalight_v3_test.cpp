// Scheme 76 ("Datalight FlashFX Pro 3.0"): reserved area, replacements from
// the top, the BMP pair and its page; the pieces of the BMP page.
#include <gtest/gtest.h>

#include "bbm/vendorfs/ffx_bmp.h"
#include "ffx_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace ffxtest;

TEST(FfxParity, OddOverWholeValueAndPositionChecked) {
    struct Row {
        uint32_t value, pos, bits, want;
    };
    // The parity bit makes the count of ones in the whole value odd. 8000 is 0x1F40 with six ones,
    // so bit 31 is set; 7 has three and stays. In the 0x8001 row the old bit 15 does not count:
    // the one bit left is already odd, so bit 15 is cleared.
    for (const Row& r : {Row{8000, 31, 32, 0x80001F40u}, Row{17, 15, 32, 0x8011u}, Row{192, 15, 16, 0x80C0u},
                         Row{7, 31, 32, 7u}, Row{0x8001, 15, 16, 0x0001u}, Row{35, 31, 32, 35u}}) {
        SCOPED_TRACE(std::to_string(r.value) + " bit " + std::to_string(r.pos));
        uint32_t v = r.value;
        ASSERT_TRUE(ffx::InsertParityBit(v, r.pos, r.bits, 1));
        EXPECT_EQ(v, r.want);
    }
    uint32_t v = 5;
    // A position equal to the width is the first one outside the value. The call must refuse it
    // and leave the value untouched.
    EXPECT_FALSE(ffx::InsertParityBit(v, 16, 16, 1));
    EXPECT_FALSE(ffx::InsertParityBit(v, 32, 32, 1));
    EXPECT_EQ(v, 5u);
}

TEST(FfxHeaderCode, MatchesItsParityDefinition) {
    // Even data: every parity 0, so every stored bit 1.
    const std::vector<uint8_t> ff(512, 0xFF);
    // Unlike the scheme 206 code, whose function returns 0 for such data, this one comes back
    // already inverted.
    EXPECT_EQ(ffx::DclEccGenerate(ff.data(), 512), 0xFFFFFFFFu);
    // Byte 0 = 0x01: CP0, CP2, CP4 odd; every index bit clear.
    std::vector<uint8_t> one(512, 0x00);
    one[0] = 0x01;
    EXPECT_EQ(ffx::DclEccGenerate(one.data(), 512), 0xAAAAAAAAu);
    uint32_t seed = 12345;
    for (int round = 0; round < 6; ++round) {
        std::vector<uint8_t> d(512);
        for (uint8_t& b : d) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        // The overrides come after the random fill, so the seed moves on in these rounds too.
        // Round 2 keeps its random bytes except for byte 37; rounds 3 to 5 are purely random.
        if (round == 0) d.assign(512, 0xFF);
        if (round == 1) d.assign(512, 0x00);
        if (round == 2) d[37] = 0x01;
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(ffx::DclEccGenerate(d.data(), 512), HeaderCodeModel(d.data(), 512));
    }
}

// 256 blocks of 2 pages: R = 6, reserved area 250-255, E = 250.
const Geometry kX8 = Geometry::Small(8, 2048, 256, 2, 4);
const Geometry kX16 = Geometry::Small(16, 2048, 256, 2, 4);

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    for (const Geometry& g : {kX8, kX16}) {
        const std::string w = "x" + std::to_string(g.width) + ": ";
        SchemeCase c;
        c.scheme = 76;
        c.geo = g;
        c.pages_from_image = false;
        {
            SchemeCase r = c;
            r.name = w + "no bad blocks: BMP copies on the last two blocks";
            // The program walk covers the 250 user blocks and the two BMP copies after them, and
            // the read walk leaves the copies out. The logged size counts main and spare bytes:
            // 250 blocks * 2 pages * 2112 = 1056000.
            r.prog_blocks = 252;
            r.read_blocks = 250;
            r.translations = {{250, {254, 254, 254, 254}}, {251, {255, 255, 255, 255}}, {249, {249, 249, 249, 249}}};
            r.log_lines = {"Max user data size = 1056000 bytes"};
            r.failed_sockets = 0;
            rows.push_back(r);
        }
        {
            SchemeCase r = c;
            r.name = w + "user bad blocks take free reserved blocks from the top, on their socket only";
            r.bad = {{{5, 9}, {255}, {254}, {}}};
            // Socket 1: 255 bad, pair on 253/254, 5 and 9 absent. Socket 2:
            // 254 bad, pair on 252/253.
            r.translations = {{5, {253, 5, 5, 5}},
                              {9, {252, 9, 9, 9}},
                              {250, {254, 253, 252, 254}},
                              {251, {255, 254, 253, 255}}};
            r.failed_sockets = 0;
            rows.push_back(r);
        }
    }
    {
        SchemeCase r;
        r.scheme = 76;
        r.geo = kX8;
        r.pages_from_image = false;
        r.name = "last block good, N-2 bad: first user bad block gets N-1 above the pair";
        // The pair needs two adjacent good blocks, so it drops to 252/253 and leaves 255 free
        // above it. The search for replacements starts at the top and finds 255 first. Scheme 142
        // differs here: it passes over that block. The logged index counts down from the last
        // block, 255 - 254 = 1.
        r.bad = {{{7, 254}, {}, {}, {}}};
        r.translations = {{7, {255, 7, 7, 7}}, {250, {252, 254, 254, 254}}};
        r.log_lines = {"RBA area bad blocks - Skt:0 Index:1"};
        rows.push_back(r);
    }
    {
        SchemeCase r;
        r.scheme = 76;
        r.geo = kX8;
        r.pages_from_image = false;
        r.name = "R - 1 bad reserved blocks fail the socket, the others go on";
        // One good reserved block cannot hold the pair. Only socket 2 (bit 2, DUT3 in the log)
        // fails, and no exception is expected.
        r.bad = {{{}, {}, {251, 252, 253, 254, 255}, {}}};
        r.failed_sockets = 0x04;
        r.dut_errors = {{0x04, 6}};
        r.log_lines = {"Reserved block array too small, need:5 blocks on DUT3 \n"};
        rows.push_back(r);
    }
    {
        SchemeCase r;
        r.scheme = 76;
        r.geo = kX8;
        r.pages_from_image = false;
        r.name = "replacements run out of free reserved blocks";
        // With 255 bad and the pair on 254/253, three reserved blocks are free for five bad user
        // blocks. This shortage raises an error that ends the operation, where the row before
        // fails a single socket.
        r.bad = {{{1, 2, 3, 4, 5, 255}, {}, {}, {}}};
        r.errors = {{553, "BlockMapGenerate found too many blocks!\n"}};
        rows.push_back(r);
    }
    {
        SchemeCase r;
        r.scheme = 76;
        r.geo = kX8.WithImageBlocks(257);
        r.name = "image larger than the device";
        r.errors = {{553, "Image blks exceed device blks"}};
        rows.push_back(r);
    }
    {
        SchemeCase r;
        r.scheme = 76;
        r.geo = Geometry::Small(8, 2048, 64, 2, 4);
        r.name = "a device too small for two reserved blocks is refused";
        r.errors = {{553, "Reserved area too small for the block map pages"}};
        rows.push_back(r);
    }
    return rows;
}

class DatalightV3 : public ::testing::TestWithParam<SchemeCase> {};
TEST_P(DatalightV3, Layout) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Rows, DatalightV3, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// The 8192-block device of 64 pages: the header's geometry fields.
TEST(DatalightV3Page, HeaderAndMapOfBothCopies) {
    // Numbers in the header carry the odd parity bit tested above: 40 1F 00 80 is 8000 with bit 31
    // set, the first image block of the pair, and 11 80 is 17 with bit 15 set. The map starts at
    // byte 32, so entries 0 and 1 are the pair and entries 2 and 3 the replacements of 5 and 9.
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE("x" + std::to_string(width));
        Geometry g = Geometry::Small(width, 2048, 8192, 64, 4);
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 76, {}, {{{5, 9}, {}, {}, {}}});
        const std::string header =
            "DB C0 95 77 7A 5C F7 2C 40 1F 00 80 11 80 %% %% 40 1F 00 80 11 80 00 08 FF FF C0 80 C0 80 FF FF"
            " FF FF FF 7F FF FF FF 7F 05 00 00 80 09 00 00 80 FF FF FF FF";
        for (int copy = 0; copy < 2; ++copy) {
            SCOPED_TRACE("copy " + std::to_string(copy));
            std::string h = header;
            const std::string marker = copy == 0 ? "00 00" : "FF FF";
            // Bytes 14 and 15 are the only ones expected to differ between the two copies, so the
            // rest of the header is written once with a placeholder.
            h.replace(h.find("%% %%"), 5, marker);
            PageOut p = PageOf(bench, 8000 + uint32_t(copy), 0);
            ASSERT_EQ(p.mode, BadBlockMgr::DATA_PER_SOCKET);
            std::vector<uint8_t> logical = width == 16 ? SwapPairs(p.bytes[0]) : p.bytes[0];
            const std::vector<uint8_t> want = FromHex(h);
            EXPECT_EQ(HexDiff(Slice(logical, 0, want.size()), want), "");
            if (width == 16) {
                EXPECT_EQ(HexDiff(Slice(p.bytes[0], 0, 8), FromHex("C0 DB 77 95 5C 7A 2C F7")), "");
            }
            // The map runs to the end of the main area: 32 + 504 * 4 = 2048. ASSERT stops at the
            // first wrong entry instead of reporting up to 500 of them.
            for (uint32_t k = 4; k < 504; ++k) ASSERT_EQ(MapEntry(logical, k), 0xFFFFFFFFu) << "entry " << k;
            EXPECT_EQ(HexDiff(Slice(logical, 2048, 64), std::vector<uint8_t>(64, 0xFF)), "");
            // Socket 1 has no bad blocks: the pair only.
            std::vector<uint8_t> other = width == 16 ? SwapPairs(p.bytes[1]) : p.bytes[1];
            EXPECT_EQ(MapEntry(other, 2), 0xFFFFFFFFu);
        }
        PageOut rest = PageOf(bench, 8001, 3);
        // Only page 0 of a copy is built by the scheme; page 3 comes from the image, which is
        // blank there.
        EXPECT_EQ(rest.mode, BadBlockMgr::DATA_FROM_IMAGE);
        EXPECT_EQ(HexDiff(rest.bytes[2], std::vector<uint8_t>(g.PageBytes(), 0xFF)), "");
        uint16_t* mark = bench.scheme()->GetSpecialBBmark();
        if (width == 16) {
            ASSERT_NE(mark, nullptr);
            const uint16_t want[7] = {3, 0, 3, 0, 0, 0, 15};
            for (int i = 0; i < 7; ++i) EXPECT_EQ(mark[i], want[i]) << i;
        } else {
            EXPECT_EQ(mark, nullptr);
        }
        // The buffers are counted after Destroy, so a page buffer that the scheme does not give
        // back to the host fails the test.
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(DatalightV3Page, BmpCopyOutsideThePairIsAnAssertion) {
    SchemeBench bench(kX8);
    BuildAndPowerUp(bench, 76, {}, {});
    ImagePageInfo info{};
    BadBlockMgr::DATA_MODE_E mode{};
    uint8_t* data[4] = {};
    // The pair is image blocks 250 and 251, so 252 gives copy index 2, the first value outside the
    // range. The zeroed info is enough because the check raises before a page is delivered.
    auto r = bench.host().Call([&] { bench.scheme()->PageDataGet(252, 0, mode, data, info); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 32u);
    EXPECT_EQ(r.exception->message, "assert failed: bmp_copy<2 && bmp_copy>=0");
}

}  // namespace
