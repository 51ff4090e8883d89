// Scheme 237 ("Skip MPF BTSS"): each device's bad-block list page and status
// page in pages 0..3 of logical block 0, with CRC-16 and BCH parities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../qualcomm/qualcomm_support.h"
#include "bbm/qualcomm/btss_crc.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::ProgramRun;
using bbmtest::SchemeBench;

const Geometry kX8 = Geometry::Small(8, 2048, 32, 6, 6);
const char kErasedParity[] = "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A";

std::vector<Feature> Features() {
    std::vector<Feature> f = qcomtest::QmpFeatures({{0, 15, 10}, {16, 31, 10}});
    for (int n = 1; n <= 16; ++n) f.push_back({"QMP Partition " + std::to_string(n) + " Attribute", 0});
    return f;
}

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& v, uint32_t from, uint32_t n) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

TEST(Btss, ListPageCrc) {
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        uint16_t crc;
    };
    const Row rows[] = {
        {"abc", {'a', 'b', 'c'}, 0x6B11},
        {"list head without bad blocks", FromHex("BA DD B1 0C 00 00"), 0xF734},
        {"list head of blocks 5 and 0x123", FromHex("BA DD B1 0C 00 02 00 05 01 23"), 0x29C5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BtssCrc16(r.data.data(), uint32_t(r.data.size())), r.crc);
    }
}

TEST(Btss, ListAndStatusPagesPerSocket) {
    // 320 blocks, so that block 0x123 exists.
    const Geometry g = Geometry::Small(8, 2048, 320, 6, 6);
    SchemeBench bench(g);
    bench.host().SetWorkSpaceSize(0x4200);
    bench.SetFeatures(Features());
    ASSERT_NE(bench.Build(237), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "0-9 16-25");
    ASSERT_FALSE(bench.PowerUp({{{}, {5, 0x11}, {5, 0x123}, {}}}));
    ProgramRun run;
    ASSERT_FALSE(bench.host().Call([&] { run = bench.Program(); }).Raised());

    struct Row {
        int socket;
        uint32_t page;
        std::string head;
    };
    const std::vector<Row> rows = {
        {0, 0, "BA DD B1 0C 00 00 34 F7 FF FF"},
        {0, 2, "BA DD B1 0C 00 00 34 F7 FF FF"},
        {1, 0, "BA DD B1 0C 00 02 00 05 00 11 69 2F FF"},
        {2, 0, "BA DD B1 0C 00 02 00 05 01 23 C5 29 FF"},
        {0, 3, "53 54 41 54 00 00 00 01 00 01 00 00 00 00 00 00 FF FF"},
        {1, 3, "53 54 41 54 00 02 00 01 00 01 00 00 00 00 00 00 FF FF"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("socket index " + std::to_string(r.socket) + " page " + std::to_string(r.page));
        const std::vector<uint8_t>* page = run.sockets[size_t(r.socket)].Page(g, 0, r.page);
        ASSERT_NE(page, nullptr);
        const std::vector<uint8_t> head = FromHex(r.head);
        EXPECT_EQ(HexDiff(Bytes(*page, 0, uint32_t(head.size())), head), "");
        // Spare: four 0xFF, then the parities at a 14-byte pitch; sectors
        // 1..3 of the list page are erased.
        EXPECT_EQ(HexDiff(Bytes(*page, 2048, 4), FromHex("FF FF FF FF")), "");
        if (r.page < 3) {
            EXPECT_EQ(HexDiff(Bytes(*page, 2048 + 4 + 14, 14), FromHex(std::string(kErasedParity) + " FF")), "");
        } else {
            EXPECT_EQ(HexDiff(Bytes(*page, 1264, 8), FromHex("FF FF 00 00 00 00 FF FF")), "");
        }
        EXPECT_EQ(HexDiff(Bytes(*page, 2048 + 60, 4), FromHex("FF FF FF FF")), "");
    }
    // Pages 4 on come from the image.
    EXPECT_EQ(HexDiff(*run.sockets[2].Page(g, 0, 4), bench.ImagePage(0, 4)), "");
}

TEST(Btss, PagesAreRebuiltEvenWhenTheBaseCheckFailsASocket) {
    SchemeBench bench(kX8);
    bench.host().SetWorkSpaceSize(0x4200);
    bench.SetFeatures(Features());
    BadBlockMgr* m = bench.Build(237);
    ASSERT_NE(m, nullptr);
    bench.PowerUp({{{0}, {}, {}, {}}});
    EXPECT_EQ(bench.host().FailedSocketMask() & 0x01, 0x01);
    uint8_t* ws = bench.host().WorkSpace();
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(ws, ws + 8), FromHex("BA DD B1 0C 00 01 00 00")), "");
}

TEST(Btss, OnlyASocketWhoseListOverrunsTheMainAreaFails) {
    // 1020 entries fill the 2048-byte main area behind the 6-byte head and
    // the CRC; 1100 allowed bad blocks refuse nothing by themselves.
    const Geometry g = Geometry::Small(8, 2048, 2400, 2, 1100);
    for (uint32_t n : {1020u, 1021u}) {
        SCOPED_TRACE(std::to_string(n) + " bad blocks on socket index 1");
        SchemeBench bench(g);
        bench.host().SetWorkSpaceSize(0x4200);
        bench.SetFeatures(Features());
        ASSERT_NE(bench.Build(237), nullptr);
        bbmtest::BadBlocks bad{{{7}, {}, {}, {}}};
        for (uint32_t k = 0; k < n; ++k) bad[1].push_back(1300 + k);
        EXPECT_FALSE(bench.PowerUp(bad));
        EXPECT_EQ(bench.host().FailedSocketMask(), n > 1020 ? 0x02 : 0x00);
        const uint8_t* ws = bench.host().WorkSpace();
        const size_t pageBytes = g.PageBytes();
        EXPECT_EQ(HexDiff(std::vector<uint8_t>(ws, ws + 6), FromHex("BA DD B1 0C 00 01")), "") << "socket index 0";
        const std::vector<uint8_t> list1(ws + 2 * pageBytes, ws + 2 * pageBytes + 6);
        EXPECT_EQ(HexDiff(list1, n > 1020 ? FromHex("FF FF FF FF FF FF") : FromHex("BA DD B1 0C 03 FC")), "");
    }
}

TEST(Btss, WorkSpaceOneByteShortIsRefused) {
    for (uint32_t size : {0x41FFu, 0x4200u}) {
        SCOPED_TRACE("work space " + std::to_string(size));
        SchemeBench bench(kX8);
        bench.host().SetWorkSpaceSize(size);
        bench.SetFeatures(Features());
        const auto r = bench.host().Call([&] { bench.Build(237); });
        ASSERT_EQ(r.Raised(), size < 0x4200);
        if (r.Raised()) {
            EXPECT_EQ(r.exception->code, 545u);
            EXPECT_EQ(r.exception->message, "Work Space not large enough, check Database !!!");
        }
    }
}

}  // namespace
