// Scheme 16 ("Samsung Windows CE style"): the table block at the top, the
// downward replacements, the BBFI table pages and the one-page image shift.
#include <gtest/gtest.h>

#include <algorithm>

#include "gbbm_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using namespace gbbmtest;

// 300 blocks of 4 pages of 256 + 8 16-bit words, 8 bad at most: the BBFI
// logical block is 291; table page 0 holds the count and blocks 0 to 254.
const Geometry kGeo = Geometry::Small(16, 512, 300, 4, 8);
constexpr uint32_t kBbfi = 291;

void Start(SchemeBench& bench, const BadBlocks& bad) {
    bench.image();  // the scheme reads the header page at initialisation
    BuildAndPowerUp(bench, 16, {}, bad);
}

uint16_t Entry(const std::vector<uint8_t>& tablePage0, uint32_t block) {
    return uint16_t(tablePage0[2 * (block + 1)] | (tablePage0[2 * (block + 1) + 1] << 8));
}

TEST(SamMsScheme, TableBlockAndReplacements) {
    struct Row {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t table_block;
        uint16_t count;
        std::vector<std::pair<uint32_t, uint16_t>> entries;
    };
    const Row rows[] = {
        {"no bad block", {}, 299, 0, {{0, 0xFFFF}, {10, 0xFFFF}, {254, 0xFFFF}}},
        {"last block bad", {299}, 298, 2, {{10, 0xFFFF}, {200, 0xFFFF}}},
        {"block 10", {10}, 299, 1, {{10, 298}, {11, 0xFFFF}}},
        {"block 10 and a bad candidate", {10, 298}, 299, 3, {{10, 297}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(kGeo);
        Start(bench, {{r.bad, {}, {}, {}}});
        EXPECT_EQ(bench.host().FailedSocketMask(), 0);
        EXPECT_EQ(bench.Translate(kBbfi)[0], r.table_block);
        EXPECT_EQ(bench.Translate(kBbfi)[1], 299u);
        const PageOut out = PageOf(bench, kBbfi, 1, false);
        ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        const std::vector<uint8_t>& t = out.bytes[0];
        EXPECT_EQ(t[0] | (t[1] << 8), r.count);
        for (auto& e : r.entries) {
            EXPECT_EQ(Entry(t, e.first), e.second) << "block " << e.first;
            if (e.second != 0xFFFF) {
                EXPECT_EQ(bench.Translate(e.first)[0], e.second);
            }
        }
    }
    // The bad block 298 itself gets the next candidate.
    SchemeBench bench(kGeo);
    Start(bench, {{{10, 298}, {}, {}, {}}});
    const PageOut out = PageOf(bench, kBbfi, 2, false);
    const uint32_t unit = 298 + 1 - 256;  // table page 1
    EXPECT_EQ(out.bytes[0][2 * unit] | (out.bytes[0][2 * unit + 1] << 8), 296);
}

TEST(SamMsScheme, FullTablePageTakesTheHeaderSpareAndCode) {
    SchemeBench bench(kGeo);
    Start(bench, {{{100}, {}, {}, {}}});
    const std::vector<uint8_t> header = bench.ImagePage(0, 0);
    const PageOut out = PageOf(bench, kBbfi, 1, false);
    std::vector<uint8_t> want(528, 0xFF);
    want[0] = 1;
    want[1] = 0;
    want[2 * 101] = uint8_t(298);
    want[2 * 101 + 1] = uint8_t(298 >> 8);
    std::copy(header.begin() + 512, header.end(), want.begin() + 512);
    make_ecc_512(want.data());
    std::copy(ecc_gen, ecc_gen + 3, want.begin() + 512 + 8);
    EXPECT_EQ(HexDiff(out.bytes[0], want), "");
    // The partly filled table page 1 keeps a 0xFF spare area.
    const PageOut next = PageOf(bench, kBbfi, 2, false);
    EXPECT_EQ(HexDiff(Slice(next.bytes[0], 512, 16), std::vector<uint8_t>(16, 0xFF)), "");
    // Page 0 of the table block is the header page.
    EXPECT_EQ(HexDiff(PageOf(bench, kBbfi, 0, false).bytes[2], header), "");
}

TEST(SamMsScheme, TooManyReserveBlocksFailTheSocket) {
    struct Row {
        const char* name;
        std::vector<uint32_t> bad;
        bool table_written;
    };
    const Row rows[] = {{"top blocks all bad", {292, 293, 294, 295, 296, 297, 298, 299}, false},
                        {"candidates run out", {10, 20, 30, 40, 50, 60, 298}, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(kGeo);
        Start(bench, {{{}, r.bad, {}, {}}});
        EXPECT_EQ(bench.host().FailedSocketMask(), 0x02);
        const std::vector<std::string> log = bench.host().EventLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "Number of bad blocks exceeds maximum on dut3"), log.end());
        const std::vector<uint8_t> t = PageOf(bench, kBbfi, 1, false).bytes[1];
        EXPECT_EQ(t[0] | (t[1] << 8), r.table_written ? 8 : 0xFFFF);
    }
}

TEST(SamMsScheme, ImagePagesAreShiftedByOne) {
    SchemeBench bench(kGeo);
    Start(bench, {});
    EXPECT_EQ(HexDiff(PageOf(bench, 5, 1).bytes[0], bench.ImagePage(5, 2)), "");
    EXPECT_EQ(HexDiff(PageOf(bench, 5, 3).bytes[0], bench.ImagePage(6, 0)), "");
    // The last page of a window's last block is fetched from the host.
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    ImagePageInfo info{};
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + 10 * kGeo.BlockBytes() - 1;
    info.beg_blk = 0;
    info.num_blks = 10;
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4] = {};
    auto r = bench.host().Call([&] { bench.scheme()->PageDataGet(9, 3, mode, data, info); });
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    ASSERT_NE(data[0], nullptr);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(data[0], data[0] + 528), bench.ImagePage(10, 0)), "");
}

TEST(SamMsScheme, EightBitDevicesAreRefused) {
    SchemeBench bench(Geometry::Small(8, 512, 300, 4, 8));
    bench.image();
    ExpectBuildError(bench, 16, 553, "Page geometry not supported by this BBM");
}

}  // namespace
