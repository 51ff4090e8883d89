// Scheme 118 "Pantech Bad Block Management": three fixed areas with bad
// blocks skipped and the file system's system block in logical block 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/vendorfs/BBMgr_PantechH9_Skip.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeBench;

Geometry PantechGeo(uint32_t badMax = 40, uint32_t imgBlocks = 2048) {
    return Geometry::Small(8, 2048, 2048, 8, badMax).WithImageBlocks(imgBlocks);
}

void SetSizes(SchemeBench& bench, uint32_t boot, uint32_t d1, uint32_t d2) {
    bench.SetFeatures({{BBMgr_PantechH9_Skip::m_sBootDMSSSize, boot},
                       {BBMgr_PantechH9_Skip::m_sData1Size, d1},
                       {BBMgr_PantechH9_Skip::m_sData2Size, d2}});
}

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& v, size_t at, size_t n) {
    return std::vector<uint8_t>(v.begin() + long(at), v.begin() + long(at + n));
}

TEST(PantechSectorCode, MatchesTheFileSystemDriver) {
    struct Row {
        const char* name;
        std::vector<uint8_t> source;  // 520 bytes
        std::string head;             // device sector bytes 0..7
        std::string parity;           // bytes 520..527
    };
    std::vector<uint8_t> one(520, 0);
    one[0] = 1;
    const std::vector<Row> rows = {
        {"erased", std::vector<uint8_t>(520, 0xFF), "FF FF FF FF FF FF FF FF", "0A DD C5 F4 61 41 F2 CB"},
        {"zero", std::vector<uint8_t>(520, 0), "00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00"},
        {"byte 0 = 1, reversed into offset 3", one, "00 00 00 01 00 00 00 00", "0A D0 81 D5 D0 98 9E 4D"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> sector(528, 0x55);
        BBMgr_PantechH9_Skip::MakeDeviceSector(row.source.data(), sector.data());
        EXPECT_EQ(bbmtest::HexDiff(Bytes(sector, 0, 8), bbmtest::FromHex(row.head)), "");
        EXPECT_EQ(bbmtest::HexDiff(Bytes(sector, 520, 8), bbmtest::FromHex(row.parity)), "");
    }
}

TEST(PantechScheme, FillsEachAreaWithBadBlocksSkipped) {
    std::vector<bbmtest::SchemeCase> rows;
    {
        bbmtest::SchemeCase c;
        c.name = "no bad blocks, sizes 100, 200, 300";
        c.scheme = 118;
        c.geo = PantechGeo();
        c.features = {{BBMgr_PantechH9_Skip::m_sBootDMSSSize, 100},
                      {BBMgr_PantechH9_Skip::m_sData1Size, 200},
                      {BBMgr_PantechH9_Skip::m_sData2Size, 300}};
        c.pages = false;
        c.prog_blocks = 2008;
        c.translations = {{0, {0, 0, 0, 0}}, {99, {99, 99, 99, 99}}, {384, {384, 384, 384, 384}},
                          {583, {583, 583, 583, 583}}, {1024, {1024, 1024, 1024, 1024}}, {1323, {1323, 1323, 1323, 1323}}};
        c.unused_blocks = {};
        rows.push_back(c);
    }
    {
        bbmtest::SchemeCase c;
        c.name = "bad blocks 5 and 384 and one in the unused end of data 1";
        c.scheme = 118;
        c.geo = PantechGeo();
        c.features = {{BBMgr_PantechH9_Skip::m_sBootDMSSSize, 100},
                      {BBMgr_PantechH9_Skip::m_sData1Size, 10},
                      {BBMgr_PantechH9_Skip::m_sData2Size, 300}};
        c.bad = {{{5, 384, 1000}, {}, {1024, 1500}, {}}};
        c.pages = false;
        c.translations = {{5, {6, 5, 5, 5}}, {99, {100, 99, 99, 99}}, {384, {385, 384, 384, 384}},
                          {1024, {1024, 1024, 1025, 1024}}, {1499, {1499, 1499, 1501, 1499}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        bbmtest::SchemeCase c;
        c.name = "a boot area pushed past block 383";
        c.scheme = 118;
        c.geo = PantechGeo();
        c.features = {{BBMgr_PantechH9_Skip::m_sBootDMSSSize, 384},
                      {BBMgr_PantechH9_Skip::m_sData1Size, 10},
                      {BBMgr_PantechH9_Skip::m_sData2Size, 10}};
        c.bad = {{{}, {7}, {}, {}}};
        c.pages = false;
        c.errors = {{553, "Device Block in block map exceeds device FS start."}};
        rows.push_back(c);
    }
    for (const auto& sizes : std::vector<std::pair<std::vector<bbmtest::Feature>, std::string>>{
             {{{BBMgr_PantechH9_Skip::m_sBootDMSSSize, 385}, {BBMgr_PantechH9_Skip::m_sData1Size, 1},
               {BBMgr_PantechH9_Skip::m_sData2Size, 1}},
              "Too many bytes in Boot and DMSS Code"},
             {{{BBMgr_PantechH9_Skip::m_sBootDMSSSize, 1}, {BBMgr_PantechH9_Skip::m_sData1Size, 641},
               {BBMgr_PantechH9_Skip::m_sData2Size, 1}},
              "Data 1 Size too large"},
             {{{BBMgr_PantechH9_Skip::m_sBootDMSSSize, 1}, {BBMgr_PantechH9_Skip::m_sData1Size, 1},
               {BBMgr_PantechH9_Skip::m_sData2Size, 1024}},
              "Data 2 Size too large"},
             {{{BBMgr_PantechH9_Skip::m_sBootDMSSSize, 1}, {BBMgr_PantechH9_Skip::m_sData1Size, 1}},
              "Missing parameter: Pantech_Skip: Data 2 Size (in blocks)"}}) {
        bbmtest::SchemeCase c;
        c.name = sizes.second;
        c.scheme = 118;
        c.geo = PantechGeo();
        c.features = sizes.first;
        c.pages = false;
        c.errors = {{553, sizes.second}};
        rows.push_back(c);
    }
    for (const bbmtest::SchemeCase& c : rows) bbmtest::RunCase(c);

    SchemeBench bench(PantechGeo());
    SetSizes(bench, 100, 200, 300);
    bench.Build(118);
    for (uint32_t b : {100u, 383u, 584u, 1023u, 1324u, 2046u}) EXPECT_FALSE(bench.host().BlockUsage(1, b)) << b;
    for (uint32_t b : {0u, 99u, 384u, 583u, 1024u, 1323u}) EXPECT_TRUE(bench.host().BlockUsage(1, b)) << b;
    ASSERT_FALSE(bench.PowerUp({}));
    EXPECT_TRUE(bench.host().Call([&] { bench.Translate(200); }).exception.has_value())
        << "a block of the unused end of the boot area";
}

TEST(PantechScheme, OnlyASocketWhoseAreaListOverflowsFails) {
    // A list holds 507 bad blocks; 600 allowed bad blocks refuse nothing by
    // themselves.
    for (uint32_t n : {507u, 508u}) {
        SCOPED_TRACE(std::to_string(n) + " bad blocks in the data-1 area of socket index 3");
        SchemeBench bench(PantechGeo(600, 2));
        SetSizes(bench, 14, 10, 10);
        bench.Build(118);
        bbmtest::BadBlocks bad{{{5}, {}, {}, {}}};
        for (uint32_t b = 0; b < n; ++b) bad[3].push_back(386 + b);
        EXPECT_FALSE(bench.PowerUp(bad));
        EXPECT_EQ(bench.host().FailedSocketMask(), n > 507 ? 0x08 : 0x00);
        const std::vector<std::string> log = bench.host().EventLog();
        const bool logged = std::find(log.begin(), log.end(),
                                      "Too many bad blocks for the system block list on DUT1 \n") != log.end();
        EXPECT_EQ(logged, n > 507);
    }
}

TEST(PantechScheme, WritesTheSystemBlockPerSocket) {
    // Socket 0: bad block 5 in a boot area of 100 blocks. Socket 1: 370 bad
    // blocks in a boot area of 14, so that list 0 reaches page offset 2000
    // of page 1, which the device keeps in the spare area.
    SchemeBench bench(PantechGeo(400, 2));
    SetSizes(bench, 14, 10, 10);
    bench.Build(118);
    std::vector<uint32_t> many;
    for (uint32_t b = 10; b < 380; ++b) many.push_back(b);
    ASSERT_FALSE(bench.PowerUp({{{5}, many, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    const Geometry geo = bench.geometry();
    auto page = [&](int s, uint32_t p) { return *run.sockets[size_t(s)].Page(geo, 0, p); };

    // Signature, reversed in 4-byte groups.
    EXPECT_EQ(bbmtest::HexDiff(Bytes(page(0, 0), 0, 8), {'F', 'N', 'K', 'O', 'Y', 'S', '_', 'S'}), "");
    // List 0 of socket 0: count 1, entry 5 * 16 (system-block offsets
    // 0x0A08 and 0x0A0C: page 1, sector 1, bytes 8 and 12).
    EXPECT_EQ(bbmtest::HexDiff(Bytes(page(0, 1), 528 + 8, 8), bbmtest::FromHex("00 00 00 01 00 00 00 50")), "");
    EXPECT_EQ(bbmtest::HexDiff(Bytes(page(2, 1), 528 + 8, 8), bbmtest::FromHex("00 00 00 00 FF FF FF FF")), "");
    // Socket 1: 370 entries; entry 369 (block 379) moved into the spare.
    EXPECT_EQ(bbmtest::HexDiff(Bytes(page(1, 1), 528 + 8, 8), bbmtest::FromHex("00 00 01 72 00 00 00 A0")), "");
    EXPECT_EQ(bbmtest::HexDiff(Bytes(page(1, 1), 512, 8), bbmtest::FromHex("00 00 17 B0 FF FF FF FF")), "");
    EXPECT_EQ(bbmtest::HexDiff(Bytes(page(1, 1), 3 * 528 + 464, 4), bbmtest::FromHex("FF FF FF FF")), "");
    // Every sector carries its parity.
    for (int s = 0; s < 4; ++s) {
        for (uint32_t p = 0; p < 8; ++p) {
            const std::vector<uint8_t> pg = page(s, p);
            for (uint32_t k = 0; k < 4; ++k) {
                std::vector<uint8_t> source(520), check(528);
                for (uint32_t g = 0; g < 520; g += 4)
                    for (uint32_t i = 0; i < 4; ++i) source[g + i] = pg[528 * k + g + 3 - i];
                BBMgr_PantechH9_Skip::MakeDeviceSector(source.data(), check.data());
                EXPECT_EQ(bbmtest::HexDiff(Bytes(pg, 528 * k, 528), check), "")
                    << "socket index " << s << " page " << p << " sector " << k;
            }
        }
    }
    // Block 1 is the image's.
    EXPECT_EQ(bbmtest::HexDiff(*run.sockets[0].Page(geo, 1, 0), bench.ImagePage(1, 0)), "");
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> console = bench.ConsoleLines();
    EXPECT_NE(std::find(console.begin(), console.end(), "BBMgr_PantechH9_Skip: dtor"), console.end());
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
