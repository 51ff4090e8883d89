// Scheme 156 "Mixed style Multiple Partition": partition styles, NO
// PADDING, allowances, unprogrammed bad blocks, the BBMAP pages with their
// Reed-Solomon parity, the exchange of block 0 and the BBMAP block, and the
// read-back of the map in table-style detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/partition/mixed_map_code.h"
#include "partition_support.h"

namespace {

using bbmtest::Feature;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using parttest::All;

// Positions and lengths are in blocks. The attribute is 64 bits wide so that a value such as
// 0xFFFF0001 stays positive and cannot be taken for the -1 that leaves the feature out.
struct MixedPart {
    uint32_t start, end, len;
    int64_t attr;  // -1: no attribute feature
};

std::vector<Feature> Mixed(const std::vector<MixedPart>& parts) {
    std::vector<Feature> f;
    for (size_t k = 0; k < parts.size(); ++k) {
        // Feature names count partitions from 1, while the scheme's log lines count them from 0.
        const std::string n = "QMP Partition " + std::to_string(k + 1) + " ";
        f.push_back({n + "Start", parts[k].start});
        f.push_back({n + "End", parts[k].end});
        f.push_back({n + "Length", parts[k].len});
        // Left out, the scheme falls back on its own default attribute, which the row with 90
        // blocks in 100..199 relies on.
        if (parts[k].attr >= 0) f.push_back({n + "Attribute", uint32_t(parts[k].attr)});
    }
    return f;
}

// An attribute with the style and the default allowance.
constexpr int64_t A(uint32_t style) { return int64_t(0xFFFF0000u | style); }

// 64 blocks of 4 pages of 2048 + 64 bytes: one map page per copy, 4 chunks.
Geometry MixGeo() { return Geometry::Small(8, 2048, 64, 4, 8); }
// A skip partition, then a style-3 map partition at the device end.
std::vector<Feature> WithMap() { return Mixed({{0, 59, 50, A(1)}, {60, 63, 2, A(3)}}); }

// Takes a bare pointer so that it serves arrays as well as vectors; the caller has to make sure
// that from + n bytes exist.
std::vector<uint8_t> Slice(const uint8_t* p, size_t from, size_t n) { return std::vector<uint8_t>(p + from, p + from + n); }

TEST(MixedMapCode, GeneratorAndKnownParities) {
    // Lowest degree first, closed by the leading 1. All values are below 1024, and the ten parity
    // bytes are eight symbols of 10 bits.
    const uint16_t g[9] = {836, 587, 58, 928, 663, 323, 51, 510, 1};
    for (int d = 0; d <= 8; ++d) EXPECT_EQ(mixed_map::GeneratorCoefficient(d), g[d]) << "g" << d;
    uint8_t map[512];
    uint8_t parity[10];
    // Zeros give a zero parity and a map of FF bytes does not, so the map is encoded as it stands,
    // without inverting it.
    std::fill(map, map + 512, 0);
    mixed_map::ChunkParity(map, parity);
    EXPECT_EQ(HexDiff(Slice(parity, 0, 10), std::vector<uint8_t>(10, 0)), "");
    std::fill(map, map + 512, 0xFF);
    mixed_map::ChunkParity(map, parity);
    EXPECT_EQ(HexDiff(Slice(parity, 0, 10), FromHex("3F 27 56 F5 29 D8 61 D9 9D 14")), "");
    // Block 5 marked bad: four blocks to a byte puts it in byte 1, pair 1, and clearing bits 2 and
    // 3 of FF gives F3. The same map and parity return in the programmed pages.
    map[1] = 0xF3;
    mixed_map::ChunkParity(map, parity);
    EXPECT_EQ(HexDiff(Slice(parity, 0, 10), FromHex("5B 02 1C 80 15 C9 49 BE E9 63")), "");
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "style 1 skips up from its start, style 2 down from its end";
        c.scheme = 156;
        c.geo = MixGeo();
        c.features = Mixed({{4, 15, 10, A(1)}, {16, 31, 10, A(2)}});
        c.pages_from_image = false;
        // Socket 3 has two bad blocks inside the downward partition, so the shift grows on the way
        // down: logical 30 moves by one, 26 and 22 by two.
        c.bad = {{{4}, {31}, {}, {25, 30}}};
        // On socket 3 the good blocks from the top are 31, 29, 28, 27, 26, 24. Logical 26 is the
        // sixth from the end and therefore lands on 24.
        c.translations = {{4, {5, 4, 4, 4}},      {13, {14, 13, 13, 13}}, {31, {31, 30, 31, 31}}, {30, {30, 29, 30, 29}},
                          {22, {22, 21, 22, 20}}, {26, {26, 25, 26, 24}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "default allowance of a style-1 partition 100..199 holding 90";
        c.scheme = 156;
        c.geo = Geometry::Small(8, 2048, 256, 4, 16);
        c.pages = false;
        // The -1 omits the attribute. The expected log shows the defaults: style 1 and an
        // allowance of all spares, 100 blocks less the 90 of data, which is 10.
        c.features = Mixed({{100, 199, 90, -1}});
        c.log_lines = {"Partition#0: start = 0x64, end = 0xC7, length = 0x5A, (datafile start = #100) style = 0x1, "
                       "maxBB = #10 [IN BLOCK]\n",
                       "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not "
                       "supportted!\n"};
        // Eleven bad blocks, 100 to 110, one above that allowance.
        c.bad = {{{}, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, {}, {}}};
        c.dut_errors = {{0x02, 7}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "NO PADDING lowers the data start of the partitions above";
        c.scheme = 156;
        c.geo = Geometry::Small(8, 2048, 256, 4, 16);
        c.pages = false;
        // The 0x80 bit in the first attribute is NO PADDING: its 20 spares take up no room in the
        // data, so the second partition's data starts at 80 rather than 100.
        c.features = Mixed({{0, 99, 80, A(0x81)}, {100, 149, 50, A(1)}});
        // Logical 80 is therefore physical 100, and the last of the 50 blocks, logical 129, is
        // physical 149.
        c.translations = {{79, All(79)}, {80, All(100)}, {129, All(149)}};
        c.log_lines = {"Partition#0: start = 0x0, end = 0x63, length = 0x50, (datafile start = #0) NO PADDING style = "
                       "0x1, maxBB = #20 [IN BLOCK]\n",
                       "Partition#1: start = 0x64, end = 0x95, length = 0x32, (datafile start = #80) style = 0x1, "
                       "maxBB = #0 [IN BLOCK]\n"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "too many bad blocks fail the socket with code 7";
        c.scheme = 156;
        c.geo = MixGeo();
        c.pages = false;
        c.features = Mixed({{4, 15, 10, A(1)}});
        // Blocks 4 to 15 are twelve and hold ten, so two bad blocks would pass and three do not.
        // In this scheme's log DUT1 is socket 1, the same number as the bit in the mask.
        c.bad = {{{}, {5, 6, 7}, {}, {}}};
        c.log_lines = {"There are too many bad blocks(3) in partition#0 on DUT1, only #2 BB allowed\n"};
        c.dut_errors = {{0x02, 7}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "an allowance of 0xFFFFFFFF never fails";
        c.scheme = 156;
        c.geo = MixGeo();
        c.pages = false;
        // The plain 1 has zero in the upper half that elsewhere asks for the default allowance;
        // the separate maxBB feature supplies the allowance instead.
        c.features = Mixed({{4, 15, 10, 1}});
        c.features.push_back({"QMP Partition 1 maxBB", 0xFFFFFFFFu});
        // The same three bad blocks as in the row before, which failed the socket there.
        c.bad = {{{}, {5, 6, 7}, {}, {}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "an End at the device size is taken while the data stays on the device";
        c.scheme = 156;
        c.geo = MixGeo();
        c.pages = false;
        // 64 is one past the last block, but ten blocks from 54 end at 63, so nothing falls off
        // the device.
        c.features = Mixed({{54, 64, 10, A(0)}});
        c.translations = {{54, All(54)}, {63, All(63)}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a partition from block 0 without an End is taken";
        c.scheme = 156;
        c.geo = MixGeo();
        c.pages = false;
        // 0xFFFFFFFF stands for an End that is not given.
        c.features = Mixed({{0, 0xFFFFFFFFu, 10, A(0)}});
        c.translations = {{0, All(0)}, {9, All(9)}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "an End past the device size is refused";
        c.scheme = 156;
        c.geo = MixGeo();
        // Refused for the End alone: ten blocks from 4 would stay well inside the device.
        c.features = Mixed({{4, 65, 10, 1}});
        c.errors = {{553, "Partition End Address exceeds device size."}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "an End at the device size is refused when a NO PADDING partition moves data onto block 64";
        c.scheme = 156;
        c.geo = MixGeo();
        // The first partition gives up its padding, so the second's data starts at 5; its 55
        // blocks from physical 10 need block 64, which does not exist.
        c.features = Mixed({{0, 9, 5, A(0x81)}, {10, 64, 55, A(0)}});
        c.errors = {{553, "Partition End Address exceeds device size."}};
        rows.push_back(c);
    }
    return rows;
}

TEST(MixedStyle, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(MixedStyle, NoPartitionsNoMap) {
    SchemeBench bench(MixGeo());
    bench.SetFeatures({});
    ASSERT_NE(bench.Build(156), nullptr);
    EXPECT_EQ(bench.scheme()->BB_QueryStyle(), 0);
    EXPECT_FALSE(bench.scheme()->BBMDisturbBlankCheck());
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 64), "");
    ASSERT_FALSE(bench.PowerUp({}));
    // The flag catches the case where no exception is thrown, in which the check inside the
    // handler would not run at all.
    bool raised = false;
    try {
        bench.Translate(3);
    } catch (const sim::HostException& e) {
        raised = true;
        EXPECT_EQ(e.code, 40u);
    }
    EXPECT_TRUE(raised);
}

TEST(MixedStyle, StyleZeroLeavesBadBlocksUnprogrammedOnTheirSocket) {
    SchemeBench bench(MixGeo());
    bench.SetFeatures(Mixed({{0, 31, 20, A(0)}}));
    ASSERT_NE(bench.Build(156), nullptr);
    EXPECT_TRUE(bench.scheme()->BBMDisturbBlankCheck());
    // Style 0 does not skip: block 7 stays empty on socket 2, and on the other sockets logical 7
    // is still physical 7.
    ASSERT_FALSE(bench.PowerUp({{{}, {}, {7}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    EXPECT_EQ(run.sockets[2].Page(bench.geometry(), 7, 0), nullptr);
    ASSERT_NE(run.sockets[1].Page(bench.geometry(), 7, 0), nullptr);
    EXPECT_EQ(HexDiff(*run.sockets[1].Page(bench.geometry(), 7, 3), bench.ImagePage(7, 3)), "");
}

TEST(MixedStyle, MapPagesPerSocket) {
    const Geometry g = MixGeo();
    SchemeBench bench(g);
    bench.SetFeatures(WithMap());
    ASSERT_NE(bench.Build(156), nullptr);
    EXPECT_EQ(bench.scheme()->BB_QueryStyle(), 2);
    // 50 data blocks of the first partition and the two map copies at 60 and 61; the spares of
    // both partitions are not flagged.
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 64), "0-49 60-61");
    ASSERT_FALSE(bench.PowerUp({{{5}, {}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    for (int s : {0, 1}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint8_t>* p = run.sockets[s].Page(g, 60, 0);
        ASSERT_NE(p, nullptr);
        const std::vector<uint8_t> img = bench.ImagePage(60, 0);
        // A chunk is 512 map bytes, 6 bytes in between and 10 parity bytes, 528 in all, so four of
        // them fill the 2112-byte page.
        for (uint32_t c = 0; c < 4; ++c) {
            SCOPED_TRACE("chunk " + std::to_string(c));
            std::vector<uint8_t> map(512, 0xFF);
            // The 64 blocks need just the first 16 map bytes; everything behind them, chunks 1 to
            // 3 included, stays FF. Bad block 5 appears on socket 0 alone.
            if (s == 0 && c == 0) map[1] = 0xF3;
            EXPECT_EQ(HexDiff(Slice(p->data(), 528 * c, 512), map), "");
            // The parity covers the 512 map bytes and not the six that follow, so unmarked chunks
            // share one parity although those six bytes differ.
            const std::string parity =
                s == 0 && c == 0 ? "5B 02 1C 80 15 C9 49 BE E9 63" : "3F 27 56 F5 29 D8 61 D9 9D 14";
            EXPECT_EQ(HexDiff(Slice(p->data(), 528 * c + 518, 10), FromHex(parity)), "");
            std::vector<uint8_t> mid = Slice(img.data(), 528 * c + 512, 6);
            if (c == 1) mid[0] = 0x01;
            // Chunk 0 carries the signature 1tbB at 514. The vector made by FromHex lives until
            // the end of the statement, long enough for the copy.
            if (c == 0) std::copy_n(FromHex("31 74 62 42").begin(), 4, mid.begin() + 2);
            EXPECT_EQ(HexDiff(Slice(p->data(), 528 * c + 512, 6), mid), "");
        }
        // Page 1 is not a table page: the image's.
        EXPECT_EQ(HexDiff(*run.sockets[s].Page(g, 60, 1), bench.ImagePage(60, 1)), "");
    }
}

TEST(MixedStyle, CopyInTheLastBlockSignsBbt0) {
    const Geometry g = MixGeo();
    SchemeBench bench(g);
    // A single copy in a style-2 partition goes to its upper end, block 63.
    bench.SetFeatures(Mixed({{0, 59, 50, A(1)}, {60, 63, 1, A(2)}}));
    ASSERT_NE(bench.Build(156), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    const bbmtest::ProgramRun run = bench.Program();
    const std::vector<uint8_t>* p = run.sockets[3].Page(g, 63, 0);
    ASSERT_NE(p, nullptr);
    // These bytes read Bbt0, where the copy at block 60 in the test above has 1tbB.
    EXPECT_EQ(HexDiff(Slice(p->data(), 514, 4), FromHex("42 62 74 30")), "");
}

// The page as the algorithm hands it back: one big-endian 16-bit word per
// data byte of an 8-bit device.
std::vector<uint16_t> AsReadBack(const std::vector<uint8_t>& page) {
    std::vector<uint16_t> w(page.size());
    for (size_t k = 0; k < page.size(); ++k) {
        // Going through bytes yields 00 then data in memory on any host.
        uint8_t* b = reinterpret_cast<uint8_t*>(&w[k]);
        b[0] = 0;
        b[1] = page[k];
    }
    return w;
}

TEST(MixedStyle, MapReadBackInTableStyle) {
    const Geometry g = MixGeo();
    SchemeBench bench(g);
    bench.SetFeatures(WithMap());
    ASSERT_NE(bench.Build(156), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{5}, {}, {9}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    BadBlockMgr* m = bench.scheme();
    EXPECT_EQ(m->BB_TableGetNumPages(), 2);
    int block = -1, page = -1;
    ASSERT_EQ(m->BB_TableQueryPage(1, block, page), 1);
    EXPECT_EQ(block, 61);
    EXPECT_EQ(page, 0);
    // There are two copies, numbered 0 and 1, so a request for a third answers 0.
    EXPECT_EQ(m->BB_TableQueryPage(2, block, page), 0);

    struct Row {
        std::string name;
        int corrupt_socket;  // -1: none
        size_t offset;
        uint8_t value;
        bool parity_follows;  // the parity is recomputed over the changed map
        bool complete;
        std::vector<std::pair<uint32_t, uint8_t>> bad;  // block, socket bits
    };
    // 0xBF in byte 3 turns the top pair into binary 10, which is block 3 * 4 + 3 = 15, so a pair
    // need not be 00 to count as bad. Byte 40 lies past the 16 map bytes in use, yet without a
    // matching parity it still spoils the socket. Offset 514 is the first signature byte.
    const std::vector<Row> rows = {
        {"as programmed", -1, 0, 0, false, true, {{5, 0x01}, {9, 0x04}, {4, 0}, {63, 0}}},
        {"a pair 10 reads bad", 1, 3, 0xBF, true, true, {{15, 0x02}, {5, 0x01}}},
        {"a parity mismatch leaves the socket incomplete", 3, 40, 0x00, false, false, {}},
        {"a missing signature leaves the socket incomplete", 2, 514, 0x00, false, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::vector<uint16_t>> words;
        for (int s = 0; s < 4; ++s) {
            std::vector<uint8_t> p = *run.sockets[s].Page(g, 60, 0);
            if (s == r.corrupt_socket) {
                p[r.offset] = r.value;
                // Writes the new parity into the page it is calculated from; input 0 to 511 and
                // output 518 to 527 do not overlap.
                if (r.parity_follows) mixed_map::ChunkParity(p.data(), p.data() + 518);
            }
            words.push_back(AsReadBack(p));
        }
        uint16_t* ptrs[4] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
        EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
        // Answers 1 even for the damaged rows, unlike the ICERA schemes; the damage becomes
        // visible in the answer of BB_GetBadBlockInfo.
        ASSERT_EQ(m->BB_TableAnalyzeResult(0, ptrs), 1);
        std::vector<uint8_t> map(64, 0xEE);
        EXPECT_EQ(m->BB_GetBadBlockInfo(map.data()), r.complete);
        // The incomplete rows list no blocks, so the map is not examined for them.
        for (const auto& [b, bits] : r.bad) EXPECT_EQ(map[b], bits) << "block " << b;
    }
}

TEST(MixedStyle, OperationModeThreeTradesBlockZeroAndTheMapBlock) {
    const Geometry g = MixGeo();
    SchemeBench bench(g);
    // Set before the scheme is built and powered up, so the exchange is in force when the pages
    // are programmed.
    bench.host().SetOpMode(3);
    bench.SetFeatures(WithMap());
    ASSERT_NE(bench.Build(156), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {3}, {}, {}}}));
    // 61 is the second of the two map copies. The exchange works both ways, so no two logical
    // blocks share a physical one.
    EXPECT_EQ(bench.Translate(0), All(61));
    EXPECT_EQ(bench.Translate(61), All(0));
    const bbmtest::ProgramRun run = bench.Program();
    // Block 0's data at block 0, the map block's at 61 with its map page.
    EXPECT_EQ(HexDiff(*run.sockets[1].Page(g, 0, 2), bench.ImagePage(0, 2)), "");
    EXPECT_EQ(HexDiff(*run.sockets[1].Page(g, 61, 1), bench.ImagePage(61, 1)), "");
    const std::vector<uint8_t>* map = run.sockets[1].Page(g, 61, 0);
    ASSERT_NE(map, nullptr);
    // Block 3 is the top pair of byte 0, and clearing bits 6 and 7 of FF leaves 3F.
    EXPECT_EQ((*map)[0], 0x3F);  // block 3 bad on this socket
    // The mode is looked at on each translation: changing it ends the exchange without building
    // the scheme again.
    bench.host().SetOpMode(1);
    EXPECT_EQ(bench.Translate(0), All(0));
}

TEST(MixedStyle, DestructorLineAndBuffersBack) {
    SchemeBench bench(MixGeo());
    bench.SetFeatures(WithMap());
    ASSERT_NE(bench.Build(156), nullptr);
    bench.PowerUp({});
    // Cleared so that the lines collected afterwards come from the teardown alone.
    bench.ClearConsole();
    bench.Destroy();
    EXPECT_EQ(qcomtest::DestructorLines(bench),
              (std::vector<std::string>{"BBMgr_MixedStyleMPF: dtor", "BadBlockMgr: dtor"}));
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
