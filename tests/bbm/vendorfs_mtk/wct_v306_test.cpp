// Scheme 185 "MTK WCT/SE2/CS5 Style V306": the final B-image, a U-image before
// it, and ex-headers patched in place.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "support/bbm_bench.h"

using namespace bbmtest;

namespace {

uint32_t LE32(const std::vector<uint8_t>& p, size_t at) { return le::Load32(p.data() + at); }

// Format 1 without a file system: boot 1..2, ex-header partition 3..4, super
// block 5, partition 3 at 6..7, a U-image at 8..9 and a B-image at 10..11.
std::vector<Feature> Layout(uint32_t exAddr, uint32_t p4attr = 0x10, uint32_t p5attr = 0x80) {
    return {
        {"Feature set", 1},
        {"Ex-Header Block", 3 | (4u << 16)},
        {"Ex-Header Addr", exAddr},
        {"Max Partitions", 6},
        {"MTK Partition 0 Start", 1},  {"MTK Partition 0 Size", 2},
        {"MTK Partition 1 Start", 3},  {"MTK Partition 1 Size", 2},
        {"MTK Partition 2 Start", 5},  {"MTK Partition 2 Size", 1},
        {"MTK Partition 3 Start", 6},  {"MTK Partition 3 Size", 2},
        {"MTK Partition 4 Start", 8},  {"MTK Partition 4 Size", 2}, {"MTK Partition 4 Attribute", p4attr},
        {"MTK Partition 5 Start", 10}, {"MTK Partition 5 Size", 2}, {"MTK Partition 5 Attribute", p5attr},
    };
}

const Geometry kGeo = Geometry::Small(8, 512, 64, 4, 4).WithImageBlocks(16);

TEST(MtkWctV306, FinalImageChecks) {
    std::vector<SchemeCase> rows;
    SchemeCase c;
    c.scheme = 185;
    c.geo = kGeo;
    c.name = "B-image before the last code partition";
    c.features = Layout(0, 0x80, 0);
    c.errors = {{553, "B-Image is not the last code image"}};
    rows.push_back(c);
    c.name = "U-image without a final B-image";
    c.features = Layout(0, 0x10, 0);
    c.errors = {{553, "U-Image is not the last code image"}};
    rows.push_back(c);
    for (const SchemeCase& r : rows) RunCase(r);
}

TEST(MtkWctV306, UImageAndBImagePagesAndSplitExHeader) {
    SchemeBench bench(kGeo);
    bench.SetFeatures(Layout(448));
    bench.SetActiveSockets(0x0F);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(185); }).exception);
    bool refused = true;
    ASSERT_FALSE(bench.host().Call([&] { refused = bench.PowerUp({{{}, {12}, {}, {}}}); }).exception);
    ASSERT_FALSE(refused);
    // Five spare good blocks before partition 3.
    using P = std::array<uint32_t, 4>;
    EXPECT_EQ(bench.Translate(5), (P{4, 4, 4, 4}));
    EXPECT_EQ(bench.Translate(6), (P{10, 10, 10, 10}));
    EXPECT_EQ(bench.Translate(8), (P{12, 13, 12, 12}));
    EXPECT_EQ(bench.Translate(11), (P{15, 16, 15, 15}));

    ProgramRun run = bench.Program();
    EXPECT_EQ(Join(LayoutViolations(kGeo, bench.bad_blocks(), run)), "");
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const SocketImage& si = run.sockets[size_t(s)];
        auto page = [&](uint32_t logical, uint32_t p) {
            const std::vector<uint8_t>* got = si.Page(kGeo, bench.Translate(logical)[size_t(s)], p);
            return got ? *got : std::vector<uint8_t>();
        };
        auto M = [&](uint32_t b) { return bench.Translate(b)[size_t(s)]; };

        // List page: partition 3 listed, the U-image entry keeps its image bytes, count 2.
        const std::vector<uint8_t> lp = page(5, 2), lpImg = bench.ImagePage(5, 2);
        ASSERT_EQ(lp.size(), kGeo.PageBytes());
        EXPECT_EQ(LE32(lp, 8), 0u);
        EXPECT_EQ(LE32(lp, 24), M(6));
        EXPECT_EQ(HexDiff(std::vector<uint8_t>(lp.begin() + 32, lp.begin() + 48),
                          std::vector<uint8_t>(lpImg.begin() + 32, lpImg.begin() + 48)),
                  "")
            << "U-image entry";
        EXPECT_EQ(LE32(lp, 56), 0u);
        EXPECT_EQ(LE32(lp, 160), 2u);

        // Space page: one entry, the U-image and B-image slots, the tail behind them.
        const std::vector<uint8_t> sp = page(5, 1);
        EXPECT_EQ(LE32(sp, 4), 1u);
        EXPECT_EQ(LE32(sp, 8), M(6));
        EXPECT_EQ(LE32(sp, 12), M(7));
        EXPECT_EQ(LE32(sp, 16), M(7));
        for (size_t at = 20; at < 128; ++at) ASSERT_EQ(sp[at], 0) << "space byte " << at;
        EXPECT_EQ(LE32(sp, 128), M(8));
        EXPECT_EQ(LE32(sp, 132), M(9));
        EXPECT_EQ(LE32(sp, 144), M(10));
        EXPECT_EQ(LE32(sp, 148), M(11));
        for (size_t at : {136, 140, 152, 156}) EXPECT_EQ(LE32(sp, at), 0xFFFFFFFFu) << "slot byte " << at;
        for (size_t at = 160; at < 284; ++at) ASSERT_EQ(sp[at], 0) << "space byte " << at;
        uint32_t sum = 0;
        for (size_t w = 0; w < 67; ++w) sum += LE32(sp, 4 * w);
        EXPECT_EQ(LE32(sp, 284), sum);

        // Each ex-header block patches the header bytes it holds itself.
        for (uint32_t blk : {3u, 4u}) {
            std::vector<uint8_t> a = page(blk, 0), b = page(blk, 1);
            std::vector<uint8_t> ia = bench.ImagePage(blk, 0), ib = bench.ImagePage(blk, 1);
            EXPECT_EQ(LE32(a, 448 + 32), M(3));
            EXPECT_EQ(LE32(a, 448 + 36), M(4));
            EXPECT_EQ(LE32(b, 8), M(4));  // header byte 72
            le::Store32(a.data() + 480, LE32(ia, 480));
            le::Store32(a.data() + 484, LE32(ia, 484));
            le::Store32(b.data() + 8, LE32(ib, 8));
            EXPECT_EQ(HexDiff(std::vector<uint8_t>(a.begin(), a.begin() + 512),
                              std::vector<uint8_t>(ia.begin(), ia.begin() + 512)),
                      "")
                << "block " << blk << " page 0";
            EXPECT_EQ(HexDiff(std::vector<uint8_t>(b.begin(), b.begin() + 512),
                              std::vector<uint8_t>(ib.begin(), ib.begin() + 512)),
                      "")
                << "block " << blk << " page 1";
        }
        // The boot header sees block 3's header patched for the socket.
        const std::vector<uint8_t> p0 = bench.ImagePage(3, 0);
        std::vector<uint8_t> hdr(p0.begin() + 448, p0.begin() + 512);
        const std::vector<uint8_t> p1 = bench.ImagePage(3, 1);
        hdr.insert(hdr.end(), p1.begin(), p1.begin() + 64);
        le::Store32(hdr.data() + 32, M(3));
        le::Store32(hdr.data() + 36, M(4));
        le::Store32(hdr.data() + 72, M(4));
        uint32_t x = 0;
        for (size_t w = 0; w < 32; ++w) x ^= LE32(hdr, 4 * w);
        EXPECT_EQ(LE32(page(1, 0), 24), LE32(bench.ImagePage(1, 0), 24) ^ x);
    }
}

TEST(MtkWctV306, ExHeaderEndingAtThePageEndIsOnePiece) {
    SchemeBench bench(kGeo);
    bench.SetFeatures(Layout(384));
    bench.SetActiveSockets(0x01);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(185); }).exception);
    ASSERT_FALSE(bench.host().Call([&] { bench.PowerUp({}); }).exception);
    ProgramRun run = bench.Program();
    const std::vector<uint8_t>* a = run.sockets[0].Page(kGeo, 2, 0);
    const std::vector<uint8_t>* b = run.sockets[0].Page(kGeo, 2, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(LE32(*a, 384 + 32), 2u);
    EXPECT_EQ(LE32(*a, 384 + 72), 3u);
    EXPECT_EQ(HexDiff(*b, bench.ImagePage(3, 1)), "") << "the next page stays the image page";
}

}  // namespace
