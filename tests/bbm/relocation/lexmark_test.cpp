// Scheme 222 ("Lexmark RBA style"): replacements from the top of the RBA,
// the page-0 words and the table page with their spare groups, table
// read-back and the verification limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bbm/relocation/BBMgr_Lexmark_RBA.h"
#include "platform/bytes.h"
#include "reloc_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

std::vector<Feature> Features(uint32_t reserved, std::vector<Feature> more = {}) {
    std::vector<Feature> f = {
        {"Lex: Manufactory ID", 0xEC}, {"Lex: Device ID", 0xDA}, {"Lex: Number of Reserved blocks", reserved}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// Bit by bit, as the format describes them.
uint16_t NaiveCrc(const uint8_t* d, size_t n) {
    uint16_t c = 0xFFFF;
    for (size_t k = 0; k < n; ++k) {
        c ^= d[k];
        for (int b = 0; b < 8; ++b) c = (c & 1) ? uint16_t((c >> 1) ^ 0x8408) : uint16_t(c >> 1);
    }
    return c;
}

uint32_t NaiveParityWord(const uint8_t* d) {
    uint32_t p = 0, q = 0;
    for (uint32_t a = 0; a < 4096; ++a) {
        if ((d[a / 8] >> (a % 8)) & 1) {
            p ^= a;
            q ^= a ^ 0xFFF;
        }
    }
    return (q << 16) | p;
}

// The 16-byte spare group the format puts behind a sector.
std::vector<uint8_t> SpareGroup(const uint8_t* sector) {
    uint8_t in[512];
    for (int k = 0; k < 512; ++k) in[k] = sector[(k & ~3) | (3 - (k & 3))];
    const uint8_t crc = uint8_t(NaiveCrc(in, 512));
    const uint32_t w = NaiveParityWord(in);
    std::vector<uint8_t> g = {0x00, crc, crc, crc};
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 4; ++b) g.push_back(uint8_t(w >> (8 * b)));
    return g;
}

TEST(LexmarkCodes, CrcAndParityWord) {
    const char text[] = "123456789";
    uint16_t c = 0xFFFF;
    for (int k = 0; k < 9; ++k) c = uint16_t((c >> 8) ^ crctbl[(c ^ uint8_t(text[k])) & 0xFF]);
    EXPECT_EQ(c, 0x6F91);

    struct Row {
        const char* name;
        uint8_t fill;
        int bit;  // address of a single flipped bit, -1 for none
        uint32_t ecc;
        uint8_t crc;
    };
    for (const Row& row : {Row{"zeros", 0x00, -1, 0, 0x68}, Row{"ones", 0xFF, -1, 0, 0x96},
                           Row{"bit 43", 0x00, 43, ((0xFFFu - 43) << 16) | 43, 0}}) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> d(512, row.fill);
        if (row.bit >= 0) d[size_t(row.bit / 8)] ^= uint8_t(1u << (row.bit % 8));
        uint32_t ecc = 1;
        uint8_t crc = 0;
        GenerateECCandCRC_512(d.data(), &ecc, &crc);
        EXPECT_EQ(ecc, row.ecc);
        EXPECT_EQ(crc, row.bit >= 0 ? uint8_t(NaiveCrc(d.data(), 512)) : row.crc);
    }
    std::vector<uint8_t> d(512);
    for (size_t k = 0; k < 512; ++k) d[k] = uint8_t(k * 37 + (k >> 3));
    uint32_t ecc = 0;
    uint8_t crc = 0;
    GenerateECCandCRC_512(d.data(), &ecc, &crc);
    EXPECT_EQ(ecc, NaiveParityWord(d.data()));
    EXPECT_EQ(crc, uint8_t(NaiveCrc(d.data(), 512)));
}

const Geometry kLarge = Geometry::Small(8, 2048, 2048, 64, 40).WithImageBlocks(1);

