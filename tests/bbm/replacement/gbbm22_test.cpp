// Schemes 95 ("GBBM v2.2 for SMD Image Format") and 112 ("AMAX GBBM v2.2"):
// six PCB blocks, four-sector maps, the partition and EPIA sectors, the
// per-sector code of large pages and the small-page variants.
#include <gtest/gtest.h>

#include <algorithm>

#include "gbbm_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace gbbmtest;

// The partition features go last, in the order ID, Attribute, Start, Length, so the final element
// is the Length of the last partition; the Refusals test relies on this when it pops one. Each
// value carries its partition number in the low digit: partition 2 gets 0x12, 0x22, 0x32 and 0x42,
// so a mixed-up field or partition shows in the bytes.
std::vector<Feature> V22Features(const Areas& a, uint32_t parts = 0) {
    std::vector<Feature> f = {{"NumOfPartEntry", parts},
                              {"Unlocked area: Start block", a.unlocked},
                              {"RBA area: Start block", a.rba_start},
                              {"RBA area: Number of blocks", a.rba_size},
                              {"UBA area: Start block", a.uba_start},
                              {"EPIAID", 0x11223344},
                              {"EPIASize", 0x200}};
    for (uint32_t p = 1; p <= parts; ++p) {
        const std::string n = "Partition " + std::to_string(p) + " ";
        f.push_back({n + "ID", 0x10 + p});
        f.push_back({n + "Attribute", 0x20 + p});
        f.push_back({n + "Start", 0x30 + p});
        f.push_back({n + "Length", 0x40 + p});
    }
    return f;
}

// A large-page spare chunk for a generated sector: FF x5, FE, FF FF, the
// inverted EccGen3 of the sector, 00, FF x4.
std::vector<uint8_t> Chunk(const std::vector<uint8_t>& sector) {
    std::vector<uint8_t> c = FromHex("FF FF FF FF FF FE FF FF");
    // EccGen3 leaves its result in the shared ecc_gen, so the three bytes have to be copied out
    // before the next call. With 8 bytes before them and the zero after them the chunk has 12
    // bytes, and the resize adds the last four.
    EccGen3(sector.data(), true);
    c.insert(c.end(), ecc_gen, ecc_gen + 3);
    c.push_back(0);
    c.resize(16, 0xFF);
    return c;
}

// Sector k lands at 512 * k and its chunk at 2048 + 16 * k, so sector 3 starts at 1536 and its
// chunk at 2096. The caller must pass at least four sectors of 512 bytes; a longer one would run
// into its neighbour.
std::vector<uint8_t> LargePage(const std::vector<std::vector<uint8_t>>& sectors) {
    std::vector<uint8_t> p(2048 + 64, 0xFF);
    for (size_t k = 0; k < 4; ++k) {
        std::copy(sectors[k].begin(), sectors[k].end(), p.begin() + long(512 * k));
        const std::vector<uint8_t> c = Chunk(sectors[k]);
        std::copy(c.begin(), c.end(), p.begin() + long(2048 + 16 * k));
    }
    return p;
}

TEST(Gbbm22Scheme, PcbBlocksAndReplacements) {
    SchemeCase c;
    c.name = "1024 blocks, RBA 1000..1023";
    c.scheme = 95;
    c.geo = Geometry::Small(8, 2048, 1024, 1, 4);
    c.features = V22Features({1000, 24, 0, 500});
    // Bad blocks below 500 are replaced from the top of the RBA down, those from 500 on from below
    // upward. On socket 1 the blocks 1023 and 1022 are taken by the LPCBs, so 10 gets 1021;
    // 1000..1003 are taken at the lower end, so 600 gets 1004. On socket 2 the bad 1001 pushes
    // logical 1001, 1002 and 1003 up by one each.
    c.bad = {{{}, {10, 600}, {1001}, {}}};
    c.pages = false;
    // The six PCB blocks count for programming, 1000 + 6, but not for reading back.
    c.prog_blocks = 1006;
    c.read_blocks = 1000;
    c.translations = {{10, {10, 1021, 10, 10}},          {600, {600, 1004, 600, 600}},
                      {1000, {1000, 1000, 1000, 1000}},  {1001, {1001, 1001, 1002, 1001}},
                      {1002, {1002, 1002, 1003, 1002}},  {1003, {1003, 1003, 1004, 1003}},
                      {1004, {1023, 1023, 1023, 1023}},  {1005, {1022, 1022, 1022, 1022}}};
    c.failed_sockets = 0;
    RunCase(c);
}

