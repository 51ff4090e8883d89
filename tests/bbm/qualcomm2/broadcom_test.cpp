// Scheme 86 ("BroadCom XOR Remapping"): bad blocks counted and skipped in
// the controller's remapped numbering, mapped blocks turned back into device
// blocks; the start offset by device size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using qcomtest::QmpFeatures;

constexpr uint32_t kU = 0xFFFFFFFFu;
// 128-KiB blocks: 2048-byte pages, 64 of them.
Geometry Device(uint32_t blocks) { return Geometry::Small(8, 2048, blocks, 64, 8); }

TEST(Broadcom, RemappedSkipWalkPerDeviceSize) {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "128 MiB: block d is remapped d XOR 992";
        c.scheme = 86;
        c.geo = Device(1024);
        c.pages = false;
        c.features = QmpFeatures({{0, 99, 50}, {100, 1023, 10}});
        c.bad = {{{992, 994}, {}, {1, 2}, {}}};
        // Remapped 0 and 2 bad on socket index 0: logical 0, 1, 2 land on
        // remapped 1, 3, 4. Device blocks 1 and 2 are remapped 993 and 994,
        // far from the partition.
        c.translations = {{0, {993, 992, 992, 992}},
                          {1, {995, 993, 993, 993}},
                          {2, {996, 994, 994, 994}},
                          {100, {100 ^ 992, 100 ^ 992, 100 ^ 992, 100 ^ 992}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "256 MiB: start offset 0x10000000, block d is remapped d XOR 2016";
        c.scheme = 86;
        c.geo = Device(2048);
        c.pages = false;
        c.features = QmpFeatures({{0, 2047, 10}});
        c.bad = {{{2016}, {}, {}, {}}};
        c.translations = {{0, {2017, 2016, 2016, 2016}}, {9, {2026, 2025, 2025, 2025}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "remapped bad blocks beyond the spare ones fail the socket";
        c.scheme = 86;
        c.geo = Device(1024);
        c.pages = false;
        c.features = QmpFeatures({{0, 3, 3}, {4, 1023, 10}});
        // Device 993 and 994 are remapped 1 and 2, inside partition 0.
        c.bad = {{{}, {}, {}, {993, 994}}};
        c.log_lines = {"Not enough blocks in partition 0 on DUT1 \n"};
        c.dut_errors = {{0x08, 6}};
        c.failed_sockets = 0x08;
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

TEST(Broadcom, OneGigabyteMapsOnlyTheFirstBlockPastTheRemappedSpace) {
    SchemeBench bench(Device(8192));
    bench.SetFeatures(QmpFeatures({{0, 4095, 100}, {4096, 8191, 100}}));
    ASSERT_NE(bench.Build(86), nullptr);
    const auto console = bench.ConsoleLines();
    EXPECT_NE(std::find(console.begin(), console.end(), "m_dev_blocks = 8192, m_dwStartOffset = 0x   0"),
              console.end());
    // Socket index 1 also has a bad block below partition 2: its first
    // block is placed all the same.
    ASSERT_FALSE(bench.PowerUp({{{4096, 4097}, {4000, 4096}, {}, {}}}));
    EXPECT_EQ(bench.Translate(4096), (std::array<uint32_t, 4>{4098, 4097, 4096, 4096}));
    EXPECT_EQ(bench.Translate(4097), (std::array<uint32_t, 4>{kU, kU, kU, kU}));
    // Offset 0: remapping is d XOR 4064; device 4000 is remapped 96.
    EXPECT_EQ(bench.Translate(96), (std::array<uint32_t, 4>{96 ^ 4064, 97 ^ 4064, 96 ^ 4064, 96 ^ 4064}));
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    const auto lines = qcomtest::DestructorLines(bench);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "BBMgr_BH200_Broadcom: dtor");
}

}  // namespace
