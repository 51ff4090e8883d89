// Scheme 178 "MTK WCT/SE2/CS5 Style": settings, block maps, generated pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bbm/vendorfs/mtk_spare.h"
#include "platform/bytes.h"
#include "support/bbm_bench.h"

using namespace bbmtest;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Four code partitions: boot (1..2), FOTA super block (3), 4..6, 8..9.
std::vector<Feature> CodeParts(uint32_t format, uint32_t p3attr = 0, uint32_t p3max = 0) {
    return {
        {"Feature set", format},
        {"Max Partitions", 4},
        {"MTK Partition 0 Start", 1},
        {"MTK Partition 0 Size", 2},
        {"MTK Partition 1 Start", 3},
        {"MTK Partition 1 Size", 1},
        {"MTK Partition 2 Start", 4},
        {"MTK Partition 2 Size", 3},
        {"MTK Partition 2 Max Blks", p3max},
        {"MTK Partition 3 Start", 8},
        {"MTK Partition 3 Size", 2},
        {"MTK Partition 3 Attribute", p3attr},
    };
}

std::vector<Feature> With(std::vector<Feature> f, const std::vector<Feature>& more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

const Geometry kSmall = Geometry::Small(8, 512, 64, 4, 4);

TEST(MtkWct, SettingsMapsAndSocketFailures) {
    const std::vector<Feature> noFs = {{"FielSystem Start Block", kNone}};
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "Max Partitions 0";
        c.scheme = 178;
        c.geo = kSmall;
        c.features = {{"Feature set", 3}, {"FielSystem Start Block", kNone}};
        c.errors = {{553, "Image Error: Number of Partitions set to 0."}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "partition start past the device";
        c.scheme = 178;
        c.geo = kSmall;
        c.features = With(CodeParts(3), {{"FielSystem Start Block", kNone}, {"MTK Partition 3 Start", 65}});
        c.errors = {{553, "Partition Address exceeds device size."}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "U-image before the last code partition";
        c.scheme = 178;
        c.geo = kSmall;
        c.features = With(CodeParts(1), {{"MTK Partition 2 Attribute", 0x10}});
        c.errors = {{553, "U-Image is not the last code image"}};
        rows.push_back(c);
    }
    {
        // No file system: every block from partition 0 on is skip-translated from block 0.
        SchemeCase c;
        c.name = "format 3 skip map";
        c.scheme = 178;
        c.geo = kSmall;
        c.features = With(CodeParts(3), noFs);
        c.features.push_back({"MTK Partition 3 Start", 64});  // a start at the device end is accepted
        c.features.push_back({"MTK Partition 3 Size", 0});
        c.bad = {{{}, {2}, {0}, {5, 6}}};
        c.prog_blocks = 60;
        c.pages_from_image = false;
        c.translations = {{0, {63, 63, 63, 63}}, {1, {0, 0, 1, 0}}, {3, {2, 3, 3, 2}}, {7, {6, 7, 7, 8}}};
        rows.push_back(c);
    }
    {
        // Partition 2's reservation places partition 3 at its first block + 5.
        SchemeCase c;
        c.name = "format 2 max blocks";
        c.scheme = 178;
        c.geo = kSmall;
        c.features = With(CodeParts(2, 0, 0), noFs);
        c.features.push_back({"MTK Partition 2 Max Blks", 5});
        c.features.push_back({"MTK Partition 3 Max Blks", 0});
        c.bad = {{{}, {4}, {}, {9}}};
        c.pages_from_image = false;
        c.translations = {{4, {3, 3, 3, 3}}, {6, {5, 6, 5, 5}}, {7, {63, 63, 63, 63}}, {8, {8, 8, 8, 8}},
                          {9, {9, 9, 9, 10}}};
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) RunCase(c);
}

// Writes little-endian words into the bench's image (in byte-stream order,
// so pairs are exchanged on a 16-bit device) and hands it to the host again.
void PatchImage(SchemeBench& bench, uint64_t offset, const std::vector<uint32_t>& words) {
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    const bool x16 = bench.geometry().width == 16;
    for (size_t k = 0; k < words.size(); ++k)
        for (int b = 0; b < 4; ++b) {
            const uint64_t at = offset + 4 * k + uint64_t(b);
            img[size_t(x16 ? (at ^ 1u) : at)] = uint8_t(words[k] >> (8 * b));
        }
    bench.host().SetImage(img);
}

// A page in byte-stream order.
std::vector<uint8_t> Stream(std::vector<uint8_t> page, bool x16) {
    if (x16)
        for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
    return page;
}

uint32_t LE32(const std::vector<uint8_t>& p, size_t at) { return le::Load32(p.data() + at); }

// Compares bytes [from, to) of a generated page with the image page.
void ExpectImageBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& image, size_t from, size_t to,
                      const char* what) {
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(got.begin() + from, got.begin() + to),
                      std::vector<uint8_t>(image.begin() + from, image.begin() + to)),
              "")
        << what << " bytes " << from << ".." << to;
}

