// Schemes 136 ("Infinion Multiple Partitions style") and 153 ("Multiple
// Parition Skip for MLC"): withheld gaps, per-partition skip maps, their
// descriptors, and the erased pages the MLC scheme leaves out.
#include <gtest/gtest.h>

#include <cstring>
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

// The same partitions under the "IMP Partition" names.
std::vector<Feature> ImpFeatures(const std::vector<qcomtest::Part>& parts) {
    std::vector<Feature> f = QmpFeatures(parts);
    // Replaces the three-letter prefix of each name, so it depends on QmpFeatures giving names
    // that start with one. The result is, for example, IMP Partition 1 Start.
    for (Feature& x : f) x.name.replace(0, 3, "IMP");
    return f;
}

const Geometry kX8 = Geometry::Small(8, 2048, 32, 2, 6);

TEST(InfinionMlc, GapsAreWithheldWithOneCommitPerPartition) {
    for (int scheme : {136, 153}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(Geometry::Small(8, 2048, 1024, 1, 4));
        // The last number of a part is the count of blocks in use: 80 from block 10 give 10 to 89,
        // and 50 from 100 give 100 to 149. The spare blocks 90 to 99 and 150 to 199 are not
        // flagged, like the blocks outside the parts.
        const std::vector<qcomtest::Part> parts = {{10, 99, 80}, {100, 199, 50}};
        bench.SetFeatures(scheme == 136 ? ImpFeatures(parts) : QmpFeatures(parts));
        ASSERT_NE(bench.Build(scheme), nullptr);
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 1024), "10-89 100-149");
        // The count is 16 with just two partitions set up, so it does not follow the number in
        // use.
        EXPECT_EQ(bench.host().BlockUsageCommits(), 16);
    }
}

