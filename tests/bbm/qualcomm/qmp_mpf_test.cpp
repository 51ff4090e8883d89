// Schemes 26 and 217 ("Qualcomm Multiple Partition style") and 231 ("QMP
// with BRCM ECC"): partitions from features, the blocks withheld outside
// their data, per-socket skip maps, shortage failures and the mark table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::Codes;
using qcomtest::CodeBytes;
using qcomtest::FlaggedRanges;
using qcomtest::QmpFeatures;

constexpr uint32_t kU = 0xFFFFFFFFu;
// Translations are compared per socket index, so a block without a mapping needs the marker four
// times.
const std::array<uint32_t, 4> kUnmapped = {kU, kU, kU, kU};

// Two partitions of the built-in device: 0..99 holding 90 blocks of data and
// 100..199 holding 95.
std::vector<Feature> TwoPartitions() { return QmpFeatures({{0, 99, 90}, {100, 199, 95}}); }

// The three schemes are expected to map, withhold and report alike, so most tests here run their
// rows once for each of them.
const int kQmpSchemes[] = {26, 217, 231};

TEST(QmpWithheldBlocks, OnlyThePartitionsDataKeepsItsFlagWithOneCommitPerPartition) {
    struct Row {
        std::string name;
        std::vector<qcomtest::Part> parts;
        // Inclusive ranges, with neighbours merged: in the row with all 16 partitions, partition 2
        // keeps 500 to 999 and partition 3 only block 1000, which reads as 500-1000. Blocks in
        // front of the first partition are withheld too, as the row starting at block 10 shows.
        std::string flagged;
    };
    const std::vector<Row> rows = {
        {"partitions 1 and 2", {{0, 99, 90}, {100, 199, 95}}, "0-89 100-194"},
        {"partition 1 starting above block 0", {{10, 99, 50}}, "10-59"},
        {"all 16 used, the last one's data ending at the device end",
         {{0, 499, 400}, {500, 999, 500}, {1000, 1499, 1}, {1500, 1999, 2}, {2000, 2499, 3}, {2500, 2999, 4},
          {3000, 3499, 5}, {3500, 3999, 6}, {4000, 4499, 7}, {4500, 4999, 8}, {5000, 5499, 9}, {5500, 5999, 10},
          {6000, 6499, 11}, {6500, 6999, 12}, {7000, 7499, 13}, {7500, 8191, 692}},
         "0-399 500-1000 1500-1501 2000-2002 2500-2503 3000-3004 3500-3505 4000-4006 4500-4507 "
         "5000-5008 5500-5509 6000-6010 6500-6511 7000-7012 7500-8191"},
        {"partition 16 with data short of the device end",
         {{0, 499, 500}, {500, 999, 500}, {1000, 1499, 500}, {1500, 1999, 500}, {2000, 2499, 500},
          {2500, 2999, 500}, {3000, 3499, 500}, {3500, 3999, 500}, {4000, 4499, 500}, {4500, 4999, 500},
          {5000, 5499, 500}, {5500, 5999, 500}, {6000, 6499, 500}, {6500, 6999, 500}, {7000, 7499, 500},
          {7500, 8191, 500}},
         "0-7999"},
        // Partition 2 not used: the stretch behind partition 1 reaches up to
        // partition 3 only, and partition 3 measures its gap from partition 1.
        {"a partition not used between two used ones", {{0, 99, 60}, qcomtest::kNotUsed, {300, 399, 20}},
         "0-59 300-319"},
    };
    for (int scheme : kQmpSchemes) {
        for (const Row& r : rows) {
            SCOPED_TRACE("scheme " + std::to_string(scheme) + ": " + r.name);
            SchemeBench bench(Geometry::BuiltIn());
            bench.SetFeatures(QmpFeatures(r.parts));
            ASSERT_NE(bench.Build(scheme), nullptr);
            EXPECT_EQ(FlaggedRanges(bench.host(), 8192), r.flagged);
            // The count is 16 even for a row with one partition, because partitions that are not
            // used get their commit as well.
            EXPECT_EQ(bench.host().BlockUsageCommits(), 16);
            // Withholding blocks does not shrink the range to program or read; both counts stay at
            // the full device.
            EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 8192u);
            EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), 8192u);
        }
    }
}

