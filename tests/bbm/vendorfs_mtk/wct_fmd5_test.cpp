// Scheme 178 with FMD 5 in layout format 1: code partitions from the image's
// map table, a file-system partition with one region (remap block, group-wise
// reserves, mapping-table pages), and the ex-header copies.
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

void PatchWords(std::vector<uint8_t>& img, uint64_t offset, const std::vector<uint32_t>& words) {
    for (size_t k = 0; k < words.size(); ++k)
        for (int b = 0; b < 4; ++b) img[size_t(offset + 4 * k + uint64_t(b))] = uint8_t(words[k] >> (8 * b));
}

uint32_t LE32(const std::vector<uint8_t>& p, size_t at) { return le::Load32(p.data() + at); }
uint16_t LE16(const std::vector<uint8_t>& p, size_t at) { return le::Load16(p.data() + at); }

struct Fmd5Setup {
    Geometry g = Geometry::Small(8, 512, 64, 4, 4).WithImageBlocks(17);
    uint32_t page_bytes = g.PageBytes();
    uint32_t map_main = 11 * 4 * 512;  // the map table: main-area address of block 11
    std::vector<Feature> features = {
        {"Feature set", 1},
        {"FMD Version", 0x500},
        {"Map Table Offset", 11 * 4 * 512},
        {"Ex-Header Block", 3 | (4u << 16)},
        {"Ex-Header Addr", 448},  // crosses from page 0 into page 1
        {"Max Partitions", 6},
        {"MTK Partition 0 Start", 1}, {"MTK Partition 0 Size", 2},
        {"MTK Partition 1 Start", 3}, {"MTK Partition 1 Size", 2},
        {"MTK Partition 2 Start", 5}, {"MTK Partition 2 Size", 1},
        {"MTK Partition 3 Start", 6}, {"MTK Partition 3 Size", 2},
        {"MTK Partition 4 Start", 8}, {"MTK Partition 4 Size", 2}, {"MTK Partition 4 Attribute", 1},
        {"MTK Partition 5 Start", 12}, {"MTK Partition 5 Size", 5}, {"MTK Partition 5 Attribute", 4},
    };

    void Prepare(SchemeBench& bench) {
        std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
        // Map table: entries 0 and 1 name blocks 0 and 1, entry k >= 2 names block k + 20.
        for (uint32_t k = 0; k < 24; ++k) {
            const uint64_t off = map_main + 4 + 4ull * k;
            PatchWords(img, off + (off / 512) * 16, {k < 2 ? k : k + 20});
        }
        // Region header of block 12: one lead block, two groups, eight list
        // entries, three data blocks, reserves from entry 4, a 600-byte table.
        const uint64_t hdr = 12ull * 4 * page_bytes;
        PatchWords(img, hdr, {1, 2, 8, 3, 0, 4, 0, 600, 0, 0, 0, 0});
        std::vector<uint32_t> list;
        const uint32_t groups[8] = {0, 1, 0, 1, 0, 1, 0, 0};
        for (uint32_t j = 0; j < 8; ++j) list.push_back(((50 + j) << 8) | groups[j]);
        PatchWords(img, hdr + 48, list);
        bench.host().SetImage(img);
    }
};