TEST(InfinionMlc, SchemeRows) {
    std::vector<SchemeCase> rows;
    for (int scheme : {136, 153}) {
        const std::string tag = " (" + std::to_string(scheme) + ")";
        const auto feats = [scheme](const std::vector<qcomtest::Part>& p) {
            return scheme == 136 ? ImpFeatures(p) : QmpFeatures(p);
        };
        {
            SchemeCase c;
            c.name = "bad blocks skipped inside each partition" + tag;
            c.scheme = scheme;
            c.geo = kX8;
            c.features = feats({{0, 15, 12}, {16, 31, 12}});
            // On socket index 0 the bad blocks 1 and 2 push block 1 to 3 and block 11 to 13.
            // Partition 1 counts afresh: 16 is bad, so block 16 moves by one, not by three. The
            // bad block 15 on socket index 2 costs only a spare, and its translations do not
            // change.
            c.bad = {{{1, 2, 16}, {}, {15}, {}}};
            c.translations = {{0, {0, 0, 0, 0}},      {1, {3, 1, 1, 1}},       {11, {13, 11, 11, 11}},
                              {16, {17, 16, 16, 16}}, {27, {28, 27, 27, 27}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = "more bad blocks than spare blocks fail the socket" + tag;
            c.scheme = scheme;
            c.geo = kX8;
            c.pages_from_image = false;
            // Partition 0 has 16 blocks and needs 14. Three bad ones leave 13 on socket index 1,
            // one too few. The log counts sockets as 4 minus the index, so this is DUT3, while the
            // mask goes by index: 0x02.
            c.features = feats({{0, 15, 14}, {16, 31, 12}});
            c.bad = {{{}, {3, 4, 5}, {}, {}}};
            c.log_lines = {"Not enough blocks in partition 0 on DUT3 \n"};
            c.dut_errors = {{0x02, 6}};
            c.failed_sockets = 0x02;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = "a partition end past the device" + tag;
            c.scheme = scheme;
            c.geo = kX8;
            c.features = feats({{0, 40, 4}});
            c.errors = {{553, "Partition End Address exceeds device size."}};
            rows.push_back(c);
        }
    }
    {
        SchemeCase c;
        c.name = "the Infinion scheme reads the IMP names";
        c.scheme = 136;
        c.geo = kX8;
        // The QMP names are given on purpose: scheme 136 must stop at the first IMP name it
        // misses.
        c.features = QmpFeatures({{0, 15, 12}});
        c.errors = {{553, "Missing parameter: IMP Partition 1 Start"}};
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

struct MarkRow {
    std::string name;
    int scheme;
    Geometry geo;
    std::vector<Feature> extra;
    // The expected answer of HasSpecialBBmark. The descriptor is checked either way, since it can
    // be built without being used.
    bool has;
    size_t entries;
    std::vector<std::pair<size_t, uint16_t>> codes;
};

TEST(InfinionMlc, Descriptors) {
    // Code 15 closes each list at its last entry, so 55 entries end at 54 and 29 at 28. Mask
    // setting 2 turns all marks of the last row to 5, not just the user mark at 2.
    const std::vector<MarkRow> rows = {
        {"Infinion x8 large page", 136, Geometry::Small(8, 2048, 32), {}, true, 55, {{0, 3}, {52, 3}, {53, 3}, {54, 15}}},
        {"Infinion x16", 136, Geometry::Small(16, 2048, 32), {}, true, 29, {{0, 1}, {26, 1}, {27, 1}, {28, 15}}},
        {"Infinion x8 512-word main area: built, not used", 136, Geometry::Small(8, 512, 32), {}, false, 55,
         {{0, 3}, {52, 3}, {53, 3}, {54, 15}}},
        {"MLC x8 512-word main area", 153, Geometry::Small(8, 512, 32), {}, true, 64, {{0, 3}, {5, 3}, {63, 15}}},
        {"MLC x16 user mark in the high byte", 153, Geometry::Small(16, 512, 32),
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}}, true, 64,
         {{0, 5}, {2, 5}, {5, 5}, {63, 15}}},
    };
    for (const MarkRow& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        std::vector<Feature> f = r.scheme == 136 ? ImpFeatures({{0, 31, 20}}) : QmpFeatures({{0, 31, 20}});
        f.insert(f.end(), r.extra.begin(), r.extra.end());
        bench.SetFeatures(f);
        BadBlockMgr* m = bench.Build(r.scheme);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->HasSpecialBBmark(), r.has);
        ASSERT_NE(m->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(HexDiff(qcomtest::CodeBytes(m->GetSpecialBBmark(), r.entries),
                          qcomtest::CodeBytes(qcomtest::Codes(r.entries, r.codes))),
                  "");
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(InfinionMlc, ErasedPagesAreLeftOutOnlyWhileProgramming) {
    struct Row {
        std::string name;
        uint8_t width;
        uint32_t op;
        uint32_t erased_bytes;  // from the page start; the whole page when it covers it
        bool left_out;
    };
    // A page has 2112 bytes. 1 << 30 is clipped to that, while 1056 is half of it and also the
    // page's length in 16-bit words: a check that took the word count for a byte count would stop
    // there and wrongly leave the page out.
    const std::vector<Row> rows = {
        {"erased page while programming", 8, 3, 1u << 30, true},
        {"erased page under another operation", 8, 5, 1u << 30, false},
        {"x16 page erased only in its first half", 16, 3, 1056, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Geometry g = Geometry::Small(r.width, 2048, 32, 2, 6);
        SchemeBench bench(g);
        bench.SetFeatures(QmpFeatures({{0, 31, 20}}));
        ASSERT_NE(bench.Build(153), nullptr);
        ASSERT_FALSE(bench.PowerUp({}));
        bench.host().SetOpMode(r.op);
        auto& img = const_cast<std::vector<uint8_t>&>(bench.image());
        const uint32_t pb = g.PageBytes();
        // Pages lie one after another, two to a block, so block 5 page 1 is page 11 of the image,
        // counted from 0.
        std::memset(img.data() + size_t(pb) * 2 * 5 + pb, 0xFF, std::min(r.erased_bytes, pb));  // block 5 page 1
        ImagePageInfo info{};
        info.beg_data_p = img.data();
        info.end_data_p = img.data() + img.size() - 1;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
        uint8_t* data[4] = {};
        bench.scheme()->PageDataGet(5, 1, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_FROM_IMAGE);
        EXPECT_EQ(data[0] == nullptr, r.left_out);
        // Page 0 of the same block was not erased here, so it comes from the image in each row.
        // After a null from the call before, it also shows that the entry is set again.
        bench.scheme()->PageDataGet(5, 0, mode, data, info);
        EXPECT_EQ(data[0], img.data() + size_t(pb) * 2 * 5);
    }
}

}  // namespace
