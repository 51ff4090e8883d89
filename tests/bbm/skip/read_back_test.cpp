// Scheme 140 "BBM_ReadBack": a window of chip blocks read in place or moved
// to the image start, bad-block pages left out, no socket failed, and the
// user's mark descriptor.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;

const Geometry kChip = Geometry::Small(8, 512, 200, 1, 4);

struct WindowRow {
    std::string name;
    std::vector<Feature> features;
    Geometry geo = kChip;
    uint32_t prog;
    std::vector<std::pair<uint32_t, uint32_t>> chip_of;  // image block -> chip block
    std::vector<uint32_t> read, not_read;                 // image blocks with / without a page
    std::vector<std::string> log;
};

TEST(ReadBackScheme, ReadsTheChosenWindow) {
    const std::vector<WindowRow> rows = {
        {"no features: everything at its own place", {}, kChip, 200, {{0, 0}, {199, 199}}, {0, 77, 199}, {},
         {"Only blocks #0th ~ #199th of the chip will be read and other location of the image file is meaningless\n",
          "#0th ~ #199th blocks of the chip will located at the same location of the image file.\n"}},
        {"from 100, 50 blocks, in place",
         {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}}, kChip, 200,
         {{100, 100}}, {100, 149}, {0, 99, 150, 199},
         {"Only blocks #100th ~ #149th of the chip will be read and other location of the image file is meaningless\n",
          "#100th ~ #149th blocks of the chip will located at the same location of the image file.\n"}},
        {"from 100, 50 blocks, moved",
         {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}, {"BBM RB: Move Read Blocks", 1}},
         kChip, 50, {{0, 100}, {49, 149}}, {0, 49}, {50},
         {"#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n"}},
        {"a start at the limit becomes 0, a total of 0 the largest window",
         {{"BBM RB: Read Chip Blocks From", 200}, {"BBM RB: Total Read Blocks", 0}}, kChip, 200, {}, {0, 199}, {},
         {"Only blocks #0th ~ #199th of the chip will be read and other location of the image file is meaningless\n"}},
        {"in place, a total past the end: what remains behind the start",
         {{"BBM RB: Read Chip Blocks From", 150}, {"BBM RB: Total Read Blocks", 60}}, kChip, 200, {}, {150, 199},
         {149}, {"#150th ~ #199th blocks of the chip will located at the same location of the image file.\n"}},
        {"moved, a total of 0: the rest of the chip, at most the image",
         {{"BBM RB: Read Chip Blocks From", 50}, {"BBM RB: Total Read Blocks", 0}, {"BBM RB: Move Read Blocks", 1}},
         kChip.WithImageBlocks(120), 120, {{119, 169}}, {119}, {},
         {"#50th ~ #169th blocks of the chip will located from 0th ~ #119th blocks of the image file.\n"}},
        {"moved without a total: the window stops at the chip's end",
         {{"BBM RB: Read Chip Blocks From", 120}, {"BBM RB: Move Read Blocks", 1}}, kChip, 80, {{79, 199}}, {79},
         {80}, {"#120th ~ #199th blocks of the chip will located from 0th ~ #79th blocks of the image file.\n"}},
    };
    for (const WindowRow& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.SetFeatures(row.features);
        bench.Build(140);
        ASSERT_FALSE(bench.PowerUp({}));
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), row.prog);
        EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), row.prog);
        for (const auto& [image, chip] : row.chip_of)
            EXPECT_EQ(bench.Translate(image), (std::array<uint32_t, 4>{chip, chip, chip, chip})) << image;
        ImagePageInfo info = skiptest::WholeImage(bench);
        for (uint32_t b : row.read) {
            uint8_t* data = nullptr;
            bench.scheme()->PageDataGetRead(b, 0, data, info);
            EXPECT_EQ(data, info.beg_data_p + b * row.geo.BlockBytes()) << "image block " << b;
        }
        for (uint32_t b : row.not_read) {
            uint8_t* data = info.beg_data_p;
            bench.scheme()->PageDataGetRead(b, 0, data, info);
            EXPECT_EQ(data, nullptr) << "image block " << b;
        }
        const std::vector<std::string> log = bench.host().EventLog();
        for (const std::string& l : row.log) EXPECT_TRUE(skiptest::HasLine(log, l)) << l << "\n" << bbmtest::Join(log);
    }
}

