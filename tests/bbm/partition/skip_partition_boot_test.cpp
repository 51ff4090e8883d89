// Schemes 120 and 149 ("Skip with Partition style", 16 partitions): the
// boot partition of scheme 120 carrying copies of the image's first block,
// the flags both schemes leave, and their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "partition_support.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using parttest::All;
using parttest::SmpBlocks;
using parttest::SmpPages;

constexpr uint32_t kU = 0xFFFFFFFFu;

// 8-bit 512-byte pages, 64 pages per block: the boot partition given as
// pages 0 to 0xFF is blocks 0 to 3.
Geometry BootGeo() { return Geometry::Small(8, 512, 16, 64, 4); }
std::vector<Feature> BootLayout() { return SmpPages({{0, 0xFF, 0x40}, {4 * 64, 15 * 64 + 63, 8 * 64}}); }

TEST(SkipPartitionBootFlags, WhatEachSchemeWithholds) {
    struct Row {
        std::string name;
        int scheme;
        Geometry geo;
        std::vector<Feature> features;
        std::string flagged;
    };
    const std::vector<Row> rows = {
        {"120: boot blocks but the last programmed, the rest as scheme 66", 120, BootGeo(), BootLayout(),
         "0-2 4-11"},
        {"120: a boot partition above block 0", 120, Geometry::Small(16, 2048, 32),
         SmpBlocks({{2, 5, 1}, {8, 15, 4}}, 4), "2-4 8-11"},
        // The first partition's reserve would reach into the second
        // partition on a socket with bad blocks: withheld like the others.
        // Data blocks keep the host's flags (1 and 3 cleared by the host).
        {"149: three partitions, every reserve and gap withheld", 149, Geometry::Small(16, 2048, 32),
         SmpBlocks({{0, 7, 5}, {8, 15, 6}, {20, 31, 3}}, 4), "0-0 2-2 4-4 8-13 20-22"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        bench.image();
        // The boot partition flags its blocks itself, whatever the host had.
        bench.host().SetBlockUsageFlag(1, 1, false);
        bench.host().SetBlockUsageFlag(1, 3, false);
        bench.SetFeatures(r.features);
        ASSERT_NE(bench.Build(r.scheme), nullptr);
        EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), r.geo.dev_blocks), r.flagged);
        EXPECT_EQ(bench.host().BlockUsageCommits(), 1);
        EXPECT_FALSE(bench.scheme()->HasSpecialBBmark());
        EXPECT_EQ(bench.scheme()->GetSpecialBBmark(), nullptr);
    }
}

// Every programmed page of the boot partition holds page p of image block
// 0 on every socket; the blocks after it hold their own image pages.
TEST(SkipPartitionBoot, BootPartitionCarriesCopiesOfTheFirstBlock) {
    const Geometry g = BootGeo();
    SchemeBench bench(g);
    bench.image();
    bench.SetFeatures(BootLayout());
    ASSERT_NE(bench.Build(120), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {1}, {}, {}}}));
    EXPECT_EQ(bench.Translate(0), All(0));
    EXPECT_EQ(bench.Translate(1), (std::array<uint32_t, 4>{1, 2, 1, 1}));
    EXPECT_EQ(bench.Translate(2), (std::array<uint32_t, 4>{2, 3, 2, 2}));
    const bbmtest::ProgramRun run = bench.Program(3);
    EXPECT_EQ(bbmtest::Join(bbmtest::LayoutViolations(g, bench.bad_blocks(), run)), "");
    for (int s = 0; s < 4; ++s) {
        for (uint32_t logical = 0; logical < 5; ++logical) {
            if (logical == 3) continue;  // the boot partition's reserve
            const uint32_t phys = run.sockets[s].placed.at(logical);
            for (uint32_t page : {0u, 5u, 63u}) {
                SCOPED_TRACE("socket " + std::to_string(s) + " logical " + std::to_string(logical) + " page " +
                             std::to_string(page));
                const std::vector<uint8_t>* got = run.sockets[s].Page(g, phys, page);
                ASSERT_NE(got, nullptr);
                EXPECT_EQ(HexDiff(*got, bench.ImagePage(logical < 3 ? 0 : logical, page)), "");
            }
        }
        EXPECT_EQ(run.sockets[s].placed.count(3), 0u);
    }
}

