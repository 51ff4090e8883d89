// Schemes 99 "MTK File Trans format" and 157 "MTK NAND FDM 4.5".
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

struct Part {
    uint32_t start = kNone, size = 0, code = 0, flag = 0, max = 0;
};

// All partition features of the 16 partitions (numbered from 1), unused ones with start -1.
std::vector<Feature> Parts(const std::vector<Part>& parts, bool fdm45) {
    std::vector<Feature> f;
    for (int i = 0; i < 16; ++i) {
        const Part p = i < int(parts.size()) ? parts[size_t(i)] : Part{};
        const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
        f.push_back({n + "Start", p.start});
        f.push_back({n + "Size", p.size});
        f.push_back({n + "CodeFlag", p.code});
        f.push_back({n + (fdm45 ? "MRFlag" : "MFlag"), p.flag});
        if (fdm45) f.push_back({n + "Max blocks", p.max});
    }
    return f;
}

uint32_t LE32(const std::vector<uint8_t>& p, size_t at) { return le::Load32(p.data() + at); }

void PatchWords(SchemeBench& bench, uint64_t offset, const std::vector<uint32_t>& words) {
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    for (size_t k = 0; k < words.size(); ++k) le::Store32(&img[size_t(offset + 4 * k)], words[k]);
    bench.host().SetImage(img);
}

void ExpectSpare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& image, int layout, bool fs, int value) {
    std::vector<uint8_t> want(got.begin(), got.begin() + 512);
    want.insert(want.end(), image.begin() + 512, image.end());
    const mtk::SparePage p{want.data(), want.data() + 512, 512, 16, 1};
    const mtk::SpareVariant v{true, true, true, true};
    if (layout == 1)
        mtk::SetSpareAreaValues(p, v, fs, value);
    else
        mtk::SetSpareAreaValues_Ver2(p, v, fs);
    EXPECT_EQ(HexDiff(got, want), "") << "spare";
}

TEST(MtkFileTrans, SettingsAndSocketFailures) {
    const Geometry g = Geometry::Small(8, 512, 300, 4, 4).WithImageBlocks(16);
    std::vector<SchemeCase> rows;
    SchemeCase c;
    c.scheme = 99;
    c.geo = g;
    c.pages_from_image = false;
    c.name = "a missing partition feature";
    c.features = Parts({{0, 2, 1, 0}}, false);
    c.features.pop_back();  // "MTK Partition 16 MFlag"
    c.errors = {{553, "Missing parameter: MTK Partition 16 MFlag"}};
    rows.push_back(c);
    c.name = "FDM 4.5 needs Version";
    c.scheme = 157;
    c.features = Parts({{0, 2, 1, 0}}, true);
    c.features.push_back({"Feature set", 1});
    c.errors = {{553, "Missing parameter: Version"}};
    rows.push_back(c);
    c.name = "partition past the device";
    c.scheme = 99;
    c.features = Parts({{0, 2, 1, 0}, {301, 1, 1, 0}}, false);
    c.errors = {{553, "Partition Address exceeds device size."}};
    rows.push_back(c);
    // The file-system partition has start -1: everything is skip-mapped.
    c.name = "no file-system area";
    c.features = Parts({{0, 2, 1, 0}, {2, 3, 1, 0}}, false);
    c.errors.clear();
    c.bad = {{{}, {1}, {}, {}}};
    c.translations = {{0, {0, 0, 0, 0}}, {1, {1, 2, 1, 1}}, {9, {9, 10, 9, 9}}};
    rows.push_back(c);
    for (const SchemeCase& r : rows) RunCase(r);
}

