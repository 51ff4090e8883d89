// Schemes 127 and 169 ("PAN No Map style", "PAN No Map Config style"): the
// boot area from the page geometry and relocation inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "reloc_test_util.h"

namespace {

using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

// Checks two schemes that confine relocation to a boot area of N blocks, whose last R blocks
// replace bad ones in the lower part. This 512-block device matches N exactly, so the reserve is
// 480 to 511 and block 511 is the first replacement. Geometry tests come first, then a list of
// cases built by RelocationRows and handed one by one to RunCase, and last the console output of
// the destructors. Schemes 127 and 169 share the layout but differ in how they count bad blocks,
// so some cases name just one of them.
const Geometry k2k = Geometry::Small(8, 2048, 512, 64, 40);  // N = 512, R = 32

TEST(PanScheme, BootAreaFromThePageGeometry) {
    struct Row {
        const char* name;
        Geometry geo;
        uint32_t prog;
        uint32_t lower;  // N - R
    };
    Geometry big16 = Geometry::Small(16, 8192, 300, 64, 4);  // 4096 words per page
    // The devices are larger than their boot areas, so the limit must come from the page geometry
    // and not from the device size. In the last row the image of 100 blocks caps the programmed
    // count, while the usage boundary stays at 480.
    const Row rows[] = {
        {"512 bytes, 32 pages", Geometry::Small(8, 512, 1100, 32, 4), 992, 992},
        {"2048 bytes, 64 pages", Geometry::Small(8, 2048, 600, 64, 4), 480, 480},
        {"4096 bytes, 64 pages", Geometry::Small(8, 4096, 300, 64, 4), 240, 240},
        {"4096 words on a 16-bit bus", big16, 240, 240},
        {"image shorter than the lower part", Geometry::Small(8, 2048, 600, 64, 4).WithImageBlocks(100), 100, 480},
    };
    for (int scheme : {127, 169}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(scheme) + ": " + row.name);
            SchemeBench bench(row.geo);
            BuildAndPowerUp(bench, scheme, {}, {});
            EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), row.prog);
            EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), row.prog);
            // The three probes are the last lower block, the first reserve block and the last
            // device block; only the first may be in use.
            for (uint32_t b : {row.lower - 1, row.lower, row.geo.dev_blocks - 1})
                EXPECT_EQ(bench.host().BlockUsage(1, b), b < row.lower) << "block " << b;
            EXPECT_EQ(bench.Translate(7), (std::array<uint32_t, 4>{7, 7, 7, 7}));
        }
    }
}

TEST(PanScheme, GeometriesWithoutARowAreRefused) {
    struct Row {
        const char* name;
        Geometry geo;
    };
    // Bus width is part of the lookup: 2048 bytes with 64 pages is accepted on 8 bits above and
    // refused here on 16 bits.
    for (const Row& row : {Row{"2048 bytes on a 16-bit bus, 128 pages", Geometry::Small(16, 2048, 600, 128, 4)},
                           Row{"2048 bytes on a 16-bit bus, 64 pages", Geometry::Small(16, 2048, 600, 64, 4)},
                           Row{"2048 bytes, 32 pages", Geometry::Small(8, 2048, 600, 32, 4)}}) {
        SCOPED_TRACE(row.name);
        for (int scheme : {127, 169}) {
            SchemeBench bench(row.geo);
            ExpectBuildError(bench, scheme, 40, "Device with these parameters is not found in table");
        }
    }
    // This geometry has a row, but its boot area of 512 blocks does not fit into 400, so the error
    // differs from the one for a missing row.
    SchemeBench bench(Geometry::Small(8, 2048, 400, 64, 4));
    ExpectBuildError(bench, 127, 553, "Boot area exceeds device size.");
}