std::vector<SchemeCase> MappingRows() {
    std::vector<SchemeCase> rows;
    for (int scheme : kQmpSchemes) {
        // The scheme number goes in front of each case name, since the same cases are built for
        // all three schemes and a failure has to tell them apart.
        const std::string n = std::to_string(scheme) + ": ";
        {
            SchemeCase c;
            c.name = n + "bad blocks 100, 101 and 150 shift partition 2 on socket index 0 only";
            c.scheme = scheme;
            c.geo = Geometry::BuiltIn();
            c.pages = false;
            c.features = TwoPartitions();
            c.bad = {{{100, 101, 150}, {}, {}, {}}};
            // On index 0, block 100 skips the bad 100 and 101 to land on 102. Block 147 is still
            // two further on at 149, but 148 would reach the bad 150 and takes 151, so the last
            // data block, 194, ends on 197. Block 99 is mapped although partition 1 has only 90
            // blocks of data: the map covers the whole partition, not just its data.
            c.translations = {{100, {102, 100, 100, 100}}, {101, {103, 101, 101, 101}},
                              {147, {149, 147, 147, 147}}, {148, {151, 148, 148, 148}},
                              {194, {197, 194, 194, 194}}, {99, {99, 99, 99, 99}},
                              {200, kUnmapped},            {8191, kUnmapped}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "six bad blocks in partition 2 fail socket 4; the map is still built";
            c.scheme = scheme;
            c.geo = Geometry::BuiltIn();
            c.pages = false;
            c.features = TwoPartitions();
            c.bad = {{{100, 120, 130, 140, 150, 160}, {}, {}, {}}};
            // Features number the partitions from 1 but the message counts from 0, so the second
            // partition is printed as 1. Socket numbers run the other way from the index: index 0
            // is SKT 4 and index 3 is SKT 1.
            c.log_lines = {"Not enough blocks in partition 1 on SKT 4 \n"};
            c.dut_errors = {{0x01, 6}};
            c.failed_sockets = 0x01;
            // Partition 2 has 100 blocks for 95 of data, which leaves five spare. With six bad
            // blocks, block 194 lands on 200, one past the partition's end: the shortage is
            // reported, but the walk is not cut off.
            c.translations = {{100, {101, 100, 100, 100}}, {194, {200, 194, 194, 194}}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "exactly the spare blocks bad keeps the data inside the partition";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 32);
            c.features = QmpFeatures({{0, 15, 12}, {16, 31, 10}});
            // Partition 1 has 16 blocks for 12 of data, so four bad blocks push its last data
            // block, 11, exactly onto 15. Bad block 31 on index 3 lies behind the data of
            // partition 2 and moves none of it.
            c.bad = {{{1, 2, 3, 4}, {16, 17, 18, 19}, {}, {31}}};
            c.translations = {{11, {15, 11, 11, 11}}, {16, {16, 20, 16, 16}}, {25, {25, 29, 25, 25}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "8-bit 512-byte pages, image programmed through windows of 3 blocks";
            c.scheme = scheme;
            c.geo = Geometry::Small(8, 512, 24, 4, 4);
            c.window_blocks = 3;
            c.features = QmpFeatures({{0, 7, 6}, {8, 15, 5}, {16, 23, 8}});
            c.bad = {{{9, 10}, {}, {7}, {16, 23}}};
            // On index 2 the bad block 7 sends entry 7 to block 8, which belongs to the next
            // partition. That is no shortage, because partition 1 has only 6 blocks of data and
            // they end on block 5.
            c.translations = {{8, {8, 8, 8, 8}}, {9, {11, 9, 9, 9}}, {6, {6, 6, 6, 6}}, {7, {7, 7, 8, 7}}};
            // The third partition has no spare block: socket index 3 falls short.
            c.dut_errors = {{0x08, 6}};
            c.log_lines = {"Not enough blocks in partition 2 on SKT 1 \n"};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "a refused base failure builds no map";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 16);
            c.features = QmpFeatures({{0, 15, 10}});
            // One bad block among 16 leaves plenty of room for 10 blocks of data, so the failure
            // here is not a shortage. It comes before the maps are built, and once it is refused
            // no socket gets a map, not even the three without a bad block.
            c.bad = {{{0}, {}, {}, {}}};
            c.refuse_dut_errors = 1;
            c.power_up_refused = true;
            c.translations = {{0, kUnmapped}, {5, kUnmapped}};
            rows.push_back(c);
        }
        {
            // A length beyond the partition cannot be placed without
            // reaching into the next partition: every socket falls short.
            SchemeCase c;
            c.name = n + "a length above the partition's size fails every socket";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 16);
            c.pages = false;
            c.features = QmpFeatures({{0, 7, 9}, {8, 15, 8}});
            // Nine blocks of data do not fit in eight even with no bad block, so each socket gets
            // its own device error, with one mask bit per socket, rather than one error for all
            // four.
            c.dut_errors = {{0x01, 6}, {0x02, 6}, {0x04, 6}, {0x08, 6}};
            c.failed_sockets = 0x0F;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "an End equal to the device size passes Initialize and stops the mapping";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 16);
            c.features = QmpFeatures({{0, 16, 10}});
            c.errors = {{32, "assert failed: endPart<m_dev_blocks"}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "an End past the device is refused at Initialize";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 16);
            // On a 16-block device 17 is the first End that Initialize turns down. It does so with
            // code 553, before any mapping, while the case above gets through to the mapping and
            // stops there with code 32.
            c.features = QmpFeatures({{0, 17, 10}});
            c.errors = {{553, "Partition End Address exceeds device size."}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "a missing partition feature names itself";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 16);
            c.features = QmpFeatures({{0, 15, 10}});
            // Each partition has three features, Start first and End next, so 16 entries keep five
            // whole partitions and the Start of the sixth. The first feature found missing is then
            // the End of partition 6.
            c.features.resize(3 * 5 + 1);  // partition 6 has a Start only
            c.errors = {{553, "Missing parameter: QMP Partition 6 End"}};
            rows.push_back(c);
        }
    }
    return rows;
}

