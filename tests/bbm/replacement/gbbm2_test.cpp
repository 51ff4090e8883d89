// Schemes 33 ("Samsung GBBM2") and 28 ("Samsung GBBM2_UPCB"): the
// replacement rule, the PCB header and map pages with their spare areas,
// the byte order on 16-bit devices, large-page composition and the checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gbbm_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace gbbmtest;

// Joins a 512-byte sector and its 16 spare bytes to the 528 bytes of a small page.
std::vector<uint8_t> SmallPage(const std::vector<uint8_t>& sector, const std::vector<uint8_t>& spare) {
    std::vector<uint8_t> p = sector;
    p.insert(p.end(), spare.begin(), spare.end());
    return p;
}

TEST(Gbbm2Scheme, ReplacementRuleAndTablePagesOnSmallPages) {
    // 1024 blocks of 32 small pages, RBA 1000..1023, unlocked area from 500.
    SchemeBench bench(Geometry::Small(8, 512, 1024, 32, 4));
    // A bad block below 500 is replaced from the top of the RBA down, one from 500 on from below
    // upward, behind the UPCBs. On socket 0 the LPCB sits in 1023, so 10 gets 1022 and 20 gets
    // 1021. On socket 1 the bad 1000 moves the UPCBs to 1001 and 1002, so 600 gets 1003. The bad
    // 1010 on socket 2 lies in the RBA and moves none of the blocks checked.
    BuildAndPowerUp(bench, 33, Gbbm2Features({1000, 24, 0, 500}), {{{10, 20}, {600, 1000}, {1010}, {}}});
    BadBlockMgr* s = bench.scheme();
    // Programming covers the 1000 user blocks and three PCB blocks, two UPCBs and one LPCB;
    // reading back stops before the PCB blocks.
    EXPECT_EQ(s->NumBlocksProgGet(), 1003u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1000u);
    const std::pair<uint32_t, std::array<uint32_t, 4>> rows[] = {
        {10, {1022, 10, 10, 10}},  {20, {1021, 20, 20, 20}},        {600, {600, 1003, 600, 600}},
        {999, {999, 999, 999, 999}}, {1000, {1000, 1001, 1000, 1000}}, {1001, {1001, 1002, 1001, 1001}},
        {1002, {1023, 1023, 1023, 1023}}};
    for (auto& r : rows) EXPECT_EQ(bench.Translate(r.first), r.second) << "logical " << r.first;
    for (uint32_t b : {1000u, 1001u, 1002u})
        EXPECT_TRUE(bench.host().BlockUsage(1, b) && bench.host().BlockUsage(0, b)) << "PCB block " << b;

    struct PageRow {
        const char* name;
        uint32_t block, page;
        int socket;
        std::vector<uint8_t> sector, prefix;
        bool all_ff;
    };
    // Blocks are logical, so the LPCB is asked for as 1002 although it sits in 1023. A map pair
    // holds the bad block and the replacement's offset from the RBA start: 600 to 1003 is {600, 3}
    // and 10 to 1022 is {10, 22}. A UPCB header names the second UPCB, 1002 on socket 1, while the
    // spare prefix there stays the same as on socket 0.
    const PageRow pages[] = {
        {"UPCB header", 1000, 0, 0, HeaderHead("ULOCKPCH", 1001), FromHex("00 7D 00"), false},
        {"UPCB header, moved UPCBs", 1000, 1, 1, HeaderHead("ULOCKPCH", 1002), FromHex("00 7D 00"), false},
        {"LPCB header", 1002, 1, 0, HeaderHead("LOCKPCHD", 1023), FromHex("E0 7F 00"), false},
        {"UPCB map", 1000, 4, 1, MapHead({{600, 3}}), FromHex("02 7D 00"), false},
        {"LPCB map", 1002, 31, 0, MapHead({{10, 22}, {20, 21}}), {}, false},
        {"LPCB map without entries (RBA bad block)", 1002, 4, 2, MapHead({}), {}, false},
        {"UPCB page 2", 1000, 2, 0, {}, {}, true},
        {"UPCB 2", 1001, 5, 0, {}, {}, true},
    };
    for (const PageRow& r : pages) {
        SCOPED_TRACE(r.name);
        const PageOut out = PageOf(bench, r.block, r.page, false);
        // Asserted rather than expected, since the lines below index the bytes by socket.
        ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        const std::vector<uint8_t>& got = out.bytes[size_t(r.socket)];
        if (r.all_ff) {
            EXPECT_EQ(HexDiff(got, std::vector<uint8_t>(528, 0xFF)), "");
            continue;
        }
        const std::vector<uint8_t> sector = Sector(r.sector);
        // The spare is computed from the padded sector, so the padding has to come first.
        EXPECT_EQ(HexDiff(got, SmallPage(sector, SmallSpare(r.prefix, sector))), "");
    }
}

