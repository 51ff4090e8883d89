// Schemes 206 and 208 (FlashFX 3.3, plain and BCM5892): header blocks at the
// top, replacements below them, the "dBBM5.00" header and the boot ROM's
// spare-area codes.
#include <gtest/gtest.h>

#include "bbm/vendorfs/ffx33_codes.h"
#include "ffx_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace ffxtest;

// 256 blocks: R = 6, M = 8, header length 80, header block H = 254.
const Geometry kX8 = Geometry::Small(8, 2048, 256, 2, 4);
const Geometry kX16 = Geometry::Small(16, 2048, 256, 2, 4);

// The 24-bit code by its table: per byte, bits accumulated by XOR.
uint32_t SwEccModel(const uint8_t* d, uint32_t n) {
    // Bits 0-2 and 12-14 gather column parities within the bytes; bits 3-11 and 15-23 gather the
    // parity of whole bytes by their index. Nine index bits are enough for 512 bytes, so n must
    // not exceed that. The function returns the code uninverted, and callers that want the stored
    // form complement it.
    uint32_t e = 0;
    for (uint32_t i = 0; i < n; ++i) {
        auto a = [&](int j) { return uint32_t((d[i] >> j) & 1); };
        uint32_t f = 0;
        for (int j = 0; j < 8; ++j) f ^= a(j);
        e ^= (a(1) ^ a(3) ^ a(5) ^ a(7)) | (a(2) ^ a(3) ^ a(6) ^ a(7)) << 1 | (a(4) ^ a(5) ^ a(6) ^ a(7)) << 2;
        e ^= (a(0) ^ a(2) ^ a(4) ^ a(6)) << 12 | (a(0) ^ a(1) ^ a(4) ^ a(5)) << 13 | (a(0) ^ a(1) ^ a(2) ^ a(3)) << 14;
        // A byte of odd parity flips one bit of each index pair: 3 + k when bit k of its index is
        // set, 15 + k when it is clear. For d[0] = 0x01 and zeros elsewhere, index 0 flips bits
        // 15-23 and bit 0 of the data flips 12-14, which gives 0x00FFF000.
        for (int k = 0; k < 9; ++k) e ^= f << ((i >> k) & 1 ? 3 + k : 15 + k);
    }
    return e;
}

