// Scheme 84 "Skip with DPS": the last four image blocks on the top good
// blocks, page 0 of each rewritten per socket with translated block numbers
// and recomputed sector ECC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/skip/skip_table_codes.h"
#include "platform/bytes.h"
#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;

// 8-bit 2048 + 64 byte pages, 64 blocks of 2 pages, 4 bad allowed: 60
// logical blocks, the DPS blocks 56 to 59.
const Geometry kDps = Geometry::Small(8, 2048, 64, 2, 4);

uint32_t RecordAt(int k) { return k < 9 ? 104 + 48 * uint32_t(k) : 120 + 48 * uint32_t(k); }

// One DPS block of image: page 0 with a logical block at 52, records
// 1, 5, 9, 3, 20, 21, ... (n = 3), record 14 = 77, record 15 = 62, sector 2
// zero but bit 0 of its byte 0 and sector 3 zero but bit 7 of its byte 511;
// page 1 a pattern.
std::vector<uint8_t> DpsBlockImage() {
    std::vector<uint8_t> b(kDps.BlockBytes(), 0);
    for (size_t k = 0; k < 1056; ++k) b[k] = uint8_t(k * 7 + 1);
    le::Store32(&b[52], 5);
    const uint32_t w[16] = {1, 5, 9, 3, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 77, 62};
    for (int k = 0; k < 16; ++k) le::Store32(&b[RecordAt(k)], w[k]);
    for (size_t k = 1056; k < 2112; ++k) b[k] = 0;
    b[2 * 528] = 0x01;
    b[3 * 528 + 511] = 0x80;
    for (size_t k = 2112; k < b.size(); ++k) b[k] = uint8_t(k);
    return b;
}

// What socket index s's copy must hold: the image page with the given
// numbers and the ECC of every sector.
std::vector<uint8_t> ExpectedDps(const std::vector<uint8_t>& image, uint32_t logical, uint32_t bad_count,
                                 const std::vector<uint32_t>& records0to2, uint32_t record15) {
    std::vector<uint8_t> p(image.begin(), image.begin() + kDps.PageBytes());
    le::Store32(&p[52], logical);
    le::Store32(&p[68], bad_count);
    for (int k = 0; k < 3; ++k) le::Store32(&p[RecordAt(k)], records0to2[size_t(k)]);
    le::Store32(&p[RecordAt(15)], record15);
    for (int s = 0; s < 4; ++s) {
        const uint32_t ecc = Mx31Hamming512(&p[528 * size_t(s)]);
        for (int k = 0; k < 3; ++k) p[528 * size_t(s) + 518 + size_t(k)] = uint8_t(ecc >> (8 * k));
    }
    return p;
}