TEST(MtkFileTrans, CodeSkipFileSystemRegionAndPages) {
    const Geometry g = Geometry::Small(8, 512, 300, 4, 4).WithImageBlocks(16);
    SchemeBench bench(g);
    bench.SetFeatures(Parts({{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 2, 1, 0}, {8, 256, 0, 3}}, false));
    PatchWords(bench, 12ull * 4 * g.PageBytes(), {0, 1, 2});
    bench.SetActiveSockets(0x0F);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(99); }).exception);
    bool refused = true;
    ASSERT_FALSE(bench.host().Call([&] { refused = bench.PowerUp({{{}, {1}, {9}, {}}}); }).exception);
    ASSERT_FALSE(refused);
    using P = std::array<uint32_t, 4>;
    EXPECT_EQ(bench.Translate(1), (P{1, 2, 1, 1}));
    EXPECT_EQ(bench.Translate(5), (P{5, 6, 5, 5}));
    EXPECT_EQ(bench.Translate(8), (P{9, 9, 10, 9}));
    EXPECT_EQ(bench.Translate(10), (P{11, 11, 12, 11}));
    EXPECT_EQ(bench.Translate(11), (P{8, 8, 8, 8}));  // pattern block
    EXPECT_FALSE(bench.host().BlockUsage(1, 6));
    EXPECT_TRUE(bench.host().BlockUsage(1, 11));
    EXPECT_FALSE(bench.host().BlockUsage(1, 12));

    ProgramRun run = bench.Program();
    EXPECT_EQ(Join(LayoutViolations(g, bench.bad_blocks(), run)), "");
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        auto page = [&](uint32_t logical, uint32_t p) {
            const std::vector<uint8_t>* got = run.sockets[size_t(s)].Page(g, bench.Translate(logical)[size_t(s)], p);
            return got ? *got : std::vector<uint8_t>();
        };
        auto M = [&](uint32_t b) { return bench.Translate(b)[size_t(s)]; };
        const std::vector<uint8_t> boot = page(0, 0);
        ASSERT_EQ(boot.size(), g.PageBytes());
        for (size_t r = 0; r < 8; ++r) {
            EXPECT_EQ(le::Load16(&boot[64 * r + 50]), M(1));
            EXPECT_EQ(le::Load16(&boot[64 * r + 52]), 0u);
        }
        ExpectSpare(boot, bench.ImagePage(0, 0), 1, false, 0);
        // List page: partitions 2 and 3 (numbered from 1), the first tagged, a 16-bit count.
        const std::vector<uint8_t> lp = page(2, 3), lpImg = bench.ImagePage(2, 3);
        EXPECT_EQ(LE32(lp, 8), M(2));
        EXPECT_EQ(std::string(lp.begin() + 12, lp.begin() + 16), "ENFB");
        EXPECT_EQ(LE32(lp, 24), M(4));
        EXPECT_EQ(LE32(lp, 40), 0u);
        EXPECT_EQ(le::Load16(&lp[160]), 2u);
        EXPECT_EQ(lp[162], lpImg[162]);
        EXPECT_EQ(lp[163], lpImg[163]);
        ExpectSpare(lp, lpImg, 1, false, 0);
        // Block table of the tagged partition.
        const std::vector<uint8_t> bt = page(2, 0);
        EXPECT_EQ(LE32(bt, 0), M(3));
        EXPECT_EQ(LE32(bt, 4), M(4));
        EXPECT_EQ(HexDiff(page(2, 1), bench.ImagePage(2, 1)), "");
        // Pattern page.
        const uint32_t v = s == 2 ? 13 : 12;
        const std::vector<uint8_t> pat = page(11, 0);
        EXPECT_EQ(LE32(pat, 64), v);
        EXPECT_EQ(LE32(pat, 320), v);
        ExpectSpare(pat, bench.ImagePage(11, 0), 1, true, int(v));
    }
}

TEST(MtkFdm45, ReservationsSuperBlockAndLayout2) {
    const Geometry g = Geometry::Small(8, 512, 300, 4, 4).WithImageBlocks(16);
    SchemeBench bench(g);
    std::vector<Feature> f =
        Parts({{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 2, 1, 1, 4}, {7, 2, 1, 2, 0}, {12, 256, 0, 0, 2}}, true);
    f.push_back({"Version", 2});
    f.push_back({"Feature set", 0});
    bench.SetFeatures(f);
    PatchWords(bench, 15ull * 4 * g.PageBytes(), {0, 1});
    bench.SetActiveSockets(0x0F);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(157); }).exception);
    bool refused = true;
    ASSERT_FALSE(bench.host().Call([&] { refused = bench.PowerUp({{{}, {3}, {}, {}}}); }).exception);
    ASSERT_FALSE(refused);
    using P = std::array<uint32_t, 4>;
    EXPECT_EQ(bench.Translate(3), (P{3, 4, 3, 3}));
    EXPECT_EQ(bench.Translate(4), (P{4, 5, 4, 4}));
    EXPECT_EQ(bench.Translate(7), (P{7, 8, 7, 7}));  // partition 3's first block + its 4 reserved blocks
    EXPECT_EQ(bench.Translate(8), (P{8, 9, 8, 8}));
    EXPECT_EQ(bench.Translate(14), (P{12, 12, 12, 12}));
    EXPECT_FALSE(bench.host().BlockUsage(1, 5));
    EXPECT_FALSE(bench.host().BlockUsage(1, 10));

    ProgramRun run = bench.Program();
    EXPECT_EQ(Join(LayoutViolations(g, bench.bad_blocks(), run)), "");
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        auto page = [&](uint32_t logical, uint32_t p) {
            const std::vector<uint8_t>* got = run.sockets[size_t(s)].Page(g, bench.Translate(logical)[size_t(s)], p);
            return got ? *got : std::vector<uint8_t>();
        };
        auto M = [&](uint32_t b) { return bench.Translate(b)[size_t(s)]; };
        const std::vector<uint8_t> hdr = page(2, 0), hdrImg = bench.ImagePage(2, 0);
        ASSERT_EQ(hdr.size(), g.PageBytes());
        EXPECT_EQ(std::string(hdr.begin(), hdr.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
        EXPECT_EQ(HexDiff(std::vector<uint8_t>(hdr.begin() + 31, hdr.end()),
                          std::vector<uint8_t>(hdrImg.begin() + 31, hdrImg.end())),
                  "");
        const std::vector<uint8_t> sp = page(2, 1);
        EXPECT_EQ(LE32(sp, 4), 2u);
        const uint32_t words[6] = {M(3), M(4), M(3) + 3, M(7), M(8), M(8)};
        for (size_t k = 0; k < 6; ++k) EXPECT_EQ(LE32(sp, 8 + 4 * k), words[k]) << "space word " << k;
        for (size_t at = 128; at < 144; ++at) ASSERT_EQ(sp[at], 0xFF) << "space byte " << at;
        uint32_t sum = 0;
        for (size_t w = 0; w < 67; ++w) sum += LE32(sp, 4 * w);
        EXPECT_EQ(LE32(sp, 268), sum);
        ExpectSpare(sp, bench.ImagePage(2, 1), 2, false, 0);
        const std::vector<uint8_t> lp = page(2, 2);
        EXPECT_EQ(LE32(lp, 8), M(3));
        EXPECT_EQ(std::string(lp.begin() + 12, lp.begin() + 16), "ENFB");
        EXPECT_EQ(LE32(lp, 24), M(7));
        EXPECT_EQ(std::string(lp.begin() + 28, lp.begin() + 32), "RESB");
        EXPECT_EQ(LE32(lp, 160), 2u);
        const std::vector<uint8_t> pat = page(14, 0);
        EXPECT_EQ(LE32(pat, 64), 12u);
        ExpectSpare(pat, bench.ImagePage(14, 0), 2, true, 0);
    }
}

