// Scheme 173 ("Generic MPF NFC_IMX_ECC & BBT"): the table area, the table
// page built from the image template with its Hamming codes, the table
// query of re-programmed devices, partition checks and the descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "bbm/qualcomm/imx_bbt.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::ProgramRun;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::QmpFeatures;

constexpr uint32_t kU = 0xFFFFFFFFu;
const Geometry kX8 = Geometry::Small(8, 2048, 32, 2, 6);    // bitmap 512 bytes
const Geometry kX16 = Geometry::Small(16, 2048, 32, 2, 6);  // bitmap 256 bytes
// First bytes of the template page in the image. The scheme finds them at the page start and puts
// them behind the bitmap in the table: at offset 512 on x8, at 256 on x16.
const uint8_t kTemplate[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& v, uint32_t from, uint32_t n) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

// The image page 0 of the last block made a table template.
void PutTemplate(SchemeBench& bench) {
    // The bench hands out its image read-only, so the cast is what allows the change. It has to be
    // made before Program, which needs the template when it reaches the table page.
    auto& img = const_cast<std::vector<uint8_t>&>(bench.image());
    const Geometry& g = bench.geometry();
    std::memcpy(img.data() + size_t(g.BlockBytes() * (g.dev_blocks - 1)), kTemplate, sizeof kTemplate);
}

// Partition 0 has 8 spare blocks, 20 used out of 28. The table area uses all four of its blocks,
// so a single bad block in it leaves the socket short.
std::vector<bbmtest::Feature> TwoAreas() { return QmpFeatures({{0, 27, 20}, {28, 31, 4}}); }

struct EccRow {
    std::string name;
    std::vector<std::pair<uint32_t, uint8_t>> set;  // bytes changed from 0xFF
    uint32_t len;
    uint32_t want;
};

TEST(ImxTableEcc, HammingCodesMatchHandWorkedValues) {
    // Each address bit has two parities, one for the value 0 and one for 1, so a single cleared
    // bit drops exactly one of each pair. Bit 0 of byte 0 leaves 0xAAAAAA; bit 7 of byte 511, with
    // every address bit the other way, leaves the complement 0x555555. The 3-byte code has 10
    // bits, hence 0x3FF when erased.
    const std::vector<EccRow> rows = {
        {"erased 512 bytes", {}, 512, 0xFFFFFF},
        // One odd byte at address 0: every "bit = 0" line parity and the
        // column parities of bit 0 drop.
        {"bit 0 of byte 0 cleared", {{0, 0xFE}}, 512, 0xAAAAAA},
        {"bit 7 of byte 511 cleared", {{511, 0x7F}}, 512, 0x555555},
        {"erased 3 bytes", {}, 3, 0x3FF},
        {"the signature's first three bytes", {{0, 0x42}, {1, 0x62}, {2, 0x74}}, 3, 0x1AA},
    };
    for (const EccRow& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> d(512, 0xFF);
        for (const auto& [at, v] : r.set) d[at] = v;
        const uint32_t got = r.len == 512 ? imx_bbt::make_ecc_512byte(d.data()) : imx_bbt::make_ecc_3byte(d.data());
        EXPECT_EQ(got, r.want) << std::hex << "got 0x" << got << " want 0x" << r.want;
    }
}

