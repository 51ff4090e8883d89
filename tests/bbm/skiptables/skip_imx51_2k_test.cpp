// Scheme 197 "Skip_iMX51_2Kpage": partitions by byte address, the skip
// layout, and the two table pages of every socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skiptables_util.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using namespace skiptables;

constexpr int kScheme = 197;
// The setting has to be present even when there are no partitions: 0 is accepted, a missing one
// raises.
const std::vector<Feature> kNoPartitions = {{"SMP Partition Number", 0}};

// A socket's table page: the block bits of its bad blocks below 2048, the
// pattern, the code over the first 520 bytes, 0xFF elsewhere.
Bytes WantTable(const Geometry& g, const std::vector<uint32_t>& bad, const char* pattern) {
    // Starts as an erased page, so good blocks keep both of their bits set and need no step of
    // their own.
    Bytes page(g.PageBytes(), 0xFF);
    // Two bits per block, four blocks per byte. Block 6 is byte 1, shift 4, which turns 0xFF into
    // 0xCF; blocks 4 to 7 together make that byte 0x00. 2048 blocks fill exactly 512 bytes, so a
    // higher number would run into the pattern at 512.
    for (uint32_t b : bad)
        if (b < 2048) page[b / 4] &= uint8_t(~(3u << (2 * (b % 4))));
    std::memcpy(page.data() + 512, pattern, 4);
    page[516] = 0x01;
    // Computed last, because the pattern and the byte at 516 belong to the 520 bytes it covers.
    // Bytes 517 to 519 are covered too and stay 0xFF. The result fills 520 to 527.
    const Bytes ecc = RefMx51Bch(page.data(), 520, kMx51Gen4, 12, 0);
    std::memcpy(page.data() + 520, ecc.data(), 8);
    return page;
}

struct Row {
    const char* name;
    Geometry geo;
    BadBlocks bad;
    bool table_on_bad = false;  // a table block is bad on some socket
    // Without partitions just the two table blocks at the end of the device are programmed.
    std::vector<Feature> features = kNoPartitions;
};

// Partition 1 in blocks 0 to 7 of 0x2000-byte blocks, 6 of them data.
const std::vector<Feature> kSixDataBlocks = {{"SMP Partition Number", 1},
                                             {"SMP Partition 1 Start", 0},
                                             {"SMP Partition 1 End", 0xFFFF},
                                             {"SMP Partition 1 Length", 0xB000}};

