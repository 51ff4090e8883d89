// Scheme 182 ("NComputing L300 0.4"): partitions from 0, partition 0 one to
// one, the rest skip-mapped, the data offset, block 7 and the descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;

constexpr uint32_t kU = 0xFFFFFFFFu;
const Geometry kX8 = Geometry::Small(8, 2048, 128, 1, 6);

std::vector<Feature> L300(const std::vector<qcomtest::Part>& parts, uint32_t offset = 0) {
    std::vector<Feature> f = qcomtest::QmpFeatures(parts, 0, int(parts.size()));
    f.push_back({"QMP Max Partitions", uint32_t(parts.size())});
    f.push_back({"QMP Data Offset", offset});
    return f;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

TEST(NcL300, PartitionZeroOneToOneTheRestSkipped) {
    SchemeBench bench(kX8);
    bench.SetFeatures(L300({{0, 7, 8}, {8, 99, 50}}));
    ASSERT_NE(bench.Build(182), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 128), "0-57");
    ASSERT_FALSE(bench.PowerUp({{{10, 12}, {3}, {}, {}}}));
    const std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> want = {
        {3, {3, kU, 3, 3}}, {8, {8, 8, 8, 8}},       {9, {9, 9, 9, 9}},
        {10, {11, 10, 10, 10}}, {11, {13, 11, 11, 11}}, {12, {14, 12, 12, 12}}};
    for (const auto& [logical, phys] : want) EXPECT_EQ(bench.Translate(logical), phys) << "logical " << logical;
    EXPECT_EQ(bench.host().FailedSocketMask(), 0);
}

TEST(NcL300, BadBlockSevenFailsTheSocketOncePerFurtherPartition) {
    SchemeBench bench(kX8);
    bench.SetFeatures(L300({{0, 7, 8}, {8, 49, 20}, {50, 99, 20}}));
    ASSERT_NE(bench.Build(182), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {}, {7}, {}}}));
    EXPECT_EQ(Count(bench.host().EventLog(), "Block#7 is bad on DUT2 \n"), 2u);
    EXPECT_EQ(bench.host().FailedSocketMask(), 0x04);
}

TEST(NcL300, OnlyPartitionZeroNeverChecksBlockSeven) {
    SchemeBench bench(kX8);
    bench.SetFeatures(L300({{0, 127, 100}}));
    ASSERT_NE(bench.Build(182), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{7}, {}, {}, {}}}));
    EXPECT_EQ(bench.Translate(7)[0], kU);
    EXPECT_EQ(bench.host().FailedSocketMask(), 0);
}

TEST(NcL300, DataOffsetWithholdsTheLeadingBlocks) {
    SchemeBench bench(kX8);
    // Two blocks of image words: 1 page of 2048 + 64 bytes each.
    bench.SetFeatures(L300({{0, 7, 8}, {8, 99, 50}}, 2 * 2112));
    ASSERT_NE(bench.Build(182), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 128), "2-59");
    ASSERT_FALSE(bench.PowerUp({}));
    EXPECT_EQ(bench.Translate(8), (std::array<uint32_t, 4>{6, 6, 6, 6}));
    EXPECT_EQ(bench.Translate(2), (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

TEST(NcL300, SettingsThatCannotWork) {
    struct Row {
        std::string name;
        std::vector<Feature> features;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"no partitions", L300({}), "Image Error: Number of Partitions set to 0."},
        {"data offset inside a block", L300({{0, 7, 8}}, 100),
         "This algorithm only supports data beginning at a block offset."},
        {"end past the device", L300({{0, 200, 8}}), "Partition End Address exceeds device size."},
        {"missing partition feature", {{"QMP Max Partitions", 1}, {"QMP Data Offset", 0}},
         "Missing parameter: QMP Partition 0 Start"},
    };
    for (const Row& r : rows) {
        bbmtest::SchemeCase c;
        c.name = r.name;
        c.scheme = 182;
        c.geo = kX8;
        c.features = r.features;
        c.errors = {{553, r.error}};
        bbmtest::RunCase(c);
    }
}

TEST(NcL300, DescriptorHasTheFactoryAndTheUserPosition) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<Feature> extra;
        std::vector<std::pair<size_t, uint16_t>> codes;
    };
    const std::vector<Row> rows = {
        {"x8 512 words", Geometry::Small(8, 512, 128, 1), {}, {{5, 3}, {63, 15}}},
        {"x8 512 words, position 0", Geometry::Small(8, 512, 128, 1), {{"BB Mark position", 0}},
         {{0, 3}, {5, 3}, {63, 15}}},
        {"x16, position 4", Geometry::Small(16, 2048, 128, 1), {{"BB Mark position", 4}},
         {{0, 1}, {4, 1}, {63, 15}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        std::vector<Feature> f = L300({{0, 7, 8}});
        f.insert(f.end(), r.extra.begin(), r.extra.end());
        bench.SetFeatures(f);
        BadBlockMgr* m = bench.Build(182);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->HasSpecialBBmark());
        EXPECT_EQ(HexDiff(qcomtest::CodeBytes(m->GetSpecialBBmark(), 64),
                          qcomtest::CodeBytes(qcomtest::Codes(64, r.codes))),
                  "");
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
        EXPECT_EQ(qcomtest::DestructorLines(bench).front(), "BBMgr_NC_L300_04: dtor");
    }
}

}  // namespace