TEST(Gbbm2Scheme, ProgramRoadKeepsTheLayout) {
    SchemeCase c;
    c.name = "64 blocks, RBA 40..63, unlocked from 20";
    c.scheme = 33;
    c.geo = Geometry::Small(8, 512, 64, 8, 4);
    c.features = Gbbm2Features({40, 24, 0, 20});
    // On socket 0 the bad 40 shifts the UPCBs to 41 and 42, which leaves 43 for the unlocked 25.
    // The bad 63 shifts the LPCB to 62, which leaves 61 for the locked 10. Socket 2 keeps its LPCB
    // in 63, so 3 gets 62 there.
    c.bad = {{{10, 25, 40, 63}, {}, {3}, {}}};
    c.pages_from_image = false;
    c.prog_blocks = 43;
    c.read_blocks = 40;
    c.translations = {{10, {61, 10, 10, 10}}, {25, {43, 25, 25, 25}}, {40, {41, 40, 40, 40}},
                      {41, {42, 41, 41, 41}}, {42, {62, 63, 63, 63}}, {3, {3, 3, 62, 3}}};
    c.failed_sockets = 0;
    c.log_lines = {"m_usRBAStartNo=40, m_usRBABlkAmount=24", "m_usUBAStartNo=0", "m_UnlockedAreaStartBlk=20"};
    RunCase(c);

    // The LPCB's pages 2 and 3 come from the image.
    SchemeBench bench(c.geo);
    BuildAndPowerUp(bench, 33, c.features, c.bad);
    // Logical block 42 is the LPCB, 40 + 2. The page is compared with the image at that logical
    // block, although the LPCB sits in 62 on socket 0.
    const PageOut out = PageOf(bench, 42, 3);
    EXPECT_EQ(out.mode, BadBlockMgr::DATA_FROM_IMAGE);
    EXPECT_EQ(HexDiff(out.bytes[0], bench.ImagePage(42, 3)), "");
}

TEST(Gbbm2Scheme, UserBlockAreaOffset) {
    SchemeCase c;
    c.name = "UBA from block 4";
    c.scheme = 33;
    c.geo = Geometry::Small(8, 512, 64, 2, 4);
    // With the user blocks starting at 4, a logical block lands four higher: 0 on 4 and 35 on 39.
    // That leaves 40 - 4 = 36 blocks to read and 39 with the PCB blocks. Logical 36 is the first
    // UPCB in 40, while 38, the LPCB, goes to the last block and not to 42.
    c.features = Gbbm2Features({40, 24, 4, 20});
    c.pages_from_image = false;
    c.prog_blocks = 39;
    c.read_blocks = 36;
    c.translations = {{0, {4, 4, 4, 4}}, {35, {39, 39, 39, 39}}, {36, {40, 40, 40, 40}}, {38, {63, 63, 63, 63}}};
    RunCase(c);
}

