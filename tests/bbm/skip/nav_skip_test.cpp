// Plain skip variants: 23 "Thales Navigation Skip", 150 "Magellan Navigation
// large blocks" (with its mark descriptor, 8-bit only) and 192 "Skip With
// Monahans ECC" (with the start-block translation).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/skip/BBMgr_Skip_Monahans_ECC.h"
#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;

TEST(PlainSkipVariants, PlaceTheImageLikeSkipBadBlocks) {
    std::vector<SchemeCase> rows;
    for (int scheme : {23, 150, 192}) {
        {
            SchemeCase c;
            c.name = "bad blocks 2 and 3 on socket index 0 only, pages from the image";
            c.scheme = scheme;
            c.geo = Geometry::Small(8, 2048, 20, 2, 3);
            c.bad = {{{2, 3}, {}, {}, {19}}};
            c.window_blocks = 6;
            c.translations = {{2, {4, 2, 2, 2}}, {16, {18, 16, 16, 16}}};
            c.prog_blocks = 17;
            c.read_blocks = 17;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = "an image of the device's size with 160 allowed bad blocks";
            c.scheme = scheme;
            c.geo = Geometry::Small(8, 2048, 400, 1, 160);
            c.pages = false;
            c.bad = {{{}, {7, 8}, {}, {}}};
            c.prog_blocks = 240;
            c.translations = {{239, {239, 241, 239, 239}}};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = "past the device on a socket without a device: error 40";
            c.scheme = scheme;
            c.geo = Geometry::Small(8, 2048, 10, 1, 2);
            c.sockets = 0x0B;
            c.bad = {{{}, {}, {8, 9}, {}}};
            c.translations = {{7, {7, 7, 7, 7}}, {8, {}}};
            c.errors = {{40, ""}};
            rows.push_back(c);
        }
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

TEST(PlainSkipVariants, MonahansEccTranslatesFromAStartBlock) {
    SchemeBench bench(Geometry::Small(8, 2048, 20, 1, 3));
    bench.Build(192);
    ASSERT_FALSE(bench.PowerUp({{{1, 6}, {}, {}, {}}}));
    auto* s = dynamic_cast<BBMgr_Skip_Monahans_ECC*>(bench.scheme());
    ASSERT_NE(s, nullptr);
    uint32_t phys[4] = {};
    s->BlockNumTranslate(6, phys, 5);
    EXPECT_EQ(phys[0], 7u) << "bad block 1 lies below the start";
    s->BlockNumTranslate(4, phys, 5);
    EXPECT_EQ(phys[0], 4u) << "below the start a block maps to itself";
    s->BlockNumTranslate(6, phys, 0);
    EXPECT_EQ(phys[0], 8u);
}

TEST(PlainSkipVariants, MagellanHandsOutItsMarkDescriptor) {
    {
        SchemeBench bench(Geometry::Small(8, 2048, 20, 1, 3));
        bench.Build(150);
        ASSERT_TRUE(bench.scheme()->HasSpecialBBmark());
        const uint16_t* d = bench.scheme()->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        std::vector<uint16_t> want(64, 0);
        want[5] = 3;
        want[63] = 15;
        EXPECT_EQ(std::vector<uint16_t>(d, d + 64), want);
        bench.scheme()->Initialize();
        EXPECT_EQ(bench.scheme()->GetSpecialBBmark(), d) << "built once";
    }
    for (int scheme : {23, 192}) {
        SchemeBench bench(Geometry::Small(8, 2048, 20, 1, 3));
        bench.Build(scheme);
        EXPECT_FALSE(bench.scheme()->HasSpecialBBmark()) << scheme;
    }
    SchemeBench bench(Geometry::Small(16, 2048, 20, 1, 3));
    auto r = bench.host().Call([&] { return bench.Build(150); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 553u);
    EXPECT_EQ(r.exception->message, "device data width specified niether 16 nor 8!?");
    EXPECT_EQ(r.exception->file, "BBMgr_Magellan_Nav_Skip");
}

}  // namespace