// The expected tables come from WantTable, built from each socket's own list, so a table mixed up
// between sockets shows as a difference.
TEST(SkipIMX51, EverySocketGetsBothTablePagesOfItsOwnBadBlocks) {
    const std::vector<Row> rows = {
        {"no bad blocks", Geometry::Small(8, 2048, 16, 4, 3), {}},
        {"bad blocks 4 to 7 on one socket", Geometry::Small(8, 2048, 16, 4, 4), {{{}, {4, 5, 6, 7}, {}, {}}}},
        {"x16 bus, scattered bad blocks", Geometry::Small(16, 2048, 16, 4, 3), {{{1, 9}, {}, {13}, {2}}}},
        {"a bad table block is written all the same", Geometry::Small(8, 2048, 16, 4, 3), {{{15}, {}, {}, {}}},
         true},
        {"a partition's data skips each socket's bad blocks", Geometry::Small(8, 2048, 16, 4, 3),
         {{{1, 9}, {}, {0}, {5, 6, 7}}}, false, kSixDataBlocks},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry& g = row.geo;
        const uint32_t n = g.dev_blocks;
        SchemeBench bench(g);
        bench.SetFeatures(row.features);
        ASSERT_NE(bench.Build(kScheme), nullptr);
        bench.PowerUp(row.bad);
        const bbmtest::ProgramRun run = bench.Program();
        // A table block is fixed and cannot move off a bad block, so the row with block 15 bad has
        // to allow a programmed bad block.
        const auto v = bbmtest::LayoutViolations(g, bench.bad_blocks(), run, row.table_on_bad);
        EXPECT_TRUE(v.empty()) << bbmtest::Join(v);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket index " + std::to_string(s));
            const std::vector<uint32_t>& bad = row.bad[size_t(s)];
            // The row with partitions has block 0 bad on index 2, and a failed socket has no
            // programmed pages to compare.
            if (!(run.mask & (1u << s))) continue;  // failed for a bad block 0
            for (const auto& [logical, phys] : run.sockets[size_t(s)].placed) {
                // The last two logical blocks map to themselves, 14 and 15 of 16, whatever is bad.
                // The others take the socket's good blocks in order: with 1 and 9 bad, logical 5
                // goes to 6.
                EXPECT_EQ(phys, logical >= n - 2 ? logical : NthGood(bad, logical)) << "logical " << logical;
                // In the two table blocks page 0 holds the table, checked further down, while
                // pages from 1 on still carry the image.
                for (uint32_t p = logical >= n - 2 ? 1 : 0; p < g.pages_per_blk; ++p)
                    EXPECT_EQ(HexDiff(Got(run, g, s, phys, p), bench.ImagePage(logical, p)), "") << "page " << p;
            }
            // The length of the feature list tells the rows apart: one entry is kNoPartitions with
            // 2 table blocks, otherwise 6 data blocks are added. A new row with other settings
            // needs its own count.
            EXPECT_EQ(run.sockets[size_t(s)].placed.size(), row.features.size() == 1 ? 2u : 8u);
            // Translation is asked directly here, since rows without partitions program no data
            // blocks. The second check takes the end of the user area, for example 16 - 3 - 1 =
            // logical 12.
            EXPECT_EQ(bench.Translate(0)[size_t(s)], NthGood(bad, 0));
            EXPECT_EQ(bench.Translate(n - g.blk_bad_max - 1)[size_t(s)], NthGood(bad, n - g.blk_bad_max - 1));
            // Block n - 2 holds the mirror and n - 1 the main table. They differ in the pattern
            // and, because the code covers the pattern, in the code as well.
            EXPECT_EQ(HexDiff(Got(run, g, s, n - 2, 0), WantTable(g, bad, "1tbB")), "") << "mirror page";
            EXPECT_EQ(HexDiff(Got(run, g, s, n - 1, 0), WantTable(g, bad, "Bbt0")), "") << "main page";
        }
    }
}

TEST(SkipIMX51, TablePagesOfADeviceWithoutBadBlocksHoldTheKnownCodes) {
    const Geometry g = Geometry::Small(8, 2048, 16, 4, 3);
    SchemeBench bench(g);
    bench.SetFeatures(kNoPartitions);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    const bbmtest::ProgramRun run = bench.Program();
    const Bytes mirror = Got(run, g, 0, 14, 0), main = Got(run, g, 0, 15, 0);
    // Fixed bytes instead of WantTable, so this test does not lean on the reference code routine.
    // The 16 bytes are the pattern, 01 with three untouched bytes, and the 8 code bytes at 520 to
    // 527.
    EXPECT_EQ(HexDiff(Slice(mirror, 512, 16), bbmtest::FromHex("31746242 01FFFFFF 255013AD 3D2DFF4F")), "");
    EXPECT_EQ(HexDiff(Slice(main, 512, 16), bbmtest::FromHex("42627430 01FFFFFF 5363F58A C118FF8F")), "");
    EXPECT_EQ(HexDiff(Slice(main, 0, 512), Repeat(0xFF, 512)), "");
    // 2112 is the whole page, 2048 main bytes and 64 spare, so the spare area must be blank as
    // well.
    EXPECT_EQ(HexDiff(Slice(main, 528, 2112 - 528), Repeat(0xFF, 2112 - 528)), "");
}

