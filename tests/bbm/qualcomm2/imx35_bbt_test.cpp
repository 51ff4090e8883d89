// Schemes 220 ("Generic MPF NFC BBT ECC") and 234 ("MPF MECC"): main and
// mirror tables built from scratch in 528-byte sectors with the Reed-Solomon
// sector code, the image's own pages under "BBT Enabled", and tables read
// back from devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "bbm/ecc/sector_codes.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::ProgramRun;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::QmpFeatures;

// Four blocks share a bitmap byte, two bits each, so these 32 blocks need 8 bytes and the table
// bits stay within the first sector of the page.
const Geometry kX8 = Geometry::Small(8, 2048, 32, 2, 6);
// Enough blocks for bits in the second sector.
const Geometry kBig8 = Geometry::Small(8, 2048, 4096, 1, 4);
const Geometry kBig16 = Geometry::Small(16, 2048, 4096, 1, 4);

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& v, uint32_t from, uint32_t n) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

// Recomputes the nine code bytes of a sector, to be compared with what the page carries at offset
// 519 of that sector. The page must be in stored order: on x16 the codes belong to the
// pair-swapped bytes.
std::vector<uint8_t> Ecc(const std::vector<uint8_t>& page, uint32_t sector) {
    std::vector<uint8_t> e(9);
    RsSectorEcc(page.data() + 528 * sector, e.data());
    return e;
}

// The last four blocks form the table area and are all in use; the first partition uses 10 blocks
// and ends right below. With 32 blocks this gives 0 to 27 and 28 to 31.
std::vector<bbmtest::Feature> Areas(uint32_t blocks) {
    return QmpFeatures({{0, blocks - 5, 10}, {blocks - 4, blocks - 1, 4}});
}

// Builds the form in which BB_TableAnalyzeResult takes a page: 16-bit words with the high byte
// first. An x8 byte B becomes the pair 00 B, which doubles the length; an x16 page is in that form
// already.
std::vector<uint8_t> AsReadWords(const std::vector<uint8_t>& page, uint8_t width) {
    if (width == 16) return page;
    std::vector<uint8_t> w;
    for (uint8_t b : page) {
        w.push_back(0);
        w.push_back(b);
    }
    return w;
}

class Imx35Bbt : public ::testing::TestWithParam<int> {};

// The i.MX35 scheme and the MECC scheme write the same tables.
INSTANTIATE_TEST_SUITE_P(Schemes, Imx35Bbt, ::testing::Values(220, 234));

TEST_P(Imx35Bbt, EmptyTablesCarryTheFixedSignaturesAndCodes) {
    SchemeBench bench(kX8);
    bench.SetFeatures(Areas(32));
    ASSERT_NE(bench.Build(GetParam()), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-9 28-31");
    ASSERT_FALSE(bench.PowerUp({}));
    ProgramRun run;
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
    struct Row {
        uint32_t block;
        const char* head;
    };
    // Seven bytes of head, then the nine code bytes from offset 519. Both bitmaps are erased, so
    // the codes differ only because the first four head bytes do.
    const Row rows[] = {{31, "42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB"},
                        {30, "31 74 62 42 01 FF FF C8 2B 8B C6 30 9A EB 9B 35"}};
    for (int s = 0; s < 4; ++s) {
        for (const Row& r : rows) {
            SCOPED_TRACE("socket index " + std::to_string(s) + " block " + std::to_string(r.block));
            const std::vector<uint8_t>* page = run.sockets[size_t(s)].Page(kX8, r.block, 0);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(HexDiff(Bytes(*page, 0, 512), std::vector<uint8_t>(512, 0xFF)), "");
            EXPECT_EQ(HexDiff(Bytes(*page, 512, 16), FromHex(r.head)), "");
            // Sector 1 erased, its code the erased one; the rest untouched.
            EXPECT_EQ(HexDiff(Bytes(*page, 528, kX8.PageBytes() - 528),
                              std::vector<uint8_t>(kX8.PageBytes() - 528, 0xFF)),
                      "");
        }
        // The other table-area blocks hold the image.
        EXPECT_EQ(HexDiff(*run.sockets[size_t(s)].Page(kX8, 29, 0), bench.ImagePage(29, 0)), "");
    }
    const auto log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "ecc-SanityChk C8 7C A1 AC F5 D9 62 B7 EB"), log.end());
}

struct RoundRow {
    std::string name;
    Geometry geo;
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint8_t>> bits;  // bitmap bytes as stored (x8) or before the swap
};