TEST(LexmarkScheme, ReplacementsFromTheTopAndTheirTablePage) {
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE("x" + std::to_string(width));
        Geometry g = Geometry::Small(width, 2048, 2048, 64, 40).WithImageBlocks(1);
        SchemeBench bench(g);
        BuildAndPowerUp(bench, 222, Features(40), {{{}, {5, 9, 2047}, {}, {}}});
        const std::array<uint32_t, 4> five = bench.Translate(5), nine = bench.Translate(9);
        EXPECT_EQ(five[1], 2045u) << "through 2047, itself bad";
        EXPECT_EQ(nine[1], 2046u);
        EXPECT_EQ(five[0], 5u);

        const PageOut out = PageOf(bench, 0, 63);
        ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        std::vector<uint8_t> want = bench.ImagePage(0, 63);
        const std::vector<uint8_t> entries = FromHex("FF 07 05 00 FE 07 09 00 FD 07 FF 07");
        std::copy(entries.begin(), entries.end(), want.begin() + 1024);
        const std::vector<uint8_t> group = SpareGroup(want.data() + 1024);
        std::copy(group.begin(), group.end(), want.begin() + 2048 + 32);
        EXPECT_EQ(HexDiff(out.bytes[1], want), "");

        // A socket without bad blocks: the image page apart from its group.
        want = bench.ImagePage(0, 63);
        const std::vector<uint8_t> own = SpareGroup(want.data() + 1024);
        std::copy(own.begin(), own.end(), want.begin() + 2048 + 32);
        EXPECT_EQ(HexDiff(out.bytes[3], want), "");
        for (uint32_t b : {2007u, 2008u, 2047u}) EXPECT_EQ(bench.host().BlockUsage(1, b), b < 2008) << b;
    }
}

TEST(LexmarkScheme, PageZeroWordsInEachByteOrder) {
    struct Row {
        std::optional<uint32_t> mode;
        const char* id;  // bytes 68..71
    };
    for (const Row& row : {Row{std::nullopt, "EC DA 00 00"}, Row{0u, "00 00 DA EC"}, Row{1u, "00 00 EC DA"}}) {
        SCOPED_TRACE("swap mode " + (row.mode ? std::to_string(*row.mode) : "absent"));
        // 512-byte pages, 32 per block, 4096 blocks.
        const Geometry g = Geometry::Small(8, 512, 4096, 32, 40).WithImageBlocks(1);
        SchemeBench bench(g);
        std::vector<Feature> more;
        if (row.mode) more.push_back({"Lex: Data Swap Mode", *row.mode});
        BuildAndPowerUp(bench, 222, Features(40, more), {{{7}, {}, {}, {}}});
        const PageOut out = PageOf(bench, 0, 0);
        const std::vector<uint8_t>& page = out.bytes[0];
        EXPECT_EQ(HexDiff(Slice(page, 68, 4), FromHex(row.id)), "");
        auto word = [&](size_t at) {
            const uint32_t b0 = page[at], b1 = page[at + 1], b2 = page[at + 2], b3 = page[at + 3];
            if (!row.mode) return b0 | b1 << 8 | b2 << 16 | b3 << 24;
            if (*row.mode == 1) return b2 | b3 << 8 | b0 << 16 | b1 << 24;
            return b3 | b2 << 8 | b1 << 16 | b0 << 24;
        };
        EXPECT_EQ(word(72), 16384u);
        EXPECT_EQ(word(76), 67108864u);
        EXPECT_EQ(word(104), 40u);
        EXPECT_EQ(word(108), 15360u);
        EXPECT_EQ(word(132), 512u);
        // Everything else is the image's, apart from the spare group.
        std::vector<uint8_t> want = bench.ImagePage(0, 0);
        for (auto [at, len] : {std::pair<size_t, size_t>{68, 12}, {104, 8}, {132, 4}})
            std::copy(page.begin() + long(at), page.begin() + long(at + len), want.begin() + long(at));
        const std::vector<uint8_t> group = SpareGroup(want.data());
        std::copy(group.begin(), group.end(), want.begin() + 512);
        EXPECT_EQ(HexDiff(page, want), "");
        // The table page of 512-byte devices is page 30, entries at column 0:
        // (7 << 16) | 4095.
        const std::vector<uint8_t> t = PageOf(bench, 0, 30).bytes[0];
        const char* entry = !row.mode ? "FF 0F 07 00" : *row.mode == 1 ? "07 00 FF 0F" : "00 07 0F FF";
        EXPECT_EQ(HexDiff(Slice(t, 0, 4), FromHex(entry)), "");
        EXPECT_EQ(HexDiff(Slice(t, 512, 16), SpareGroup(t.data())), "");
        EXPECT_EQ(bench.scheme()->BB_TableGetNumPages(), 1);
        int block = -1, p = -1;
        EXPECT_EQ(bench.scheme()->BB_TableQueryPage(0, block, p), 1);
        EXPECT_EQ(block, 0);
        EXPECT_EQ(p, 30);
        EXPECT_EQ(bench.scheme()->BB_TableQueryPage(1, block, p), 0);
    }
}