TEST(MtkWctFmd5, Format1CodeMapFileSystemAndPages) {
    Fmd5Setup setup;
    const Geometry& g = setup.g;
    SchemeBench bench(g);
    bench.SetFeatures(setup.features);
    setup.Prepare(bench);
    bench.SetActiveSockets(0x0F);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(178); }).exception);
    bool refused = true;
    ASSERT_FALSE(bench.host().Call([&] { refused = bench.PowerUp({{{}, {22, 51}, {50}, {57}}}); }).exception);
    ASSERT_FALSE(refused);
    EXPECT_EQ(unsigned(bench.host().FailedSocketMask()), 0u);

    using P = std::array<uint32_t, 4>;
    // Partition 3 starts five table entries later; bad blocks pass to the next entry or the group's reserve.
    const std::vector<std::pair<uint32_t, P>> want = {
        {1, {0, 0, 0, 0}},      {2, {1, 1, 1, 1}},      {3, {22, 23, 22, 22}},  {4, {23, 24, 23, 23}},
        {5, {24, 25, 24, 24}},  {6, {30, 31, 30, 30}},  {8, {32, 33, 32, 32}},  {13, {57, 57, 57, 56}},
        {14, {50, 50, 54, 50}}, {15, {51, 55, 51, 51}}, {16, {52, 52, 52, 52}},
    };
    for (const auto& [logical, phys] : want) EXPECT_EQ(bench.Translate(logical), phys) << "logical " << logical;
    EXPECT_FALSE(bench.host().BlockUsage(1, 10));
    EXPECT_FALSE(bench.host().BlockUsage(1, 12));
    EXPECT_TRUE(bench.host().BlockUsage(1, 13));

    ProgramRun run = bench.Program();
    EXPECT_EQ(Join(LayoutViolations(g, bench.bad_blocks(), run)), "");
    // Map-table indexes per socket of blocks 3, 4, 6, 7, 8, 9.
    const uint32_t idx[4][6] = {{2, 3, 10, 11, 12, 13}, {3, 4, 11, 12, 13, 14}, {2, 3, 10, 11, 12, 13},
                                {2, 3, 10, 11, 12, 13}};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const SocketImage& si = run.sockets[size_t(s)];
        auto page = [&](uint32_t logical, uint32_t p) {
            const std::vector<uint8_t>* got = si.Page(g, bench.Translate(logical)[size_t(s)], p);
            return got ? *got : std::vector<uint8_t>();
        };
        const uint32_t* M = idx[s];  // M(3), M(4), M(6), M(7), M(8), M(9)

        // Ex-header: 64 bytes at the end of page 0 of blocks 3 and 4, the rest at the start of page 1.
        std::vector<uint8_t> ex;
        for (uint32_t blk : {3u, 4u}) {
            const std::vector<uint8_t> a = page(blk, 0), b = page(blk, 1);
            ASSERT_EQ(a.size(), setup.page_bytes);
            std::vector<uint8_t> h(a.begin() + 448, a.begin() + 512);
            h.insert(h.end(), b.begin(), b.begin() + 64);
            const std::vector<uint8_t> imgA = bench.ImagePage(3, 0), imgB = bench.ImagePage(3, 1);
            std::vector<uint8_t> src(imgA.begin() + 448, imgA.begin() + 512);
            src.insert(src.end(), imgB.begin(), imgB.begin() + 64);
            EXPECT_EQ(LE32(h, 32), M[0]);
            EXPECT_EQ(LE32(h, 36), M[1]);
            EXPECT_EQ(LE32(h, 72), M[1]);
            for (size_t at : {size_t(0), size_t(40), size_t(76)})
                EXPECT_EQ(LE32(h, at), LE32(src, at)) << "ex-header byte " << at << " of block " << blk;
            if (ex.empty()) ex = h;
            EXPECT_EQ(HexDiff(h, ex), "") << "the two ex-header copies differ";
        }
        // Boot header records carry the exclusive-or of the ex-header words.
        uint32_t x = 0;
        for (size_t w = 0; w < 32; ++w) x ^= LE32(ex, 4 * w);
        const std::vector<uint8_t> boot = page(1, 0), bootImg = bench.ImagePage(1, 0);
        for (size_t r = 0; r < 8; ++r) EXPECT_EQ(LE32(boot, 64 * r + 24), LE32(bootImg, 64 * r + 24) ^ x);

        // List page (block 5 page 2): the first entry unlisted, partitions 3 and 4, count 3.
        const std::vector<uint8_t> lp = page(5, 2);
        EXPECT_EQ(LE32(lp, 8), 0u);
        EXPECT_EQ(LE32(lp, 24), M[2]);
        EXPECT_EQ(LE32(lp, 40), M[4]);
        EXPECT_EQ(std::string(lp.begin() + 44, lp.begin() + 48), "ENFB");
        EXPECT_EQ(LE32(lp, 56), 0u);
        EXPECT_EQ(LE32(lp, 160), 3u);
        // Space page: partitions 3 and 4.
        const std::vector<uint8_t> sp = page(5, 1);
        EXPECT_EQ(LE32(sp, 4), 2u);
        const uint32_t words[6] = {M[2], M[3], M[3], M[4], M[5], M[5]};
        for (size_t k = 0; k < 6; ++k) EXPECT_EQ(LE32(sp, 8 + 4 * k), words[k]) << "space word " << k;

        // Mapping table of the region's remap block: page 0 holds the reserve
        // positions by data block, page 1 (table byte 584 on) the next position per group.
        const std::vector<uint8_t> t0 = page(13, 0), t1 = page(13, 1), t0Img = bench.ImagePage(13, 0),
                                   t1Img = bench.ImagePage(13, 1);
        const uint16_t want0 = s == 2 ? 2 : LE16(t0Img, 0);
        const uint16_t want2 = s == 1 ? 2 : LE16(t0Img, 2);
        const uint16_t want72 = s == 2 ? 3 : LE16(t1Img, 72);
        const uint16_t want74 = s == 1 ? 3 : LE16(t1Img, 74);
        EXPECT_EQ(LE16(t0, 0), want0);
        EXPECT_EQ(LE16(t0, 2), want2);
        EXPECT_EQ(LE16(t1, 72), want72);
        EXPECT_EQ(LE16(t1, 74), want74);
        EXPECT_EQ(HexDiff(page(13, 2), bench.ImagePage(13, 2)), "") << "page past the table";
        // File-system spare: the sector code at 0, no value with FMD 5.
        std::vector<uint8_t> want(t1.begin(), t1.begin() + 512);
        want.insert(want.end(), t1Img.begin() + 512, t1Img.end());
        mtk::SetSpareAreaValues(mtk::SparePage{want.data(), want.data() + 512, 512, 16, 1},
                                mtk::SpareVariant{false, false, false, false}, true, 0);
        EXPECT_EQ(HexDiff(t1, want), "");
    }
}