// The fixed values pin the result independently of the model. A 0xFF byte has even parity overall
// and in each column group, so a page of them gives 0. The random rounds then compare against the
// model, and the last check is the standard CRC-32 check value for the digits 1 to 9.
TEST(Ffx33Codes, SwEccAndCrc) {
    std::vector<uint8_t> d(512, 0xFF);
    EXPECT_EQ(ffx33::NANDCalcSwEcc(d.data(), 512), 0u);
    d.assign(512, 0);
    d[0] = 0x01;
    EXPECT_EQ(ffx33::NANDCalcSwEcc(d.data(), 512), 0x00FFF000u);
    uint32_t seed = 99;
    for (int round = 0; round < 4; ++round) {
        for (uint8_t& b : d) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        EXPECT_EQ(ffx33::NANDCalcSwEcc(d.data(), 512), SwEccModel(d.data(), 512)) << round;
    }
    const char* text = "123456789";
    EXPECT_EQ(ffx33::Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    for (int scheme : {206, 208}) {
        for (const Geometry& g : {kX8, kX16}) {
            SchemeCase c;
            c.name = std::to_string(scheme) + " x" + std::to_string(g.width) +
                     ": header blocks and replacements from the top per socket";
            c.scheme = scheme;
            c.geo = g;
            c.pages_from_image = false;
            // Socket 1: the last block bad; socket 3: a bad block in the area.
            c.bad = {{{5, 9}, {5, 255}, {}, {5, 252}}};
            c.prog_blocks = 256;
            c.read_blocks = 256;
            // Image block 254 goes to the lower of the two header blocks of a socket: 254 when 255
            // and 254 are good, 253 on socket 1 where 255 is bad. Replacements go on downwards
            // from there, so socket 0 puts 5 on 253 and 9 on 252, and socket 1 puts 5 on 252.
            // Socket 3's bad block 252 lies below the place that 5 takes and does not disturb it.
            c.translations = {{254, {254, 253, 254, 254}}, {5, {253, 252, 5, 253}}, {9, {252, 9, 9, 9}},
                              {10, {10, 10, 10, 10}}};
            // The first block named is N - R, here 256 - 6 = 250.
            c.log_lines = {"Please note the blocks from #250 to #255 of data file will be truncated as this is bad "
                           "block reserved area!\n",
                           "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
    }
    {
        SchemeCase c;
        c.name = "bad blocks N-R+1 to N-1 leave no block for the next header";
        c.scheme = 206;
        c.geo = kX8;
        c.pages_from_image = false;
        // Only block 250 of the area stays good, which is one block where two headers are needed.
        // Socket 2 is bit 2, hence 0x04; this log text counts sockets from zero, unlike the DUT
        // numbers that schemes 76 and 142 print.
        c.bad = {{{}, {}, {251, 252, 253, 254, 255}, {}}};
        c.failed_sockets = 0x04;
        c.dut_errors = {{0x04, 6}};
        c.log_lines = {"FAILED to found m_HeaderPhyBlockNext at dut2"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a refused failure ends the power-up";
        c.scheme = 206;
        c.geo = kX8;
        c.pages_from_image = false;
        c.bad = {{{251, 252, 253, 254, 255}, {}, {}, {}}};
        // The same shortage as the row above, now on socket 0, but the host refuses to accept the
        // socket failure. The power-up must then end as a whole instead of going on with the other
        // sockets.
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "BB: max allowed not below N is ignored, a smaller one taken";
        c.scheme = 206;
        c.geo = kX8;
        c.pages_from_image = false;
        // The feature replaces R: with 10 the area starts at 256 - 10 = 246. The value 256 is not
        // below N, so the second row expects the default start of 250 again.
        c.features = {{"BB: max allowed", 10}};
        c.log_lines = {"Please note the blocks from #246 to #255 of data file will be truncated as this is bad block "
                       "reserved area!\n"};
        rows.push_back(c);
        c.features = {{"BB: max allowed", 256}};
        c.log_lines = {"Please note the blocks from #250 to #255 of data file will be truncated as this is bad block "
                       "reserved area!\n"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a smaller image: the warning names its header block";
        c.scheme = 206;
        c.geo = kX8.WithImageBlocks(200);
        c.pages_from_image = false;
        // The header's place in the data file follows the image size, 200 - 2 = 198, while its
        // place on the device still follows the device size. Block 198 of the file is therefore
        // lost to user data, which is what the warning tells.
        c.translations = {{198, {254, 254, 254, 254}}};
        c.log_lines = {"WARNNING!!!!Only #200 blocks had been supported by the algo while this chips has #256 blocks, "
                       "Please note the block#198th within your data file have to be empty, otherwise this BBM CANNOT "
                       "work properly!\n"};
        rows.push_back(c);
    }
    return rows;
}
class DatalightV33 : public ::testing::TestWithParam<SchemeCase> {};
TEST_P(DatalightV33, Layout) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Rows, DatalightV33, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(DatalightV33, ReservedBlocksOutOfTheProgramWalk) {
    SchemeBench bench(kX8);
    BuildAndPowerUp(bench, 206, {}, {});
    // Of the reserved area only 254 stays in the walk, because it carries the header page. Block
    // 249, the last user block, guards against an area that starts one block early.
    for (uint32_t b = 250; b < 256; ++b) EXPECT_EQ(bench.host().BlockUsage(1, b), b == 254) << b;
    EXPECT_TRUE(bench.host().BlockUsage(1, 249));
}

TEST(DatalightV33, HeaderPageGolden) {
    const char* kPlain =
        "64 42 42 4d 35 2e 30 30 78 56 34 12 0c 00 00 00 02 00 0b 00 08 00 00 00 f8 00 00 00 08 00 00 00 01 00 00 00"
        " ff 00 00 00 00 00 00 00 8b a0 a7 ee ff 00 00 10 fe 00 00 10 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff"
        " ff ff ff ff ff ff ff ff";
    const char* kLastBad =
        "64 42 42 4d 35 2e 30 30 78 56 34 12 0c 00 00 00 02 00 0b 00 08 00 00 00 f8 00 00 00 08 00 00 00 01 00 00 00"
        " fe 00 00 00 00 00 00 00 ec cf cb 5e ff 00 00 00 fe 00 00 10 fd 00 00 10 05 00 00 00 ff ff ff ff ff ff ff ff"
        " ff ff ff ff ff ff ff ff";
    // Socket 0 has no bad blocks and socket 1 has 5 and 255 bad. The entries start at byte 48,
    // four bytes each, low byte first, from block 255 downwards. On socket 1 they read 0x000000FF
    // for the bad 255, 0x100000FE and 0x100000FD for the header blocks, then 5 for block 252, its
    // replacement. Eight entries end at byte 80, and unused ones stay 0xFF.
    for (const Geometry& g : {kX8, kX16}) {
        SCOPED_TRACE("x" + std::to_string(g.width));
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 206, {{"Serial Number", 0x12345678}}, {{{}, {5, 255}, {}, {}}});
        PageOut p = PageOf(bench, 254, 0, true);
        ASSERT_EQ(p.mode, BadBlockMgr::DATA_PER_SOCKET);
        const std::vector<uint8_t> image = bench.ImagePage(254, 0);
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::vector<uint8_t>& buf = p.bytes[size_t(s)];
            const std::vector<uint8_t> logical = g.width == 16 ? SwapPairs(buf) : buf;
            EXPECT_EQ(HexDiff(Slice(logical, 0, 80), FromHex(s == 0 ? kPlain : kLastBad)), "");
            EXPECT_EQ(HexDiff(Slice(buf, 80, 2048 - 80), std::vector<uint8_t>(2048 - 80, 0xFF)), "");
            // Both sides are in bus order, so no swap is needed. Scheme 206 must leave the image's
            // spare bytes of the header page as they are.
            EXPECT_EQ(HexDiff(Slice(buf, 2048, 64), Slice(image, 2048, 64)), "");
        }
        // Page 1 of the header block is the image page.
        PageOut next = PageOf(bench, 254, 1, true);
        EXPECT_EQ(next.mode, BadBlockMgr::DATA_FROM_IMAGE);
        EXPECT_EQ(HexDiff(next.bytes[0], bench.ImagePage(254, 1)), "");
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

struct SpareRow {
    std::string name;
    Geometry geo;
    std::vector<Feature> features;
    // Expected spare byte of the first sector code, after a refused setting has fallen back to the
    // default.
    uint32_t ecc_pos;
    std::vector<std::string> log;
};

class Bcm5892Spare : public ::testing::TestWithParam<SpareRow> {};

TEST_P(Bcm5892Spare, MarkerAndCodes) {
    const SpareRow& r = GetParam();
    const Geometry& g = r.geo;
    const uint32_t main = g.main_words * g.WordBytes(), spare = g.spare_words * g.WordBytes();
    SchemeBench bench(g);
    BuildAndPowerUp(bench, 208, r.features, {{{5}, {}, {}, {}}});
    const std::vector<std::string> log = bench.host().EventLog();
    for (const std::string& line : r.log)
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << "missing log line: " << line;
    const uint32_t h = g.img_blocks - 2;
    PageOut p = PageOf(bench, h, 0, true);
    ASSERT_EQ(p.mode, BadBlockMgr::DATA_PER_SOCKET);
    const std::vector<uint8_t> image = g.width == 16 ? SwapPairs(bench.ImagePage(h, 0)) : bench.ImagePage(h, 0);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint8_t> logical = g.width == 16 ? SwapPairs(p.bytes[size_t(s)]) : p.bytes[size_t(s)];
        // The expected spare area starts as the image's, and only the marker and the codes are
        // laid over it, so a stray write elsewhere shows up. The marker has to be in place before
        // the spare code is worked out below, since that code covers it.
        std::vector<uint8_t> want = Slice(image, main, spare);
        const uint32_t prot = main == 512 ? 8 : 32;
        if (main == 512) {
            const uint8_t m[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F};
            for (int i = 0; i < 5; ++i) want[size_t(i)] = m[i];
        } else {
            const uint8_t m[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};
            for (int i = 0; i < 5; ++i) want[size_t(1 + i)] = m[i];
        }
        const uint32_t sectors = main / 512;
        for (uint32_t k = 0; k < sectors; ++k) {
            const uint32_t e = SwEccModel(logical.data() + 512 * k, 512);
            // Each code is stored complemented, low byte first. With 2048-byte pages and position
            // 32 the four sector codes fill 32-43 and the spare code follows at 44 and 45.
            for (uint32_t i = 0; i < 3; ++i) want[r.ecc_pos + 3 * k + i] = uint8_t(~(e >> (8 * i)));
        }
        // Padding with 0xFF adds nothing to the code, since such bytes have even parity in each
        // group. The result is that of the protected bytes alone: the first 8 on small pages, 32
        // on the others.
        std::vector<uint8_t> blk(512, 0xFF);
        for (uint32_t i = 0; i < prot; ++i) blk[i] = want[i];
        const uint32_t e2 = SwEccModel(blk.data(), 512);
        const uint32_t at = r.ecc_pos + 3 * sectors;
        want[at] = uint8_t(~e2);
        // With at most 32 protected bytes the index bits above the fifth are clear, so 16 bits
        // carry the whole code: bits 0-7 in the first byte, and 12-19 here, 12-15 in the low half
        // and 16-19 in the high half.
        want[at + 1] = uint8_t((~(e2 >> 12) & 0x0F) | ((~(e2 >> 16) & 0x0F) << 4));
        EXPECT_EQ(HexDiff(Slice(logical, main, spare), want), "");
    }
}

// Four sector codes of three bytes and two bytes of spare code need 14 bytes, so in a 64-byte
// spare area the highest position is 64 - 14 = 50. The value 51 is logged and the default 32 stays
// in force.
INSTANTIATE_TEST_SUITE_P(
    Rows, Bcm5892Spare,
    ::testing::Values(
        SpareRow{"2048 defaults", kX8, {}, 32, {"ECC result store from #32 byte of spare area, 0 based.\n"}},
        SpareRow{"2048 x16 defaults", kX16, {}, 32, {}},
        SpareRow{"512 defaults", Geometry::Small(8, 512, 256, 2, 4), {}, 8, {}},
        SpareRow{"position moved", kX8, {{"ECC store from", 40}}, 40, {}},
        SpareRow{"position leaving no room for the spare code is refused",
                 kX8,
                 {{"ECC store from", 51}},
                 32,
                 {"WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(Bcm5892, OtherPageSizeIsRefusedAtTheHeaderPage) {
    SchemeBench bench(Geometry::Small(8, 4096, 256, 2, 4));
    BuildAndPowerUp(bench, 208, {}, {});
    ImagePageInfo info{};
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    // PageDataGet is called directly here, so the test fills in the image window itself;
    // end_data_p points at the last byte, not past it. The power-up has already succeeded with
    // this page size, and the refusal is expected only when the header page is built.
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    info.num_blks = 256;
    info.window_kind = 1;
    BadBlockMgr::DATA_MODE_E mode{};
    uint8_t* data[4] = {};
    auto r = bench.host().Call([&] { bench.scheme()->PageDataGet(254, 0, mode, data, info); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 553u);
    EXPECT_EQ(r.exception->message, "Page size note supported yet!\n");
}

}  // namespace