TEST(ImxTableEcc, FourByteCodeMatchesItsExamples) {
    struct Row {
        std::string name;
        std::vector<std::pair<uint32_t, uint8_t>> set;
        uint8_t fill;
        uint32_t want;  // the four bytes, first in the top byte
    };
    // A single set bit is coded by its bit address, 8 * byte + bit. For byte 256 = 0x08 that is
    // 256 * 8 + 3 = 0x803: the first two bytes are its complement, 0xF7FC, and the last two are
    // the address with the top four bits set, 0xF803. The all-zero and all-0xFF rows agree because
    // an even number of set bits cancels out in each parity.
    const std::vector<Row> rows = {
        {"all zero", {}, 0, 0xFFFFFFFF},
        {"all 0xFF", {}, 0xFF, 0xFFFFFFFF},
        {"only byte 0 = 0x01", {{0, 0x01}}, 0, 0xFFFFF000},
        {"only byte 256 = 0x08", {{256, 0x08}}, 0, 0xF7FCF803},
        {"only byte 511 = 0x80", {{511, 0x80}}, 0, 0xF000FFFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> d(512, r.fill);
        for (const auto& [at, v] : r.set) d[at] = v;
        std::vector<uint8_t> got(4);
        imx_bbt::EccV1(d.data(), got.data());
        EXPECT_EQ(HexDiff(got, {uint8_t(r.want >> 24), uint8_t(r.want >> 16), uint8_t(r.want >> 8), uint8_t(r.want)}),
                  "");
    }
}

TEST(ImxEccBbt, TablePageFromTheTemplateOnTheTopGoodBlockOfTheArea) {
    SchemeBench bench(kX8);
    bench.SetFeatures(TwoAreas());
    ASSERT_NE(bench.Build(173), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-19 28-31");
    PutTemplate(bench);
    // Socket index 2 loses its last block: its table moves down, and the
    // bad block in the table area leaves it short.
    const BadBlocks bad = {{{2, 9}, {}, {31}, {}}};
    ASSERT_FALSE(bench.PowerUp(bad));
    // Block 31 moves to 30 on socket index 2. On socket index 0 the bad blocks 2 and 9 both lie
    // below block 19, which moves up by two to 21.
    EXPECT_EQ(bench.Translate(31), (std::array<uint32_t, 4>{31, 31, 30, 31}));
    EXPECT_EQ(bench.Translate(19), (std::array<uint32_t, 4>{21, 19, 19, 19}));
    const auto log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Mapped socket: 2  BB/PP-table blocks to: 30 "), log.end());
    // The log numbers sockets as 4 minus the index, so index 2 happens to be DUT2 and index 0 is
    // s:4 in a later test. The failure mask goes by index: bit 2 is 0x04.
    EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 1 on DUT2 \n"), log.end());
    EXPECT_EQ(bench.host().FailedSocketMask(), 0x04);

    ProgramRun run;
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
    const std::vector<uint8_t> img = bench.ImagePage(31, 0);
    for (int s : {0, 1}) {
        SCOPED_TRACE("socket index " + std::to_string(s));
        const std::vector<uint8_t>* page = run.sockets[size_t(s)].Page(kX8, 31, 0);
        ASSERT_NE(page, nullptr);
        // Two bits per block, cleared for a bad one: block 2 is bits 4 and 5 of byte 0, leaving
        // 0xCF, and block 9 is bits 2 and 3 of byte 2, leaving 0xF3. Socket index 1 has no bad
        // blocks, so its bitmap stays erased.
        std::vector<uint8_t> bitmap(512, 0xFF);
        if (s == 0) {
            bitmap[0] = 0xCF;  // block 2
            bitmap[2] = 0xF3;  // block 9
        }
        EXPECT_EQ(HexDiff(Bytes(*page, 0, 512), bitmap), "");
        EXPECT_EQ(HexDiff(Bytes(*page, 512, 6), FromHex("42 62 74 30 01 FF")), "");
        // On x8 the bitmap fills the 512 guarded bytes and the codes follow outside them, so the
        // code can be recomputed from the finished page. Both codes are stored low byte first: the
        // signature's 0x1AA appears as AA 01.
        const uint32_t e = imx_bbt::make_ecc_512byte(page->data());
        EXPECT_EQ(HexDiff(Bytes(*page, 518, 5),
                          {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), 0xAA, 0x01}), "");
        // Everything behind the codes is the template's.
        EXPECT_EQ(HexDiff(Bytes(*page, 523, kX8.PageBytes() - 523), Bytes(img, 523, kX8.PageBytes() - 523)), "");
    }
    EXPECT_TRUE(bbmtest::LayoutViolations(kX8, bench.bad_blocks(), run).empty());
}

TEST(ImxEccBbt, SixteenBitTableIsPairSwappedBeforeItsCodes) {
    SchemeBench bench(kX16);
    bench.SetFeatures(TwoAreas());
    ASSERT_NE(bench.Build(173), nullptr);
    PutTemplate(bench);
    ASSERT_FALSE(bench.PowerUp({{{1}, {}, {}, {}}}));
    ProgramRun run;
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());
    const std::vector<uint8_t>* page = run.sockets[0].Page(kX16, 31, 0);
    ASSERT_NE(page, nullptr);
    // Block 1 clears bits 2-3 of byte 0, which the swap moves to byte 1.
    EXPECT_EQ(HexDiff(Bytes(*page, 0, 2), FromHex("FF F3")), "");
    EXPECT_EQ(HexDiff(Bytes(*page, 256, 6), FromHex("62 42 30 74 FF 01")), "");
    // The codes lie inside the 512 bytes they guard: they cover the page as
    // it stood before them, the swapped template bytes.
    std::vector<uint8_t> before = *page;
    const std::vector<uint8_t> img = bench.ImagePage(31, 0);
    // i ^ 1 picks the other byte of the pair: offset 262 takes image byte 263, and 263 takes 262.
    // Without this step the 512-byte code would be recomputed over the codes themselves and not
    // over the bytes it was made from.
    for (uint32_t i = 262; i < 267; ++i) before[i] = img[i ^ 1u];
    const uint32_t e = imx_bbt::make_ecc_512byte(before.data());
    const uint32_t e3 = imx_bbt::make_ecc_3byte(before.data() + 256);
    EXPECT_EQ(HexDiff(Bytes(*page, 262, 5),
                      {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), uint8_t(e3), uint8_t(e3 >> 8)}),
              "");
}