TEST(QmpMapping, RowsOfPartitionsAndBadBlocks) {
    for (const SchemeCase& c : MappingRows()) RunCase(c);
}

TEST(QmpMapping, ErrorsNameTheSchemesFile) {
    // Scheme 231 reports the same file as 26, because its class builds on BBMgr_QualcommMPF, as
    // its destructor lines further down show, and the check that fails is made there.
    const std::vector<std::pair<int, std::string>> rows = {
        {26, "BBMgr_QualcommMPF"}, {217, "BBMgr_Skip_MPF_OMAP"}, {231, "BBMgr_QualcommMPF"}};
    for (const auto& [scheme, file] : rows) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(Geometry::Small(16, 2048, 16));
        bench.SetFeatures(QmpFeatures({{0, 17, 10}}));
        EXPECT_TRUE(bench.host().Call([&] { bench.Build(scheme); }).Raised());
        const auto raised = bench.host().Exceptions();
        // This has to be an ASSERT, as the next line reads the first element and would run off an
        // empty list.
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].file, file);
    }
}

struct MarkRow {
    std::string name;
    int scheme;
    Geometry geo;
    std::vector<Feature> features;
    // Its size also says how many entries are read from the scheme's table, so it must not be
    // longer than the table the scheme builds.
    std::vector<uint16_t> want;
};