TEST(LexmarkScheme, LayoutOnASmallDevice) {
    SchemeCase c;
    c.name = "x16, 16 blocks, RBA of 4";
    c.scheme = 222;
    c.geo = Geometry::Small(16, 2048, 16, 64, 6);
    c.features = Features(4);
    c.bad = {{{3, 15}, {2, 3, 4, 5, 6}, {12, 13, 14}, {7}}};
    c.pages_from_image = false;
    c.prog_blocks = 12;
    // Socket 0: 3 -> 14 (rank 1 from the top is 15, bad: its own entry
    // leads to 14). Socket 2: the whole upper RBA is bad, nothing below.
    c.translations = {{3, {14, 3, 3, 3}}, {7, {7, 7, 7, 15}}};
    c.failed_sockets = 0x02;
    c.log_lines = {"Only #-1 error-bits allowed at maximum per block\n",
                   "#0 Block(s) from #0 DO NOT allow error-bits\n",
                   "Found too many bad blocks: 5, on DUT3, max allowed is 4 \n"};
    RunCase(c);
}

TEST(LexmarkScheme, VerificationLimits) {
    struct Row {
        std::vector<Feature> more;
        std::vector<std::pair<int, int>> per_sector;  // block, answer
        int per_block;
        const char* log1;
        const char* log2;
    };
    const Row rows[] = {
        {{},
         {{0, -1}, {100, -1}},
         -1,
         "Only #-1 error-bits allowed at maximum per block\n",
         "#0 Block(s) from #0 DO NOT allow error-bits\n"},
        {{{"No Error Bits Area: Start Block", 10},
          {"No Error Bits Area: Num Blocks", 5},
          {"Max Error Bits Per Block", 7}},
         {{9, -1}, {10, 0}, {14, 0}, {15, -1}},
         7,
         "Only #7 error-bits allowed at maximum per block\n",
         "#5 Block(s) from #10 DO NOT allow error-bits\n"},
    };
    for (const Row& row : rows) {
        SchemeBench bench(kLarge);
        BuildAndPowerUp(bench, 222, Features(40, row.more), {});
        for (auto [block, want] : row.per_sector)
            EXPECT_EQ(bench.scheme()->ErrorBitsAllowedPerSector(block), want) << "block " << block;
        EXPECT_EQ(bench.scheme()->TotallyErrorBitsAllowedInBlock(3), row.per_block);
        const std::vector<std::string> log = bench.host().EventLog();
        EXPECT_NE(std::find(log.begin(), log.end(), row.log1), log.end()) << row.log1;
        EXPECT_NE(std::find(log.begin(), log.end(), row.log2), log.end()) << row.log2;
    }
}

// A page as the algorithm hands it to the read-back: one big-endian 16-bit
// unit per data word (one byte in its low half on an 8-bit device).
std::vector<uint16_t> AsReadUnits(const std::vector<uint8_t>& page, uint8_t width) {
    const size_t words = width == 16 ? page.size() / 2 : page.size();
    std::vector<uint16_t> units(words);
    uint8_t* b = reinterpret_cast<uint8_t*>(units.data());
    for (size_t k = 0; k < words; ++k) be::Store16(b + 2 * k, width == 16 ? be::Load16(&page[2 * k]) : page[k]);
    return units;
}

