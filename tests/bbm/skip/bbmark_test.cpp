// Scheme 60 "Skip with Specail Bad Block Mark": plain placement and the
// special bad-block-mark descriptor built from the user's settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;

std::vector<uint16_t> Descriptor(std::initializer_list<std::pair<int, uint16_t>> codes) {
    std::vector<uint16_t> d(32, 0);
    d[31] = 15;
    for (const auto& [at, code] : codes) d[size_t(at)] = code;
    return d;
}

TEST(BBMarkScheme, DescriptorFollowsWidthOffsetAndMasks) {
    struct Row {
        const char* name;
        uint8_t width;
        uint32_t offset;
        std::optional<uint32_t> masks;
        std::vector<uint16_t> want;
    };
    const std::vector<Row> rows = {
        {"8-bit, offset 5", 8, 5, std::nullopt, Descriptor({{0, 3}, {5, 3}})},
        {"8-bit, offset 12, masks ignored", 8, 12, 2u, Descriptor({{0, 3}, {5, 3}, {12, 3}})},
        {"16-bit, offset 2, masks 2", 16, 2, 2u, Descriptor({{0, 5}, {2, 5}, {5, 5}})},
        {"16-bit, offset 30, masks 1", 16, 30, 1u, Descriptor({{0, 3}, {5, 3}, {30, 3}})},
        {"16-bit, masks absent", 16, 3, std::nullopt, Descriptor({{0, 1}, {3, 1}, {5, 1}})},
        {"16-bit, masks 7: only the end code", 16, 2, 7u, Descriptor({})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(row.width, 2048, 16));
        bench.host().SetFeature("Bad Block Marker Offset", row.offset);
        if (row.masks) bench.host().SetFeature("Bad Block Mark Masks", *row.masks);
        bench.Build(60);
        ASSERT_TRUE(bench.scheme()->HasSpecialBBmark());
        const uint16_t* d = bench.scheme()->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(d, d + 32), row.want);
    }
}

TEST(BBMarkScheme, SecondInitializeKeepsTheFirstDescriptor) {
    SchemeBench bench(Geometry::Small(8, 2048, 16));
    bench.host().SetFeature("Bad Block Marker Offset", 7);
    bench.Build(60);
    const uint16_t* first = bench.scheme()->GetSpecialBBmark();
    bench.host().SetFeature("Bad Block Marker Offset", 9);
    bench.scheme()->Initialize();
    ASSERT_EQ(bench.scheme()->GetSpecialBBmark(), first);
    EXPECT_EQ(first[7], 3);
    EXPECT_EQ(first[9], 0);
}

TEST(BBMarkScheme, RefusesMissingOrUnusableSettings) {
    struct Row {
        const char* name;
        std::optional<uint32_t> offset;
        std::string message;
    };
    for (const Row& row : {Row{"offset missing", std::nullopt, "Missing parameter: Bad Block Marker Offset"},
                           Row{"offset on the end code", 31u, "Invalid setting for \"Bad Block Marker Offset\""},
                           Row{"offset past the descriptor", 64u, "Invalid setting for \"Bad Block Marker Offset\""}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(8, 2048, 16));
        if (row.offset) bench.host().SetFeature("Bad Block Marker Offset", *row.offset);
        auto r = bench.host().Call([&] { return bench.Build(60); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 553u);
        EXPECT_EQ(r.exception->message, row.message);
        EXPECT_EQ(r.exception->file, "BBMgr_Skip_BBMark");
    }
}

TEST(BBMarkScheme, PlacesTheImageLikeSkipBadBlocks) {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "bad blocks 2 and 3 on socket index 0 only";
        c.scheme = 60;
        c.geo = Geometry::Small(8, 512, 24, 2, 3);
        c.features = {{"Bad Block Marker Offset", 5}};
        c.bad = {{{2, 3}, {}, {}, {11}}};
        c.translations = {{2, {4, 2, 2, 2}}, {11, {13, 11, 11, 12}}};
        c.prog_blocks = 21;
        c.read_blocks = 21;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "16-bit device, bad block 0 fails its socket";
        c.scheme = 60;
        c.geo = Geometry::Small(16, 2048, 16, 2, 2);
        c.features = {{"Bad Block Marker Offset", 0}};
        c.bad = {{{}, {0}, {}, {}}};
        c.failed_sockets = 0x02;
        c.log_lines = {"Block 0 is bad on Skt3"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a block past the good ones raises error 40, on a socket without a device too";
        c.scheme = 60;
        c.geo = Geometry::Small(8, 512, 8, 1, 2);
        c.features = {{"Bad Block Marker Offset", 5}};
        c.sockets = 0x0E;
        c.bad = {{{6, 7}, {}, {}, {}}};
        c.translations = {{5, {5, 5, 5, 5}}, {6, {}}};
        c.errors = {{40, ""}};
        rows.push_back(c);
    }
    for (const SchemeCase& c : rows) bbmtest::RunCase(c);
}

}  // namespace