TEST(Gbbm2Scheme, MapTooSmallFailsOnlyThatSocket) {
    SchemeCase c;
    c.name = "128 listed bad blocks";
    c.scheme = 33;
    c.geo = Geometry::Small(8, 512, 256, 1, 4);
    c.features = Gbbm2Features({100, 156, 0, 50});
    // 110..237 are 128 blocks, one more than the (512 - 4) / 4 = 127 pairs of a map sector. They
    // all lie in the RBA 100..255, so bad blocks count against the limit even where no user block
    // is replaced. Only index 1 is filled, hence mask 0x02 and DUT2.
    for (uint32_t b = 110; b < 238; ++b) c.bad[1].push_back(b);
    c.pages = false;
    c.failed_sockets = 0x02;
    c.dut_errors = {{0x02, 6}};
    c.log_lines = {"Map table is too small for 128 blocks on DUT2 \n"};
    RunCase(c);
}

// 16-bit small pages: the table bytes stand pairwise exchanged unless the
// host's option flag 8 is set; scheme 33 leaves the spare area 0xFF, scheme
// 28 writes the small-page rule into its first 16 bytes.
TEST(Gbbm2Scheme, SixteenBitSmallPages) {
    struct Row {
        int scheme;
        uint32_t flag8;
    };
    for (const Row& r : {Row{33, 0}, Row{33, 1}, Row{28, 0}, Row{28, 1}}) {
        SCOPED_TRACE("scheme " + std::to_string(r.scheme) + ", option flag 8 = " + std::to_string(r.flag8));
        SchemeBench bench(Geometry::Small(16, 1024, 64, 8, 4));
        bench.host().SetOptionFlag(8, r.flag8);
        std::vector<Feature> f = Gbbm2Features({40, 24, 0, 20});
        // Scheme 28 refuses to build without this feature, while scheme 33 needs only the common
        // ones.
        if (r.scheme == 28) f.push_back({"LPCB location in image file", 0});
        BuildAndPowerUp(bench, r.scheme, f, {});
        const PageOut out = PageOf(bench, 40, 0, false);
        // Starting from 0xFF, the table fills only the first 512 of the 1024 main bytes, and for
        // scheme 28 the first 16 of the 32 spare bytes.
        std::vector<uint8_t> want(1024 + 32, 0xFF);
        const std::vector<uint8_t> sector = Sector(HeaderHead("ULOCKPCH", 41));
        std::copy(sector.begin(), sector.end(), want.begin());
        if (r.scheme == 28) {
            const std::vector<uint8_t> spare = SmallSpare(FromHex("40 01 00"), sector);
            std::copy(spare.begin(), spare.end(), want.begin() + 1024);
        }
        // The exchange is applied last and to the whole page, so it covers the spare bytes of
        // scheme 28 too; pairs of 0xFF look the same either way.
        if (r.flag8 == 0) want = Swapped(want);
        EXPECT_EQ(HexDiff(out.bytes[0], want), "");
        if (r.flag8 == 0) {
            // A literal check that does not go through Swapped, so a mistake in that helper cannot
            // hide one in the scheme.
            EXPECT_EQ(std::string(out.bytes[0].begin(), out.bytes[0].begin() + 8), "LUCOPKHC");
        }
    }
}

// Large pages of 1024 16-bit words: four sectors, then four spare chunks.
struct Large {
    std::vector<uint8_t> page = std::vector<uint8_t>(2048 + 64, 0xFF);
    void Sec(int k, const std::vector<uint8_t>& s) { std::copy(s.begin(), s.begin() + 512, page.begin() + 512 * k); }
    void Chunk(int k, const std::vector<uint8_t>& c) { std::copy(c.begin(), c.begin() + 16, page.begin() + 2048 + 16 * k); }
};
// Used for the table sectors whatever they contain, so in these large-page layouts the spare bytes
// do not depend on the sector's data.
const std::vector<uint8_t> kChunk0 = FromHex("FF FF FF FF FF FE FF FF FF FF FF FF FF FF FF FF");