// The sector code the DPS pages carry at 518..520, for sectors that are
// uniform but for one bit.
TEST(DpsScheme, SectorCodeOfSingleBits) {
    struct Row {
        const char* name;
        uint8_t fill;
        size_t byte;  // the one byte that differs from the fill
        uint8_t value;
        const char* code;  // bytes 518, 519, 520
    };
    const Row rows[] = {
        {"all zero", 0x00, 0, 0x00, "FF FF FF"},          {"all 0xFF", 0xFF, 0, 0xFF, "FF FF FF"},
        {"bit 0 of byte 0", 0x00, 0, 0x01, "AA AA AA"},   {"bit 7 of byte 511", 0x00, 511, 0x80, "55 55 55"},
        {"bit 0 of byte 1", 0x00, 1, 0x01, "AA AA 6A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> sector(512, row.fill);
        sector[row.byte] = row.value;
        const uint32_t r = Mx31Hamming512(sector.data());
        const std::vector<uint8_t> got = {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
        EXPECT_EQ(HexDiff(got, bbmtest::FromHex(row.code)), "");
    }
}

TEST(DpsScheme, Page0OfEachDpsBlockIsRewrittenPerSocket) {
    SchemeBench bench(kDps);
    bench.Build(84);
    ASSERT_FALSE(bench.PowerUp({{{3, 10}, {}, {40}, {62}}}));
    std::vector<uint8_t> image = DpsBlockImage();
    for (uint32_t block = 56; block < 60; ++block) {
        SCOPED_TRACE("logical block " + std::to_string(block));
        ImagePageInfo info = skiptest::WindowOver(image, kDps, block);
        skiptest::PageOut out;
        bench.scheme()->PageDataGet(block, 0, out.mode, out.data.data(), info);
        ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        const std::vector<std::vector<uint8_t>> want = {
            ExpectedDps(image, 6, 2, {1, 6, 11}, 62),  // 3 and 10 passed over upward
            ExpectedDps(image, 5, 0, {1, 5, 9}, 62),
            ExpectedDps(image, 5, 1, {1, 5, 9}, 62),   // 40 lies above every number
            ExpectedDps(image, 5, 1, {1, 5, 9}, 61),   // 62 passed over downward
        };
        for (int s = 0; s < 4; ++s) {
            const std::string d = HexDiff(out.For(s, kDps.PageBytes()), want[size_t(s)]);
            EXPECT_TRUE(d.empty()) << "socket index " << s << ":\n" << d;
        }
        const std::vector<uint8_t> p = out.For(0, kDps.PageBytes());
        EXPECT_EQ(HexDiff(skiptest::Slice(p, 2 * 528 + 518, 3), bbmtest::FromHex("AA AA AA")), "")
            << "bit 0 of byte 0 only";
        EXPECT_EQ(HexDiff(skiptest::Slice(p, 3 * 528 + 518, 3), bbmtest::FromHex("55 55 55")), "")
            << "bit 7 of byte 511 only";
        EXPECT_EQ(le::Load32(&p[RecordAt(14)]), 77u) << "record 14 is never changed";
        EXPECT_EQ(le::Load32(&p[RecordAt(3)]), 3u) << "records from n on keep their bytes";

        // Page 1 is the image's own, one buffer for all.
        skiptest::PageOut other;
        bench.scheme()->PageDataGet(block, 1, other.mode, other.data.data(), info);
        EXPECT_EQ(other.mode, BadBlockMgr::DATA_FROM_IMAGE);
        EXPECT_EQ(other.data[0], image.data() + kDps.PageBytes());
    }
    ImagePageInfo info = skiptest::WindowOver(image, kDps, 57);
    skiptest::PageOut out;
    bench.scheme()->PageDataGet(57, 0, out.mode, out.data.data(), info);
    EXPECT_NE(skiptest::Slice(out.For(0, 2112), 518, 3), skiptest::Slice(out.For(1, 2112), 518, 3))
        << "sockets with different bad blocks get different ECC bytes";
}

// Page 0 of each DPS block of the bench image made a valid DPS page.
void PutDpsPagesIntoTheImage(SchemeBench& bench) {
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    const std::vector<uint8_t> dps = DpsBlockImage();
    for (uint32_t block = 56; block < 60; ++block)
        std::copy(dps.begin(), dps.begin() + kDps.PageBytes(), img.begin() + long(block * kDps.BlockBytes()));
}

TEST(DpsScheme, DpsBlocksGoToTheTopGoodBlocks) {
    {
        // 8192 blocks, bad 8189 and 8191: 8190, 8188, 8187, 8186 from the last block down.
        SchemeBench bench(Geometry::Small(8, 2048, 8192, 1, 160));
        bench.Build(84);
        ASSERT_FALSE(bench.PowerUp({{{}, {8189, 8191}, {}, {}}}));
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 8032u);
        EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), 8028u);
        const std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> want = {
            {8031, {8191, 8190, 8191, 8191}},
            {8030, {8190, 8188, 8190, 8190}},
            {8029, {8189, 8187, 8189, 8189}},
            {8028, {8188, 8186, 8188, 8188}},
            {8027, {8027, 8027, 8027, 8027}}};
        for (const auto& [logical, phys] : want) EXPECT_EQ(bench.Translate(logical), phys) << logical;
    }
    bbmtest::SchemeCase c;
    c.name = "a small image: its last four blocks still go to the top";
    c.scheme = 84;
    c.geo = kDps.WithImageBlocks(10);
    c.pages = false;
    c.bad = {{{2}, {}, {}, {63}}};
    c.prog_blocks = 10;
    c.read_blocks = 6;
    c.translations = {{5, {6, 5, 5, 5}}, {6, {60, 60, 60, 59}}, {9, {63, 63, 63, 62}}};
    bbmtest::RunCase(c);
}

