// Scheme 183 "Skip in Partitions with Table": pair skipping, the partition
// checks, the spare pairs at the device end, the patched table pages with
// their sector parity, and the refused geometries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/partition/table_sector_bch.h"
#include "partition_support.h"

namespace {

using bbmtest::Feature;
using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using parttest::All;

constexpr uint32_t kU = 0xFFFFFFFFu;

// 32 blocks of 8 pages of 4096 + 128 bytes; the table partition starts at
// block 4 with 16 data blocks, the data area at 10, 8 free blocks at the end.
Geometry TableGeo() { return Geometry::Small(8, 4096, 32, 8, 8); }
std::vector<Feature> Layout(uint32_t st = 4, uint32_t len = 16, uint32_t data = 10, uint32_t freeBlocks = 8) {
    return {{"SPWT:Table Partition Start Block", st},
            {"SPWT:Table Partition Block Number", len},
            {"SPWT:Data Partition Start Block", data},
            {"SPWT:Free Block Numer", freeBlocks}};
}

TEST(TableSectorBch, KnownParities) {
    uint8_t parity[13];
    const std::vector<uint8_t> ff(515, 0xFF);
    table_bch::SectorParity(ff.data(), parity);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(parity, parity + 13), FromHex("C5 27 B4 B1 FF F9 D5 AA 7B F6 F9 83 43")),
              "");
    const std::vector<uint8_t> zero(515, 0);
    table_bch::SectorParity(zero.data(), parity);
    EXPECT_EQ(HexDiff(std::vector<uint8_t>(parity, parity + 13), std::vector<uint8_t>(13, 0)), "");
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "no bad blocks: identity, blocks below the table withheld";
        c.scheme = 183;
        c.geo = TableGeo();
        c.features = Layout();
        c.pages_from_image = false;
        c.prog_blocks = 24;
        c.read_blocks = 24;
        c.translations = {{4, All(4)}, {23, All(23)}};
        c.log_lines = {
            "Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0x8, Data Start block = 0xA\n",
            "Partition 1 nStart Block = 0x4, Length = 0x10, Free Block Num = 0x8, Data Start block = 0xA\n"};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a bad block costs its pair; two bad blocks of one pair cost one pair";
        c.scheme = 183;
        c.geo = TableGeo();
        c.features = Layout();
        c.pages_from_image = false;
        c.bad = {{{5}, {4, 5}, {}, {16, 19}}};
        c.translations = {{4, {6, 6, 4, 4}},      {5, {7, 7, 5, 5}},      {6, {8, 8, 6, 6}},
                          {16, {18, 18, 16, 20}}, {18, {20, 20, 18, 22}}, {19, {21, 21, 19, 23}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "seven bad pairs push the table partition's data off the device";
        c.scheme = 183;
        c.geo = TableGeo();
        c.features = Layout();
        c.pages = false;
        c.bad = {{{}, {4, 6, 8, 10, 12, 14, 16}, {}, {}}};
        c.log_lines = {"Not enough blocks in partition 1 on DUT3 \n"};
        c.dut_errors = {{0x02, 6}};
        c.failed_sockets = 0x02;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "pages smaller than 4096 + 112 bytes are refused";
        c.scheme = 183;
        c.geo = Geometry::Small(16, 2048, 32, 8, 8);
        c.features = Layout();
        c.errors = {{553, "Skip in Partitions with Table needs pages of at least 4096 + 112 bytes."}};
        rows.push_back(c);
    }
    for (const auto& [name, f] : std::vector<std::pair<std::string, std::vector<Feature>>>{
             {"an odd table start", Layout(5)},
             {"table blocks inside the free blocks", Layout(20, 4)},
             {"a table partition longer than the device", Layout(4, 29)}}) {
        SchemeCase c;
        c.name = "refused: " + name;
        c.scheme = 183;
        c.geo = TableGeo();
        c.features = f;
        c.errors = {{553, "Table partition does not fit the device."}};
        rows.push_back(c);
    }
    return rows;
}

TEST(SkipPartitionTable, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(SkipPartitionTable, BlocksBelowTheTableAreWithheld) {
    SchemeBench bench(TableGeo());
    bench.SetFeatures(Layout());
    ASSERT_NE(bench.Build(183), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 32), "4-31");
}

std::vector<uint8_t> Field(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), 0, 0}; }

// Expected table page: the image page with the fields of `fields` and the
// parity of the listed sectors recomputed.
std::vector<uint8_t> Expected(std::vector<uint8_t> page, const std::vector<std::pair<uint32_t, uint32_t>>& fields,
                              const std::vector<uint32_t>& sectors) {
    for (const auto& [off, v] : fields) {
        const std::vector<uint8_t> f = Field(v);
        std::copy(f.begin(), f.end(), page.begin() + off);
    }
    for (uint32_t j : sectors) {
        std::vector<uint8_t> msg(page.begin() + 512 * j, page.begin() + 512 * j + 512);
        msg.insert(msg.end(), page.begin() + 4096 + 16 * j, page.begin() + 4096 + 16 * j + 3);
        table_bch::SectorParity(msg.data(), page.data() + 4096 + 16 * j + 3);
    }
    return page;
}

