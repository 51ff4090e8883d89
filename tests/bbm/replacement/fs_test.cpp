// Scheme 11 ("File System style"): the RBA of m_blk_bad_max blocks at the
// device end, replacements handed out upward, the map page in block 0.
#include <gtest/gtest.h>

#include <algorithm>

#include "gbbm_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace gbbmtest;

// The map page: the image's first 8 bytes, the entries, 0xFF.
std::vector<uint8_t> MapPage(SchemeBench& bench, const std::vector<uint8_t>& entries) {
    // Filling with 0xFF first leaves every byte behind the last entry at 0xFF, so an empty list
    // gives just the 8 image bytes. The entries must fit behind those 8 bytes, since std::copy
    // checks no bounds.
    std::vector<uint8_t> p(bench.geometry().PageBytes(), 0xFF);
    const std::vector<uint8_t> img = bench.ImagePage(0, 0);
    std::copy(img.begin(), img.begin() + 8, p.begin());
    std::copy(entries.begin(), entries.end(), p.begin() + 8);
    return p;
}

TEST(FsScheme, ReplacementsAndMapPages) {
    // 64 blocks, 8 bad at most: RBA 56..63.
    SchemeBench bench(Geometry::Small(8, 512, 64, 2, 8));
    // Replacements are dealt per socket in list order, skipping RBA blocks that are bad
    // themselves. On socket 3, 56 is bad, so 3 takes 57; 58 is bad too, so 56 takes 59 and 58
    // takes 60.
    BuildAndPowerUp(bench, 11, {}, {{{5, 57}, {56, 57}, {}, {3, 56, 58}}});
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 56u);
    EXPECT_EQ(bench.Translate(5), (std::array<uint32_t, 4>{56, 5, 5, 5}));
    EXPECT_EQ(bench.Translate(3), (std::array<uint32_t, 4>{3, 3, 3, 57}));
    const PageOut out = PageOf(bench, 0, 0);
    ASSERT_EQ(out.mode, BadBlockMgr::DATA_PER_SOCKET);
    struct Row {
        int socket;
        const char* entries;
    };
    // An entry is the bad block, then its replacement, two bytes each with the low byte first: 05
    // 00 38 00 is 5 to 56. Bad RBA blocks are listed as well, such as 57 to 58 on socket 0.
    const Row rows[] = {{0, "05 00 38 00 39 00 3A 00"},
                        {1, "38 00 3A 00 39 00 3B 00"},
                        {2, ""},
                        {3, "03 00 39 00 38 00 3B 00 3A 00 3C 00"}};
    for (const Row& r : rows) {
        SCOPED_TRACE("socket " + std::to_string(r.socket));
        EXPECT_EQ(HexDiff(out.bytes[size_t(r.socket)], MapPage(bench, FromHex(r.entries))), "");
    }
    // Other pages and reading back serve the image unchanged.
    EXPECT_EQ(PageOf(bench, 0, 1).mode, BadBlockMgr::DATA_FROM_IMAGE);
    ImagePageInfo info{};
    std::vector<uint8_t>& im = const_cast<std::vector<uint8_t>&>(bench.image());
    info.beg_data_p = im.data();
    // The end pointer is inclusive: it points at the image's last byte, not one past it.
    info.end_data_p = im.data() + im.size() - 1;
    uint8_t* data = nullptr;
    bench.scheme()->PageDataGetRead(0, 0, data, info);
    EXPECT_EQ(data, im.data());
}

TEST(FsScheme, EntryByteOrder) {
    struct Row {
        uint8_t width;
        uint32_t flag8;
        const char* entry;  // block 300 and its replacement 312
    };
    // 300 is 0x012C and 312, the first block of the RBA 312..319, is 0x0138. Both need two bytes,
    // so an exchanged pair shows. The high byte leads only on the 16-bit device with the flag at
    // 0.
    const Row rows[] = {{16, 0, "01 2C 01 38"}, {16, 1, "2C 01 38 01"}, {8, 0, "2C 01 38 01"}};
    for (const Row& r : rows) {
        SCOPED_TRACE("x" + std::to_string(r.width) + ", option flag 8 = " + std::to_string(r.flag8));
        SchemeBench bench(Geometry::Small(r.width, 1024, 320, 1, 8));
        bench.host().SetOptionFlag(8, r.flag8);
        BuildAndPowerUp(bench, 11, {}, {{{300}, {}, {}, {}}});
        const PageOut out = PageOf(bench, 0, 0);
        EXPECT_EQ(HexDiff(Slice(out.bytes[0], 8, 8), FromHex(std::string(r.entry) + " FF FF FF FF")), "");
    }
}

TEST(FsScheme, SocketFailuresAndRefusals) {
    SchemeCase c;
    c.name = "bad block 0";
    c.scheme = 11;
    c.geo = Geometry::Small(8, 512, 64, 2, 8);
    c.bad = {{{}, {0}, {}, {}}};
    c.pages = false;
    c.failed_sockets = 0x02;
    c.log_lines = {"Block 0 for map table is bad on DUT2."};
    RunCase(c);

    // 140 bad blocks allowed, 130 entries fit a page of 512 + 16 bytes.
    c = SchemeCase();
    c.name = "more replacements than the map holds";
    c.scheme = 11;
    c.geo = Geometry::Small(8, 512, 400, 1, 140);
    // Blocks 10..140 are 131, within the 140 allowed but one above (528 - 8) / 4 = 130 entries.
    // List index 2 gives mask 0x04 and the name DUT3.
    for (uint32_t b = 10; b < 141; ++b) c.bad[2].push_back(b);
    c.pages = false;
    c.failed_sockets = 0x04;
    c.log_lines = {"Map table is too small for 131 blocks on DUT3 \n"};
    RunCase(c);

    SchemeBench bench(Geometry::Small(8, 512, 64, 2, 8).WithImageBlocks(65));
    ExpectBuildError(bench, 11, 553, "Image blks exceed device blks");
}

TEST(FsScheme, DestructorReturnsTheBuffers) {
    SchemeBench bench(Geometry::Small(8, 512, 64, 2, 8));
    BuildAndPowerUp(bench, 11, {}, {});
    // Cleared so that the line found below can only come from the destruction.
    bench.ClearConsole();
    bench.Destroy();
    const std::vector<std::string> lines = bench.ConsoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgrFS: dtor"), lines.end());
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