TEST_P(Imx35Bbt, TableBitsInBothSectorsSurviveTheTripThroughTheDevice) {
    // Block b sits in bitmap byte b / 4 at bits 2 * (b % 4), and 00 there means bad. Block 1
    // clears bits 2 and 3 of byte 0, giving 0xF3. Block 2048 falls in bitmap byte 512, the first
    // one of sector 1, whose page offset is 528 because 16 bytes of head and code come between.
    // Block 4090 is in byte 1022, so at offset 1038, bits 4 and 5: 0xCF.
    const std::vector<RoundRow> rows = {
        {"x8, bad blocks 1 and 2048", kBig8, {1, 2048}, {{0, 0xF3}, {528, 0xFC}}},
        {"x16, bad blocks 2 and 4090", kBig16, {2, 4090}, {{0, 0xCF}, {1022 + 16, 0xCF}}},
    };
    for (const RoundRow& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        bench.SetFeatures(Areas(4096));
        BadBlockMgr* m = bench.Build(GetParam());
        ASSERT_NE(m, nullptr);
        ASSERT_FALSE(bench.PowerUp({{r.bad, {}, {}, {}}}));
        ProgramRun run;
        ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
        const std::vector<uint8_t>* stored = run.sockets[0].Page(r.geo, 4095, 0);
        ASSERT_NE(stored, nullptr);
        std::vector<uint8_t> page = *stored;
        if (r.geo.width == 16) {
            // In stored order each byte pair is swapped, so 42 62 74 30 01 FF reads 62 42 30 74 FF
            // 01. The seventh byte, offset 518, is the partner of 519 and so is swapped across the
            // border of the code.
            EXPECT_EQ(HexDiff(Bytes(page, 512, 7), FromHex("62 42 30 74 FF 01 C8")), "");
            for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
        }
        for (const auto& [at, v] : r.bits) EXPECT_EQ(page[at], v) << "offset " << at;
        EXPECT_EQ(HexDiff(Bytes(*stored, 519, 9), Ecc(*stored, 0)), "");
        EXPECT_EQ(HexDiff(Bytes(*stored, 1047, 9), Ecc(*stored, 1)), "");

        // Read back as a re-programmed device: main table at index 3; the
        // mirror at index 2 is not taken.
        bench.SetActiveSockets(0x01);
        std::vector<uint8_t> words = AsReadWords(*stored, r.geo.width);
        std::vector<uint8_t> mirror = AsReadWords(*run.sockets[0].Page(r.geo, 4094, 0), r.geo.width);
        // The query starts here. The mirror is offered first to show that it yields no map; the
        // main table, later in the same query, does.
        EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
        uint16_t* data2[4] = {reinterpret_cast<uint16_t*>(mirror.data()), nullptr, nullptr, nullptr};
        EXPECT_EQ(m->BB_TableAnalyzeResult(2, data2), 1);
        std::vector<uint8_t> map(4096, 0);
        EXPECT_FALSE(m->BB_GetBadBlockInfo(map.data()));
        uint16_t* data3[4] = {reinterpret_cast<uint16_t*>(words.data()), nullptr, nullptr, nullptr};
        EXPECT_EQ(m->BB_TableAnalyzeResult(3, data3), 1);
        ASSERT_TRUE(m->BB_GetBadBlockInfo(map.data()));
        std::vector<uint8_t> want(4096, 0);
        for (uint32_t b : r.bad) want[b] = 0x01;
        EXPECT_EQ(HexDiff(map, want), "");
    }
}

TEST_P(Imx35Bbt, SchemeRows) {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "BBT Enabled: the image's own pages, every partition skip-mapped";
        c.scheme = GetParam();
        c.geo = kX8;
        c.features = QmpFeatures({{0, 27, 20}, {28, 31, 3}});
        c.features.push_back({"BBT Enabled", 1});
        // The area 28 to 31 has one spare block. On socket index 0 the bad block 29 moves 29 to 30
        // and 30 to 31, which just fits, so no socket fails.
        c.bad = {{{29}, {}, {}, {}}};
        c.translations = {{28, {28, 28, 28, 28}}, {29, {30, 29, 29, 29}}, {30, {31, 30, 30, 30}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a length past the partition's size";
        c.scheme = GetParam();
        c.geo = kX8;
        // Blocks 0 to 9 are ten, one fewer than the length of 11.
        c.features = QmpFeatures({{0, 9, 11}});
        c.errors = {{553, "Partition length exceeds partition size."}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "tables on a device they cannot describe";
        c.scheme = GetParam();
        // A 512-byte page has room for one sector's bitmap: 512 bytes times four blocks is 2048,
        // half of this device.
        c.geo = Geometry::Small(8, 512, 4096, 1, 4);
        c.features = Areas(4096);
        c.errors = {{553, "Bad block table holds at most 2048 blocks."}};
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

TEST_P(Imx35Bbt, DestructorGivesEveryBufferBack) {
    SchemeBench bench(kX8);
    bench.SetFeatures(Areas(32));
    ASSERT_NE(bench.Build(GetParam()), nullptr);
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    const auto lines = qcomtest::DestructorLines(bench);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), GetParam() == 220 ? "BBMgr_GMPF_NFC_IMX35_BBT: dtor" : "BBMgr_MPF_MECC: dtor");
}

}  // namespace
