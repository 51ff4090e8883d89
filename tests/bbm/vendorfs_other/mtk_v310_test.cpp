// Scheme 232 "MTK WCT/SE2/CS5 Style V310": the layout taken from the image
// map file, the pages generated per socket, the patched file-system region
// and the remarked dummy block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mtk_v310_image.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::SchemeBench;
using v310::ImageSpec;

constexpr uint32_t kPpb = 4;

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string BuildError(SchemeBench& bench) {
    auto r = bench.host().Call([&] { bench.Build(232); });
    return r.exception ? std::to_string(r.exception->code) + " " + r.exception->message : "";
}

TEST(MtkV310Scheme, RefusesImageMapFilesItCannotLayOut) {
    struct Row {
        const char* name;
        std::function<void(ImageSpec&)> change;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"feature set 1", [](ImageSpec& s) { s.featureSet = 1; }, "553 IM File is not supported"},
        {"FDM version 0x0400", [](ImageSpec& s) { s.fdmVer = 0x0400; }, "553 IM File is not supported"},
        {"block size of another device", [](ImageSpec& s) { s.blockKb = 16; }, "553 IM File is unmatch with device"},
        {"x16 image on an x8 device", [](ImageSpec& s) { s.ioWidth = 16; }, "553 IM File is unmatch with device"},
        {"boot image in the dummy block", [](ImageSpec& s) { s.boot[0].start = 0; },
         "553 DummyBlk shouldn't be programmed!"},
        {"B-image before the last code image", [](ImageSpec& s) { s.images[0].flags = 0x80; },
         "553 B-Image is not the last code image"},
        {"U-image without a B-image", [](ImageSpec& s) { s.images[1].flags = 0x10; },
         "553 U-Image is not the last code image"},
        {"region overruns the file-system image", [](ImageSpec& s) { s.region[3] = 3; }, "553 IM File Error.\n"},
        {"region map names a group beyond the count", [](ImageSpec& s) { s.map[2] = (20u << 8) | 5; },
         "553 IM File Error.\n"},
        {"image beyond the device end", [](ImageSpec& s) { s.images[1].count = 40; },
         "553 IM File Error: an image lies beyond the device end.\n"},
        {"control table naming a block beyond the device", [](ImageSpec& s) { s.ctrl[5] = 32; },
         "553 IM File Error: control table names a block beyond the device.\n"},
        {"no boot image", [](ImageSpec& s) { s.boot.clear(); }, "553 Invalid parameter for GetImageData.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(v310::Geo(8));
        ImageSpec spec;
        row.change(spec);
        v310::WriteImage(bench, spec);
        EXPECT_EQ(BuildError(bench), row.error);
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty()) << "host buffers kept after the error";
    }
}

