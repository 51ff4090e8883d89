// Schemes 51 and 65 "Voicemate2": the management page, the fixed areas and
// languages per socket, and the address tables moved with each socket's
// bad blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/vendorfs/BBMgr_Voicemate2.h"
#include "platform/bytes.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeBench;

constexpr uint32_t kN = 4096;
constexpr uint32_t kAddrPerBlock = 512 * 2;  // main bytes x pages per block

Geometry VmGeo() { return Geometry::Small(8, 512, kN, 2, 8); }

std::vector<uint8_t> Ecc(const std::vector<uint8_t>& d) {
    std::vector<uint8_t> e(4);
    BBMgr_Voicemate2::tools_calculate_ecc(d.data(), uint32_t(d.size()), e.data());
    return e;
}

std::vector<uint8_t> Be32(uint32_t v) {
    std::vector<uint8_t> b(4);
    be::Store32(b.data(), v);
    return b;
}

// Table blocks erased, with one address word at the front of each.
struct TableWord {
    uint32_t block;   // table block
    uint32_t target;  // block the word points into
};
void WriteTables(SchemeBench& bench, const std::vector<uint32_t>& erased, const std::vector<TableWord>& words) {
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    const uint64_t blockBytes = bench.geometry().BlockBytes();
    for (uint32_t b : erased) std::fill_n(img.begin() + long(b * blockBytes), blockBytes, uint8_t(0xFF));
    for (const TableWord& w : words) be::Store32(img.data() + w.block * blockBytes, w.target * kAddrPerBlock + 0x20);
    bench.host().SetImage(img);
}

uint32_t Entry(const std::vector<uint8_t>& page, uint32_t k) {
    const uint32_t at = k <= 99 ? 10 + 4 * k : k <= 199 ? 128 + 4 * (k - 100) : 256 + 4 * (k - 200);
    return be::Load32(page.data() + at);
}

TEST(Voicemate2Ecc, MatchesTheFirmware) {
    EXPECT_EQ(bbmtest::HexDiff(Ecc({0x12, 0x34, 0x56, 0x78}), bbmtest::FromHex("00 1A 00 06")), "");
    EXPECT_EQ(bbmtest::HexDiff(Ecc(std::vector<uint8_t>(128, 0xFF)), bbmtest::FromHex("00 00 00 00")), "");
    std::vector<uint8_t> one(128, 0);
    one[127] = 0x80;  // byte index 127: every line bit set, column bit 7
    EXPECT_EQ(bbmtest::HexDiff(Ecc(one), bbmtest::FromHex("00 2A 2A AA")), "");
}