TEST(SkipIMX51, ASecondPowerUpClearsTheEarlierDevicesPairs) {
    const Geometry g = Geometry::Small(8, 2048, 16, 4, 4);
    SchemeBench bench(g);
    bench.SetFeatures(kNoPartitions);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    // The first device clears the whole of byte 1. The second has block 6 alone bad, so the byte
    // must be 0xCF again; pairs left over from the first device would keep it at 0x00.
    ASSERT_FALSE(bench.PowerUp({{{4, 5, 6, 7}, {}, {}, {}}}));
    ASSERT_FALSE(bench.PowerUp({{{6}, {}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    EXPECT_EQ(HexDiff(Got(run, g, 0, 15, 0), WantTable(g, {6}, "Bbt0")), "");
    EXPECT_EQ(HexDiff(Got(run, g, 0, 14, 0), WantTable(g, {6}, "1tbB")), "");
}

TEST(SkipIMX51, BadBlocksBeyondTheTableAreLeftOut) {
    const Geometry g = Geometry::Small(8, 2048, 2060, 1, 4);
    SchemeBench bench(g);
    bench.SetFeatures(kNoPartitions);
    ASSERT_NE(bench.Build(kScheme), nullptr);
    // Block 2047 is the last pair in byte 511. Blocks 2048 and 2050 would fall on byte 512, where
    // the pattern stands, and must leave no trace. Four bad blocks are just within the limit of 4.
    ASSERT_FALSE(bench.PowerUp({{{3, 2047, 2048, 2050}, {}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    EXPECT_EQ(HexDiff(Got(run, g, 0, 2059, 0), WantTable(g, {3, 2047}, "Bbt0")), "");
}

TEST(SkipIMX51, PartitionsSetTheProgramFlags) {
    struct PRow {
        const char* name;
        Geometry geo;
        std::vector<Feature> features;
        // Clearing flags beforehand shows which blocks the scheme leaves alone: a flag it does not
        // write keeps the host's value.
        std::vector<uint32_t> preset_off;  // flags the host holds cleared before initialisation
        std::vector<int> flags;             // per block: 1 set, 0 cleared
    };
    // U is the block size in bytes, pages per block times 2048: 64 pages give 0x20000, 4 pages
    // give 0x2000. Start and End divided by U give a partition's first and last block.
    const Geometry g64 = Geometry::Small(8, 2048, 12, 64, 2);  // U = 0x20000
    const Geometry g4 = Geometry::Small(8, 2048, 12, 4, 2);    // U = 0x2000
    auto part = [](int n, uint32_t start, uint32_t end, uint32_t length) {
        const std::string p = "SMP Partition " + std::to_string(n) + " ";
        return std::vector<Feature>{{p + "Start", start}, {p + "End", end}, {p + "Length", length}};
    };
    auto cat = [](std::vector<Feature> a, const std::vector<Feature>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Lengths round up to whole blocks: 0x30000 of 0x20000 is 1.5, so 2 blocks, and 0x6001 of
    // 0x2000 is 4 blocks. That last one starts at block 1 and sets 1 to 4 although its partition
    // ends at block 1. Blocks before the first partition keep the host's flag, those after the
    // last are cleared up to the table blocks.
    const std::vector<PRow> rows = {
        {"no partition", g4, kNoPartitions, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"one partition, data in blocks 0 and 1", g64,
         cat({{"SMP Partition Number", 1}}, part(1, 0, 0x7FFFF, 0x30000)), {},
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        // Blocks between partitions are not touched; the host's flags stay.
        {"a gap between two partitions", g4,
         cat(cat({{"SMP Partition Number", 2}}, part(1, 0, 0x3FFF, 0x2000)), part(2, 0x8000, 0xBFFF, 0x4000)),
         {2, 3}, {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1}},
        {"data beyond the partition end, then the rest", g4,
         cat({{"SMP Partition Number", 1}}, part(1, 0x2000, 0x3FFF, 0x6001)), {5},
         {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1}},
        {"a partition to the end", g4, cat({{"SMP Partition Number", 1}}, part(1, 0x4000, 0xFFFFFFFF, 0x4000)),
         {0, 1}, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"a last block at the device size", g4, cat({{"SMP Partition Number", 1}}, part(1, 0x4000, 0x19FFF, 0x4000)),
         {0, 1}, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const PRow& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.SetFeatures(row.features);
        // The scheme writes the flags while it is built, so the starting values must be set before
        // Build.
        for (uint32_t b : row.preset_off) bench.host().SetBlockUsageFlag(1, b, false);
        ASSERT_NE(bench.Build(kScheme), nullptr);
        std::vector<int> got;
        for (uint32_t b = 0; b < row.geo.dev_blocks; ++b) got.push_back(bench.host().BlockUsage(1, b) ? 1 : 0);
        EXPECT_EQ(got, row.flags);
        // The flags are committed once in total, not once per partition.
        EXPECT_EQ(bench.host().BlockUsageCommits(), 1);
    }
}

TEST(SkipIMX51, RefusesMissingOrWrongSettings) {
    struct ERow {
        const char* name;
        Geometry geo;
        std::vector<Feature> features;
        uint32_t code;
        // The dash marks an exception without a text and is checked through has_message instead.
        std::string message;  // "-": none
        std::string console;
    };
    const Geometry g = Geometry::Small(8, 2048, 16, 4, 2);
    // Settings are asked for one after another, and the message names the first one missing. 17 *
    // 0x2000 + 0x1FFF is the last byte of block 17 on a device of 16 blocks. The row with 17
    // partitions supplies no partition settings, so the number itself must be refused before those
    // are read.
    const std::vector<ERow> rows = {
        {"no partition number", g, {}, 553, "Missing parameter: SMP Partition Number", ""},
        {"no end of partition 1", g, {{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 0}}, 553,
         "Missing parameter: SMP Partition 1 End", ""},
        {"end past the device", g,
         {{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 17 * 0x2000 + 0x1FFF},
          {"SMP Partition 1 Length", 0x2000}},
         553, "Partition End Address exceeds device size.", ""},
        {"more than 16 partitions", g, {{"SMP Partition Number", 17}}, 553,
         "SMP Partition Number exceeds 16 partitions.", ""},
        {"4096-byte pages", Geometry::Small(8, 4096, 16, 4, 2), kNoPartitions, 40, "-",
         "BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size."},
    };
    for (const ERow& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.SetFeatures(row.features);
        auto r = bench.host().Call([&] { return bench.Build(kScheme); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, row.code);
        EXPECT_EQ(r.exception->file, "BBMgr_Skip_iMX51_2Kpage");
        if (row.message == "-")
            EXPECT_FALSE(r.exception->has_message);
        else
            EXPECT_EQ(r.exception->message, row.message);
        // Just the page size row expects a console line, because its exception carries no text.
        if (!row.console.empty()) {
            EXPECT_TRUE(Contains(bench.ConsoleLines(), row.console));
        }
        // Destroyed by hand, so that the buffers can be counted while the host still exists. A
        // refused build must leave none behind.
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(SkipIMX51, MarkOffsetAndDestructor) {
    SchemeBench bench(Geometry::Small(8, 2048, 16, 4, 2));
    // 7 is a value that scheme 0 would pass over; this scheme uses it as it stands.
    bench.SetFeatures({{"SMP Partition Number", 0}, {"Bad Block Marker Offset", 7}});
    ASSERT_NE(bench.Build(kScheme), nullptr);
    EXPECT_EQ(bench.MarkOffset(), 7u) << "taken unchecked";
    ASSERT_FALSE(bench.PowerUp({{{3}, {}, {}, {}}}));
    bench.ClearConsole();
    bench.Destroy();
    // Destructors run from the derived class down to the base, and each of the three prints its
    // line once.
    EXPECT_EQ(DtorLines(bench.ConsoleLines()),
              (std::vector<std::string>{"BBMgr_Skip_iMX51_2Kpage: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