TEST(MtkV310Scheme, LaysOutEachSocketFromTheControlTable) {
    struct Row {
        const char* name;
        uint8_t width;
        std::function<void(ImageSpec&)> change;
        BadBlocks bad;
        // logical block -> physical block per socket
        std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> want;
        uint8_t failed;
        std::vector<std::string> log;
    };
    const std::vector<Row> rows = {
        {"no bad blocks", 8, [](ImageSpec&) {}, {},
         {{0, {31, 31, 31, 31}}, {1, {0, 0, 0, 0}}, {2, {1, 1, 1, 1}}, {3, {2, 2, 2, 2}}, {5, {4, 4, 4, 4}},
          {6, {6, 6, 6, 6}}, {7, {7, 7, 7, 7}}, {9, {23, 23, 23, 23}}, {10, {22, 22, 22, 22}},
          {11, {11, 11, 11, 11}}, {12, {12, 12, 12, 12}}, {8, {31, 31, 31, 31}}},
         0, {}},
        {"bad blocks move the dummy, boot image 0 and code image 0 into the spare pool", 16, [](ImageSpec&) {},
         {{{31}, {3}, {1, 30, 31}, {}}},
         {{0, {30, 31, 29, 31}}, {1, {0, 0, 0, 0}}, {2, {1, 1, 2, 1}}, {3, {2, 2, 3, 2}}, {4, {3, 5, 4, 3}},
          {5, {4, 4, 5, 4}}, {6, {6, 6, 7, 6}}},
         0, {}},
        {"a last-first image puts its last block in front", 8, [](ImageSpec& s) { s.images[1].flags = 0x40; }, {},
         {{6, {7, 7, 7, 7}}, {7, {6, 6, 6, 6}}}, 0, {}},
        {"more bad blocks than an image reserves fail only that socket", 8,
         [](ImageSpec& s) { s.images[1].reserved = 1; }, {{{}, {}, {}, {6, 7}}},
         {{6, {6, 6, 6, 0xFFFFFFFF}}, {3, {2, 2, 2, 2}}}, 0x08, {"Not enough blocks on SKT 1 \n"}},
        {"a bad reserve block whose group has no free spare fails only that socket", 8, [](ImageSpec&) {},
         {{{}, {12, 20}, {}, {}}}, {{12, {12, 0xFFFFFFFF, 12, 12}}}, 0x02, {"Not enough blocks on SKT 3 \n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry geo = v310::Geo(row.width);
        SchemeBench bench(geo);
        ImageSpec spec;
        row.change(spec);
        v310::WriteImage(bench, spec);
        ASSERT_EQ(BuildError(bench), "");
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 28u);
        EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), 28u);
        ASSERT_FALSE(bench.PowerUp(row.bad));
        for (const auto& w : row.want) {
            SCOPED_TRACE("logical block " + std::to_string(w.first));
            const std::array<uint32_t, 4> got = bench.Translate(w.first);
            for (int s = 0; s < 4; ++s) {
                if (w.second[size_t(s)] == 0xFFFFFFFF) continue;  // failed socket: not checked
                EXPECT_EQ(got[size_t(s)], w.second[size_t(s)]) << "socket index " << s;
            }
        }
        uint8_t failed = 0;
        for (const sim::DutError& e : bench.host().DutErrors()) failed |= e.mask;
        EXPECT_EQ(failed, row.failed);
        for (const std::string& l : row.log) EXPECT_TRUE(Has(bench.host().EventLog(), l)) << l;

        bench.SetActiveSockets(uint8_t(0x0F & ~row.failed));
        const bbmtest::ProgramRun run = bench.Program();
        EXPECT_EQ(bbmtest::Join(bbmtest::LayoutViolations(geo, bench.bad_blocks(), run)), "");
        for (uint32_t b : {8u, 13u, 20u}) EXPECT_FALSE(bench.host().BlockUsage(1, b)) << "block " << b;
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(MtkV310Scheme, UnusedBlockGoesToTheLastBlock) {
    SchemeBench bench(v310::Geo(8));
    v310::WriteImage(bench, ImageSpec());
    ASSERT_EQ(BuildError(bench), "");
    ASSERT_FALSE(bench.PowerUp({}));
    bench.ClearConsole();
    EXPECT_EQ(bench.Translate(15), (std::array<uint32_t, 4>{31, 31, 31, 31}));
    EXPECT_TRUE(Has(bench.ConsoleLines(), "unused 15 blk has called"));
}

// The pages that carry block positions, in sector format with a new code.
TEST(MtkV310Scheme, GeneratesPositionPagesPerSocket) {
    for (uint8_t width : {uint8_t(8), uint8_t(16)}) {
        SCOPED_TRACE(int(width));
        const Geometry geo = v310::Geo(width);
        SchemeBench bench(geo);
        v310::WriteImage(bench, ImageSpec());
        ASSERT_EQ(BuildError(bench), "");
        ASSERT_FALSE(bench.PowerUp({{{}, {3}, {}, {}}}));
        const bbmtest::ProgramRun run = bench.Program();
        const uint32_t main = geo.main_words * geo.WordBytes();
        auto page = [&](int s, uint32_t logical, uint32_t p) {
            const bbmtest::SocketImage& si = run.sockets[size_t(s)];
            const std::vector<uint8_t>* got = si.Page(geo, si.placed.at(logical), p);
            return got ? *got : std::vector<uint8_t>();
        };
        struct FieldRow {
            uint32_t block, page, offset, want;
        };
        // Socket 0 (no bad block) and socket 1 (bad block 3 inside code image
        // 0, which takes block 5 from the pool and moves code image 1 on).
        const std::vector<FieldRow> rows0 = {
            {1, 1, 0x0C, 4}, {1, 1, 0x10, 8}, {1, 1, 28, 4}, {1, 1, 32, 8},
            {3, 0, 0x40, 2},
            {3, 2, 0x14, 1}, {3, 2, 0x18, 2}, {3, 2, 0x1C, 5}, {3, 2, 52, 24}, {3, 2, 56, 31},
            {3, 3, 8, 6}, {3, 3, 12, 7}, {3, 3, 16, 7}, {3, 3, 128, 0xFFFFFFFF}, {3, 3, 140, 0xFFFFFFFF},
            {6, 0, 0, 7}, {6, 0, 4, 0xFFFFFFFF},
        };
        for (const FieldRow& r : rows0) {
            SCOPED_TRACE("block " + std::to_string(r.block) + " page " + std::to_string(r.page) + " offset " +
                         std::to_string(r.offset));
            EXPECT_EQ(v310::Field(page(0, r.block, r.page), r.offset, width), r.want);
        }
        // Space page: w67 is the sum of w0..w66.
        for (int s : {0, 1}) {
            const std::vector<uint8_t> sp = page(s, 3, 3);
            uint32_t sum = 0;
            for (uint32_t i = 0; i < 67; ++i) sum += v310::Field(sp, 4 * i, width);
            EXPECT_EQ(v310::Field(sp, 4 * 67, width), sum) << "space page checksum, socket index " << s;
        }
        // Every generated page and every later socket's page carries a fresh
        // code; the image's own bytes surround the fields.
        for (int s = 0; s < 4; ++s) {
            for (auto bp : {std::pair<uint32_t, uint32_t>{1, 1}, {3, 0}, {3, 2}, {3, 3}, {6, 0}}) {
                const std::vector<uint8_t> got = page(s, bp.first, bp.second);
                ASSERT_EQ(got.size(), geo.PageBytes());
                EXPECT_EQ(bbmtest::HexDiff(got, v310::WithEcc(got, width)), "")
                    << "socket index " << s << " block " << bp.first << " page " << bp.second;
                const std::vector<uint8_t> img = v310::SectorFormat(bench.ImagePage(bp.first, bp.second), main);
                EXPECT_EQ(got[600], img[600]) << "template byte kept";
            }
        }
        // Socket 1's list page: code image 1 starts one block later.
        EXPECT_EQ(v310::Field(page(1, 3, 2), 52, width), 24u);
        EXPECT_EQ(v310::Field(page(1, 3, 0), 0x40, width), 2u);
        // A plain image page: sector format, the image's own code.
        const std::vector<uint8_t> plain = page(2, 4, 1);
        EXPECT_EQ(bbmtest::HexDiff(plain, v310::SectorFormat(bench.ImagePage(4, 1), main)), "");
        bench.Destroy();
    }
}

TEST(MtkV310Scheme, PatchesTheRegionOfASocketWithAReplacedReserveBlock) {
    for (uint8_t width : {uint8_t(8), uint8_t(16)}) {
        SCOPED_TRACE(int(width));
        const Geometry geo = v310::Geo(width);
        SchemeBench bench(geo);
        v310::WriteImage(bench, ImageSpec());
        ASSERT_EQ(BuildError(bench), "");
        ASSERT_FALSE(bench.PowerUp({{{}, {}, {12}, {}}}));
        EXPECT_EQ(bench.Translate(12)[2], 20u) << "reserve block 12 replaced by the group-1 spare";
        EXPECT_EQ(bench.Translate(12)[0], 12u);
        const bbmtest::ProgramRun run = bench.Program();
        const uint32_t main = geo.main_words * geo.WordBytes();
        auto page = [&](int s, uint32_t logical, uint32_t p) {
            const bbmtest::SocketImage& si = run.sockets[size_t(s)];
            return *si.Page(geo, si.placed.at(logical), p);
        };
        auto value16 = [&](const std::vector<uint8_t>& pg, uint32_t o) {
            const uint8_t a = v310::MainByte(pg, o), b = v310::MainByte(pg, o + 1);
            return width == 16 ? uint16_t((a << 8) | b) : uint16_t(a | (b << 8));
        };
        // Replacement entry 1 = index 2 / 2 groups; per-group entry 1 at
        // data byte 10240 - 16 + 2 = page 1 of block 10, byte 2034.
        EXPECT_EQ(value16(page(2, 9, 0), 2), 1u);
        EXPECT_EQ(value16(page(2, 10, 0), 2034), 2u);
        EXPECT_EQ(bbmtest::HexDiff(page(2, 9, 1), v310::WithEcc(page(2, 9, 1), width)), "");
        // The rest of the region data is the image's; past the data the
        // image page is handed out as it is.
        EXPECT_EQ(bbmtest::HexDiff(page(2, 9, 1), v310::WithEcc(v310::SectorFormat(bench.ImagePage(9, 1), main), width)),
                  "");
        EXPECT_EQ(bbmtest::HexDiff(page(2, 10, 1), v310::SectorFormat(bench.ImagePage(10, 1), main)), "");
        // Other sockets take the region unchanged.
        EXPECT_EQ(bbmtest::HexDiff(page(0, 9, 0), v310::SectorFormat(bench.ImagePage(9, 0), main)), "");
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(MtkV310Scheme, WritesTheRemarkIntoTheDummyBlock) {
    struct Row {
        const char* name;
        uint8_t width;
        std::string text;  // empty: default
        uint32_t mark;     // 0: default
        std::vector<uint8_t> head;  // main bytes 0.. of page 0
        uint8_t bi0, bi1;           // bytes 512, 513 of page 0
    };
    const std::vector<Row> rows = {
        {"x8 defaults", 8, "", 0, {'R', 'E', 'M', 'A', 'R', 'K', 'E', 'D', ' ', 'B', 'L', 'O', 'C', 'K', 0xFF}, 0x34,
         0x12},
        {"x16 odd-length text and own mark", 16, "ABC", 0x5AA5, {'B', 'A', 0xFF, 'C', 0xFF, 0xFF}, 0x5A, 0xA5},
        {"x8 own mark", 8, "", 0x5AA5, {'R', 'E'}, 0xA5, 0x5A},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry geo = v310::Geo(row.width);
        SchemeBench bench(geo);
        if (!row.text.empty()) bench.host().SetFeatureText("MTK: Rmark pattern", row.text);
        if (row.mark) bench.host().SetFeature("MTK: Rmark pattern BI", row.mark);
        v310::WriteImage(bench, ImageSpec());
        ASSERT_EQ(BuildError(bench), "");
        ASSERT_FALSE(bench.PowerUp({}));
        const bbmtest::ProgramRun run = bench.Program();
        for (int s = 0; s < 4; ++s) {
            const bbmtest::SocketImage& si = run.sockets[size_t(s)];
            ASSERT_EQ(si.placed.at(0), 31u);
            const std::vector<uint8_t> p0 = *si.Page(geo, 31, 0);
            EXPECT_EQ(bbmtest::HexDiff(std::vector<uint8_t>(p0.begin(), p0.begin() + long(row.head.size())), row.head),
                      "");
            EXPECT_EQ(p0[512], row.bi0);
            EXPECT_EQ(p0[513], row.bi1);
            EXPECT_TRUE(std::all_of(p0.begin() + 514, p0.end(), [](uint8_t b) { return b == 0xFF; }));
            for (uint32_t p = 1; p < kPpb; ++p) {
                const std::vector<uint8_t>& pg = *si.Page(geo, 31, p);
                EXPECT_TRUE(std::all_of(pg.begin(), pg.end(), [](uint8_t b) { return b == 0xFF; })) << "page " << p;
            }
        }
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

// Mark style 1: two queries per block (unmarked value, remark value).
TEST(MtkV310Scheme, RecognisesTheRemarkedDummyBlock) {
    struct Row {
        const char* name;
        uint8_t width;
        uint8_t active;
        // Per block from the top: the mark of each socket: 'F' unmarked,
        // 'R' remark value, 'B' neither (bad).
        std::vector<std::string> top;  // top[0] = block 31, one char per socket index
        bool answer;
        std::vector<uint8_t> map_top;  // expected map bytes from block 31 down
        std::string log;
    };
    const std::vector<Row> rows = {
        {"new devices", 8, 0x0F, {"FFFF"}, false, {}, ""},
        {"programmed devices with bad blocks above the dummy", 16, 0x0F, {"BRRR", "RBBR", "FFFF"}, true,
         {0x01, 0x0E, 0x00}, ""},
        {"an inactive socket does not count", 8, 0x0E, {"FRRR"}, true, {0x00}, ""},
        {"a socket of only bad blocks", 8, 0x01, {"BFFF"}, false, {},
         "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket 4\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Geometry geo = v310::Geo(row.width);
        SchemeBench bench(geo);
        bench.SetActiveSockets(row.active);
        v310::WriteImage(bench, ImageSpec());
        ASSERT_EQ(BuildError(bench), "");
        BadBlockMgr* s = bench.scheme();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->BB_QueryStyle(), 1);
        EXPECT_EQ(s->BB_MarkGetNumPages(0), 2);
        const uint32_t words = geo.main_words + geo.spare_words;
        const uint32_t pos = 512 / geo.WordBytes();
        for (int q = 0; q < 2; ++q) {
            std::vector<uint16_t> values(words, 0x7777), masks(words, 0x7777);
            int page = -1;
            s->BB_MarkQueryPage(q, 5, page, values.data(), masks.data());
            EXPECT_EQ(page, 0);
            const uint16_t v = q == 0 ? 0xFFFF : 0x1234;
            if (row.width == 8) {
                EXPECT_EQ(values[pos], v & 0xFF);
                EXPECT_EQ(values[pos + 1], v >> 8);
                EXPECT_EQ(masks[pos], 0xFF00);
                EXPECT_EQ(masks[pos + 1], 0xFF00);
                EXPECT_EQ(values[pos + 2], 0x7777);
            } else {
                EXPECT_EQ(values[pos], v);
                EXPECT_EQ(masks[pos], 0);
                EXPECT_EQ(values[pos + 1], 0x7777);
            }
        }
        for (uint32_t b = 0; b < geo.dev_blocks; ++b) {
            const uint32_t fromTop = geo.dev_blocks - 1 - b;
            const std::string marks = fromTop < row.top.size() ? row.top[fromTop] : "BBBB";
            for (int q = 0; q < 2; ++q) {
                uint16_t differs = 0;
                for (int i = 0; i < 4; ++i) {
                    const char m = marks[size_t(i)];
                    const bool same = q == 0 ? m == 'F' : m == 'R';
                    if (!same) differs = uint16_t(differs | (1u << i));
                }
                std::vector<uint16_t> results(words, 0);
                // x8: the two bytes of the mark; equal when either matches.
                results[pos] = differs;
                if (row.width == 8) results[pos + 1] = 0x0F;
                EXPECT_EQ(s->BB_MarkAnalyzePageResult(q, int(b), results.data()), differs);
            }
        }
        std::vector<uint8_t> map(geo.dev_blocks, 0xAA);
        EXPECT_EQ(s->BB_GetBadBlockInfo(map.data()), row.answer);
        for (size_t i = 0; i < row.map_top.size(); ++i)
            EXPECT_EQ(map[geo.dev_blocks - 1 - i], row.map_top[i]) << "block " << geo.dev_blocks - 1 - i;
        if (!row.log.empty()) {
            EXPECT_TRUE(Has(bench.host().EventLog(), row.log));
        } else if (!row.answer) {
            EXPECT_FALSE(Has(bench.host().EventLog(), std::string("BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != "
                                                                  "0xFFFF && BI != 0x1234 on socket 4\n")));
        }
        std::vector<uint16_t> results(words, 0);
        EXPECT_TRUE(bench.host().Call([&] { s->BB_MarkAnalyzePageResult(0, int(geo.dev_blocks), results.data()); })
                        .exception.has_value());
        bench.Destroy();
    }
}

}  // namespace
