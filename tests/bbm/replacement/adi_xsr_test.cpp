// Scheme 172 ("XSR with ADI solution"): the boot area with its skip walk
// and padding check, the maps without boot blocks, the partition count and
// version, the empty map page and the 3-byte code of large pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "bbm/replacement/gbbm_codes.h"
#include "gbbm_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using namespace gbbmtest;

// Checks scheme 172, where bad boot blocks are skipped in place and later bad blocks are replaced
// from an RBA area through maps. XsrFeatures supplies the settings shared by the scheme tests: an
// unlocked area from 100, an RBA area from 200, a chosen boot size and zero-filled partition
// entries numbered from 1. The main test powers up four sockets with different bad blocks, then
// compares failure reports, translations and complete map pages. GbbmXsrEcc is tested against
// fixed vectors first, because those pages are built with it.
std::vector<Feature> XsrFeatures(uint32_t bootBlocks, uint32_t partitions) {
    // The unlocked start has to stay the first entry, because the Checks test overwrites it
    // through f[0].
    std::vector<Feature> f = {{"Unlocked area: Start block", 100}, {"RBA area: Start block", 200},
                              {"RBA area: Number of blocks", 56},  {"BootCode SizeBlock", bootBlocks},
                              {"Partition Table Format start size", 0}};
    const char* fields[4] = {"ID", "Attribute", "Start", "Length"};
    for (uint32_t p = 1; p <= partitions; ++p)
        for (uint32_t k = 0; k < 4; ++k) f.push_back({"Partition " + std::to_string(p) + " " + fields[k], 0});
    return f;
}

// The RBA area of 56 blocks from 200 ends exactly at the end of this 256-block device.
const Geometry kGeo = Geometry::Small(8, 2048, 256, 2, 4);

TEST(XsrEcc, Vectors) {
    std::vector<uint8_t> d(512, 0x00);
    uint8_t c[3];
    GbbmXsrEcc(d.data(), 1, c);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(c, c + 3), FromHex("FF FF FF")), "");
    d[1] = 0x01;
    GbbmXsrEcc(d.data(), 1, c);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(c, c + 3), FromHex("AA AA 9A")), "") << "8-bit";
    // The data is the same as in the call before; only the word size changes, which gives the set
    // bit another position and alters the last code byte.
    GbbmXsrEcc(d.data(), 2, c);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(c, c + 3), FromHex("AA AA A6")), "") << "16-bit";
}