TEST(Gbbm2Scheme, LargePagesAreComposedFromSectors) {
    SchemeBench bench(Geometry::Small(16, 2048, 64, 4, 4));
    // With the flag set the table bytes are not exchanged on this 16-bit device, so the sectors
    // can be compared as built.
    bench.host().SetOptionFlag(8, 1);
    BuildAndPowerUp(bench, 33, Gbbm2Features({40, 24, 0, 20}), {{{5}, {}, {}, {}}});
    // The image is addressed by the LPCB's logical block, 40 + 2, not by 63 where it is
    // programmed.
    const std::vector<uint8_t> lpcbImage = bench.ImagePage(42, 0);

    Large upcb0, upcb1, lpcb0, lpcb1;
    upcb0.Sec(0, Sector(HeaderHead("ULOCKPCH", 41)));
    upcb0.Sec(1, Sector(HeaderHead("ULOCKPCH", 41)));
    upcb0.Chunk(0, kChunk0);
    upcb0.Chunk(1, kChunk0);
    // Page 1 consists of maps only. The LPCB pair appears in sectors 0 and 1, and sectors 2 and 3
    // are maps without entries. Block 5 is replaced by 62, the one below the LPCB in 63, and so is
    // listed with offset 62 - 40 = 22.
    for (int k = 0; k < 4; ++k) {
        upcb1.Sec(k, Sector(MapHead({})));
        upcb1.Chunk(k, kChunk0);
        lpcb1.Sec(k, Sector(k < 2 ? MapHead({{5, 62 - 40}}) : MapHead({})));
        lpcb1.Chunk(k, kChunk0);
    }
    lpcb0.Sec(0, Sector(HeaderHead("LOCKPCHD", 63)));
    lpcb0.Sec(1, Sector(HeaderHead("LOCKPCHD", 63)));
    lpcb0.Chunk(0, kChunk0);
    lpcb0.Chunk(1, kChunk0);
    // LPCB page 0 shares its space: sectors 2 and 3 and their spare chunks are the image's bytes,
    // while the same places of the UPCB page stay 0xFF.
    lpcb0.Sec(2, Slice(lpcbImage, 1024, 512));
    lpcb0.Sec(3, Slice(lpcbImage, 1536, 512));
    lpcb0.Chunk(2, Slice(lpcbImage, 2048 + 32, 16));
    lpcb0.Chunk(3, Slice(lpcbImage, 2048 + 48, 16));

    struct Row {
        const char* name;
        uint32_t block, page;
        std::vector<uint8_t> want;
    };
    const Row rows[] = {{"UPCB page 0", 40, 0, upcb0.page},
                        {"UPCB page 1", 40, 1, upcb1.page},
                        {"UPCB page 2", 40, 2, std::vector<uint8_t>(2112, 0xFF)},
                        {"UPCB 2", 41, 0, std::vector<uint8_t>(2112, 0xFF)},
                        {"LPCB page 0", 42, 0, lpcb0.page},
                        {"LPCB page 1", 42, 1, lpcb1.page}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const PageOut out = PageOf(bench, r.block, r.page);
        EXPECT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
        EXPECT_EQ(HexDiff(out.bytes[0], r.want), "");
    }
}