TEST(DpsScheme, ProgramRoadKeepsTheLayoutSound) {
    SchemeBench bench(kDps);
    bench.Build(84);
    ASSERT_FALSE(bench.PowerUp({{{1, 62}, {60, 61, 63}, {}, {30}}}));
    PutDpsPagesIntoTheImage(bench);
    const bbmtest::ProgramRun run = bench.Program(16);
    const std::vector<std::string> v = bbmtest::LayoutViolations(kDps, bench.bad_blocks(), run);
    EXPECT_TRUE(v.empty()) << bbmtest::Join(v);
    for (int s = 0; s < 4; ++s) {
        const bbmtest::SocketImage& si = run.sockets[size_t(s)];
        for (const auto& [logical, phys] : si.placed) {
            for (uint32_t p = 0; p < kDps.pages_per_blk; ++p) {
                if (logical >= 56 && p == 0) {
                    ASSERT_EQ(le::Load32(&si.Page(kDps, phys, 0)->at(68)), bench.bad_blocks()[size_t(s)].size());
                    continue;
                }
                const std::vector<uint8_t>* got = si.Page(kDps, phys, p);
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(HexDiff(*got, bench.ImagePage(logical, p)), "") << s << " " << logical << " " << p;
            }
        }
    }
    EXPECT_EQ(run.sockets[1].placed.at(59), 62u);
    EXPECT_EQ(run.sockets[1].placed.at(56), 57u);
}

TEST(DpsScheme, DescriptorAndGeometryChecks) {
    {
        SchemeBench bench(kDps);
        bench.Build(84);
        ASSERT_TRUE(bench.scheme()->HasSpecialBBmark());
        const uint16_t* d = bench.scheme()->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        std::vector<uint16_t> want(56, 0);
        want[0] = 3;
        want[53] = 3;
        want[54] = 15;
        EXPECT_EQ(std::vector<uint16_t>(d, d + 56), want);
    }
    struct Row {
        const char* name;
        Geometry geo;
        std::string error;
    };
    for (const Row& row : {Row{"16-bit devices", Geometry::Small(16, 2048, 64, 2, 4),
                               "device data width specified niether 16 nor 8!?"},
                           Row{"512-byte pages", Geometry::Small(8, 512, 64, 2, 4), "Page too small for the DPS page layout."},
                           Row{"an image of three blocks", kDps.WithImageBlocks(3), "Image too small for the DPS blocks."}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        auto r = bench.host().Call([&] { return bench.Build(84); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 553u);
        EXPECT_EQ(r.exception->message, row.error);
        EXPECT_EQ(r.exception->file, "BBMgr_Skip_DPS");
    }
}

TEST(DpsScheme, NumbersPastTheDeviceRaiseError40) {
    SchemeBench bench(kDps);
    bench.Build(84);
    ASSERT_FALSE(bench.PowerUp({{{3}, {}, {}, {}}}));
    std::vector<uint8_t> image = DpsBlockImage();
    le::Store32(&image[52], 63);  // block 63 on socket index 0 would be 64
    ImagePageInfo info = skiptest::WindowOver(image, kDps, 56);
    auto r = bench.host().Call([&] {
        skiptest::PageOut out;
        bench.scheme()->PageDataGet(56, 0, out.mode, out.data.data(), info);
        return out.mode;
    });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 40u);
    EXPECT_EQ(r.exception->file, "BBMgr_Skip_DPS");
}

}  // namespace