std::vector<MarkRow> MarkRows() {
    const Geometry kBuiltIn = Geometry::BuiltIn();
    const Geometry kX8Small = Geometry::Small(8, 512, 16);
    const Geometry kX16Small = Geometry::Small(16, 512, 16);
    const Geometry kX8Big = Geometry::Small(8, 4096, 16, 2);
    // On a 16-bit device the mask picks the code: 1 (low byte) gives 3, 2 (high byte) gives 5, and
    // 7 (whole word) gives 1. The chosen code goes into entry 0 as well as into the user's entry.
    const std::vector<Feature> kUser1 = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3},
                                         {"Bad Block Mark Masks", 1}};
    const std::vector<Feature> kUser2 = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3},
                                         {"Bad Block Mark Masks", 2}};
    std::vector<MarkRow> rows;
    for (int s : kQmpSchemes) {
        rows.push_back({"no mark features", s, kBuiltIn, {}, Codes(64, {{0, 1}, {63, 15}})});
        rows.push_back({"user mark at 3, low byte", s, kBuiltIn, kUser1, Codes(64, {{0, 3}, {3, 3}, {63, 15}})});
        rows.push_back({"user mark at 3, high byte", s, kBuiltIn, kUser2, Codes(64, {{0, 5}, {3, 5}, {63, 15}})});
        rows.push_back({"user mark at 3, whole word",
                        s,
                        kBuiltIn,
                        {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 7}},
                        Codes(64, {{0, 1}, {3, 1}, {63, 15}})});
        // The offset and the masks count only together with the valid flag; without it the table
        // is the same as with no mark features.
        rows.push_back({"masks without a valid mark", s, kBuiltIn,
                        {{"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 1}},
                        Codes(64, {{0, 1}, {63, 15}})});
        rows.push_back({"8-bit small page", s, kX8Small, {}, Codes(16, {{0, 3}, {5, 3}, {15, 15}})});
        // An 8-bit device uses code 3 whatever the mask says, so the mask that gives 5 on 16-bit
        // pages changes nothing here. Small pages also have a mark at entry 5.
        rows.push_back({"8-bit small page, masks ignored", s, kX8Small, kUser2,
                        Codes(16, {{0, 3}, {3, 3}, {5, 3}, {15, 15}})});
        rows.push_back({"16-bit small page, low byte", s, kX16Small, kUser1,
                        Codes(16, {{0, 3}, {3, 3}, {5, 3}, {15, 15}})});
    }
    // The sizes differ on a 4096-byte page with a 128-byte spare area.
    rows.push_back({"4096-byte page: one entry per spare byte", 26, kX8Big, {}, Codes(128, {{0, 3}, {127, 15}})});
    rows.push_back({"4096-byte page: 224 entries", 217, kX8Big, {}, Codes(224, {{0, 3}, {223, 15}})});
    return rows;
}

TEST(QmpMarkTable, CodesPerGeometryAndFeatures) {
    for (const MarkRow& r : MarkRows()) {
        SCOPED_TRACE("scheme " + std::to_string(r.scheme) + ": " + r.name + ", " + r.geo.Describe());
        SchemeBench bench(r.geo);
        bench.SetFeatures(QmpFeatures({{0, r.geo.dev_blocks - 1, 4}}));
        // Set on top of the partition features, which have to stay in place: without them the
        // build stops with a missing parameter.
        bench.SetFeatures(r.features);
        BadBlockMgr* s = bench.Build(r.scheme);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->HasSpecialBBmark());
        ASSERT_NE(s->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(HexDiff(CodeBytes(s->GetSpecialBBmark(), r.want.size()), CodeBytes(r.want)), "");
    }
}

TEST(QmpMarkTable, AUserPositionOnTheEndCodeIsRefused) {
    SchemeBench bench(Geometry::BuiltIn());
    bench.SetFeatures(QmpFeatures({{0, 99, 10}}));
    // The built-in device has a 64-entry table whose end code is in entry 63, so a mark there
    // would overwrite it. The valid flag is needed for the case, because without it the offset
    // would not be used.
    bench.SetFeatures({{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}});
    EXPECT_TRUE(bench.host().Call([&] { bench.Build(26); }).Raised());
    ASSERT_EQ(bench.host().Exceptions().size(), 1u);
    EXPECT_EQ(bench.host().Exceptions()[0].code, 553u);
    EXPECT_EQ(bench.host().Exceptions()[0].message, "Invalid setting for \"Bad Block Marker Offset\"");
}

// A host that has no buffer for the n-th request.
class HostWithoutNthBuffer : public sim::SimHost {
public:
    explicit HostWithoutNthBuffer(int n) : n_(n) {}
    // Requests are counted from 1 and exactly one of them gets null; those before and after it are
    // passed on to the simulated host.
    void* HostBufGet(uint32_t size) override { return ++calls_ == n_ ? nullptr : SimHost::HostBufGet(size); }

private:
    int n_;
    int calls_ = 0;
};

