// The base's page supply, skip walk, user-data size check and byte-order
// helpers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;

// A window of the bench's image: blocks [first, first + count), its last
// byte `short_by` bytes early.
ImagePageInfo Window(SchemeBench& bench, uint32_t first, uint32_t count, uint32_t short_by = 0) {
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    const uint64_t off = first * bench.geometry().BlockBytes();
    ImagePageInfo w{};
    w.beg_data_p = img.data() + off;
    w.end_data_p = img.data() + off + count * bench.geometry().BlockBytes() - 1 - short_by;
    w.beg_offset = uint32_t(off);
    w.beg_blk = first;
    w.num_blks = count;
    return w;
}

TEST(PageDataGet, HandsOutPagesOnlyInsideImageCountsAndWindow) {
    struct Row {
        const char* name;
        int scheme;
        uint32_t img_blocks;
        uint32_t first, count, short_by;  // the window
        uint32_t block, page;
        bool ok;
    };
    // 32 blocks of 4 pages, at most 4 bad: the skip scheme counts 28 blocks.
    const std::vector<Row> rows = {
        {"first page", 1, 32, 0, 32, 0, 0, 0, true},
        {"last page below the count", 1, 32, 0, 32, 0, 27, 3, true},
        {"block at the count", 1, 32, 0, 32, 0, 28, 0, false},
        {"page at the pages per block", 1, 32, 0, 32, 0, 0, 4, false},
        {"block before the window", 1, 32, 8, 8, 0, 7, 3, false},
        {"first page of the window", 1, 32, 8, 8, 0, 8, 0, true},
        {"last page of the window", 1, 32, 8, 8, 0, 15, 3, true},
        {"block at the window end", 1, 32, 8, 8, 0, 16, 0, false},
        {"page cut by the window end", 1, 32, 8, 8, 1, 15, 3, false},
        {"page before the cut", 1, 32, 8, 8, 1, 15, 2, true},
        {"offset past a short image", 1, 20, 0, 20, 0, 20, 0, false},
        {"read count above the program count passes", 0, 36, 0, 36, 0, 34, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Geometry g = Geometry::Small(8, 512, 32, 4, 4);
        g.img_blocks = row.img_blocks;
        SchemeBench bench(g);
        BadBlockMgr* s = bench.Build(row.scheme);
        bench.PowerUp({});
        ImagePageInfo w = Window(bench, row.first, row.count, row.short_by);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
        uint8_t* data[4] = {w.beg_data_p, w.beg_data_p, w.beg_data_p, w.beg_data_p};
        auto r = bench.host().Call([&] { s->PageDataGet(row.block, row.page, mode, data, w); });
        EXPECT_EQ(mode, BadBlockMgr::DATA_FROM_IMAGE);
        if (!row.ok) {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 40u);
            EXPECT_FALSE(r.exception->has_message);
            continue;
        }
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        for (int i = 0; i < 4; ++i) ASSERT_EQ(data[i], data[0]);
        const std::vector<uint8_t> got(data[0], data[0] + g.PageBytes());
        const std::string d = HexDiff(got, bench.ImagePage(row.block, row.page));
        EXPECT_TRUE(d.empty()) << d;
        uint8_t* read = nullptr;
        s->PageDataGetRead(row.block, row.page, read, w);
        EXPECT_EQ(read, data[0]);
    }
}

TEST(PageDataGet, LeavesEveryPointerNullAfterAnError) {
    SchemeBench bench(Geometry::Small(8, 512, 32, 4, 4));
    BadBlockMgr* s = bench.Build(1);
    bench.host().SetExceptionMode(sim::ExceptionMode::Record);
    ImagePageInfo w = Window(bench, 0, 32);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {w.beg_data_p, w.beg_data_p, w.beg_data_p, w.beg_data_p};
    s->PageDataGet(30, 0, mode, data, w);
    for (uint8_t* p : data) EXPECT_EQ(p, nullptr) << "nothing to program from a refused page";
    uint8_t* read = w.beg_data_p;
    s->PageDataGetRead(0, 9, read, w);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(bench.host().Exceptions().size(), 2u);
}