TEST(XsrScheme, BootAreaAndReplacements) {
    SchemeBench bench(kGeo);
    BuildAndPowerUp(bench, 172, XsrFeatures(6, 2),
                    {{{3, 20, 150}, {2, 4}, {1, 2, 3}, {5}}});
    // Six boot blocks with two blocks of padding allow two skips. Socket 2 has three bad blocks
    // there and fails, while socket 1 with two still passes.
    EXPECT_EQ(bench.host().FailedSocketMask(), 0x04);
    const std::vector<std::string> log = bench.host().EventLog();
    const char* line = "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on DUT2 \n";
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end());
    // Padding blocks 6 and 7 count as unused even though sockets 0, 1 and 3 shift boot data into
    // them.
    for (uint32_t b : {6u, 7u, 206u, 255u}) EXPECT_FALSE(bench.host().BlockUsage(1, b)) << "block " << b;
    for (uint32_t b : {5u, 200u, 205u}) EXPECT_TRUE(bench.host().BlockUsage(1, b)) << "block " << b;

    struct Row {
        uint32_t logical;
        // Socket 2 has no column because it failed the boot check.
        uint32_t s0, s1, s3;
    };
    // Boot blocks move up past each bad one: with 2 and 4 bad on socket 1, logical 3 lands on 5
    // and logical 5 on 7. Locked block 20 is replaced from the top, by 253 below the tables on 255
    // and 254, and unlocked block 150 from below, by 204. Physical 204 is free for that because
    // logical 204 itself lives on 255.
    const Row rows[] = {{0, 0, 0, 0},       {2, 2, 3, 2},       {3, 4, 5, 3},       {5, 6, 7, 6},
                        {20, 253, 20, 20},  {150, 204, 150, 150}, {202, 202, 202, 202}, {204, 255, 255, 255},
                        {205, 254, 254, 254}};
    for (const Row& r : rows) {
        const std::array<uint32_t, 4> got = bench.Translate(r.logical);
        EXPECT_EQ(got[0], r.s0) << "logical " << r.logical;
        EXPECT_EQ(got[1], r.s1) << "logical " << r.logical;
        EXPECT_EQ(got[3], r.s3) << "logical " << r.logical;
    }

    // Large pages: maps without boot blocks, the empty map behind them, the
    // 3-byte code in every chunk.
    auto chunk = [](const std::vector<uint8_t>& sector) {
        // Eight fixed bytes are followed by the code at offsets 8 to 10, and 0xFF fills the chunk
        // up to 16 bytes.
        std::vector<uint8_t> ch = FromHex("FF FF FF FF FF FE FF FF");
        uint8_t code[3];
        GbbmXsrEcc(sector.data(), 1, code);
        ch.insert(ch.end(), code, code + 3);
        ch.resize(16, 0xFF);
        return ch;
    };
    // Joins four sectors and then four spare chunks. An entry of chunkOf names the sector whose
    // code the chunk carries, and a negative one gives a blank chunk.
    auto page = [&](const std::vector<std::vector<uint8_t>>& s, const std::vector<int>& chunkOf) {
        std::vector<uint8_t> p;
        for (auto& x : s) p.insert(p.end(), x.begin(), x.end());
        for (int k : chunkOf) {
            const std::vector<uint8_t> c = k < 0 ? std::vector<uint8_t>(16, 0xFF) : chunk(s[size_t(k)]);
            p.insert(p.end(), c.begin(), c.end());
        }
        return p;
    };
    const std::vector<uint8_t> empty = Sector(MapHead({}));
    // Map entries pair a bad block with an offset into the RBA area: 53 stands for 200 + 53 = 253,
    // and the 4 below for 204.
    const std::vector<uint8_t> lmap0 = Sector(MapHead({{20, 53}}));
    const std::vector<uint8_t> umap0 = Sector(MapHead({{150, 4}}));
    const std::vector<uint8_t> lpcb = Sector(HeaderHead("LOCKPCHD", 254));
    std::vector<uint8_t> partHead = FromHex("58 53 52 50 41 52 54 49 00 00 01 00 02 00 00 00");
    // Two partitions with four zero fields each account for the 32 zero bytes, at four bytes a
    // field.
    partHead.resize(16 + 32, 0x00);
    const std::vector<uint8_t> part = Sector(partHead);
    struct PageRow {
        const char* name;
        uint32_t block, page;
        int socket;
        std::vector<uint8_t> want;
    };
    // Socket 0 lists block 20 or 150 but never boot block 3. The only bad block of socket 3 is a
    // boot block, so its map is empty like the sectors behind it.
    const PageRow pages[] = {
        {"LPCB map", 204, 1, 0, page({lmap0, lmap0, empty, empty}, {0, 0, 2, 2})},
        {"UPCB map", 202, 1, 0, page({umap0, umap0, empty, empty}, {0, 0, 2, 2})},
        {"LPCB map, boot bad block left out", 204, 1, 3, page({empty, empty, empty, empty}, {0, 0, 2, 2})},
        {"LPCB header and partitions", 204, 0, 0, page({lpcb, lpcb, part, part}, {0, 0, 2, 2})},
    };
    for (const PageRow& r : pages) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(HexDiff(PageOf(bench, r.block, r.page, false).bytes[size_t(r.socket)], r.want), "");
    }
}

TEST(XsrScheme, Checks) {
    struct Row {
        const char* name;
        uint32_t boot;
        uint32_t unlocked;
        const char* message;
    };
    // Each row breaks one limit: eight boot blocks leave no room for padding, start 7 is still
    // inside the six boot blocks plus padding, and 200 is the first RBA block.
    const Row rows[] = {{"boot loader of 8 blocks", 8, 100, "bootloader block size overlaps with XSR area"},
                        {"unlocked area in the boot area", 6, 7, "Start of second partition is below UBA start"},
                        {"unlocked area in the RBA", 6, 200, "Start of second partition overlaps with RBA area"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(kGeo);
        std::vector<Feature> f = XsrFeatures(r.boot, 31);
        f[0].value = r.unlocked;
        bench.SetFeatures(f);
        ExpectBuildError(bench, 172, 553, r.message);
    }
    // A partition count of zero must still build and power up.
    SchemeBench bench(kGeo);
    BuildAndPowerUp(bench, 172, XsrFeatures(6, 0), {});
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> lines = bench.ConsoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgr_ADI_XSR: dtor"), lines.end());
}

}  // namespace