TEST(ImxEccBbt, ImageWithoutTemplateRaisesAtTheTablePage) {
    SchemeBench bench(kX8);
    bench.SetFeatures(TwoAreas());
    ASSERT_NE(bench.Build(173), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    // Build and PowerUp pass without the template; the exception comes only from Program.
    const auto r = bench.host().Call([&] { bench.Program(); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 552u);
    EXPECT_EQ(r.exception->message, "Bbt0 Signature not found in image.bin");
    EXPECT_EQ(r.exception->file, "BBMgr_GMPF_NFC_IMX_ECC_BBT");
    const auto log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "BB-TABLE not found in image.bin - 0"), log.end());
}

// The words the factory scan hands over: big-endian 16-bit words, on an
// 8-bit bus with the byte in the low half.
std::vector<uint8_t> AsReadWords(const std::vector<uint8_t>& page, uint8_t width) {
    if (width == 16) return page;
    std::vector<uint8_t> w;
    for (uint8_t b : page) {
        w.push_back(0);
        w.push_back(b);
    }
    return w;
}

TEST(ImxEccBbt, TableOnOneDeviceOnlyFailsTheFreshOneAndHandsBackTheMarks) {
    SchemeBench bench(kX8);
    bench.SetFeatures(TwoAreas());
    bench.SetActiveSockets(0x03);
    BadBlockMgr* m = bench.Build(173);
    ASSERT_NE(m, nullptr);
    bench.host().SetFeature("Debug Messages in Eventlog", 1);

    std::vector<uint8_t> table(kX8.PageBytes(), 0xFF);
    // Only 00 counts as bad. Block 5 is bits 2 and 3 of byte 1, so 0xF3. Block 8 holds 01 in bits
    // 0 and 1 of byte 2, so 0xFD, and must come back as good. Block 31 is 00 in byte 7 but must
    // not be handed back as bad, since the table was found there.
    table[1] = 0xF3;  // block 5: 00
    table[2] = 0xFD;  // block 8: 01, good
    table[7] = 0x3F;  // block 31 (its own block when found at index 3)
    std::memcpy(table.data() + 512, kTemplate, 6);
    std::vector<uint8_t> withTable = AsReadWords(table, 8);
    std::vector<uint8_t> fresh = AsReadWords(std::vector<uint8_t>(kX8.PageBytes(), 0xFF), 8);

    EXPECT_EQ(m->BB_QueryStyle(), 2);
    EXPECT_EQ(m->BB_TableGetNumPages(), 4);
    EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
    int block = 0, page = 9;
    for (int idx = 0; idx < 4; ++idx) {
        // The index runs upward through the table area, 28 to 31, and index 4 ends the query with
        // 0.
        ASSERT_EQ(m->BB_TableQueryPage(idx, block, page), 1);
        EXPECT_EQ(block, 28 + idx);
        EXPECT_EQ(page, 0);
        // Only at index 3, block 31, does socket index 0 see a table. Socket indexes 2 and 3 are
        // not in the job and pass null.
        uint16_t* data[4] = {reinterpret_cast<uint16_t*>((idx == 3 ? withTable : fresh).data()),
                             reinterpret_cast<uint16_t*>(fresh.data()), nullptr, nullptr};
        EXPECT_EQ(m->BB_TableAnalyzeResult(idx, data), 1);
    }
    EXPECT_EQ(m->BB_TableQueryPage(4, block, page), 0);
    std::vector<uint8_t> map(32, 0xEE);
    ASSERT_TRUE(m->BB_GetBadBlockInfo(map.data()));
    std::vector<uint8_t> want(32, 0);
    want[5] = 0x01;
    EXPECT_EQ(HexDiff(map, want), "");
    const auto errs = bench.host().DutErrors();
    ASSERT_EQ(errs.size(), 1u);
    // Mask bit 1 is socket index 1, the fresh device: next to a device with a table, the one
    // without fails.
    EXPECT_EQ(errs[0].mask, 0x02);
    EXPECT_EQ(errs[0].detail, 0x4242u);
    const auto log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "BBmark found: s:4 b:31 i:3, Disabling Erase & Program for BBTABLE block."),
              log.end());
    EXPECT_FALSE(bench.host().BlockUsage(1, 31));
    EXPECT_FALSE(bench.host().BlockUsage(0, 31));
}

