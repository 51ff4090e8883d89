// Scheme 243 ("Multi bad block scheme multi partition style"): partitions
// kept in place, paired and skipped by group, their checks and mark table.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "mbbs_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using mbbstest::MbbsFeatures;

constexpr uint32_t kU = 0xFFFFFFFFu;
const Geometry kX8 = Geometry::Small(8, 2048, 32, 2, 6);

// Default groups: 0 in place, 1 paired, 2.. skipped.
std::vector<Feature> ThreeGroups() { return MbbsFeatures({{0, 4, 4}, {4, 4, 4}, {8, 10, 16}}); }

TEST(Mbbs, EachGroupHandlesBadBlocksItsOwnWay) {
    SchemeBench bench(kX8);
    bench.SetFeatures(ThreeGroups());
    BadBlockMgr* m = bench.Build(243);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-17");
    ASSERT_FALSE(bench.PowerUp({{{2, 5, 9}, {}, {6}, {}}}));
    const std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> want = {
        {2, {kU, 2, 2, 2}}, {4, {kU, 4, 4, 4}}, {5, {kU, 5, 5, 5}}, {6, {6, 6, kU, 6}},
        {7, {7, 7, kU, 7}}, {8, {8, 8, 8, 8}},  {9, {10, 9, 9, 9}}};
    for (const auto& [logical, phys] : want) EXPECT_EQ(bench.Translate(logical), phys) << "logical " << logical;
    EXPECT_EQ(bench.host().FailedSocketMask(), 0);

    // A socket without a block for the page gets none; the others keep the image.
    auto& img = const_cast<std::vector<uint8_t>&>(bench.image());
    ImagePageInfo info{};
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {};
    m->PageDataGet(2, 1, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    const uint8_t* page = img.data() + (2 * 2 + 1) * kX8.PageBytes();
    EXPECT_EQ(data[0], nullptr);
    EXPECT_EQ(data[1], page);
    EXPECT_EQ(data[3], page);
    m->PageDataGet(3, 0, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_FROM_IMAGE);
    EXPECT_TRUE(m->BBMDisturbBlankCheck());
}

TEST(Mbbs, BoundariesFromFeatures) {
    SchemeBench bench(kX8);
    // 0..1 in place, 2 paired, 3 skipped.
    std::vector<Feature> f = MbbsFeatures({{0, 2, 2}, {2, 2, 2}, {4, 4, 4}, {8, 8, 16}});
    f.push_back({"ALG_MBBS: BBS 0 partition", 1});
    f.push_back({"ALG_MBBS: BBS 1 partition", 2});
    bench.SetFeatures(f);
    ASSERT_NE(bench.Build(243), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{3, 5, 8}, {}, {}, {}}}));
    const std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> want = {
        {2, {2, 2, 2, 2}}, {3, {kU, 3, 3, 3}}, {4, {kU, 4, 4, 4}}, {6, {6, 6, 6, 6}}, {8, {9, 8, 8, 8}}};
    for (const auto& [logical, phys] : want) EXPECT_EQ(bench.Translate(logical), phys) << "logical " << logical;
    EXPECT_EQ(bench.host().FailedSocketMask(), 0);
}

TEST(Mbbs, SchemeRows) {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        // Block 0 bad fails the socket in the base check as well.
        c.name = "a kept-in-place partition without a good block fails the socket";
        c.scheme = 243;
        c.geo = kX8;
        c.pages_from_image = false;
        c.features = ThreeGroups();
        c.bad = {{{}, {0, 1, 2, 3}, {}, {}}};
        c.log_lines = {"Not enough blocks in partition 0 on SKT 3 \n"};
        c.failed_sockets = 0x02;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a skipped partition with Length = Size and a bad block fails the socket";
        c.scheme = 243;
        c.geo = kX8;
        c.pages_from_image = false;
        c.features = MbbsFeatures({{0, 4, 4}, {4, 4, 4}, {8, 16, 16}});
        c.bad = {{{}, {}, {}, {20}}};
        c.log_lines = {"Not enough blocks in partition 2 on SKT 1 \n"};
        c.failed_sockets = 0x08;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "partition 1 may overlap partition 0";
        c.scheme = 243;
        c.geo = kX8;
        c.pages = false;
        c.features = MbbsFeatures({{0, 4, 8}, {4, 4, 4}, {8, 4, 8}});
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    for (const auto& [name, parts, error] :
         std::vector<std::tuple<std::string, std::vector<mbbstest::MPart>, std::string>>{
             {"partition 2 overlapping partition 1", {{0, 4, 4}, {4, 4, 4}, {6, 4, 4}}, "Partition overlap."},
             {"a used partition 2 after one not used", {{0, 4, 4}, mbbstest::kNone, {8, 4, 4}}, "Partition overlap."},
             {"data larger than the partition", {{0, 5, 4}}, "Partition size too small for data."}}) {
        SchemeCase c;
        c.name = name;
        c.scheme = 243;
        c.geo = kX8;
        c.features = MbbsFeatures(parts);
        c.errors = {{553, error}};
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

TEST(Mbbs, MarkTableHasOneCodePerSpareByte) {
    SchemeBench bench(kX8);
    std::vector<Feature> f = ThreeGroups();
    f.push_back({"Special BB Mark Valid", 1});
    f.push_back({"Bad Block Marker Offset", 40});
    bench.SetFeatures(f);
    BadBlockMgr* m = bench.Build(243);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->HasSpecialBBmark());
    EXPECT_EQ(HexDiff(qcomtest::CodeBytes(m->GetSpecialBBmark(), 64),
                      qcomtest::CodeBytes(qcomtest::Codes(64, {{0, 3}, {40, 3}, {63, 15}}))),
              "");
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    EXPECT_EQ(qcomtest::DestructorLines(bench).front(), "BBMgr_MBBS_MPF: dtor");
}

}  // namespace
