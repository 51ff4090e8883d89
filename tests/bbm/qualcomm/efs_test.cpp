// Schemes 9 ("Qualcomm MSM6100 EFS style"), 56 ("Qualcomm MSM6280 EFS
// style") and 43 ("Qualcomm MSM EFS Skip"): a boot/code partition from block
// 0 and a file system from its own device start, with the padding between.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;

constexpr uint32_t kU = 0xFFFFFFFFu;
const std::array<uint32_t, 4> kUnmapped = {kU, kU, kU, kU};

std::vector<uint32_t> Range(uint32_t from, uint32_t count) {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < count; ++k) v.push_back(from + k);
    return v;
}

std::vector<Feature> Layout(uint32_t devFs, uint32_t imgFs, uint32_t boot) {
    return {{"EFS: Device Start block", devFs}, {"EFS: Image Start block", imgFs},
            {"EFS: Boot/Code Partition Size", boot}};
}

// Large enough for the default layout (file system from block 1023) and
// 160 bad blocks: 1240 logical blocks.
Geometry EfsDevice() {
    Geometry g = Geometry::BuiltIn();
    g.dev_blocks = g.img_blocks = 1400;
    return g;
}

const std::string kTooMany123 =
    "There are too many bad blocks before the FS start on the device need:123 blocks of padding on DUT4 \n";

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    for (int scheme : {9, 56, 43}) {
        const std::string n = std::to_string(scheme) + ": ";
        {
            SchemeCase c;
            c.name = n + "the defaults with bad blocks 5 and 6 on socket index 0";
            c.scheme = scheme;
            c.geo = EfsDevice();
            c.pages = false;
            c.bad = {{{5, 6}, {}, {}, {}}};
            c.translations = {{4, {4, 4, 4, 4}},         {5, {7, 5, 5, 5}},        {899, {901, 899, 899, 899}},
                              {1023, {1023, 1023, 1023, 1023}}, {1239, {1239, 1239, 1239, 1239}}};
            c.prog_blocks = 1240;
            c.read_blocks = 1240;
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "123 bad blocks before the FS start fit the padding";
            c.scheme = scheme;
            c.geo = EfsDevice();
            c.pages = false;
            c.bad = {{Range(100, 123), {}, {}, {}}};
            c.translations = {{899, {1022, 899, 899, 899}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "file system on a small device, programmed through windows";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 32, 4, 4);
            c.features = Layout(12, 10, 6);
            c.window_blocks = 4;
            c.bad = {{{2}, {13, 14}, {}, {7, 20}}};
            c.translations = {{2, {3, 2, 2, 2}}, {10, {12, 12, 12, 12}}, {11, {13, 15, 13, 13}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            // The file system of socket index 3 needs block 32 of 32.
            SchemeCase c;
            c.name = n + "a file system pushed past the device end raises error 40";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 32, 4, 4);
            c.features = Layout(12, 10, 6);
            c.bad = {{{}, {}, {}, {14, 15, 16}}};
            c.translations = {{26, {28, 28, 28, 31}}};
            c.errors = {{40, ""}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "an image FS start above the device FS start";
            c.scheme = scheme;
            c.geo = EfsDevice();
            c.features = Layout(1023, 1100, 900);
            c.errors = {{553, "Device FS start is less than the Image FS start."}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "a boot partition reaching past the image FS start";
            c.scheme = scheme;
            c.geo = EfsDevice();
            c.features = Layout(1023, 1000, 1010);
            c.errors = {{553, "Boot/Code Partition Size exceeds the Image FS start."}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + "a refused socket failure answers true and builds no map";
            c.scheme = scheme;
            c.geo = Geometry::Small(16, 2048, 32, 4, 4);
            c.features = Layout(12, 10, 6);
            c.bad = {{{0}, {}, {}, {}}};
            c.refuse_dut_errors = 1;
            c.power_up_refused = true;
            c.translations = {{3, kUnmapped}};
            rows.push_back(c);
        }
    }
    {
        SchemeCase c;
        c.name = "9: a socket out of the job may run past the device end";
        c.scheme = 9;
        c.geo = Geometry::Small(16, 2048, 32, 4, 4);
        c.features = Layout(12, 10, 6);
        c.sockets = 0x07;
        c.bad = {{{}, {}, {}, {14, 15, 16}}};
        c.translations = {{27, {29, 29, 29, 32}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    // The schemes' own socket checks.
    {
        SchemeCase c;
        c.name = "9: 124 bad blocks before the FS start exceed the padding of 123";
        c.scheme = 9;
        c.geo = EfsDevice();
        c.pages = false;
        c.bad = {{Range(100, 124), {}, {}, {}}};
        c.log_lines = {kTooMany123};
        c.dut_errors = {{0x01, 6}};
        rows.push_back(c);
    }
    {
        SchemeCase c = rows.back();
        c.name = "43: 124 bad blocks before the FS start exceed the padding of 123";
        c.scheme = 43;
        rows.push_back(c);
    }
    {
        SchemeCase c = rows.back();
        c.name = "56: 124 bad blocks anywhere exceed the reserved array";
        c.scheme = 56;
        c.bad = {{{}, Range(2000, 124), {}, {}}};
        c.log_lines = {"Reserved block array too small, need:124 blocks on DUT3 \n"};
        c.dut_errors = {{0x02, 6}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "9: bad blocks above the FS start do not count";
        c.scheme = 9;
        c.geo = EfsDevice();
        c.pages = false;
        c.bad = {{{}, Range(2000, 124), {}, {}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "9: a bad device FS start block fails the socket";
        c.scheme = 9;
        c.geo = EfsDevice();
        c.pages = false;
        c.bad = {{{}, {}, {1023}, {}}};
        c.log_lines = {"Device FS Start block is bad on DUT 2."};
        c.dut_errors = {{0x04, 6}};
        rows.push_back(c);
    }
    for (int scheme : {43, 56}) {
        SchemeCase c;
        c.name = std::to_string(scheme) + ": a bad device FS start block is jumped";
        c.scheme = scheme;
        c.geo = EfsDevice();
        c.pages = false;
        c.bad = {{{}, {}, {1023}, {}}};
        c.failed_sockets = 0;
        c.translations = {{1023, {1023, 1023, 1024, 1023}}, {1024, {1024, 1024, 1025, 1024}}};
        rows.push_back(c);
    }
    return rows;
}

TEST(EfsSchemes, RowsOfLayoutsAndBadBlocks) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(EfsSchemes, BlocksBetweenBootAndFileSystem) {
    struct Row {
        int scheme;
        std::array<uint32_t, 4> at950;
        std::array<uint32_t, 4> at1022;
        bool erase1022;  // erase flag of logical block 1022 after power-up
    };
    // Socket index 0 has bad block 10; under scheme 43 its walk between the
    // boot partition and the file system reaches block 1023 at logical 1022.
    const std::vector<Row> rows = {
        {9, kUnmapped, kUnmapped, true},
        {56, kUnmapped, kUnmapped, true},
        {43, {951, 950, 950, 950}, {kU, 1022, 1022, 1022}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("scheme " + std::to_string(r.scheme));
        SchemeBench bench(EfsDevice());
        ASSERT_NE(bench.Build(r.scheme), nullptr);
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 1400), "0-899 1023-1399");
        EXPECT_EQ(bench.host().BlockUsageCommits(), 0);
        EXPECT_FALSE(bench.PowerUp({{{10}, {}, {}, {}}}));
        EXPECT_EQ(bench.Translate(950), r.at950);
        EXPECT_EQ(bench.Translate(1022), r.at1022);
        EXPECT_EQ(bench.Translate(900)[0], r.scheme == 43 ? 901u : kU);
        EXPECT_EQ(bench.host().BlockUsage(0, 1022), r.erase1022);
        EXPECT_TRUE(bench.host().BlockUsage(0, 1021));
    }
}

TEST(EfsSchemes, DestructorLines) {
    const std::vector<std::string> tail = {"BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
    const std::vector<std::pair<int, std::vector<std::string>>> rows = {
        {9, {"BBMgr_QualcommEFS: dtor"}},
        {56, {"BBMgr_Qualcomm6280EFS: dtor", "BBMgr_QualcommEFS: dtor"}},
        {43, {"BBMgr_QualcommSkipEFS: dtor"}},
    };
    for (auto [scheme, want] : rows) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        want.insert(want.end(), tail.begin(), tail.end());
        SchemeBench bench(Geometry::Small(16, 2048, 32));
        bench.SetFeatures(Layout(12, 10, 6));
        ASSERT_NE(bench.Build(scheme), nullptr);
        bench.PowerUp({});
        bench.ClearConsole();
        bench.Destroy();
        EXPECT_EQ(qcomtest::DestructorLines(bench), want);
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