TEST(ReadBackScheme, BadBlocksAreLeftOutButFailNoSocket) {
    struct Row {
        const char* name;
        std::vector<Feature> features;
        uint32_t image_block, chip_block;
        bool read;
    };
    const std::vector<Feature> moved = {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Move Read Blocks", 1}};
    for (const Row& row : {Row{"in place", {}, 5, 5, false},
                           Row{"moved: the chip block counts", moved, 5, 105, false},
                           Row{"moved: the image block number is no bad block", moved, 105 - 100 + 2, 107, true},
                           Row{"read bad blocks", {{"BBM RB: Read Bad Blocks", 1}}, 5, 5, true}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(kChip);
        bench.SetFeatures(row.features);
        bench.Build(140);
        // Block 0 bad and too many bad blocks on socket index 0 fail nothing.
        ASSERT_FALSE(bench.PowerUp({{{0, 1, 2, 3, 4, 5, 6}, {5, 105}, {}, {105}}}));
        EXPECT_EQ(bench.host().FailedSocketMask(), 0);
        EXPECT_TRUE(bench.host().DutErrors().empty());
        bench.ClearConsole();
        const std::array<uint32_t, 4> phys = bench.Translate(row.image_block);
        const uint32_t c = row.chip_block;
        if (row.read) {
            EXPECT_EQ(phys, (std::array<uint32_t, 4>{c, c, c, c}));
        } else {
            // Socket index 0 holds only its first five: 5 is not listed there.
            EXPECT_EQ(phys, (std::array<uint32_t, 4>{c, 0, c, c == 105 ? 0u : c}));
            EXPECT_TRUE(skiptest::HasLine(bench.ConsoleLines(),
                                          "BlockNumTranslate Bad block at dut #1, block #" + std::to_string(c)));
        }
        const skiptest::PageOut out = skiptest::PageOf(bench, row.image_block, 0);
        EXPECT_EQ(out.mode, BadBlockMgr::DATA_FROM_IMAGE);
        EXPECT_EQ(out.data[0] != nullptr, row.read);
        for (int s = 1; s < 4; ++s) EXPECT_EQ(out.data[size_t(s)], out.data[0]);
        if (!row.read) {
            EXPECT_TRUE(skiptest::HasLine(bench.ConsoleLines(),
                                          "PageDataGetRead Bad block at dut #1, block #" + std::to_string(c)));
        }
    }
}

TEST(ReadBackScheme, MarkStyleBuildsTheDescriptor) {
    struct Row {
        const char* name;
        std::optional<uint32_t> style, location;
        std::string error;
    };
    for (const Row& row : {Row{"style 3 at word 5", 3u, 5u, ""},
                           Row{"style 0: the standard check", 0u, std::nullopt, ""},
                           Row{"location missing", 3u, std::nullopt, "'BBM RB: BB Mark Location' missed"},
                           Row{"location on the spare end", 3u, 32u, "'BBM RB: BB Mark Location' has bad value"},
                           Row{"style 6: the last mark code", 6u, 5u, ""},
                           Row{"style 7 is no mark code", 7u, 5u, "'BBM RB: BB Mark Style' has bad value"},
                           Row{"style 15 would end the descriptor", 15u, 5u, "'BBM RB: BB Mark Style' has bad value"}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(16, 2048, 16, 1, 2));  // 32 spare words
        if (row.style) bench.host().SetFeature("BBM RB: BB Mark Style", *row.style);
        if (row.location) bench.host().SetFeature("BBM RB: BB Mark Location", *row.location);
        auto r = bench.host().Call([&] { return bench.Build(140); });
        ASSERT_EQ(r.Raised(), !row.error.empty());
        if (r.Raised()) {
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, row.error);
            EXPECT_EQ(r.exception->file, "BBMgr_ReadBack");
            continue;
        }
        if (!row.location) {
            EXPECT_FALSE(bench.scheme()->HasSpecialBBmark());
            continue;
        }
        ASSERT_TRUE(bench.scheme()->HasSpecialBBmark());
        const uint16_t* d = bench.scheme()->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        std::vector<uint16_t> want(33, 15);
        for (int k = 0; k < 5; ++k) want[size_t(k)] = 0;
        want[5] = uint16_t(*row.style);
        EXPECT_EQ(std::vector<uint16_t>(d, d + 33), want);
        EXPECT_TRUE(skiptest::HasLine(bench.host().EventLog(), "BB mark located at #5th of spare area, style is 0x" +
                                                                   std::to_string(*row.style) + "\n"));
    }
}

TEST(ReadBackScheme, PagesOutsideTheHostsWindowRaiseError40) {
    SchemeBench bench(kChip);
    bench.Build(140);
    bench.PowerUp({});
    std::vector<uint8_t> window(2 * kChip.BlockBytes());
    ImagePageInfo info = skiptest::WindowOver(window, kChip, 10);
    for (uint32_t block : {9u, 12u}) {
        auto r = bench.host().Call([&] {
            uint8_t* data = nullptr;
            bench.scheme()->PageDataGetRead(block, 0, data, info);
            return data;
        });
        ASSERT_TRUE(r.Raised()) << block;
        EXPECT_EQ(r.exception->code, 40u);
    }
    uint8_t* data = nullptr;
    bench.scheme()->PageDataGetRead(11, 0, data, info);
    EXPECT_EQ(data, window.data() + kChip.BlockBytes());
}

}  // namespace
