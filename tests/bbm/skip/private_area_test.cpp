// Scheme 107 "Skip Bad Blocks within PrivateArea": only the private area's
// worth of image blocks is programmed, verified and read, placed by skipping.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeCase;

// 8-bit 2048 + 64 byte pages (64 spare words), 64 blocks, 4 bad allowed.
const Geometry kLarge = Geometry::Small(8, 2048, 64, 1, 4);

TEST(PrivateAreaScheme, ProgramsOnlyTheAreasWorthOfImage) {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "100 image blocks, an area of 40: logical 0 to 39";
        c.scheme = 107;
        c.geo = Geometry::Small(8, 2048, 128, 1, 4).WithImageBlocks(100);
        c.features = {{"Blocks of Private Area", 40}};
        c.prog_blocks = 40;
        c.read_blocks = 40;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "bad blocks 3 and 5 in an area of 10: logical 9 on block 11, behind the area";
        c.scheme = 107;
        c.geo = kLarge;
        c.features = {{"Blocks of Private Area", 10}};
        c.bad = {{{3, 5}, {}, {}, {}}};
        c.translations = {{9, {11, 9, 9, 9}}, {2, {2, 2, 2, 2}}, {3, {4, 3, 3, 3}}};
        c.prog_blocks = 10;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "an area of 0 blocks programs nothing";
        c.scheme = 107;
        c.geo = kLarge;
        c.features = {{"Blocks of Private Area", 0}};
        c.prog_blocks = 0;
        c.read_blocks = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "an image smaller than the area";
        c.scheme = 107;
        c.geo = kLarge.WithImageBlocks(7);
        c.features = {{"Blocks of Private Area", 60}};
        c.bad = {{{}, {1}, {}, {6}}};
        c.prog_blocks = 7;
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

TEST(PrivateAreaScheme, AreaSizeIsCheckedAtInitialize) {
    struct Row {
        const char* name;
        Geometry geo;
        std::optional<uint32_t> blocks;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"the device less the allowance is accepted", kLarge, 60u, ""},
        {"one more is refused", kLarge, 61u, "the value of 'Blocks of Private Area' is over range!"},
        {"missing", kLarge, std::nullopt, "Missed Special Feature 'Blocks of Private Area'"},
        {"small pages", Geometry::Small(8, 512, 64, 1, 4), 10u, "Only Large page devices supportted by this BBM now"},
        {"more allowed bad blocks than blocks", Geometry::Small(8, 2048, 8, 1, 9), 1u,
         "the value of 'Blocks of Private Area' is over range!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bbmtest::SchemeBench bench(row.geo);
        if (row.blocks) bench.host().SetFeature("Blocks of Private Area", *row.blocks);
        auto r = bench.host().Call([&] { return bench.Build(107); });
        ASSERT_EQ(r.Raised(), !row.error.empty());
        const std::vector<std::string> console = bench.ConsoleLines();
        EXPECT_TRUE(skiptest::HasLine(console, "BBMgr_Skip_PRA::Initialize ()"));
        if (r.Raised()) {
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, row.error);
            EXPECT_EQ(r.exception->file, "BBMgr_Skip_PrivateArea");
            continue;
        }
        EXPECT_TRUE(skiptest::HasLine(console, "Blocks of Private Area=#" + std::to_string(*row.blocks)));
    }
}

}  // namespace