TEST(BlockNumTranslate_Skip, SkipsFromTheStartBlockAndSparesSocketsWithoutDevice) {
    struct Row {
        uint32_t logical, start;
        uint32_t want;
    };
    {
        SchemeBench bench(Geometry::Small(8, 512, 32, 2, 4));
        BadBlockMgr* s = bench.Build(1);
        bench.PowerUp({{{7, 2, 6}, {}, {}, {}}});  // reported in ascending order by the bench
        for (const Row& row : {Row{5, 0, 8}, Row{5, 6, 5}, Row{2, 3, 2}, Row{6, 6, 8}, Row{1, 0, 1},
                               Row{2, 0, 3}, Row{9, 0, 12}}) {
            SCOPED_TRACE("logical " + std::to_string(row.logical) + " from " + std::to_string(row.start));
            uint32_t phys[4] = {};
            s->BlockNumTranslate_Skip(row.logical, phys, row.start);
            EXPECT_EQ(phys[0], row.want);
            EXPECT_EQ(phys[1], row.logical);
        }
    }

    for (uint8_t sockets : {uint8_t(0x0F), uint8_t(0x07)}) {
        SCOPED_TRACE(sockets == 0x0F ? "socket index 3 active" : "socket index 3 without a device");
        SchemeBench b2(Geometry::Small(8, 512, 16, 2, 4));
        b2.SetActiveSockets(sockets);
        BadBlockMgr* s2 = b2.Build(1);
        b2.PowerUp({{{}, {}, {}, {12, 13, 14, 15}}});
        uint32_t phys[4] = {};
        auto r = b2.host().Call([&] { s2->BlockNumTranslate_Skip(12, phys, 0); });
        if (sockets == 0x0F) {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 40u);
            EXPECT_EQ(r.exception->file, "BadBlockMgr");
        } else {
            EXPECT_FALSE(r.Raised());
            EXPECT_EQ(phys[3], 16u);
            EXPECT_EQ(phys[0], 12u);
        }
    }
}