TEST(SkipPartitionBoot, BootPagesAreHandedOutPerSocket) {
    SchemeBench bench(BootGeo());
    bench.image();
    bench.SetFeatures(BootLayout());
    ASSERT_NE(bench.Build(120), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {};
    ImagePageInfo info{};
    bench.scheme()->PageDataGet(2, 5, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(data[s], data[0]);
    ASSERT_NE(data[0], nullptr);
    const std::vector<uint8_t> want = bench.ImagePage(0, 5);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(data[0], data[0] + want.size()), want), "");
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "149: pages from the image, bad blocks skipped in each partition";
        c.scheme = 149;
        c.geo = Geometry::Small(16, 2048, 32);
        c.features = SmpBlocks({{0, 7, 5}, {8, 15, 6}, {20, 31, 3}}, 4);
        c.bad = {{{2}, {8, 9}, {}, {21}}};
        c.translations = {{2, {3, 2, 2, 2}}, {8, {8, 10, 8, 8}}, {21, {21, 21, 21, 22}}, {16, All(kU)}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    for (int scheme : {120, 149}) {
        std::vector<Feature> f = SmpBlocks({}, 4);
        f[0].value = 17;
        SchemeCase c;
        c.name = std::to_string(scheme) + ": more than 16 partitions";
        c.scheme = scheme;
        c.features = f;
        c.errors = {{553, "SMP Partition Number exceeds 16 partitions."}};
        rows.push_back(c);
    }
    return rows;
}

TEST(SkipPartitionBoot, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(SkipPartitionBoot, ASecondBadBlockInTheBootPartitionFailsTheSocket) {
    SchemeBench bench(BootGeo());
    bench.image();
    bench.SetFeatures(BootLayout());
    ASSERT_NE(bench.Build(120), nullptr);
    EXPECT_FALSE(bench.PowerUp({{{}, {}, {1, 2}, {}}}));
    const std::vector<std::string> log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 0 on DUT2 \n"), log.end())
        << bbmtest::Join(log);
    ASSERT_EQ(bench.host().DutErrors().size(), 1u);
    EXPECT_EQ(bench.host().DutErrors()[0].mask, 0x04);
    EXPECT_EQ(bench.host().DutErrors()[0].code, 6u);
}

TEST(SkipPartitionBoot, WorkSpaceTooSmallForTheBootCopyIsRefused) {
    SchemeBench bench(BootGeo());
    bench.image();
    bench.host().SetWorkSpaceSize(64 * 528 - 1);
    bench.SetFeatures(BootLayout());
    bool raised = false;
    try {
        bench.Build(120);
    } catch (const sim::HostException& e) {
        raised = true;
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.message, "Work space too small for a copy of the boot block.");
    }
    EXPECT_TRUE(raised);
}

TEST(SkipPartitionBoot, DestructorLinesAndBuffersBack) {
    for (const auto& [scheme, line] : std::vector<std::pair<int, std::string>>{
             {120, "BBMgr_SkipMPF_OMAP: dtor"}, {149, "BBMgr_SkipMPF_No_OMAP: dtor"}}) {
        SCOPED_TRACE(line);
        SchemeBench bench(BootGeo());
        bench.image();
        bench.SetFeatures(BootLayout());
        ASSERT_NE(bench.Build(scheme), nullptr);
        bench.PowerUp({});
        bench.ClearConsole();
        bench.Destroy();
        const std::vector<std::string> want = {line, "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
        EXPECT_EQ(qcomtest::DestructorLines(bench), want);
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