TEST(Gbbm22Scheme, LargePagesOfTheFirstUpcbAndLpcb) {
    // 200 unlocked-area bad blocks on socket 0: map sectors 0 and 1.
    SchemeBench bench(Geometry::Small(8, 2048, 512, 4, 4));
    bench.SetFeatures(V22Features({300, 212, 0, 50}, 3));
    bench.host().SetFeatureText("EPIAInf1", "abc");
    BadBlocks bad;
    for (uint32_t b = 50; b < 250; ++b) bad[0].push_back(b);
    BuildAndPowerUp(bench, 95, {}, bad);
    EXPECT_EQ(bench.host().FailedSocketMask(), 0);

    std::vector<std::pair<uint32_t, uint32_t>> s0, s1;
    // The second number of a pair is the replacement's offset from the RBA start. Blocks 300..303
    // are taken, so 50 goes to 304, offset 4, and 249 to 503, offset 203. A map sector holds a
    // 4-byte head and (512 - 4) / 4 = 127 pairs, so 50..176 fill the first sector and 177..249 go
    // to the second.
    for (uint32_t k = 0; k < 200; ++k) (k < 127 ? s0 : s1).push_back({50 + k, 4 + k});
    const std::vector<uint8_t> map0 = Sector(MapHead(s0)), map1 = Sector(MapHead(s1));
    // Each header names the partner block: the first UPCB at 302 names 303 and the second names
    // 302. The first LPCB is the device's last block, 511, and names 510.
    const std::vector<uint8_t> upcb = Sector(HeaderHead("ULOCKPCH", 303));
    const std::vector<uint8_t> upcb2 = Sector(HeaderHead("ULOCKPCH", 302));
    const std::vector<uint8_t> lpcb = Sector(HeaderHead("LOCKPCHD", 510));
    std::vector<uint8_t> part = FromHex("58 53 52 50 41 52 54 49 00 10 01 00 03 00 00 00");
    // One partition takes 16 bytes: ID, attribute, start and length, four bytes each with the low
    // byte first. The bases must stay in step with those in V22Features.
    for (uint32_t p = 1; p <= 3; ++p)
        for (uint32_t base : {0x10u, 0x20u, 0x30u, 0x40u}) {
            const std::vector<uint8_t> v = {uint8_t(base + p), 0, 0, 0};
            part.insert(part.end(), v.begin(), v.end());
        }
    const std::vector<uint8_t> partition = Sector(part);
    // EPIAID 0x11223344 and EPIASize 0x200 come first with their low bytes leading, then the text
    // set for EPIAInf1 and a zero byte.
    std::vector<uint8_t> epiaHead = FromHex("44 33 22 11 00 02 00 00 61 62 63 00");
    const std::vector<uint8_t> epia = Sector(epiaHead);

    struct Row {
        const char* name;
        uint32_t block, page;
        std::vector<uint8_t> want;
    };
    // The block numbers are logical, so 304 and 305 reach the LPCBs at the top of the device. The
    // LPCB maps are empty because all 200 bad blocks lie in the unlocked area and are listed in
    // the UPCB map.
    const Row rows[] = {
        {"first UPCB, page 0", 302, 0, LargePage({upcb, upcb, epia, epia})},
        {"first UPCB, page 1", 302, 1, LargePage({map0, map0, map1, map1})},
        {"first UPCB, page 2", 302, 2, std::vector<uint8_t>(2112, 0xFF)},
        {"second UPCB, page 0", 303, 0, LargePage({upcb2, upcb2, epia, epia})},
        {"first LPCB, page 0", 304, 0, LargePage({lpcb, lpcb, partition, partition})},
        {"first LPCB, page 1", 304, 1, LargePage({Sector(MapHead({})), Sector(MapHead({})), Sector(MapHead({})),
                                                 Sector(MapHead({}))})},
        {"second LPCB", 305, 0, std::vector<uint8_t>(2112, 0xFF)},
        {"reserve block", 300, 0, std::vector<uint8_t>(2112, 0xFF)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const PageOut out = PageOf(bench, r.block, r.page, false);
        EXPECT_EQ(HexDiff(out.bytes[0], r.want), "");
    }
}

TEST(Gbbm22Scheme, SmallPages) {
    struct Row {
        const char* name;
        uint8_t width;
        uint32_t block, page;
        std::vector<uint8_t> sector;
        std::vector<uint8_t> spare;  // empty: small-page rule without prefix
    };
    const Row rows[] = {
        {"8-bit LPCB partition page", 8, 44, 3, Sector(FromHex("58 53 52 50 41 52 54 49 00 10 01 00 00 00 00 00")),
         std::vector<uint8_t>(16, 0xFF)},
        {"8-bit LPCB map", 8, 44, 4, Sector(MapHead({})), {}},
        {"16-bit UPCB map", 16, 42, 3, Sector(MapHead({})), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(Geometry::Small(r.width, r.width == 8 ? 512 : 1024, 64, 8, 4));
        bench.host().SetOptionFlag(8, 1);
        BuildAndPowerUp(bench, 95, V22Features({40, 24, 0, 20}), {});
        const PageOut out = PageOf(bench, r.block, r.page, false);
        std::vector<uint8_t> want = r.sector;
        // A 16-bit page has 1024 main bytes, so the sector is expected twice, followed by 32 spare
        // bytes with 0xFE at byte 5 of each 16-byte half. The row's spare field is not used on
        // this branch.
        if (r.width == 16) {
            want.insert(want.end(), r.sector.begin(), r.sector.end());
            std::vector<uint8_t> spare(32, 0xFF);
            spare[5] = spare[21] = 0xFE;
            want.insert(want.end(), spare.begin(), spare.end());
        } else {
            // An empty spare in the row asks for the computed one, which depends on the sector's
            // content. The partition page names its spare explicitly because it is expected to
            // stay 0xFF.
            const std::vector<uint8_t> spare = r.spare.empty() ? SmallSpare({}, r.sector) : r.spare;
            want.insert(want.end(), spare.begin(), spare.end());
        }
        EXPECT_EQ(HexDiff(out.bytes[0], want), "");
    }
}

TEST(Gbbm22Scheme, ProgramRoadKeepsTheLayout) {
    SchemeCase c;
    c.name = "64 blocks of small pages";
    c.scheme = 95;
    c.geo = Geometry::Small(8, 512, 64, 8, 4);
    c.features = V22Features({40, 24, 0, 20}, 1);
    // On socket 0 the bad 41 moves the lower PCB blocks to 40, 42, 43 and 44, so logical 42 lands
    // on 43 and the bad 30 gets 45. On socket 2 the bad 62 sends the second LPCB, logical 45, to
    // 61.
    c.bad = {{{7, 30, 41}, {}, {62}, {}}};
    c.pages_from_image = false;
    c.translations = {{7, {61, 7, 7, 7}}, {30, {45, 30, 30, 30}}, {42, {43, 42, 42, 42}}, {45, {62, 62, 61, 62}}};
    c.failed_sockets = 0;
    RunCase(c);
}

TEST(Gbbm22Scheme, MapLimitFailsTheSocket) {
    SchemeCase c;
    c.name = "255 listed bad blocks";
    c.scheme = 95;
    c.geo = Geometry::Small(8, 2048, 600, 1, 4);
    c.features = V22Features({300, 300, 0, 100});
    // 310..564 are 255 blocks, one more than the 2 * 127 = 254 pairs of two map sectors. They all
    // lie inside the RBA 300..599, so the limit applies to the listed bad blocks, not just to
    // replaced user blocks.
    for (uint32_t b = 310; b < 565; ++b) c.bad[2].push_back(b);
    c.pages = false;
    c.failed_sockets = 0x04;
    c.log_lines = {"Map table is too small for 255 blocks on DUT3 \n"};
    RunCase(c);
}

TEST(Gbbm22Scheme, Refusals) {
    struct Row {
        const char* name;
        std::vector<Feature> features;
        uint32_t work_space;
        uint32_t code;
        const char* message;
    };
    // Dropping the last feature removes "Partition 2 Length" while the count still says 2.
    std::vector<Feature> missing = V22Features({40, 24, 0, 20}, 2);
    missing.pop_back();
    // Each row breaks one rule. The work space is one byte short of 28 pages of 528 bytes, 59 + 5
    // reaches the device end with five blocks only, and 39 + 24 stops at 63 instead of 64. A
    // work_space of 0 keeps the bench's own size.
    const Row rows[] = {
        {"a partition feature missing", missing, 0, 553, "Missing parameter: Partition 2 Length"},
        {"32 partitions", V22Features({40, 24, 0, 20}, 0), 0, 553, "NumOfPartEntry exceeds 31 partitions"},
        {"work space too small", V22Features({40, 24, 0, 20}), 28 * 528 - 1, 545,
         "Work Space not large enough, check Database !!!"},
        {"RBA below six blocks", V22Features({59, 5, 0, 20}), 0, 553, "RBA area is too small for the PCB blocks"},
        {"RBA short of the end", V22Features({39, 24, 0, 20}), 0, 553, "RBA area is not at the end of the device"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(Geometry::Small(8, 512, 64, 2, 4));
        bench.SetFeatures(r.features);
        // The count is raised to 32 without adding partition features, so the limit has to be
        // reported before a missing parameter. The override hangs on the row's name; renaming the
        // row means changing this line too.
        if (std::string(r.name) == "32 partitions") bench.host().SetFeature("NumOfPartEntry", 32);
        if (r.work_space) bench.host().SetWorkSpaceSize(r.work_space);
        ExpectBuildError(bench, 95, r.code, r.message);
    }
}

TEST(Gbbm22AmaxScheme, FirstPageRebuildsTheTables) {
    for (int scheme : {95, 112}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        SchemeBench bench(Geometry::Small(8, 512, 64, 2, 4));
        BuildAndPowerUp(bench, scheme, V22Features({40, 24, 0, 20}), {});
        // The build's output is dropped, so the line searched for below can only stem from
        // fetching the first page. Scheme 95 must not print it, which is why the comparison checks
        // both outcomes.
        bench.ClearConsole();
        PageOf(bench, 0, 0);
        const std::vector<std::string> lines = bench.ConsoleLines();
        const bool rebuilt = std::find(lines.begin(), lines.end(), " m_first_UPCB_blk[0] = 42 m_first_LPCB_blk[0] = 63") !=
                             lines.end();
        EXPECT_EQ(rebuilt, scheme == 112);
        bench.ClearConsole();
        bench.Destroy();
        const std::vector<std::string> end = bench.ConsoleLines();
        const char* want = scheme == 95 ? "BBMgr_GBBM22_SMDImageFormat: dtor" : "BBMgr_GBBM22_AMAX: dtor";
        EXPECT_NE(std::find(end.begin(), end.end(), want), end.end()) << want;
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