TEST(Gbbm2UpcbScheme, BothUpcbsCarryHeaderAndMapOverTheImage) {
    for (uint32_t flag8 : {1u, 0u}) {
        SCOPED_TRACE("option flag 8 = " + std::to_string(flag8));
        SchemeBench bench(Geometry::Small(16, 2048, 64, 4, 4));
        bench.host().SetOptionFlag(8, flag8);
        std::vector<Feature> f = Gbbm2Features({40, 24, 0, 20});
        f.push_back({"LPCB location in image file", 1});
        BuildAndPowerUp(bench, 28, f, {{{40}, {}, {}, {}}});
        // Scheme 28 includes the three PCB blocks when reading back, 40 + 3.
        EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), 43u);
        // Only the generated bytes go through this; those taken from the image are expected
        // unchanged under both flag values.
        auto order = [&](std::vector<uint8_t> v) { return flag8 ? v : Swapped(v); };

        // UPCB 2 (block 42 on socket 0) over its own image page, naming UPCB 1 (41).
        const std::vector<uint8_t> img = bench.ImagePage(41, 0);
        Large upcb2;
        // The image page is the base and the header covers sectors 0 and 1 with their chunks, so
        // sectors 2 and 3 must come through from the image. Logical block 41 picks the image page,
        // although this UPCB sits in 42 on socket 0.
        upcb2.page = img;
        const std::vector<uint8_t> hdr = order(Sector(HeaderHead("ULOCKPCH", 41)));
        upcb2.Sec(0, hdr);
        upcb2.Sec(1, hdr);
        upcb2.Chunk(0, order(kChunk0));
        upcb2.Chunk(1, order(kChunk0));
        PageOut out = PageOf(bench, 41, 0);
        EXPECT_EQ(HexDiff(out.bytes[0], upcb2.page), "") << "UPCB 2 page 0";
        // Socket 1: UPCB 1 is 40, the partner of UPCB 2 too.
        EXPECT_EQ(out.bytes[1][10 + (flag8 ? 0 : 1)], 40);

        // LPCB page 0: sectors 2 and 3 from the last block of the image.
        const std::vector<uint8_t> last = bench.ImagePage(63, 0);
        out = PageOf(bench, 42, 0);
        EXPECT_EQ(HexDiff(Slice(out.bytes[0], 1024, 1024), Slice(last, 1024, 1024)), "") << "LPCB sectors 2-3";
        EXPECT_EQ(HexDiff(Slice(out.bytes[0], 2048 + 32, 32), Slice(last, 2048 + 32, 32)), "") << "LPCB chunks 2-3";

        // UPCB 2 page 1 is the UPCB map; pages 2 and up one shared 0xFF page.
        out = PageOf(bench, 41, 1);
        // Comparing the map's first four bytes is enough to tell it from a header; with the flag
        // at 0 they are expected as FC FE 00 01.
        EXPECT_EQ(HexDiff(Slice(out.bytes[0], 0, 4), order(FromHex("FE FC 01 00"))), "");
        out = PageOf(bench, 42, 2);
        EXPECT_EQ(out.mode, BadBlockMgr::DATA_FROM_IMAGE);
        EXPECT_EQ(HexDiff(out.bytes[0], std::vector<uint8_t>(2112, 0xFF)), "");

        // Reading the LPCB back reads the image's last block.
        ImagePageInfo info{};
        std::vector<uint8_t>& im = const_cast<std::vector<uint8_t>&>(bench.image());
        info.beg_data_p = im.data();
        // The end pointer names the image's last byte, hence the - 1.
        info.end_data_p = im.data() + im.size() - 1;
        uint8_t* data = nullptr;
        bench.scheme()->PageDataGetRead(42, 1, data, info);
        // The vector below reads 2112 bytes from this pointer, so a null has to stop the test
        // first.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(HexDiff(std::vector<uint8_t>(data, data + 2112), bench.ImagePage(63, 1)), "");
    }
}

TEST(Gbbm2UpcbScheme, LpcbLocationMessages) {
    struct Row {
        uint32_t value;
        const char* line;
    };
    // A value above 2 is reported as an error, yet the scheme is still expected to build and to
    // read back 43 blocks. The value 1 is used by the test above.
    const Row rows[] = {{0, "m_LPCB_Location=0, Next block after UPCB#2"},
                        {2, "m_LPCB_Location=2, Last block of device image (DLL handle)"},
                        {5, "Error: m_LPCB_Location = 5 is larger than 2"}};
    for (const Row& r : rows) {
        SchemeCase c;
        c.name = r.line;
        c.scheme = 28;
        c.geo = Geometry::Small(8, 512, 64, 2, 4);
        c.features = Gbbm2Features({40, 24, 0, 20});
        c.features.push_back({"LPCB location in image file", r.value});
        c.pages = false;
        c.read_blocks = 43;
        c.log_lines = {r.line};
        RunCase(c);
    }
}