TEST(LexmarkScheme, TableReadBack) {
    {
        SCOPED_TRACE("one active socket, entries 5 and 9, slot 2 empty");
        SchemeBench bench(kLarge);
        bench.SetActiveSockets(0x01);
        BuildAndPowerUp(bench, 222, Features(40), {});
        BadBlockMgr* s = bench.scheme();
        EXPECT_EQ(s->BB_QueryStyle(), 2);
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        std::vector<uint8_t> map(2048, 0xAA);
        EXPECT_FALSE(s->BB_GetBadBlockInfo(map.data())) << "before the table was read";
        std::vector<uint8_t> page(kLarge.PageBytes(), 0xFF);
        const std::vector<uint8_t> slots = FromHex("00 10 05 00 01 10 09 00 34 12 FF FF");
        std::copy(slots.begin(), slots.end(), page.begin() + 1024);
        std::vector<uint16_t> u = AsReadUnits(page, 8);
        uint16_t* pages[4] = {u.data(), nullptr, nullptr, nullptr};
        EXPECT_EQ(s->BB_TableAnalyzeResult(1, pages), 0);
        EXPECT_EQ(s->BB_TableAnalyzeResult(0, pages), 1);
        ASSERT_TRUE(s->BB_GetBadBlockInfo(map.data()));
        for (uint32_t b = 0; b < 2048; ++b) EXPECT_EQ(map[b], (b == 5 || b == 9) ? 1 : 0) << "block " << b;
        EXPECT_FALSE(s->BB_GetBadBlockInfo(nullptr));
    }
    // What the scheme writes it reads back, on both widths and byte orders.
    for (uint8_t width : {8, 16}) {
        for (uint32_t mode : {2u, 0u, 1u}) {
            SCOPED_TRACE("round trip x" + std::to_string(width) + ", swap mode " + std::to_string(mode));
            const Geometry g = Geometry::Small(width, 2048, 2048, 64, 40).WithImageBlocks(1);
            SchemeBench bench(g);
            bench.SetActiveSockets(0x05);
            BuildAndPowerUp(bench, 222, Features(40, {{"Lex: Data Swap Mode", mode}}), {{{300, 1999}, {}, {6}, {}}});
            PageOut out = PageOf(bench, 0, 63);
            // The format has no count: the image must keep the slots after
            // the entries erased for a read-back to find only the entries.
            std::fill(out.bytes[0].begin() + 1024 + 8, out.bytes[0].begin() + 1024 + 256, 0xFF);
            std::fill(out.bytes[2].begin() + 1024 + 4, out.bytes[2].begin() + 1024 + 256, 0xFF);
            BadBlockMgr* s = bench.scheme();
            s->BB_InitialHandleBBMark();
            std::vector<uint16_t> u0 = AsReadUnits(out.bytes[0], width), u2 = AsReadUnits(out.bytes[2], width);
            uint16_t* pages[4] = {u0.data(), nullptr, u2.data(), nullptr};
            ASSERT_EQ(s->BB_TableAnalyzeResult(0, pages), 1);
            std::vector<uint8_t> map(2048);
            ASSERT_TRUE(s->BB_GetBadBlockInfo(map.data()));
            for (uint32_t b = 0; b < 2048; ++b) {
                const uint8_t want = uint8_t((b == 300 || b == 1999) ? 0x01 : b == 6 ? 0x04 : 0);
                EXPECT_EQ(map[b], want) << "block " << b;
            }
        }
    }
}

