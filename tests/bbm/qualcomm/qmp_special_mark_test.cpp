// Scheme 219 ("QMP with Special BB Mark"): the Qualcomm multiple-partition
// scheme with a factory scan at a mark position the user names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::QmpFeatures;

struct Row {
    std::string name;
    Geometry geo;
    std::vector<Feature> features;
    std::vector<std::string> log;            // the three value lines
    std::vector<int> pages;                  // pages asked for j = 0, 1, ...
    std::vector<std::pair<uint32_t, uint16_t>> mask;  // mark entries of the mask; the rest of the main area 0xFFFF
};

const Geometry kX16 = Geometry::BuiltIn();
const Geometry kX8 = Geometry::Small(8, 2048, 16, 64);

std::string Where(int loc, int bytes) {
    return "BB location in Main Area: #" + std::to_string(loc) +
           "(byte or word, depends on device, 0 based), takes #" + std::to_string(bytes) + " bytes\n";
}
std::string Pages(int first, int last) {
    return "In page #" + std::to_string(first) + " to #" + std::to_string(last) + ", (0 based) of each block\n";
}

std::vector<Row> Rows() {
    return {
        {"16-bit defaults", kX16, {}, {Where(0, 2), Pages(0, 1)}, {0, 1}, {{0, 0x0000}}},
        {"8-bit defaults", kX8, {}, {Where(0, 1), Pages(0, 1)}, {0, 1}, {{0, 0xFF00}}},
        {"the last two pages", kX16,
         {{"BBM location Page within Block", 62}, {"BBM location Pages", 2}},
         {Where(0, 2), Pages(62, 63)}, {62, 63}, {{0, 0x0000}}},
        {"three pages from page 62 are refused", kX16,
         {{"BBM location Page within Block", 62}, {"BBM location Pages", 3}},
         {Where(0, 2), Pages(62, 63)}, {62, 63}, {{0, 0x0000}}},
        // The default count of 2 would reach past the block.
        {"the last page alone", kX16, {{"BBM location Page within Block", 63}}, {Where(0, 2), Pages(63, 63)}, {63},
         {{0, 0x0000}}},
        {"16-bit, position 10, three bytes", kX16,
         {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}},
         {Where(10, 3), Pages(0, 1)}, {0, 1}, {{10, 0x0000}, {11, 0xFF00}}},
        {"8-bit, position 100, four bytes", kX8,
         {{"BBM location in Main Area", 100}, {"BBM bytes in Main Area", 4}},
         {Where(100, 4), Pages(0, 1)}, {0, 1}, {{100, 0xFF00}, {101, 0xFF00}, {102, 0xFF00}, {103, 0xFF00}}},
        // A mark in the upper half of a 16-bit main area.
        {"16-bit, position 1000", kX16, {{"BBM location in Main Area", 1000}},
         {Where(1000, 2), Pages(0, 1)}, {0, 1}, {{1000, 0x0000}}},
        {"settings out of range keep their defaults", kX16,
         {{"BBM location Page within Block", 64}, {"BBM location in Main Area", 1024}, {"BBM bytes in Main Area", 2049}},
         {Where(0, 2), Pages(0, 1)}, {0, 1}, {{0, 0x0000}}},
    };
}

TEST(QmpSpecialMark, QueriedPagesMasksAndTheLogOfTheValuesInForce) {
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        bench.SetFeatures(QmpFeatures({{0, r.geo.dev_blocks - 1, 4}}));
        bench.SetFeatures(r.features);
        BadBlockMgr* s = bench.Build(219);
        ASSERT_NE(s, nullptr);
        const std::vector<std::string> log = bench.host().EventLog();
        auto it = std::find(log.begin(), log.end(), "If use the BBM specified BBM detection, then:\n");
        ASSERT_NE(it, log.end());
        ASSERT_GE(log.end() - it, 4);
        EXPECT_EQ(it[1], r.log[0]);
        EXPECT_EQ(it[2], r.log[1]);
        EXPECT_EQ(it[3], "----------------------------------------------\n");

        EXPECT_EQ(s->BB_QueryStyle(), 1);
        EXPECT_EQ(s->BB_MarkGetNumPages(0), int(r.pages.size()));
        const uint32_t words = r.geo.main_words + r.geo.spare_words;
        for (size_t j = 0; j < r.pages.size(); ++j) {
            std::vector<uint16_t> data(words, 0x1234), mask(words, 0x1234);
            int page = -1;
            EXPECT_EQ(s->BB_MarkQueryPage(int(j), 3, page, data.data(), mask.data()), 1);
            EXPECT_EQ(page, r.pages[j]);
            std::vector<uint16_t> want(r.geo.main_words, 0xFFFF);
            for (const auto& [at, m] : r.mask) want[at] = m;
            mask.resize(r.geo.main_words);
            data.resize(r.geo.main_words);
            EXPECT_EQ(HexDiff(qcomtest::CodeBytes(mask), qcomtest::CodeBytes(want)), "") << "mask, byte pairs";
            EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint16_t d) { return d == 0xFFFF; }));
        }
    }
}

TEST(QmpSpecialMark, SocketsFoundOnAnyComparedPageAddUp) {
    SchemeBench bench(kX16);
    bench.SetFeatures(QmpFeatures({{0, 8191, 4}}));
    bench.SetFeatures({{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}});
    BadBlockMgr* s = bench.Build(219);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    std::vector<uint16_t> result(1056, 0);
    result[12] = 0x0F;  // outside the mark: no effect
    result[10] = 0x01;
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 7, result.data()), 0x01);
    result[10] = 0;
    result[11] = 0x34;  // high bits are no socket
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 7, result.data()), 0x04);
    std::vector<uint8_t> map(8192, 0xEE);
    EXPECT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[7], 0x05);
    EXPECT_EQ(std::count(map.begin(), map.end(), 0), 8191);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[7], 0x00);
}

TEST(QmpSpecialMark, PartitionsBehaveAsTheQualcommScheme) {
    SchemeCase c;
    c.name = "219: shortage text and maps of scheme 26";
    c.scheme = 219;
    c.geo = Geometry::Small(16, 2048, 32);
    c.features = QmpFeatures({{0, 15, 12}, {16, 31, 14}});
    c.bad = {{{1}, {20, 21, 22}, {}, {}}};
    c.translations = {{1, {2, 1, 1, 1}}};
    c.log_lines = {"Not enough blocks in partition 1 on SKT 3 \n"};
    c.dut_errors = {{0x02, 6}};
    RunCase(c);
}

TEST(QmpSpecialMark, ConsoleLines) {
    SchemeBench bench(Geometry::Small(16, 2048, 16));
    bench.SetFeatures(QmpFeatures({{0, 15, 10}}));
    bench.ClearConsole();
    ASSERT_NE(bench.Build(219), nullptr);
    const std::vector<std::string> lines = bench.ConsoleLines();
    const auto construct = std::find(lines.begin(), lines.end(), "BBMgr_QMP_spBBM construct");
    const auto init = std::find(lines.begin(), lines.end(), "BBMgr_QMP_spBBM Initialize()");
    EXPECT_NE(construct, lines.end());
    EXPECT_NE(init, lines.end());
    EXPECT_LT(construct, init);
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_QMP_spBBM Destruct()", "BBMgr_QualcommMPF: dtor",
                                           "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