TEST(SkipPartitionTable, PatchedTablePagesPerSocket) {
    SchemeBench bench(TableGeo());
    bench.SetFeatures(Layout());
    ASSERT_NE(bench.Build(183), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{5}, {}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    // Socket 0: logical 4 on 6; tr(10 + 2n) = 12 + 2n; usable 32 - 4 - 2;
    // blocks 64.. of the fixed list lie past this device.
    std::vector<std::pair<uint32_t, uint32_t>> even;
    for (uint32_t n = 0; n < 24; ++n) even.push_back({12 + 4 * n, kU});
    for (uint32_t n = 0; n < 8; ++n) even.push_back({1208 + 4 * n, 12 + 2 * n});
    even.push_back({1804, 6});
    even.push_back({3284, 26});
    even.push_back({3288, 2});
    std::vector<std::pair<uint32_t, uint32_t>> odd;
    for (uint32_t n = 0; n < 8; ++n) odd.push_back({16 + 4 * n, 12 + 2 * n});
    const std::vector<uint8_t>* p0 = run.sockets[0].Page(bench.geometry(), 6, 0);
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(HexDiff(*p0, Expected(bench.ImagePage(4, 0), even, {0, 2, 3, 6})), "");
    const std::vector<uint8_t>* p1 = run.sockets[0].Page(bench.geometry(), 6, 1);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(HexDiff(*p1, Expected(bench.ImagePage(4, 1), odd, {0})), "");
    // Socket 1 has no bad block: its own values. Page 2 of block 5 is pair
    // index 0, page pair 1: the data fields start at 10 + 16.
    std::vector<std::pair<uint32_t, uint32_t>> even1;
    for (uint32_t n = 0; n < 24; ++n) even1.push_back({12 + 4 * n, kU});
    for (uint32_t n = 0; n < 8; ++n) even1.push_back({1208 + 4 * n, 26 + 2 * n < 32 ? 26 + 2 * n : kU});
    even1.push_back({1804, 4});
    even1.push_back({3284, 28});
    even1.push_back({3288, 0});
    const std::vector<uint8_t>* q = run.sockets[1].Page(bench.geometry(), 5, 2);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(HexDiff(*q, Expected(bench.ImagePage(5, 2), even1, {0, 2, 3, 6})), "");
    // Past the eight table blocks pages come unchanged.
    const std::vector<uint8_t>* plain = run.sockets[1].Page(bench.geometry(), 12, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(HexDiff(*plain, bench.ImagePage(12, 0)), "");
}

// With 128 pages per block the spare-pair list sits on page 86 of the last
// two table blocks, and their pages 88 on come from the image.
TEST(SkipPartitionTable, SparePairListOnLargeBlocks) {
    Geometry g = Geometry::Small(8, 4096, 16, 128, 4).WithImageBlocks(12);
    SchemeBench bench(g);
    bench.SetFeatures(Layout(2, 6, 4, 4));
    ASSERT_NE(bench.Build(183), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {}, {14}, {}}}));
    bench.image();
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[4] = {};
    ImagePageInfo info{};
    const uint8_t* win = bench.image().data();
    info.beg_data_p = const_cast<uint8_t*>(win);
    info.end_data_p = const_cast<uint8_t*>(win) + bench.image().size() - 1;
    info.beg_offset = 0;
    info.beg_blk = 0;
    info.num_blks = 12;
    bench.scheme()->PageDataGet(9, 86, mode, data, info);
    ASSERT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    struct Want {
        int socket;
        std::vector<uint32_t> list;  // 2256: count, then the pairs
    };
    // Free blocks 12..15: two spare pairs; on socket 2 bad block 14 drops one.
    for (const Want& w : std::vector<Want>{{0, {2, 12, 14}}, {2, {1, 12}}}) {
        SCOPED_TRACE("socket " + std::to_string(w.socket));
        ASSERT_NE(data[w.socket], nullptr);
        for (size_t k = 0; k < w.list.size(); ++k) {
            const std::vector<uint8_t> got(data[w.socket] + 2256 + 4 * k, data[w.socket] + 2260 + 4 * k);
            EXPECT_EQ(HexDiff(got, Field(w.list[k])), "") << "field " << k;
        }
    }
    mode = BadBlockMgr::DATA_FROM_IMAGE;
    bench.scheme()->PageDataGet(9, 88, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_FROM_IMAGE);
    bench.scheme()->PageDataGet(9, 87, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
}

TEST(SkipPartitionTable, DestructorLineAndBuffersBack) {
    SchemeBench bench(TableGeo());
    bench.SetFeatures(Layout());
    ASSERT_NE(bench.Build(183), nullptr);
    bench.PowerUp({});
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> want = {"BBMgr_Skip_Partition_Table: dtor", "BadBlockMgr: dtor"};
    EXPECT_EQ(qcomtest::DestructorLines(bench), want);
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