TEST(ImxEccBbt, NoTableOnAnyDeviceAnswersNothingFound) {
    SchemeBench bench(kX8);
    bench.SetFeatures(TwoAreas());
    BadBlockMgr* m = bench.Build(173);
    ASSERT_NE(m, nullptr);
    std::vector<uint8_t> map(32, 0);
    // No page is analyzed between the start of the query and the request for the map, so the
    // answer is false. Unlike a mix of devices with and without a table, this is no error.
    EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
    EXPECT_FALSE(m->BB_GetBadBlockInfo(map.data()));
    EXPECT_TRUE(bench.host().DutErrors().empty());
}

TEST(ImxEccBbt, PartitionSettingsThatCannotWorkAreRefused) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<bbmtest::Feature> features;
        std::string error;
    };
    // An unused partition between two used ones is reported as an overlap. The end 33 lies past
    // the last block, 31, and 1024 blocks are twice what the table can hold on a 512-byte page.
    const std::vector<Row> rows = {
        {"partitions 1 and 3 used, 2 not", kX8, QmpFeatures({{0, 9, 5}, qcomtest::kNotUsed, {10, 31, 22}}),
         "Partition overlap."},
        {"end below start", kX8, QmpFeatures({{10, 9, 1}}), "Partition Start address exceeds end address."},
        {"end past the device", kX8, QmpFeatures({{0, 33, 5}}), "Partition End Address exceeds device size."},
        {"a device the bitmap cannot hold", Geometry::Small(8, 512, 1024, 2, 6), TwoAreas(),
         "Bad block table holds at most 512 blocks."},
    };
    for (const Row& r : rows) {
        SchemeCase c;
        c.name = r.name;
        c.scheme = 173;
        c.geo = r.geo;
        c.features = r.features;
        c.errors = {{553, r.error}};
        RunCase(c);
    }
}

struct MarkRow {
    std::string name;
    Geometry geo;
    std::vector<bbmtest::Feature> extra;
    // Descriptor entries that are set, as index and code; the closing entry 63 with code 15 is
    // added by the test.
    std::vector<std::pair<size_t, uint16_t>> codes;
};

TEST(ImxEccBbt, DescriptorFollowsBusPageAndUserMark) {
    // Without a mask setting the marks have code 3 on x8 and 1 on x16. A user mark adds an entry
    // at its offset, and on x16 mask setting 2 turns all marks to 5, those at 0 and 5 included,
    // not just the added one.
    const std::vector<MarkRow> rows = {
        {"x8 small page: byte 5 only", Geometry::Small(8, 512, 32), {}, {{5, 3}}},
        {"x8 large page: byte 0", Geometry::Small(8, 2048, 32), {}, {{0, 3}}},
        {"x8 user mark", Geometry::Small(8, 2048, 32),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}}, {{0, 3}, {7, 3}}},
        {"x16 small page", Geometry::Small(16, 512, 32), {}, {{0, 1}, {5, 1}}},
        {"x16 user mark, high bytes", Geometry::Small(16, 512, 32),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 9}, {"Bad Block Mark Masks", 2}},
         {{0, 5}, {5, 5}, {9, 5}}},
    };
    for (const MarkRow& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        std::vector<bbmtest::Feature> f = QmpFeatures({{0, 27, 20}, {28, 31, 4}});
        f.insert(f.end(), r.extra.begin(), r.extra.end());
        bench.SetFeatures(f);
        BadBlockMgr* m = bench.Build(173);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->HasSpecialBBmark());
        std::vector<std::pair<size_t, uint16_t>> want = r.codes;
        want.push_back({63, 15});
        EXPECT_EQ(HexDiff(qcomtest::CodeBytes(m->GetSpecialBBmark(), 64),
                          qcomtest::CodeBytes(qcomtest::Codes(64, want))),
                  "");
    }
}

TEST(ImxEccBbt, DestructorGivesEveryBufferBack) {
    SchemeBench bench(kX8);
    bench.SetFeatures(TwoAreas());
    ASSERT_NE(bench.Build(173), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    const auto lines = qcomtest::DestructorLines(bench);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor");
}

}  // namespace