// Feature bit 0: the plain file-trans code area, only a list page (32-bit
// count, both tags) besides the boot header; the file system as partition
// index 0 leaves no code partition to flag.
TEST(MtkFdm45, PlainLayoutListPage) {
    const Geometry g = Geometry::Small(8, 512, 300, 4, 4).WithImageBlocks(12);
    {
        SchemeBench bench(g);
        std::vector<Feature> f = Parts({{0, 2, 1, 0, 0}, {2, 2, 1, 2, 0}, {4, 3, 1, 1, 9}}, true);
        f.push_back({"Version", 1});
        f.push_back({"Feature set", 1});
        bench.SetFeatures(f);
        bench.SetActiveSockets(0x03);
        ASSERT_FALSE(bench.host().Call([&] { bench.Build(157); }).exception);
        ASSERT_FALSE(bench.host().Call([&] { bench.PowerUp({{{}, {3}, {}, {}}}); }).exception);
        EXPECT_EQ(bench.Translate(4), (std::array<uint32_t, 4>{4, 5, 4, 4}));
        ProgramRun run = bench.Program();
        EXPECT_EQ(Join(LayoutViolations(g, bench.bad_blocks(), run)), "");
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::vector<uint8_t>* lp = run.sockets[size_t(s)].Page(g, bench.Translate(2)[size_t(s)], 3);
            ASSERT_TRUE(lp);
            EXPECT_EQ(LE32(*lp, 8), bench.Translate(2)[size_t(s)]);
            EXPECT_EQ(std::string(lp->begin() + 12, lp->begin() + 16), "RESB");
            EXPECT_EQ(LE32(*lp, 24), bench.Translate(4)[size_t(s)]);
            EXPECT_EQ(std::string(lp->begin() + 28, lp->begin() + 32), "ENFB");
            EXPECT_EQ(LE32(*lp, 160), 2u);  // partition index 3 (start -1) is the absent file system
            const std::vector<uint8_t>* sp = run.sockets[size_t(s)].Page(g, bench.Translate(2)[size_t(s)], 1);
            ASSERT_TRUE(sp);
            EXPECT_EQ(HexDiff(*sp, bench.ImagePage(2, 1)), "") << "no super-block pages";
        }
    }

    SchemeBench fsFirst(g);
    std::vector<Feature> f2 = Parts({{0, 256, 0, 0, 2}}, true);
    f2.push_back({"Version", 1});
    f2.push_back({"Feature set", 0});
    fsFirst.SetFeatures(f2);
    fsFirst.SetActiveSockets(0x01);
    ASSERT_FALSE(fsFirst.host().Call([&] { fsFirst.Build(157); }).exception);
    EXPECT_TRUE(fsFirst.host().BlockUsage(1, 2));   // the pattern block
    EXPECT_FALSE(fsFirst.host().BlockUsage(1, 3));  // past it
}

}  // namespace