TEST(Voicemate2Scheme, LaysOutAreasAndLanguagesPerSocket) {
    struct Row {
        const char* name;
        int scheme;
        uint32_t languages;  // scheme 65
        bbmtest::BadBlocks bad;
        std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> want;
        std::vector<std::pair<uint32_t, uint32_t>> entries0;  // socket 0: entry k -> block
    };
    const std::vector<Row> rows = {
        {"scheme 51, no bad blocks", 51, 0, {},
         {{0, {0, 0, 0, 0}}, {65, {65, 65, 65, 65}}, {78, {78, 78, 78, 78}}, {79, {79, 79, 79, 79}},
          {100, {192, 192, 192, 192}}, {2571, {2571, 2571, 2571, 2571}}, {2572, {2572, 2572, 2572, 2572}},
          {3368, {3368, 3368, 3368, 3368}}, {3766, {3766, 3766, 3766, 3766}}},
         {{0, 1}, {1, 65}, {2, 65}, {14, 77}, {16, 79}, {17, 82}, {24, 3766}, {25, kN}, {100, 2572}, {106, 2970},
          {112, 3368}, {117, 3766}}},
        {"scheme 51, bad block 66 on one socket", 51, 0, {{{}, {66}, {}, {}}},
         {{65, {65, 67, 65, 65}}, {67, {67, 69, 67, 67}}, {79, {79, 81, 79, 79}}, {64, {64, 64, 64, 64}}}, {}},
        {"scheme 51, ceilings of skip areas", 51, 0, {{{10, 300}, {}, {}, {}}},
         {{64, {64, 64, 64, 64}}, {63, {64, 63, 63, 63}}, {448, {448, 448, 448, 448}}, {299, {299, 299, 299, 299}},
          {300, {301, 300, 300, 300}}},
         {{0, 1}, {200, 10}, {201, 300}}},
        {"scheme 65 with 4 languages", 65, 4, {{{}, {}, {70}, {}}},
         {{65, {65, 65, 65, 65}}, {66, {66, 66, 66, 66}}, {70, {70, 70, 71, 70}}, {80, {80, 80, 81, 80}},
          {84, {84, 84, 85, 84}}, {100, {128, 128, 128, 128}}, {2503, {2503, 2503, 2503, 2503}},
          {2504, {2504, 2504, 2504, 2504}}, {4095, {4095, 4095, 4095, 4095}}},
         {{2, 65}, {3, 66}, {17, 80}, {19, 84}, {22, 129}, {26, 449}, {100, 2504}, {123, 4096}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(VmGeo());
        if (row.languages) bench.SetFeatures({{"Voicemate2 - language cnt", row.languages}});
        bench.image();
        ASSERT_FALSE(bench.host().Call([&] { bench.Build(row.scheme); }).exception);
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), kN);
        ASSERT_FALSE(bench.PowerUp(row.bad));
        for (const auto& w : row.want) {
            const std::array<uint32_t, 4> got = bench.Translate(w.first);
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(got[size_t(s)], w.second[size_t(s)]) << "logical " << w.first << " socket index " << s;
        }
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
        uint8_t* data[4] = {};
        ImagePageInfo info{};
        std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
        info.beg_data_p = img.data();
        info.end_data_p = img.data() + img.size() - 1;
        info.num_blks = kN;
        bench.scheme()->PageDataGet(65, 0, mode, data, info);
        ASSERT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
        const uint32_t pageBytes = bench.geometry().PageBytes();
        const std::vector<uint8_t> mg(data[0], data[0] + pageBytes);
        EXPECT_EQ(std::string(mg.begin(), mg.begin() + 10), "Voicemate2");
        for (const auto& e : row.entries0) EXPECT_EQ(Entry(mg, e.first), e.second * kAddrPerBlock) << "entry " << e.first;
        for (uint32_t half : {0u, 1u}) {
            std::vector<uint8_t> h(mg.begin() + 128 * half, mg.begin() + 128 * half + 128);
            const std::vector<uint8_t> stored(h.begin() + 124, h.end());
            std::fill(h.begin() + 124, h.end(), uint8_t(0xFF));
            EXPECT_EQ(bbmtest::HexDiff(stored, Ecc(h)), "") << "ECC of half " << half;
        }
        uint8_t* data0[4] = {};
        bench.scheme()->PageDataGet(0, 0, mode, data0, info);
        EXPECT_EQ(data0[0], data[0]) << "block 0 carries the same management page";
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(Voicemate2Scheme, MovesAddressTablesForEachSocket) {
    // Scheme 51: language 0 at S = 2572. Its table S holds an address into
    // S + 20, which socket 2's bad block S + 12 moves to S + 21; the fixed
    // table (block 79) holds an address into block 50, moved to T + 2 on
    // every socket (T = 79, or 80 on socket 1 whose block 79 is bad).
    const uint32_t S = 2572;
    SchemeBench bench(VmGeo());
    WriteTables(bench, {S, S + 1, S + 2, S + 3, S + 68, S + 69, 79, 80}, {{S, S + 20}, {79, 50}});
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(51); }).exception);
    ASSERT_FALSE(bench.PowerUp({{{}, {79}, {S + 12}, {}}}));
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {};
    ImagePageInfo info{};
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    info.num_blks = kN;
    auto word = [&](uint32_t block, int s) {
        bench.scheme()->PageDataGet(block, 0, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
        return std::vector<uint8_t>(data[s], data[s] + 4);
    };
    const uint32_t W = (S + 20) * kAddrPerBlock + 0x20;
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket index " + std::to_string(s));
        const uint32_t moved = s == 2 ? W + kAddrPerBlock : W;
        EXPECT_EQ(bbmtest::HexDiff(word(S, s), Be32(moved)), "");
        EXPECT_EQ(bbmtest::HexDiff(word(S + 2, s), s == 2 ? Ecc(Be32(moved)) : Be32(0xFFFFFFFF)), "")
            << "ECC partner";
        const uint32_t T2 = (s == 1 ? 80 : 79) + 2;
        const uint32_t fixed = T2 * kAddrPerBlock + 0x20;
        EXPECT_EQ(bbmtest::HexDiff(word(79, s), Be32(fixed)), "");
        EXPECT_EQ(bbmtest::HexDiff(word(80, s), Ecc(Be32(fixed))), "");
        // The rest of the table stays erased.
        bench.scheme()->PageDataGet(S, 1, mode, data, info);
        EXPECT_EQ(data[s][0], 0xFF);
    }
    bench.Destroy();
}

TEST(Voicemate2Scheme, Scheme65MovesItsTwoFixedTables) {
    // Blocks 80 and 84 point to Q1 + 2 and Q2 + 2; socket 3's bad block 81
    // moves Q1 to 82 and Q2 to 86.
    SchemeBench bench(VmGeo());
    bench.SetFeatures({{"Voicemate2 - language cnt", 5}});
    WriteTables(bench, {80, 81, 84, 85}, {{80, 50}, {84, 50}});
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(65); }).exception);
    ASSERT_FALSE(bench.PowerUp({{{}, {}, {}, {81}}}));
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {};
    ImagePageInfo info{};
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    info.num_blks = kN;
    struct Row {
        uint32_t table, partner, target0, target3;
    };
    for (const Row& r : {Row{80, 81, 82, 84}, Row{84, 85, 86, 88}}) {
        for (int s : {0, 3}) {
            const uint32_t moved = (s == 0 ? r.target0 : r.target3) * kAddrPerBlock + 0x20;
            bench.scheme()->PageDataGet(r.table, 0, mode, data, info);
            EXPECT_EQ(bbmtest::HexDiff(std::vector<uint8_t>(data[s], data[s] + 4), Be32(moved)), "")
                << "table " << r.table << " socket index " << s;
            bench.scheme()->PageDataGet(r.partner, 0, mode, data, info);
            EXPECT_EQ(bbmtest::HexDiff(std::vector<uint8_t>(data[s], data[s] + 4), Ecc(Be32(moved))), "")
                << "partner " << r.partner << " socket index " << s;
        }
    }
    EXPECT_EQ(bench.Translate(80)[3], 82u);
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

TEST(Voicemate2Scheme, Scheme65NeedsItsLanguageCount) {
    struct Row {
        const char* name;
        std::vector<bbmtest::Feature> features;
        std::string message;
    };
    for (const Row& row : {Row{"3 languages", {{"Voicemate2 - language cnt", 3}},
                               "Parameter out of range: Voicemate2 - language cnt "},
                           Row{"no count", {}, "Missing parameter: Voicemate2 - language cnt"}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(VmGeo());
        bench.SetFeatures(row.features);
        bench.image();
        auto r = bench.host().Call([&] { bench.Build(65); });
        ASSERT_TRUE(r.exception.has_value());
        EXPECT_EQ(r.exception->code, 553u);
        EXPECT_EQ(r.exception->message, row.message);
    }
}

}  // namespace