TEST(QmpMarkTable, WithoutAHostBufferThereIsNoTableAndTheDefaultMarkReadingStays) {
    SchemeBench bench(Geometry::Small(16, 2048, 16));
    // The scheme's own host: the lists (five buffers) and four maps come
    // before the table.
    HostWithoutNthBuffer host(10);
    host.SetBlockCount(16);
    for (const Feature& f : QmpFeatures({{0, 15, 10}})) host.SetFeature(f.name, f.value);
    host.SetFeature("Bad block handling type", 26);
    // The bench supplies only the geometry. The scheme works on the local host, so block count,
    // features and handling type have to be set on it by hand.
    BadBlockMgr::BB_SCHEME_PARAMS p = bench.geometry().Params(&host);
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    ASSERT_NE(s, nullptr);
    s->Initialize();
    // The table is optional: failing to get its buffer raises nothing, and the scheme goes on
    // without it.
    EXPECT_TRUE(host.Exceptions().empty());
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_FALSE(s->HasSpecialBBmark());
    s->DeleteObj();
    EXPECT_TRUE(host.OutstandingBuffers().empty());
}

TEST(QmpMapping, WithoutAHostBufferForAMapInitializeFails) {
    SchemeBench bench(Geometry::Small(16, 2048, 16));
    // After the five list buffers, request 6 is the first map and 7 the second, so Initialize
    // stops with one map already allocated.
    HostWithoutNthBuffer host(7);
    // Exceptions are recorded so that the test carries on after Initialize and can check the
    // message and the cleanup.
    host.SetExceptionMode(sim::ExceptionMode::Record);
    host.SetBlockCount(16);
    for (const Feature& f : QmpFeatures({{0, 15, 10}})) host.SetFeature(f.name, f.value);
    host.SetFeature("Bad block handling type", 26);
    BadBlockMgr::BB_SCHEME_PARAMS p = bench.geometry().Params(&host);
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    ASSERT_NE(s, nullptr);
    s->Initialize();
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].message, "No Enough memory allocated\n");
    s->DeleteObj();
    // The buffers obtained before the failure, the lists and the first map, must still be given
    // back when a half-initialized scheme is deleted.
    EXPECT_TRUE(host.OutstandingBuffers().empty());
}

TEST(QmpSchemes, ConsoleLinesOfConstructionAndDestruction) {
    struct Row {
        int scheme;
        std::vector<std::string> build;  // console lines of the build, in order
        std::vector<std::string> dtor;
    };
    const std::vector<Row> rows = {
        {26, {}, {"BBMgr_QualcommMPF: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {217, {}, {"BBMgr_Skip_MPF_OMAP: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {231,
         {"BBMgr_QMP_BRCM_ECC construct", "BBMgr_QMP_BRCM_ECC Initialize()"},
         {"BBMgr_QMP_BRCM_ECC Destruct()", "BBMgr_QualcommMPF: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor",
          "BadBlockMgr: dtor"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("scheme " + std::to_string(r.scheme));
        SchemeBench bench(Geometry::Small(16, 2048, 16));
        bench.SetFeatures(QmpFeatures({{0, 15, 10}}));
        // Clears the console before the build, because the construct line of scheme 231 is printed
        // during it and has to be among the lines collected.
        bench.ClearConsole();
        ASSERT_NE(bench.Build(r.scheme), nullptr);
        const std::vector<std::string> lines = bench.ConsoleLines();
        size_t at = 0;
        for (const std::string& want : r.build) {
            // Each search starts behind the previous match, so the expected lines must come in
            // this order while other lines may stand between them. With an empty list, as for 26
            // and 217, nothing is checked.
            auto it = std::find(lines.begin() + long(at), lines.end(), want);
            ASSERT_NE(it, lines.end()) << "console line missing or out of order: " << want;
            at = size_t(it - lines.begin()) + 1;
        }
        bench.ClearConsole();
        bench.Destroy();
        // Here the whole list must match, running from the most derived class down to the base.
        // For scheme 231 that includes the destructor of BBMgr_QualcommMPF, which scheme 217 does
        // not have.
        EXPECT_EQ(qcomtest::DestructorLines(bench), r.dtor);
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