TEST(UserDataSizeCheck, ComparesImageDieAndDeviceLimits) {
    struct Row {
        const char* name;
        uint32_t dev_max, die_img_start, die_img_end, die_avail_start, die_avail_end;
        std::optional<std::string> size_text;
        uint32_t max_bytes;
        uint32_t answer;
        std::string error;  // empty: passes
    };
    const std::vector<Row> rows = {
        {"no device limit, exactly the maximum", 0, 0, 0, 0, 0, "1000", 1000, 1000, ""},
        {"no device limit, one byte more", 0, 0, 0, 0, 0, "1001", 1000, 0,
         "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
        {"whole image above the device limit", 5000, 0, 0, 0, 0, "6000", 9000, 0,
         "Whole user data image size exceeds whole maximum available size on the devic (6000 bytes provided, 5000 "
         "bytes max)"},
        {"die image above the die space", 5000, 0, 3000, 0, 2000, "4000", 9000, 0,
         "User data image size for the Die exceeds maximum available size on the Die (3000 bytes provided, 2000 "
         "bytes max)"},
        {"die space above what the scheme holds", 5000, 0, 1000, 100, 2100, "4000", 1500, 0,
         "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme "
         "(2000 bytes provided, 1500 bytes max)"},
        {"everything fits", 5000, 1000, 2000, 0, 1500, "4000", 1500, 4000, ""},
        {"no size from the host", 0, 0, 0, 0, 0, std::nullopt, 0, 0, ""},
        {"a size past 32 bits", 0, 0, 0, 0, 0, "99999999999", 0xFFFFFFFEu, 0,
         "User data image size exceeds maximum available size (4294967295 bytes provided, 4294967294 bytes max)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Geometry g = Geometry::Small(8, 512, 32);
        g.dev_user_data_max = row.dev_max;
        g.die_img_start = row.die_img_start;
        g.die_img_end = row.die_img_end;
        g.die_avail_start = row.die_avail_start;
        g.die_avail_end = row.die_avail_end;
        SchemeBench bench(g);
        BadBlockMgr* s = bench.Build(1);
        if (row.size_text) bench.host().SetParamText(18, *row.size_text);
        auto r = bench.host().Call([&] { return s->UserDataSizeCheck(row.max_bytes); });
        if (row.error.empty()) {
            ASSERT_FALSE(r.Raised()) << r.exception->what();
            EXPECT_EQ(*r.value, row.answer);
        } else {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 41u);
            EXPECT_EQ(r.exception->message, row.error);
        }
    }
}

TEST(BBMgr_SwapEndian, ReordersUnitsOfEachWidth) {
    struct Row {
        const char* name;
        uint8_t bus;  // 8 or 16
        uint8_t width;
        uint32_t bytes;
        enum { kCopy, kInPlace, kSameBuffer, kNoBuffers } how;
        const char* in;
        const char* out;  // or the error text
        bool error;
    };
    const std::vector<Row> rows = {
        {"16-bit units", 16, 16, 4, Row::kCopy, "12 34 56 78", "34 12 78 56", false},
        {"16-bit units in place", 16, 16, 4, Row::kInPlace, "12 34 56 78", "34 12 78 56", false},
        {"32-bit units", 16, 32, 8, Row::kCopy, "01 02 03 04 05 06 07 08", "04 03 02 01 08 07 06 05", false},
        {"32-bit units in place", 8, 32, 4, Row::kSameBuffer, "01 02 03 04", "04 03 02 01", false},
        {"8 bits copy", 16, 8, 3, Row::kCopy, "AA BB CC", "AA BB CC", false},
        {"8 bits onto itself", 16, 8, 3, Row::kSameBuffer, "AA BB CC", "AA BB CC", false},
        {"bus width by default", 16, 0, 2, Row::kCopy, "AB CD", "CD AB", false},
        {"bus width by default on 8 bits", 8, 0, 2, Row::kCopy, "AB CD", "AB CD", false},
        {"odd count for 16 bits", 16, 16, 5, Row::kCopy, "00 00 00 00 00", "wrong parameters A\n", true},
        {"count not a multiple of 4", 16, 32, 6, Row::kCopy, "00 00 00 00 00 00", "wrong parameters A\n", true},
        {"other width", 16, 24, 3, Row::kCopy, "00 00 00", "wrong parameters 2\n", true},
        {"no buffers", 16, 16, 2, Row::kNoBuffers, "", "wrong parameters 1\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(row.bus, 2048, 16));
        BadBlockMgr* s = bench.Build(1);
        std::vector<uint8_t> src = FromHex(row.in);
        std::vector<uint8_t> dst(src.size(), 0xEE);
        uint8_t* from = row.how == Row::kNoBuffers ? nullptr : src.data();
        uint8_t* to = row.how == Row::kCopy ? dst.data() : row.how == Row::kSameBuffer ? src.data() : nullptr;
        auto r = bench.host().Call([&] { return s->BBMgr_SwapEndian(from, row.bytes, to, row.width); });
        if (row.error) {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, row.out);
            continue;
        }
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        const std::vector<uint8_t>& got = row.how == Row::kCopy ? dst : src;
        const std::string d = HexDiff(got, FromHex(row.out));
        EXPECT_TRUE(d.empty()) << d;
    }
}

TEST(BBMgr_SwapEndian, CountZeroMeansAWholePage) {
    SchemeBench bench(Geometry::Small(16, 2048, 16));
    BadBlockMgr* s = bench.Build(1);
    std::vector<uint8_t> page(bench.geometry().PageBytes());
    for (size_t k = 0; k < page.size(); ++k) page[k] = uint8_t(k);
    std::vector<uint8_t> want = page;
    for (size_t k = 0; k < want.size(); k += 2) std::swap(want[k], want[k + 1]);
    ASSERT_TRUE(s->BBMgr_SwapEndian(page.data(), 0, nullptr, 0));
    const std::string d = HexDiff(page, want);
    EXPECT_TRUE(d.empty()) << d;
}

TEST(BBTable_Flexmemcpy, CopiesTableWordsToTheDeviceWidth) {
    struct Row {
        const char* name;
        uint8_t bus;
        uint8_t width;
        uint32_t words;
        const char* in;
        const char* out;  // or the error text
        bool error;
    };
    const std::vector<Row> rows = {
        {"8 bits keep the low bytes", 16, 8, 2, "12 34 56 78", "34 78", false},
        {"16 bits copy", 8, 16, 2, "12 34 56 78", "12 34 56 78", false},
        {"bus width by default, 8 bits", 8, 0, 3, "00 01 00 02 00 03", "01 02 03", false},
        {"bus width by default, 16 bits", 16, 0, 1, "AB CD", "AB CD", false},
        {"other width", 16, 4, 1, "AB CD", "BBTable_Flexmemcpy Error\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(row.bus, 2048, 16));
        BadBlockMgr* s = bench.Build(1);
        std::vector<uint8_t> src = FromHex(row.in);
        const std::vector<uint8_t> want = row.error ? std::vector<uint8_t>() : FromHex(row.out);
        std::vector<uint8_t> dst(want.size() + 2, 0xEE);
        auto r = bench.host().Call([&] { return s->BBTable_Flexmemcpy(dst.data(), src.data(), row.words, row.width); });
        if (row.error) {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, row.out);
            continue;
        }
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        std::vector<uint8_t> tail = want;
        tail.push_back(0xEE);
        tail.push_back(0xEE);
        const std::string d = HexDiff(dst, tail);
        EXPECT_TRUE(d.empty()) << "the copy stops after its words\n" << d;
    }

    // Count 0: a whole page of table words on an 8-bit device, in place.
    SchemeBench bench(Geometry::Small(8, 512, 16));
    BadBlockMgr* s = bench.Build(1);
    const uint32_t words = bench.geometry().main_words + bench.geometry().spare_words;
    std::vector<uint8_t> buf(2 * words);
    for (uint32_t k = 0; k < words; ++k) {
        buf[2 * k] = 0xFF;
        buf[2 * k + 1] = uint8_t(k);
    }
    ASSERT_TRUE(s->BBTable_Flexmemcpy(buf.data(), buf.data(), 0, 0));
    for (uint32_t k = 0; k < words; ++k) ASSERT_EQ(buf[k], uint8_t(k)) << "byte " << k;
}

}  // namespace