// The table's room and a moved reserve area are judged on each socket's own
// bad blocks: only the sockets they do not serve fail.
TEST(LexmarkScheme, TableRoomAndMovedReplacementsAreDecidedPerSocket) {
    struct Row {
        const char* name;
        Geometry geo;
        std::vector<Feature> features;
        BadBlocks bad;
        uint8_t failed;  // socket mask
        std::string log;  // the failure's event-log line
    };
    auto run = [](uint32_t from, uint32_t n) {
        std::vector<uint32_t> v;
        for (uint32_t k = 0; k < n; ++k) v.push_back(from + k);
        return v;
    };
    const Geometry small = Geometry::Small(8, 512, 4096, 32, 100).WithImageBlocks(1);
    const Geometry large = Geometry::Small(8, 2048, 2048, 64, 300).WithImageBlocks(1);
    const auto next = [](uint32_t v) { return std::vector<Feature>{{"Lex: Next Block of Reserved Area", v}}; };
    const std::vector<Row> rows = {
        {"89 entries behind the 176-byte head of a 528-byte page", small, Features(100),
         {{run(100, 88), run(100, 89), {}, {}}}, 0x02,
         "Bad block table does not fit into one page: 89 bad blocks on DUT3, the page holds 88 \n"},
        {"257 entries from column 1024 of a 2048-byte main area", large, Features(300),
         {{run(100, 256), run(100, 257), {}, {}}}, 0x02,
         "Bad block table does not fit into one page: 257 bad blocks on DUT3, the page holds 256 \n"},
        {"next block inside the RBA", kLarge, Features(40, next(2044)), {{{}, {}, {5, 2043}, {}}}, 0, ""},
        {"a replacement on an image block", kLarge.WithImageBlocks(2048), Features(40, next(2000)),
         {{{}, {5}, {}, {}}}, 0x02,
         "Bad block 5 on DUT3 would be replaced by image block 1999 with 'Lex: Next Block of Reserved Area' = "
         "2000\n"},
        {"a replacement past the device", kLarge.WithImageBlocks(20), Features(40, next(2100)),
         {{{7}, {}, {}, {}}}, 0x01,
         "Bad block 7 on DUT4 has no replacement on the device with 'Lex: Next Block of Reserved Area' = 2100\n"},
        {"next block below the image, bad block not programmed", kLarge, Features(40, next(1)),
         {{{5}, {}, {}, {}}}, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        BuildAndPowerUp(bench, 222, row.features, row.bad);
        for (const sim::DutError& e : bench.host().DutErrors()) EXPECT_EQ(e.code, 6u);
        EXPECT_EQ(bench.host().FailedSocketMask(), row.failed);
        EXPECT_TRUE(row.log.empty() || Logged(bench, row.log)) << row.log;
        // Every socket that passes translates its programmed blocks onto the
        // device and off the image.
        const uint32_t prog = bench.scheme()->NumBlocksProgGet();
        for (int s = 0; s < 4; ++s) {
            if (row.failed & (1u << s)) continue;
            for (uint32_t b : row.bad[size_t(s)]) {
                if (b >= prog) continue;
                const uint32_t phys = bench.Translate(b)[size_t(s)];
                EXPECT_GE(phys, prog) << "socket " << s << " block " << b;
                EXPECT_LT(phys, row.geo.dev_blocks) << "socket " << s << " block " << b;
            }
        }
    }
}

TEST(LexmarkScheme, MovedReserveAreaReplacesDownFromTheNextBlock) {
    // 40 reserved blocks, next block 2044: bad block 5 goes to 2043, itself
    // bad, and on to 2042.
    SchemeBench bench(kLarge);
    BuildAndPowerUp(bench, 222, Features(40, {{"Lex: Next Block of Reserved Area", 2044}}),
                    {{{}, {}, {5, 2043}, {}}});
    EXPECT_EQ(bench.Translate(5), (std::array<uint32_t, 4>{5, 5, 2042, 5}));
    const PageOut out = PageOf(bench, 0, 63);
    EXPECT_EQ(HexDiff(Slice(out.bytes[2], 1024, 8), FromHex("FB 07 05 00 FA 07 FB 07")), "");
    EXPECT_EQ(HexDiff(Slice(out.bytes[2], 1032, 4), Slice(bench.ImagePage(0, 63), 1032, 4)), "") << "no third entry";
}

TEST(LexmarkScheme, InitializeRefusesWhatItCannotServe) {
    struct Row {
        const char* name;
        Geometry geo;
        std::vector<Feature> features;
        uint32_t code;
        const char* message;
    };
    const Row rows[] = {
        {"manufacturer missing",
         kLarge,
         {{"Lex: Device ID", 1}, {"Lex: Number of Reserved blocks", 4}},
         553,
         "Missed Special Feature 'Lex: Manufactory ID'"},
        {"device missing",
         kLarge,
         {{"Lex: Manufactory ID", 1}, {"Lex: Number of Reserved blocks", 4}},
         553,
         "Missed Special Feature 'Lex: Device ID'"},
        {"RBA size missing",
         kLarge,
         {{"Lex: Manufactory ID", 1}, {"Lex: Device ID", 1}},
         553,
         "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        {"RBA larger than the device", kLarge, Features(2049), 553,
         "the value of 'Lex: Number of Reserved blocks' is over range!"},
        {"4096-byte pages", Geometry::Small(8, 4096, 64, 64, 4), Features(4), 553,
         "Only 512 or 2048 byte page devices supportted by this BBM now"},
        {"no page 63", Geometry::Small(8, 2048, 64, 32, 4), Features(4), 553,
         "Only 512 or 2048 byte page devices supportted by this BBM now"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.SetFeatures(row.features);
        ExpectBuildError(bench, 222, row.code, row.message);
    }
    {
        SCOPED_TRACE("88 entries fit 528-byte pages; the host's buffers all go back");
        SchemeBench bench(Geometry::Small(8, 512, 4096, 32, 40).WithImageBlocks(1));
        BuildAndPowerUp(bench, 222, Features(88), {});
        bench.ClearConsole();
        bench.Destroy();
        const std::vector<std::string> lines = bench.ConsoleLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgrLexmarkRBA: dtor"), lines.end());
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