TEST(MtkWctFmd5, RemapBlockWithoutRoomFailsTheSocket) {
    Fmd5Setup setup;
    SchemeBench bench(setup.g);
    bench.SetFeatures(setup.features);
    setup.Prepare(bench);
    bench.SetActiveSockets(0x0F);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(178); }).exception);
    bool refused = true;
    // Data block 0 and its first reserve are bad: group 0's reserves reach entry 7, the last remap candidate.
    ASSERT_FALSE(bench.host().Call([&] { refused = bench.PowerUp({{{}, {}, {50, 54}, {}}}); }).exception);
    EXPECT_FALSE(refused);
    EXPECT_EQ(unsigned(bench.host().FailedSocketMask()), 0x04u);
    const std::vector<std::string> log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Found too many bad blocks on DUT2, Can not allocate FS remap block \n"),
              log.end())
        << Join(log);
    EXPECT_EQ(bench.Translate(14)[2], 56u);
}

// V306 empties the remap records with each new set of devices: a device set
// without bad blocks after one with them gets the image's mapping table.
TEST(MtkWctFmd5, V306RecordsLastOneDeviceSet) {
    Fmd5Setup setup;
    SchemeBench bench(setup.g);
    bench.SetFeatures(setup.features);
    setup.Prepare(bench);
    bench.SetActiveSockets(0x0F);
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(185); }).exception);
    ASSERT_FALSE(bench.host().Call([&] { bench.PowerUp({{{}, {}, {50}, {}}}); }).exception);
    ProgramRun first = bench.Program();
    const std::vector<uint8_t>* t = first.sockets[2].Page(setup.g, 57, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(LE16(*t, 0), 2u);
    ASSERT_FALSE(bench.host().Call([&] { bench.PowerUp({}); }).exception);
    ProgramRun second = bench.Program();
    t = second.sockets[2].Page(setup.g, 57, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(LE16(*t, 0), LE16(bench.ImagePage(13, 0), 0));
}

}  // namespace
