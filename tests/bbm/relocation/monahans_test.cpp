// Scheme 108 ("Monahans BBM"): relocation into the reserve pool, the 'N','R'
// table page and its 6-byte code, the reserved table pages of block 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bbm/relocation/spare_codes.h"
#include "reloc_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

// The value set under this feature is called N below. Unless a next block is set, the pool is the
// last N blocks of the device: with 64 blocks and N = 4 it is 60 to 63, and replacements are
// handed out from 63 downwards.
const char kReserved[] = "MON: Number of Reserved blocks";

// Callers pass 512 bytes of data and a word size of 1 or 2. The word size only decides which byte
// of a buffer pair counts as the low half of a 16-bit word.
std::vector<uint8_t> Code6(const std::vector<uint8_t>& data, uint8_t wordSize) {
    std::vector<uint8_t> c(6);
    ECC_Monahans_6BYTE(data.data(), c.data(), wordSize);
    return c;
}

// Uniform data, all 00 or all FF, gives an all-zero code, so an erased 512-byte segment does not
// have an erased (FF) code. In the other two rows a single set bit sets 11 code bits: 55 55 15 has
// 4 + 4 + 3, and 45 55 15 04 has 3 + 4 + 3 + 1.
TEST(MonahansEcc, KnownVectors) {
    struct Row {
        const char* name;
        std::vector<std::pair<size_t, uint8_t>> set;  // bytes that are not 0
        uint8_t fill;
        const char* want;
    };
    for (const Row& row : {Row{"zeros", {}, 0x00, "00 00 00 00 00 00"}, Row{"ones", {}, 0xFF, "00 00 00 00 00 00"},
                           Row{"byte 0 = 01", {{0, 0x01}}, 0x00, "55 55 15 00 00 00"},
                           Row{"byte 1 = 01", {{1, 0x01}}, 0x00, "45 55 15 04 00 00"}}) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> d(512, row.fill);
        for (auto [at, v] : row.set) d[at] = v;
        EXPECT_EQ(HexDiff(Code6(d, 1), FromHex(row.want)), "");
    }
}

// The 4096 data bits split into two planes of 2048 bits, the even and the odd bits of the 16-bit
// words. 2048 is 2 to the 11th, and a flipped bit changes one code bit for each of its 11 position
// bits. The code interleaves the planes: even code bits belong to one, odd code bits to the other.
TEST(MonahansEcc, SingleBitFlipChangesElevenBitsOfItsOwnPlane) {
    std::mt19937 rng(7);
    std::vector<uint8_t> d(512);
    for (uint8_t& b : d) b = uint8_t(rng());
    for (uint8_t ws : {1, 2}) {
        const std::vector<uint8_t> base = Code6(d, ws);
        for (size_t byte : {size_t(0), size_t(1), size_t(300), size_t(511)}) {
            for (int bit = 0; bit < 8; ++bit) {
                SCOPED_TRACE("word size " + std::to_string(ws) + ", byte " + std::to_string(byte) + " bit " +
                             std::to_string(bit));
                std::vector<uint8_t> f = d;
                f[byte] ^= uint8_t(1u << bit);
                const std::vector<uint8_t> c = Code6(f, ws);
                // The word bit: which plane (even/odd) owns it.
                const bool highByte = ws == 1 ? (byte & 1) : !(byte & 1);
                // For word size 2 the even byte is the high one, so byte 300, bit 3 is word bit
                // 11. Adding 8 keeps the parity, so the plane follows from the bit number in
                // either byte.
                const int wordBit = bit + (highByte ? 8 : 0);
                int changed = 0, wrongPlane = 0;
                for (int k = 0; k < 48; ++k) {
                    // Code bit k is counted from the lowest bit of byte 0, so k = 10 is bit 2 of
                    // byte 1.
                    if (((base[size_t(k / 8)] ^ c[size_t(k / 8)]) >> (k % 8)) & 1) {
                        ++changed;
                        if ((k & 1) != (wordBit & 1)) ++wrongPlane;
                    }
                }
                EXPECT_EQ(changed, 11);
                EXPECT_EQ(wrongPlane, 0);
            }
        }
    }
}

// With word size 2 the first byte of a pair is the high half of the word. Exchanging the bytes of
// all pairs and using word size 1 must therefore give the same code. Only the input is exchanged
// here; the six code bytes come out in the same order both ways.
TEST(MonahansEcc, SixteenBitWordsAreTheBufferPairs) {
    std::mt19937 rng(3);
    std::vector<uint8_t> d(512);
    for (uint8_t& b : d) b = uint8_t(rng());
    std::vector<uint8_t> swapped = d;
    for (size_t k = 0; k < 512; k += 2) std::swap(swapped[k], swapped[k + 1]);
    EXPECT_EQ(HexDiff(Code6(d, 2), Code6(swapped, 1)), "");
}

