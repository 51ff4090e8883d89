// Scheme 142 ("FlashFX Pro 3.0 with MarvelECC"): the walk from the top and
// the 6-byte sector codes of the BMP pages.
#include <gtest/gtest.h>

#include "bbm/relocation/spare_codes.h"
#include "bbm/vendorfs/ffx_bmp.h"
#include "ffx_test_util.h"

namespace {

using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace ffxtest;

const Geometry kX8 = Geometry::Small(8, 2048, 256, 2, 4);
const Geometry kX16 = Geometry::Small(16, 2048, 256, 2, 4);
// Short names for the expected map entries. An entry that replaces a user block is that block's
// number with X set, so 5 | X reads "stands in for user block 5".
constexpr uint32_t B = ffx::kBadReserved, P = ffx::kBmpBlock, F = ffx::kFreeBlock, X = ffx::kReplacesFlag;

// Socket 0: user blocks only; 1: last block bad; 2: N-2 bad; 3: a bad
// reserved block met by the replacement walk.
const BadBlocks kBad = {{{5, 9}, {5, 255}, {7, 254}, {5, 9, 252}}};

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    for (const Geometry& g : {kX8, kX16}) {
        SchemeCase c;
        c.name = "x" + std::to_string(g.width) + ": BMP pair and replacements per socket";
        c.scheme = 142;
        c.geo = g;
        c.bad = kBad;
        c.pages_from_image = false;
        c.prog_blocks = 252;
        c.read_blocks = 250;
        // Blocks 250 and 251 of the image are the two BMP copies, and each socket puts them on its
        // own pair. Socket 1 has 255 bad, so its pair is 253/254 and block 5 goes to 252. Socket 3
        // puts 5 on 253, skips the bad 252 and puts 9 on 251.
        c.translations = {{250, {254, 253, 252, 254}},
                          {251, {255, 254, 253, 255}},
                          {5, {253, 252, 5, 253}},
                          {7, {7, 7, 251, 7}},
                          {9, {252, 9, 9, 251}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "512-byte pages: no room for the sector codes";
        c.scheme = 142;
        c.geo = Geometry::Small(8, 512, 256, 2, 4);
        c.errors = {{553, "The ECC of the BMP page does not fit this page size"}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "too many bad blocks for the reserved area fail the socket";
        c.scheme = 142;
        c.geo = kX8;
        c.pages_from_image = false;
        // Six reserved blocks less the BMP pair leave four, and socket 1 needs five. The mask 0x02
        // is bit 1 for socket 1, while the log text counts from one and says DUT2.
        c.bad = {{{}, {1, 2, 3, 4, 5}, {}, {}}};
        c.failed_sockets = 0x02;
        c.log_lines = {"Reserved block array too small, need:5 blocks on DUT2 \n"};
        rows.push_back(c);
    }
    return rows;
}
class DatalightMvecc : public ::testing::TestWithParam<SchemeCase> {};
TEST_P(DatalightMvecc, Layout) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Rows, DatalightMvecc, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(DatalightMvecc, MapEntriesAndSectorCodes) {
    // Entry k describes block 255 - k, so the lists run downwards from the top of the device. On
    // socket 2 block 254 is bad and the pair lies on 253/252; the good block 255 above it is still
    // expected as B, and 7 is replaced by entry 4, block 251.
    const std::array<std::vector<uint32_t>, 4> maps = {{{P, P, 5 | X, 9 | X, F},
                                                        {B, P, P, 5 | X, F},
                                                        {B, B, P, P, 7 | X, F},
                                                        {P, P, 5 | X, B, 9 | X, F}}};
    for (const Geometry& g : {kX8, kX16}) {
        SCOPED_TRACE("x" + std::to_string(g.width));
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 142, {}, kBad);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            PageOut p = PageOf(bench, 250 + copy, 0);
            ASSERT_EQ(p.mode, BadBlockMgr::DATA_PER_SOCKET);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s) + " copy " + std::to_string(copy));
                const std::vector<uint8_t>& buf = p.bytes[size_t(s)];
                // On a 16-bit bus the buffer holds each byte pair swapped. The map is read from
                // the swapped-back copy, so one set of expected entries serves both widths.
                const std::vector<uint8_t> logical = g.width == 16 ? SwapPairs(buf) : buf;
                for (uint32_t k = 0; k < maps[size_t(s)].size(); ++k)
                    EXPECT_EQ(MapEntry(logical, k), maps[size_t(s)][k]) << "entry " << k;
                EXPECT_EQ(logical[14], copy == 0 ? 0x00 : 0xFF);
                std::vector<uint8_t> want(64, 0xFF);
                for (uint32_t j = 0; j < 4; ++j) {
                    uint8_t code[6];
                    ECC_Monahans_6BYTE(buf.data() + 512 * j, code, uint8_t(g.WordBytes()));
                    // The code is computed over the buffer in bus order, and on x16 its bytes are
                    // stored pairwise swapped, so i ^ 1 puts code[1] at spare byte 40 and code[0]
                    // at 41. Sector j starts at 40 + 6 * j; sector 3 fills 58 to 63, the end of
                    // the 64-byte spare area. Bytes 0 to 39 must stay 0xFF.
                    for (uint32_t i = 0; i < 6; ++i)
                        want[40 + 6 * j + i] = g.width == 16 ? code[i ^ 1] : code[i];
                }
                EXPECT_EQ(HexDiff(Slice(buf, 2048, 64), want), "");
            }
        }
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
