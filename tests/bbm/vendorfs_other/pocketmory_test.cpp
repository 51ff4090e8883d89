// Scheme 111 "Samsung PocketMory Filesystem": seven areas, the block map with
// its replacements, the VFL context and the generated pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/vendorfs/BBMgr_SAM_PocketMory.h"
#include "platform/bytes.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;

Geometry PmGeo() { return Geometry::Small(8, 2048, 64, 128, 8).WithImageBlocks(32); }

// Areas: 1 at 2 (3 blocks), TOC 6-8, pairs from 10 (6), area 4 20-29,
// context slots 30-37, reserve 38-45, area 7 46-59 (10 used).
std::vector<Feature> Areas(uint32_t option = 0) {
    const uint32_t v[7][4] = {{2, 0, 3, option}, {6, 8, 1, 0},  {10, 0, 6, 0}, {20, 29, 8, 0},
                              {30, 37, 0, 0},    {38, 45, 0, 0}, {46, 59, 10, 0}};
    const char* const f[4] = {"Start", "End", "Length", "Option"};
    std::vector<Feature> out;
    for (int n = 0; n < 7; ++n)
        for (int i = 0; i < 4; ++i)
            out.push_back({"PocketMory " + std::to_string(n + 1) + " " + f[i], v[n][i]});
    return out;
}

struct Pages {
    SchemeBench& bench;
    ImagePageInfo info{};
    explicit Pages(SchemeBench& b) : bench(b) {
        std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
        info.beg_data_p = img.data();
        info.end_data_p = img.data() + img.size() - 1;
        info.num_blks = bench.geometry().img_blocks;
    }
    // Socket s's page and the mode it came with.
    std::vector<uint8_t> Get(uint32_t block, uint32_t page, int s, BadBlockMgr::DATA_MODE_E* mode_out = nullptr) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
        uint8_t* data[4] = {};
        bench.scheme()->PageDataGet(block, page, mode, data, info);
        if (mode_out) *mode_out = mode;
        const uint8_t* p = mode == BadBlockMgr::DATA_PER_SOCKET ? data[s] : data[0];
        return p ? std::vector<uint8_t>(p, p + bench.geometry().PageBytes()) : std::vector<uint8_t>();
    }
};

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& v, size_t at, size_t n) {
    return std::vector<uint8_t>(v.begin() + long(at), v.begin() + long(at + n));
}

TEST(PocketMoryParity, MatchesTheController) {
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        const char* want;
    };
    std::vector<uint8_t> abc(512, 0);
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    for (const Row& row : {Row{"abc", abc, "BC 2E EA 96 F2 DE 80"},
                           Row{"erased", std::vector<uint8_t>(512, 0xFF), "D7 EC 33 C6 69 53 80"},
                           Row{"zero", std::vector<uint8_t>(512, 0), "00 00 00 00 00 00 00"}}) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> out(7, 0x55);
        BBMgr_SAMSUNG_Pocketmory::enc_reg(512, row.data.data(), out.data());
        EXPECT_EQ(bbmtest::HexDiff(out, bbmtest::FromHex(row.want)), "");
    }
}

TEST(PocketMoryScheme, FlagsTheGapsBetweenAreas) {
    SchemeBench bench(PmGeo());
    bench.SetFeatures(Areas());
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(111); }).exception);
    for (uint32_t b : {1u, 5u, 7u, 8u, 9u, 16u, 19u, 31u, 37u, 56u, 59u})
        EXPECT_FALSE(bench.host().BlockUsage(1, b)) << "block " << b;
    for (uint32_t b : {0u, 2u, 4u, 6u, 10u, 20u, 30u, 38u, 46u, 55u})
        EXPECT_TRUE(bench.host().BlockUsage(1, b)) << "block " << b;
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 32u);
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