// ---- The scheme -----------------------------------------------------------------

const Geometry kX8 = Geometry::Small(8, 2048, 64, 4, 8);
// The first four arguments are bus width, main-area bytes, blocks and pages per block. Page 3 is
// therefore the last page of a block, and in block 0 it holds the table.
const Geometry kX16 = Geometry::Small(16, 2048, 64, 4, 8);

// Each inner list of bad blocks belongs to one socket index, and a translation row gives the
// physical block on sockets 0 to 3 for one logical block. The first case is built for both bus
// widths, as the block mapping must not depend on the width.
std::vector<SchemeCase> LayoutRows() {
    std::vector<SchemeCase> rows;
    for (const Geometry& g : {kX8, kX16}) {
        const std::string w = "x" + std::to_string(g.width) + ": ";
        {
            SchemeCase c;
            c.name = w + "bad blocks relocate into the pool on their socket only";
            c.scheme = 108;
            c.geo = g;
            c.features = {{kReserved, 4}};
            // Bad blocks are served in ascending order: on socket 0, block 5 takes 63 and block 9
            // takes 62. Socket 3 has four bad blocks, which is exactly N, so it does not fail
            // although nothing in its pool is usable.
            c.bad = {{{5, 9}, {}, {3, 62}, {60, 61, 62, 63}}};
            c.pages_from_image = false;
            // 64 blocks less the pool of 4 leave 60 blocks to program, 0 to 59.
            c.prog_blocks = 60;
            c.read_blocks = 60;
            // Socket 2: 62 is bad, so 3 takes 63. Socket 3: its whole pool is
            // bad, nothing below it is.
            c.translations = {{5, {63, 5, 5, 5}}, {9, {62, 9, 9, 9}}, {3, {3, 3, 63, 3}}, {59, {59, 59, 59, 59}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
    }
    {
        SchemeCase c;
        c.name = "n = N passes; N + 1 fails the socket, the others go on";
        c.scheme = 108;
        c.geo = kX8;
        c.features = {{kReserved, 4}};
        // Socket 1 uses up its pool: blocks 1, 2, 3, 4 go to 63, 62, 61, 60. Socket 0 has one bad
        // block too many, gets no relocation at all and keeps translating 1 to 1 and 4 to 4.
        c.bad = {{{1, 2, 3, 4, 5}, {1, 2, 3, 4}, {}, {}}};
        c.pages_from_image = false;
        c.failed_sockets = 0x01;
        // The pair is a socket mask and an error code. Messages number the sockets the other way
        // round: socket index 0 is DUT4 and index 3 is DUT1.
        c.dut_errors = {{0x01, 6}};
        c.log_lines = {"Found too many bad blocks: 5, on DUT4, max allowed is 4 \n"};
        c.translations = {{4, {4, 60, 4, 4}}, {1, {1, 63, 1, 1}}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a refused socket failure ends the power-up";
        c.scheme = 108;
        c.geo = kX8;
        c.features = {{kReserved, 2}};
        // Three bad blocks against N = 2 make socket 2 fail. The host turns down that first error
        // report, and then the whole power-up has to stop instead of going on with the remaining
        // sockets.
        c.bad = {{{}, {}, {7, 8, 9}, {}}};
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a bad block 0 is the base's failure";
        c.scheme = 108;
        c.geo = kX8;
        c.features = {{kReserved, 4}};
        c.bad = {{{}, {0}, {}, {}}};
        c.pages_from_image = false;
        // Block 0 holds the table page and cannot be relocated, so one bad block 0 fails the
        // socket however large the pool is. Index 1 is mask 0x02 and appears as Skt3 in the log.
        c.failed_sockets = 0x02;
        c.log_lines = {"Block 0 is bad on Skt3"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "image smaller than the device; windows of 3 blocks";
        c.scheme = 108;
        c.geo = kX16.WithImageBlocks(10);
        c.features = {{kReserved, 6}, {"Spare area", 1}};
        c.bad = {{{2}, {}, {}, {9}}};
        c.window_blocks = 3;
        c.pages_from_image = false;
        c.prog_blocks = 10;
        // Sockets count down from 63 independently, so block 2 on socket 0 and block 9 on socket 3
        // both get block 63. The image size of 10 blocks does not move the pool, which stays at
        // the end of the 64-block device.
        c.translations = {{2, {63, 2, 2, 2}}, {9, {9, 9, 9, 63}}};
        rows.push_back(c);
    }
    return rows;
}

TEST(MonahansScheme, RelocatesBadBlocksIntoThePool) {
    for (const SchemeCase& c : LayoutRows()) RunCase(c);
}

// Each refusal is raised while the scheme is built, with code 553 and its own message, so no bad
// block list or power-up is involved. The second half checks the largest values that must still be
// accepted.
TEST(MonahansScheme, InitializeRefusesWhatItCannotServe) {
    struct Row {
        const char* name;
        Geometry geo;
        std::vector<Feature> features;
        const char* message;
    };
    // The spare area is forced to 64 bytes so that this geometry passes the large-page check and
    // reaches the check of the codes. A 4096-byte main area needs eight codes of 6 bytes, 48
    // bytes, but only 24 bytes remain from spare offset 40 on.
    Geometry x8_4096_64 = Geometry::Small(8, 4096, 16);
    x8_4096_64.spare_words = 64;
    const Row rows[] = {
        {"16-byte spare area",
         Geometry::Small(8, 512, 16),
         {{kReserved, 2}},
         "Only Large page devices supportted by this BBM now"},
        {"128-byte spare area",
         Geometry::Small(8, 4096, 16),
         {{kReserved, 2}},
         "Only Large page devices supportted by this BBM now"},
        {"pool size missing", kX8, {}, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"pool larger than the device",
         kX8,
         {{kReserved, 65}},
         "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"table does not fit the main area",
         Geometry::Small(8, 2048, 600),
         {{kReserved, 511}},
         "No Enough space for the BB table\n"},
        {"6-byte codes of a 4096-byte main area",
         x8_4096_64,
         {{kReserved, 2}, {"Spare area", 1}},
         "The ECC of the BB table page does not fit this page size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.SetFeatures(row.features);
        ExpectBuildError(bench, 108, 553, row.message);
    }
    struct Fits {
        const char* name;
        uint32_t blocks;
        uint32_t reserve;
    };
    // The table takes 4N + 4 bytes and has to stay below the main-area size: N = 510 gives 2044
    // and passes, while N = 511 gives 2048 and is refused above. A pool equal to the device (300
    // of 300) is still in range; only a larger one, such as 65 of 64, is not.
    for (const Fits& row :
         {Fits{"N = 510 on a 2048-byte main area", 600, 510}, Fits{"the whole device as the pool", 300, 300}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(8, 2048, row.blocks).WithImageBlocks(2));
        bench.SetFeatures({{kReserved, row.reserve}});
        auto r = bench.host().Call([&] { return bench.Build(108); });
        EXPECT_FALSE(r.Raised()) << r.exception->what();
    }
}

// A moved reserve area is judged on each socket's own bad blocks: a socket
// fails only when a bad block the job programs would be replaced past the
// device or on an image block.
TEST(MonahansScheme, MovedReserveAreaIsDecidedPerSocket) {
    const auto All = [](uint32_t b) { return std::array<uint32_t, 4>{b, b, b, b}; };
    struct Row {
        const char* name;
        uint32_t image_blocks;
        uint32_t next;
        BadBlocks bad;
        uint8_t failed;
        std::string log;
        std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> translations;
    };
    const std::vector<Row> rows = {
        {"next block 63 keeps the replacements above the image", 10, 63, {{{5}, {}, {5, 62}, {}}}, 0, "",
         {{5, {62, 5, 61, 5}}}},
        {"next block past the device, a socket without bad blocks", 10, 65, {{{}, {}, {}, {}}}, 0, "", {{5, All(5)}}},
        {"next block past the device", 10, 65, {{{}, {7}, {}, {}}}, 0x02,
         "Bad block 7 on DUT3 has no replacement on the device with 'MON: Next Block of Reserved Area' = 65\n",
         {{7, All(7)}}},
        {"next block among the image's blocks", 64, 40, {{{}, {}, {}, {3}}}, 0x08,
         "Bad block 3 on DUT1 would be replaced by image block 39 with 'MON: Next Block of Reserved Area' = 40\n",
         {{3, All(3)}}},
        {"a bad block the job does not program needs no place", 10, 40, {{{30}, {}, {}, {}}}, 0, "",
         {{5, All(5)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(kX8.WithImageBlocks(row.image_blocks));
        BuildAndPowerUp(bench, 108, {{kReserved, 4}, {"MON: Next Block of Reserved Area", row.next}}, row.bad);
        EXPECT_EQ(bench.host().FailedSocketMask(), row.failed);
        // Rows with an empty text skip the log check. A failed socket keeps the identity
        // translation, as the rows for blocks 7 and 3 show.
        EXPECT_TRUE(row.log.empty() || Logged(bench, row.log)) << row.log;
        for (const auto& [logical, want] : row.translations) EXPECT_EQ(bench.Translate(logical), want) << logical;
    }
}

// With N = 5 the pool is 59 to 63, so blocks 0 to 58 are flagged as in use and the pool blocks are
// not. The flags must also have been committed to the host at least once.
TEST(MonahansScheme, FlagsThePoolAndGivesBackItsBuffers) {
    SchemeBench bench(kX8);
    BuildAndPowerUp(bench, 108, {{kReserved, 5}}, {});
    for (uint32_t b = 0; b < 64; ++b) EXPECT_EQ(bench.host().BlockUsage(1, b), b < 59) << "block " << b;
    EXPECT_GE(bench.host().BlockUsageCommits(), 1);
    // Clearing first makes sure that the line found below was printed by the destruction. The
    // buffer check has to come after Destroy, because the scheme may hold its buffers until then.
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> lines = bench.ConsoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgr_Monahans: dtor"), lines.end());
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

// The table page of the edge-case device: 2048 blocks, N = 16.
TEST(MonahansScheme, TablePageBytes) {
    struct Row {
        const char* name;
        uint8_t width;
        std::vector<uint32_t> bad;
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        const char* head;  // the first bytes of the page
        std::vector<Feature> more = {};
    };
    const Row rows[] = {
        {"x8 no bad blocks", 8, {}, {}, "4E 52 00 00 FF FF"},
        {"x16 no bad blocks", 16, {}, {}, "52 4E 00 00 FF FF"},
        {"x8 bad 5 and 9", 8, {5, 9}, {{5, 2047}, {9, 2046}}, "4E 52 02 00 05 00 FF 07 09 00 FE 07"},
        {"x16 bad 5 and 9", 16, {5, 9}, {{5, 2047}, {9, 2046}}, "52 4E 00 02 00 05 07 FF 00 09 07 FE"},
        {"x8 bad 5 and the top pool block",
         8,
         {5, 2047},
         {{5, 2046}, {2047, 0xFFFF}},
         "4E 52 02 00 05 00 FE 07 FF 07 FF FF"},
        {"x8 counted down from the next block 2040",
         8,
         {5, 2030},
         {{5, 2039}, {2030, 0xFFFF}},
         "4E 52 02 00 05 00 F7 07 EE 07 FF FF",
         {{"MON: Next Block of Reserved Area", 2040}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry g = Geometry::Small(row.width, 2048, 2048, 4, 40).WithImageBlocks(2);
        SchemeBench bench(g);
        BadBlocks bad;
        // Only socket 1 has bad blocks; socket 0 stays without any, so that the page can be shown
        // to differ between sockets.
        bad[1] = row.bad;
        std::vector<Feature> features = {{kReserved, 16}};
        features.insert(features.end(), row.more.begin(), row.more.end());
        BuildAndPowerUp(bench, 108, features, bad);
        for (const auto& [b, r] : row.entries)
            if (r != 0xFFFF) {
                EXPECT_EQ(bench.Translate(b)[1], r) << "block " << b;
            }
        const PageOut out = PageOf(bench, 0, 3);
        ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        const std::vector<uint8_t>& page = out.bytes[1];
        // The expected table covers all 16 entries, 4 * 16 + 4 = 68 bytes. The literal head is
        // compared separately, so a byte-order mistake shared by RelocationTable and the scheme
        // would still show.
        const std::vector<uint8_t> want = RelocationTable(16, row.entries, g.WordBytes());
        EXPECT_EQ(HexDiff(Slice(page, 0, want.size()), want), "");
        const std::vector<uint8_t> head = FromHex(row.head);
        EXPECT_EQ(HexDiff(Slice(page, 0, head.size()), head), "");
        // From 4N + 4 on: the image's own page, spare area included.
        const std::vector<uint8_t> img = bench.ImagePage(0, 3);
        EXPECT_EQ(HexDiff(Slice(page, 68, page.size()), Slice(img, 68, img.size())), "");
        // A socket without bad blocks gets its own empty table.
        EXPECT_EQ(HexDiff(Slice(out.bytes[0], 0, want.size()), RelocationTable(16, {}, g.WordBytes())), "");
    }
}

// Spare area 0 leaves the image's spare bytes alone; 1 and 3 both turn the codes on with the same
// result. Four codes of 6 bytes fill spare bytes 40 to 63.
TEST(MonahansScheme, SpareAreaSettingPutsTheSixByteCodes) {
    for (uint8_t width : {8, 16}) {
        for (uint32_t spare : {0u, 1u, 3u}) {
            SCOPED_TRACE("x" + std::to_string(width) + ", Spare area " + std::to_string(spare));
            const Geometry g = Geometry::Small(width, 2048, 32, 4, 4);
            SchemeBench bench(g);
            BuildAndPowerUp(bench, 108, {{kReserved, 4}, {"Spare area", spare}}, {{{7}, {}, {}, {}}});
            const std::vector<uint8_t> page = PageOf(bench, 0, 3).bytes[0];
            std::vector<uint8_t> want = bench.ImagePage(0, 3);
            const std::vector<uint8_t> table = RelocationTable(4, {{7, 31}}, g.WordBytes());
            // The table must be in place before the codes are computed, since the first segment's
            // code covers it.
            std::copy(table.begin(), table.end(), want.begin());
            if (spare) {
                for (size_t s = 0; s < 4; ++s) {
                    const std::vector<uint8_t> code = Code6(Slice(want, 512 * s, 512), uint8_t(g.WordBytes()));
                    // On x16 the bytes of each pair trade places in the buffer: code[0] of segment
                    // 0 goes to offset 2089 and code[1] to 2088. On x8 code[0] goes to 2088.
                    for (size_t k = 0; k < 6; ++k) want[2048 + 40 + 6 * s + (width == 16 ? (k ^ 1) : k)] = code[k];
                }
            }
            EXPECT_EQ(HexDiff(page, want), "");
        }
    }
}

// Block 0 has 32 pages here: 0 to 7 are ordinary, 8 to 30 are reserved for tables and 31 holds the
// current one. Only setting 1 leaves the reserved pages out; 0 and 2 both hand out the image's
// pages.
TEST(MonahansScheme, ForceFillLeavesTheReservedTablePagesErased) {
    struct Row {
        uint32_t setting;
        bool unprogrammed;
    };
    for (const Row& row : {Row{1, true}, Row{2, false}, Row{0, false}}) {
        SCOPED_TRACE("force fill = " + std::to_string(row.setting));
        const Geometry g = Geometry::Small(8, 2048, 8, 32, 2);
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 108,
                        {{kReserved, 2}, {"MON: Force filling FF to reserved bad block tables", row.setting}}, {});
        for (uint32_t p = 0; p < 32; ++p) {
            const PageOut out = PageOf(bench, 0, p);
            const bool reserved = p >= 8 && p <= 30;
            if (p == 31) {
                EXPECT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
                continue;
            }
            EXPECT_EQ(out.mode, BadBlockMgr::DATA_FROM_IMAGE) << "page " << p;
            // The mode stays DATA_FROM_IMAGE even for a page that is left erased; the empty data
            // is what marks it as not programmed.
            EXPECT_EQ(out.bytes[0].empty(), reserved && row.unprogrammed) << "page " << p;
            if (!out.bytes[0].empty()) {
                EXPECT_EQ(HexDiff(out.bytes[0], bench.ImagePage(0, p)), "") << "page " << p;
            }
        }
        // Other blocks are never touched.
        EXPECT_EQ(HexDiff(PageOf(bench, 1, 20).bytes[2], bench.ImagePage(1, 20)), "");
    }
}

// Block 60 is the first pool block, so the program range ends at 59, and page 4 is one past the
// last page. Both raise code 40 without a message.
TEST(MonahansScheme, PageRequestsOutsideTheProgramRangeRaise40) {
    SchemeBench bench(kX8);
    BuildAndPowerUp(bench, 108, {{kReserved, 4}}, {});
    for (auto [block, page] : {std::pair<uint32_t, uint32_t>{60, 0}, {0, 4}}) {
        SCOPED_TRACE("block " + std::to_string(block) + " page " + std::to_string(page));
        auto r = bench.host().Call([&] { return PageOf(bench, block, page); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 40u);
        EXPECT_FALSE(r.exception->has_message);
    }
    // The read road takes the image page, never the table.
    uint8_t* data = nullptr;
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    ImagePageInfo info{};
    info.beg_data_p = img.data();
    // The end pointer is inclusive: it points at the last image byte, not one past it.
    info.end_data_p = img.data() + img.size() - 1;
    // Page 3 of block 0 is the table page when programming, which makes it the page where a mix-up
    // of the two paths would show.
    bench.scheme()->PageDataGetRead(0, 3, data, info);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(data, data + kX8.PageBytes()), bench.ImagePage(0, 3)), "");
}

}  // namespace