// The spare the MTK layout 1 gives this main area over the image's spare.
void ExpectSpare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& image, uint32_t mainBytes, bool fs,
                 int value, uint32_t wordSize) {
    std::vector<uint8_t> want(got.begin(), got.begin() + mainBytes);
    want.insert(want.end(), image.begin() + mainBytes, image.end());
    const uint32_t spareBytes = uint32_t(image.size()) - mainBytes;
    mtk::SetSpareAreaValues(mtk::SparePage{want.data(), want.data() + mainBytes, mainBytes / wordSize,
                                           spareBytes / wordSize, wordSize},
                            mtk::SpareVariant{false, false, false, true}, fs, value);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(got.begin() + mainBytes, got.end()),
                      std::vector<uint8_t>(want.begin() + mainBytes, want.end())),
              "")
        << "spare";
}

class MtkWctFmd4 : public ::testing::TestWithParam<uint8_t> {};

// Format 2 with a file-system area of one region: code blocks skip, the
// three file-system blocks go behind the region's pattern block, and every
// generated page carries the socket's own blocks.
TEST_P(MtkWctFmd4, Format2WithFileSystem) {
    const uint8_t width = GetParam();
    const bool x16 = width == 16;
    const Geometry g = Geometry::Small(width, 512, 520, 4, 4).WithImageBlocks(32);
    const uint32_t pageBytes = g.PageBytes(), mainBytes = 512;
    const uint32_t mapOffset = 12 * 4 * pageBytes;
    SchemeBench bench(g);
    bench.SetFeatures(With(CodeParts(2, 1),
                           {{"FielSystem Start Block", 20},
                            {"FielSystem Start Physical Block", 256},
                            {"FileSystem Physical number of Blocks", 256},
                            {"Map Table Offset", mapOffset}}));
    PatchImage(bench, mapOffset, {3, 0, 1, 2});
    bench.SetActiveSockets(0x0F);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(178); }).exception);
    BadBlocks bad = {{{}, {2, 257}, {}, {256}}};
    bool refused = true;
    ASSERT_FALSE(bench.host().Call([&] { refused = bench.PowerUp(bad); }).exception);
    ASSERT_FALSE(refused);

    using P = std::array<uint32_t, 4>;
    const std::vector<std::pair<uint32_t, P>> want = {
        {1, {0, 0, 0, 0}},         {2, {1, 1, 1, 1}},         {3, {2, 3, 2, 2}},         {9, {8, 9, 8, 8}},
        {20, {257, 258, 257, 258}}, {22, {259, 260, 259, 260}}, {23, {256, 256, 256, 257}}, {24, {519, 519, 519, 519}},
    };
    for (const auto& [logical, phys] : want) EXPECT_EQ(bench.Translate(logical), phys) << "logical " << logical;
    EXPECT_FALSE(bench.host().BlockUsage(1, 0));
    EXPECT_FALSE(bench.host().BlockUsage(1, 10));
    EXPECT_FALSE(bench.host().BlockUsage(1, 19));
    EXPECT_TRUE(bench.host().BlockUsage(1, 23));
    EXPECT_FALSE(bench.host().BlockUsage(1, 24));

    ProgramRun run = bench.Program();
    EXPECT_EQ(Join(LayoutViolations(g, bench.bad_blocks(), run)), "");
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const SocketImage& si = run.sockets[size_t(s)];
        auto page = [&](uint32_t logical, uint32_t p) {
            const std::vector<uint8_t>* got = si.Page(g, bench.Translate(logical)[size_t(s)], p);
            return got ? Stream(*got, x16) : std::vector<uint8_t>();
        };
        auto image = [&](uint32_t logical, uint32_t p) { return Stream(bench.ImagePage(logical, p), x16); };
        auto M = [&](uint32_t b) { return bench.Translate(b)[size_t(s)]; };

        // Boot header: in each record the block of partition 0's second block, then zeros.
        const std::vector<uint8_t> boot = page(1, 0), bootImg = image(1, 0);
        ASSERT_EQ(boot.size(), pageBytes);
        for (uint32_t r = 0; r < 8; ++r) {
            ExpectImageBytes(boot, bootImg, 64 * r, 64 * r + 50, "boot record");
            EXPECT_EQ(le::Load16(&boot[64 * r + 50]), M(2)) << "record " << r;
            for (uint32_t k = 2; k <= 6; ++k) EXPECT_EQ(le::Load16(&boot[64 * r + 48 + 2 * k]), 0u) << "record " << r;
            ExpectImageBytes(boot, bootImg, 64 * r + 62, 64 * r + 64, "boot record tail");
        }
        ExpectSpare(boot, bootImg, mainBytes, false, 0, g.WordBytes());

        // Super-block header keeps everything but the signature, spare included.
        const std::vector<uint8_t> hdr = page(3, 0), hdrImg = image(3, 0);
        EXPECT_EQ(std::string(hdr.begin(), hdr.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
        ExpectImageBytes(hdr, hdrImg, 31, pageBytes, "super-block header");

        // Space page: partitions 2 and 3, then zeros, the empty U-image slot and the sum.
        const std::vector<uint8_t> sp = page(3, 1), spImg = image(3, 1);
        EXPECT_EQ(LE32(sp, 4), 2u);
        const uint32_t entries[6] = {M(4), M(6), M(6), M(8), M(9), M(9)};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(LE32(sp, 8 + 4 * size_t(k)), entries[k]) << "space word " << k;
        for (size_t at = 32; at < 128; ++at) ASSERT_EQ(sp[at], 0) << "space byte " << at;
        for (size_t at = 128; at < 144; ++at) ASSERT_EQ(sp[at], 0xFF) << "space byte " << at;
        for (size_t at = 144; at < 268; ++at) ASSERT_EQ(sp[at], 0) << "space byte " << at;
        uint32_t sum = 0;
        for (size_t w = 0; w < 67; ++w) sum += LE32(sp, 4 * w);
        EXPECT_EQ(LE32(sp, 268), sum);
        ExpectImageBytes(sp, spImg, 272, mainBytes, "space page");
        ExpectSpare(sp, spImg, mainBytes, false, 0, g.WordBytes());

        // List page: two entries, partition 3 tagged by its block table.
        const std::vector<uint8_t> lp = page(3, 2), lpImg = image(3, 2);
        EXPECT_EQ(LE32(lp, 8), M(4));
        EXPECT_EQ(LE32(lp, 24), M(8));
        EXPECT_EQ(std::string(lp.begin() + 28, lp.begin() + 32), "ENFB");
        for (int j = 2; j < 10; ++j) EXPECT_EQ(LE32(lp, 16 * size_t(j) + 8), 0u) << "entry " << j;
        ExpectImageBytes(lp, lpImg, 12, 16, "list tag 0");
        EXPECT_EQ(LE32(lp, 160), 2u);
        ExpectSpare(lp, lpImg, mainBytes, false, 0, g.WordBytes());

        // Partition 3's block table: the blocks after its first one.
        const std::vector<uint8_t> bt = page(8, 0), btImg = image(8, 0);
        EXPECT_EQ(LE32(bt, 0), M(9));
        EXPECT_EQ(LE32(bt, 4), M(10));
        ExpectImageBytes(bt, btImg, 8, mainBytes, "block table");
        EXPECT_EQ(HexDiff(page(8, 1), image(8, 1)), "") << "second table page";

        // Pattern page: the page before the map table with the region's bad count + 12.
        const uint32_t v = s == 0 || s == 2 ? 12 : 13;
        const std::vector<uint8_t> pat = page(23, 0), patImg = image(11, 3);
        EXPECT_EQ(LE32(pat, 64), v);
        EXPECT_EQ(LE32(pat, 320), v);
        ExpectImageBytes(pat, patImg, 0, 64, "pattern");
        ExpectImageBytes(pat, patImg, 68, 320, "pattern");
        ExpectSpare(pat, patImg, mainBytes, true, int(v), g.WordBytes());
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, MtkWctFmd4, ::testing::Values(uint8_t(8), uint8_t(16)));

TEST(MtkWct, TooManyBadBlocksInFileSystemArea) {
    const Geometry g = Geometry::Small(8, 512, 520, 4, 4).WithImageBlocks(32);
    const uint32_t mapOffset = 12 * 4 * g.PageBytes();
    SchemeBench bench(g);
    // 244 places per region, 242 of them taken by the image: three bad blocks are one too many.
    bench.SetFeatures(With(CodeParts(2),
                           {{"FielSystem Start Block", 20},
                            {"FielSystem Start Physical Block", 256},
                            {"FileSystem Physical number of Blocks", 256},
                            {"Map Table Offset", mapOffset}}));
    std::vector<uint32_t> table = {242};
    for (uint32_t i = 0; i < 242; ++i) table.push_back(i);
    PatchImage(bench, mapOffset, table);
    bench.SetActiveSockets(0x0F);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(178); }).exception);
    bool refused = true;
    ASSERT_FALSE(bench.host().Call([&] { refused = bench.PowerUp({{{}, {260, 300, 400}, {}, {}}}); }).exception);
    EXPECT_FALSE(refused);
    EXPECT_EQ(unsigned(bench.host().FailedSocketMask()), 0x02u);
    const std::vector<std::string> log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Found too many bad blocks in FS area: 3, on DUT3, max allowed is 2 \n"),
              log.end())
        << Join(log);
}

}  // namespace
