// Schemes 190 and 221 ("Harman Multiple Partition style", V2): withheld
// blocks, skip maps, the user-extendable mark table, and V2's valid pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::QmpFeatures;

const Geometry kX8 = Geometry::Small(8, 2048, 64, 2, 6);

TEST(Harman, LayoutRows) {
    std::vector<SchemeCase> rows;
    for (int scheme : {190, 221}) {
        const std::string tag = " (" + std::to_string(scheme) + ")";
        {
            SchemeCase c;
            c.name = "two partitions skip-mapped" + tag;
            c.scheme = scheme;
            c.geo = kX8;
            c.features = QmpFeatures({{2, 31, 20}, {32, 63, 16}});
            c.bad = {{{3, 32}, {}, {40}, {}}};
            c.translations = {{2, {2, 2, 2, 2}}, {3, {4, 3, 3, 3}}, {32, {33, 32, 32, 32}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = "too few good blocks in a partition" + tag;
            c.scheme = scheme;
            c.geo = kX8;
            c.pages_from_image = false;
            c.features = QmpFeatures({{0, 31, 30}, {32, 63, 16}});
            c.bad = {{{}, {}, {1, 2, 3}, {}}};
            c.log_lines = {"Not enough blocks in partition 0 on DUT2 \n"};
            c.dut_errors = {{0x04, 6}};
            c.failed_sockets = 0x04;
            rows.push_back(c);
        }
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

TEST(Harman, BlocksOutsideThePartitionsDataAreWithheld) {
    for (int scheme : {190, 221}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(kX8);
        bench.SetFeatures(QmpFeatures({{2, 31, 20}, {32, 63, 16}}));
        ASSERT_NE(bench.Build(scheme), nullptr);
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 64), "2-21 32-47");
        EXPECT_EQ(bench.host().BlockUsageCommits(), 16);
    }
}

TEST(Harman, MarkTable) {
    struct Row {
        std::string name;
        Geometry geo;
        std::vector<Feature> extra;
        std::vector<std::pair<size_t, uint16_t>> codes;
    };
    const std::vector<Row> rows = {
        {"x8 512-byte main area", Geometry::Small(8, 512, 64), {}, {{0, 3}, {5, 3}, {63, 15}}},
        {"x8 2048-byte main area", Geometry::Small(8, 2048, 64), {}, {{0, 3}, {63, 15}}},
        {"x8 ignores the masks", Geometry::Small(8, 2048, 64),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 4}, {"Bad Block Mark Masks", 2}},
         {{0, 3}, {4, 3}, {63, 15}}},
        {"x16 256 words, high bytes", Geometry::Small(16, 512, 64),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 2}},
         {{0, 5}, {3, 5}, {5, 5}, {63, 15}}},
    };
    for (const Row& r : rows) {
        for (int scheme : {190, 221}) {
            SCOPED_TRACE(r.name + " scheme " + std::to_string(scheme));
            SchemeBench bench(r.geo);
            std::vector<Feature> f = QmpFeatures({{0, 63, 40}});
            f.insert(f.end(), r.extra.begin(), r.extra.end());
            bench.SetFeatures(f);
            BadBlockMgr* m = bench.Build(scheme);
            ASSERT_NE(m, nullptr);
            ASSERT_TRUE(m->HasSpecialBBmark());
            EXPECT_EQ(HexDiff(qcomtest::CodeBytes(m->GetSpecialBBmark(), 64),
                              qcomtest::CodeBytes(qcomtest::Codes(64, r.codes))),
                      "");
            bench.Destroy();
            EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
            EXPECT_EQ(qcomtest::DestructorLines(bench).front(),
                      scheme == 190 ? "BBMgr_HarmanMPF: dtor" : "BBMgr_HarmanMPF_V2: dtor");
        }
    }
}

TEST(HarmanV2, PagesPastTheValidCountOfTheLastDataBlockAreLeftOut) {
    const Geometry g = Geometry::Small(8, 512, 32, 64, 4);
    SchemeBench bench(g);
    std::vector<Feature> f = QmpFeatures({{0, 3, 2}, {4, 7, 2}, {8, 11, 2}, {12, 15, 2}, {16, 19, 2}});
    f.push_back({"QMP Partition 5 validpagecnt", 100});
    bench.SetFeatures(f);
    BadBlockMgr* m = bench.Build(221);
    ASSERT_NE(m, nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    auto& img = const_cast<std::vector<uint8_t>&>(bench.image());
    ImagePageInfo info{};
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    for (uint32_t page : {0u, 36u, 37u, 63u}) {
        SCOPED_TRACE("page " + std::to_string(page));
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
        uint8_t* data[4] = {};
        const uint8_t* want = img.data() + (uint64_t(17) * 64 + page) * g.PageBytes();
        m->PageDataGet(17, page, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_FROM_IMAGE);
        EXPECT_EQ(data[0], page <= 36 ? want : nullptr);
        uint8_t* read = nullptr;
        m->PageDataGetRead(17, page, read, info);
        EXPECT_EQ(read, want);
        // The first data block of the partition is whole.
        m->PageDataGet(16, page, mode, data, info);
        EXPECT_NE(data[0], nullptr);
    }
}

TEST(HarmanV2, FourPartitionsReadNoValidCount) {
    SchemeBench bench(kX8);
    bench.SetFeatures(QmpFeatures({{0, 15, 2}, {16, 31, 2}, {32, 47, 2}, {48, 63, 2}}));
    ASSERT_NE(bench.Build(221), nullptr);
    const auto asked = bench.host().FeatureNamesAsked();
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                            [](const std::string& n) { return n.find("validpagecnt") != std::string::npos; }),
              0);
}

}  // namespace