std::vector<SchemeCase> RelocationRows() {
    std::vector<SchemeCase> rows;
    for (int scheme : {127, 169}) {
        const std::string n = std::to_string(scheme) + ": ";
        {
            SchemeCase c;
            c.name = n + "bad blocks go to the good reserve blocks from the top";
            c.scheme = scheme;
            c.geo = k2k;
            c.pages = false;
            // On socket 0 block 3 takes 511, and block 4 takes 509 because 510 is bad. On socket 3
            // only 479 needs a replacement, since 480 and 481 already lie in the reserve.
            c.bad = {{{3, 4, 510}, {5, 511}, {}, {479, 480, 481}}};
            c.translations = {
                {3, {511, 3, 3, 3}}, {4, {509, 4, 4, 4}}, {5, {5, 510, 5, 5}}, {479, {479, 479, 479, 511}}};
            c.prog_blocks = 480;
            c.failed_sockets = 0;
            rows.push_back(c);
        }
    }
    {
        SchemeCase c;
        c.name = "127: more bad blocks than the reserve fail the socket, the others go on";
        c.scheme = 127;
        c.geo = k2k;
        c.pages = false;
        // Blocks 10, 20 up to 330 are 33 bad blocks in the lower part, one more than the 32 of the
        // reserve.
        for (uint32_t b = 1; b <= 33; ++b) c.bad[2].push_back(b * 10);
        c.bad[0] = {7};
        // Bit 2 stands for socket index 2. The socket number in the log lines is 4 minus the
        // index, so index 2 reads SKT2 here and index 0 reads SKT4 in the scheme 169 case.
        c.failed_sockets = 0x04;
        c.dut_errors = {{0x04, 6}};
        c.log_lines = {"Too many bad blocks in SKT2 (33 bad blks)"};
        c.translations = {{7, {511, 7, 7, 7}}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "127: a refused failure is the answer";
        c.scheme = 127;
        c.geo = k2k;
        c.pages = false;
        for (uint32_t b = 1; b <= 33; ++b) c.bad[1].push_back(b);
        // The same overflow as above, but with the socket error refused the case expects the
        // power-up itself to end refused.
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "169: only bad blocks of the boot area count, against the allowance";
        c.scheme = 169;
        c.geo = Geometry::Small(8, 2048, 600, 64, 40);
        c.features = {{"# of Allowable Bad Blocks in Boot Area", 2}};
        c.pages = false;
        // Reserve blocks count too: 3, 4 and 510 make three on socket 0, above the allowance of 2.
        // On socket 1 the blocks from 520 on lie outside the 512-block boot area, which leaves
        // two, and a count equal to the allowance passes.
        c.bad = {{{3, 4, 510}, {3, 4, 520, 530, 540}, {}, {}}};
        c.failed_sockets = 0x01;
        c.log_lines = {"Too many bad blocks in Boot Storage Area of SKT4 (3 bad blks)"};
        // The failed socket's map is built all the same.
        c.translations = {{3, {511, 511, 3, 3}}, {4, {509, 510, 4, 4}}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "169: an allowance above the reserve runs out of reserve blocks";
        c.scheme = 169;
        c.geo = k2k;
        c.features = {{"# of Allowable Bad Blocks in Boot Area", 40}};
        c.pages = false;
        // 33 is within the allowance of 40, so the count check lets it through and the search for
        // a 33rd reserve block fails, with a device error instead of a socket failure.
        for (uint32_t b = 1; b <= 33; ++b) c.bad[3].push_back(b);
        c.errors = {{40, "Too many bad blocks in Device"}};
        rows.push_back(c);
    }
    return rows;
}

TEST(PanScheme, RelocatesInsideTheBootArea) {
    for (const SchemeCase& c : RelocationRows()) RunCase(c);
}

TEST(PanScheme, DestructorLines) {
    for (auto [scheme, line] :
         {std::pair<int, const char*>{127, "BBMgrPAN_No_Map: dtor"}, {169, "BBMgrPAN_No_Map_Config: dtor"}}) {
        SchemeBench bench(k2k);
        BuildAndPowerUp(bench, scheme, {}, {});
        // Clearing first keeps anything printed during construction and power-up out of the counts
        // below.
        bench.ClearConsole();
        bench.Destroy();
        const std::vector<std::string> lines = bench.ConsoleLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
        // Exactly one line may mention PAN, so destroying scheme 169 must not print the line of
        // scheme 127 as well.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("PAN") != std::string::npos; }),
                  1);
    }
}

}  // namespace