TEST(PocketMoryScheme, RefusesBadLayouts) {
    struct Row {
        const char* name;
        std::vector<Feature> features;
        std::string message;
    };
    std::vector<Feature> missing = Areas();
    missing.pop_back();
    std::vector<Feature> beyond = Areas();
    beyond[4 * 6 + 1].value = 65;  // area 7 end
    std::vector<Feature> banks = Areas(0x11000000);  // four banks of 16 blocks
    for (const Row& row : {Row{"missing option of area 7", missing, "Missing parameter: PocketMory 7 Option"},
                           Row{"end beyond the device", beyond, "Partition End Address exceeds device size."},
                           Row{"areas larger than a bank", banks, "PocketMory areas do not fit the bank."}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(PmGeo());
        bench.SetFeatures(row.features);
        auto r = bench.host().Call([&] { bench.Build(111); });
        ASSERT_TRUE(r.exception.has_value());
        EXPECT_EQ(r.exception->code, 553u);
        EXPECT_EQ(r.exception->message, row.message);
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(PocketMoryScheme, MapsAreasAndWritesTheContextPerSocket) {
    SchemeBench bench(PmGeo());
    bench.SetFeatures(Areas());
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(111); }).exception);
    // Socket 1: TOC block 6 bad. Socket 2: block 13 breaks pair 12/13.
    // Socket 3: area-4 block 22 and context slot block 31 bad.
    ASSERT_FALSE(bench.PowerUp({{{}, {6}, {13}, {22, 31}}}));
    const std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> want = {
        {6, {6, 7, 6, 6}},     {10, {10, 10, 10, 10}}, {12, {12, 12, 14, 12}}, {13, {13, 13, 15, 13}},
        {14, {14, 14, 16, 14}}, {22, {22, 22, 22, 38}}, {23, {23, 23, 23, 23}}, {30, {30, 30, 30, 31}},
        {46, {46, 46, 46, 46}}};
    for (const auto& w : want) {
        const std::array<uint32_t, 4> got = bench.Translate(w.first);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(got[size_t(s)], w.second[size_t(s)]) << "logical " << w.first << " socket index " << s;
    }

    Pages pages(bench);
    BadBlockMgr::DATA_MODE_E mode;
    const std::vector<uint8_t> cxt3 = pages.Get(30, 0, 3, &mode);
    ASSERT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    EXPECT_EQ(bbmtest::HexDiff(Bytes(cxt3, 0, 8), bbmtest::FromHex("00 00 00 00 2E 00 2F 00")), "");
    EXPECT_EQ(bbmtest::HexDiff(Bytes(cxt3, 140, 12), bbmtest::FromHex("00 00 00 00 02 00 00 00 00 00 02 00")), "")
        << "slot field (first good slot 1), count 2";
    EXPECT_EQ(bbmtest::HexDiff(Bytes(cxt3, 152, 4), bbmtest::FromHex("16 00 00 00")), "") << "list entry 0 = 22";
    EXPECT_EQ(cxt3[1752], 0xDF) << "bitmap bit of block 22";
    EXPECT_EQ(bbmtest::HexDiff(Bytes(cxt3, 2008, 4), bbmtest::FromHex("01 00 00 00")), "");
    EXPECT_EQ(cxt3[2012], 0x00) << "the rest of the main area is 0";
    const std::vector<uint8_t> cxt0 = pages.Get(30, 0, 0);
    EXPECT_EQ(bbmtest::HexDiff(Bytes(cxt0, 140, 12), bbmtest::FromHex("03 00 00 00 00 00 00 00 00 00 00 00")), "");
    EXPECT_EQ(cxt0[1752], 0xFF);

    const std::vector<uint8_t> sys3 = pages.Get(0, 126, 3, &mode);
    ASSERT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    EXPECT_EQ(bbmtest::HexDiff(Bytes(sys3, 0, 6), bbmtest::FromHex("01 00 00 00 FF FF")), "");

    // Spare areas: head, meta, a parity per sector, the parity of the meta
    // block and its copy.
    for (const auto& pg : {std::pair<std::vector<uint8_t>, uint8_t>{cxt3, 0x00}, {sys3, 0xFF}}) {
        const std::vector<uint8_t>& p = pg.first;
        const std::vector<uint8_t> spare = Bytes(p, 2048, 64);
        EXPECT_EQ(bbmtest::HexDiff(Bytes(spare, 0, 4), bbmtest::FromHex("FF 00 FF FF")), "");
        EXPECT_EQ(spare[8], pg.second) << "meta byte 4";
        for (uint32_t j = 0; j < 4; ++j) {
            std::vector<uint8_t> par(7);
            BBMgr_SAMSUNG_Pocketmory::enc_reg(512, p.data() + 512 * j, par.data());
            EXPECT_EQ(bbmtest::HexDiff(Bytes(spare, 16 + 8 * j, 7), par), "") << "sector " << j;
            EXPECT_EQ(spare[23 + 8 * j], 0x00);
        }
        std::vector<uint8_t> meta(512, 0xFF), par(7);
        std::copy(spare.begin() + 4, spare.begin() + 48, meta.begin());
        BBMgr_SAMSUNG_Pocketmory::enc_reg(512, meta.data(), par.data());
        EXPECT_EQ(bbmtest::HexDiff(Bytes(spare, 48, 7), par), "");
        EXPECT_EQ(spare[55], 0x00);
        EXPECT_EQ(bbmtest::HexDiff(Bytes(spare, 56, 8), Bytes(spare, 48, 8)), "");
    }

    // Image pages: as they are, except an erased one, which is not programmed.
    EXPECT_EQ(bbmtest::HexDiff(pages.Get(2, 3, 0), bench.ImagePage(2, 3)), "");
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    const uint64_t at = (2ull * 128 + 4) * bench.geometry().PageBytes();
    std::fill_n(img.begin() + long(at), bench.geometry().PageBytes(), uint8_t(0xFF));
    EXPECT_TRUE(pages.Get(2, 4, 0).empty());
    bench.Destroy();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

TEST(PocketMoryScheme, FailsASocketWhoseSystemBlockIsBad) {
    SchemeBench bench(PmGeo());
    bench.SetFeatures(Areas());
    ASSERT_FALSE(bench.host().Call([&] { bench.Build(111); }).exception);
    ASSERT_FALSE(bench.PowerUp({{{}, {}, {0}, {}}}));
    const std::vector<std::string> log = bench.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "System block is bad, 0 bad block in socket 2 \n"), log.end())
        << bbmtest::Join(log);
    uint8_t failed = 0;
    for (const sim::DutError& e : bench.host().DutErrors()) failed |= e.mask;
    EXPECT_EQ(failed, 0x04);
    bench.Destroy();
}

}  // namespace