TEST(Gbbm2Scheme, LayoutChecks) {
    struct Row {
        const char* name;
        Geometry geo;
        Areas areas;
        const char* message;
    };
    const Geometry g = Geometry::Small(8, 512, 64, 2, 4);
    // The areas are RBA start, RBA size, UBA start and unlocked start. The valid base is {40, 24,
    // 0, 20}, since 40 + 24 = 64 ends exactly at the device end; 41 + 24 = 65 is past it and 39 +
    // 24 = 63 is short. UBA 64 also lies above the unlocked start 20, so its row needs the device
    // size check to answer first. An unlocked start of 40 equals the RBA start and is already
    // refused.
    const Row rows[] = {
        {"image past the device", g.WithImageBlocks(65), {40, 24, 0, 20}, "Image blks exceed device blks"},
        {"UBA past the device", g, {40, 24, 64, 20}, "UBA area exceeds device size."},
        {"RBA past the device", g, {41, 24, 0, 20}, "RBA area exceeds device size."},
        // The bad-block lists are sized by the area: refused before they are made.
        {"RBA larger than the device", g, {40, 185273099, 0, 20}, "RBA area exceeds device size."},
        {"RBA short of the end", g, {39, 24, 0, 20}, "RBA area is not at the end of the device"},
        {"UBA inside the RBA", g, {40, 24, 45, 50}, "UBA start block is in RBA area."},
        {"unlocked below UBA", g, {40, 24, 4, 2}, "Start of second partition is below UBA start"},
        {"unlocked in RBA", g, {40, 24, 0, 40}, "Start of second partition overlaps with RBA area"},
        {"RBA smaller than the PCB blocks", g, {62, 2, 0, 20}, "RBA area is too small for the PCB blocks"},
        {"1024-word pages on an 8-bit bus", Geometry::Small(8, 1024, 64, 2, 4), {40, 24, 0, 20},
         "Page geometry not supported by this BBM"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SchemeBench bench(r.geo);
        bench.SetFeatures(Gbbm2Features(r.areas));
        ExpectBuildError(bench, 33, 553, r.message);
        // A refused layout must also leave the host without recorded faults, so an error message
        // alone does not pass.
        EXPECT_TRUE(bench.host().Faults().empty()) << bbmtest::Join(bench.host().Faults());
    }
    {
        SchemeBench bench(g);
        std::vector<Feature> f = Gbbm2Features({40, 24, 0, 20});
        // The index depends on the order in which Gbbm2Features lists its entries; a change there
        // has to be followed here, or another parameter is reported missing.
        f.erase(f.begin() + 4);  // "OS: Start block"
        bench.SetFeatures(f);
        ExpectBuildError(bench, 33, 553, "Missing parameter: OS: Start block");
    }
    SchemeBench upcb(g);
    upcb.SetFeatures(Gbbm2Features({40, 24, 0, 20}));
    // These features are enough for scheme 33, so the refusal comes from the one parameter that
    // scheme 28 adds.
    ExpectBuildError(upcb, 28, 553, "Missing parameter: LPCB location in image file");
}

TEST(Gbbm2Scheme, DestructorsNameTheirClass) {
    for (int scheme : {33, 28}) {
        SchemeBench bench(Geometry::Small(8, 512, 64, 2, 4));
        std::vector<Feature> f = Gbbm2Features({40, 24, 0, 20});
        // Given to both schemes to keep the loop simple; scheme 33 builds without it in the tests
        // above.
        f.push_back({"LPCB location in image file", 0});
        BuildAndPowerUp(bench, scheme, f, {});
        // Without this, lines from the build could be searched along with those of the destructor.
        bench.ClearConsole();
        bench.Destroy();
        const std::vector<std::string> lines = bench.ConsoleLines();
        const char* want = scheme == 33 ? "BBMgr_GBBM2: dtor" : "BBMgr_GBBM2_UPCB: dtor";
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
        // The host is still there after Destroy, so it can tell whether all buffers came back.
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
