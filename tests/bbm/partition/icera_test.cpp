// Scheme 152 "BBM ICERA": header copies, boot-code area and file-system
// partitions, the header and bitmap pages with their chunk codes, the area
// allowances and the read-back of the bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/partition/icera_layout.h"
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

// 64 blocks of 4 pages of 2048 + 64 bytes, 12 bad blocks at most: 52
// logical blocks.
Geometry IceraGeo(uint8_t width = 8) { return Geometry::Small(width, 2048, 64, 4, 12); }

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

TEST(IceraChecksum, KnownSums) {
    // 56 bytes is the length the header test sums, from byte 4 to byte 59.
    std::vector<uint8_t> d(56, 0);
    d[0] = 'a', d[1] = 'b', d[2] = 'c';
    EXPECT_EQ(IceraLayout::CalculateChecksumI4(d.data(), 56), 0xFFFF9E9Cu);
    std::fill(d.begin(), d.end(), 0xFF);
    EXPECT_EQ(IceraLayout::CalculateChecksumI4(d.data(), 56), 0xFFFF0000u);
    // An all-zero range sums to FFFFFFFF rather than 0, so the checksum field of an empty header
    // is not zero.
    std::fill(d.begin(), d.end(), 0);
    EXPECT_EQ(IceraLayout::CalculateChecksumI4(d.data(), 56), 0xFFFFFFFFu);
}

TEST(Icera, DefaultLayoutFlagsAndTableStyle) {
    SchemeBench bench(IceraGeo());
    bench.SetFeatures({});
    ASSERT_NE(bench.Build(152), nullptr);
    // Header copies take 0 to 3 and one-block boot-code copies 4 to 7. Blocks 8 to 15 are left out
    // as spares of the boot area, and the file system runs from 16 to the last of the 52 logical
    // blocks.
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 52), "0-7 16-51");
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 52u);
    EXPECT_EQ(bench.scheme()->BB_QueryStyle(), 2);
    // One table for each of the four header copies.
    EXPECT_EQ(bench.scheme()->BB_TableGetNumPages(), 4);
    EXPECT_FALSE(bench.scheme()->BBMDisturbBlankCheck());
}

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "header one-to-one, boot code skipping from the header end, FS partitions from their starts";
        c.scheme = 152;
        c.geo = IceraGeo();
        c.pages_from_image = false;
        c.features = {{"ICERA: Filesystem 1st Partition Blocks", 10}, {"ICERA: Filesystem 2nd Partition Start Block", 30}};
        // Each socket tests another area: a bad boot block on socket 0, a bad start of the first
        // partition on socket 1, two bad blocks at the start of the second on socket 2.
        c.bad = {{{5}, {16}, {30, 31}, {}}};
        // Each socket skips for itself: logical 5 moves to 6 on socket 0 alone, 16 to 17 on socket
        // 1, and 30 passes both 30 and 31 to reach 32 on socket 2. Header block 3 stays where it
        // is on all four.
        c.translations = {{3, All(3)}, {5, {6, 5, 5, 5}}, {16, {16, 17, 16, 16}}, {30, {30, 30, 32, 30}}};
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "eight bad blocks in the boot area pass, a ninth fails";
        c.scheme = 152;
        c.geo = IceraGeo();
        c.pages = false;
        // Blocks 4 to 15 are twelve, of which the four copies need four, so eight may be bad.
        // Socket 0 is exactly at that limit and passes; socket 1 is one over.
        c.bad = {{{4, 5, 6, 7, 8, 9, 10, 11}, {4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {}}};
        // The log numbers the sockets from the other end, 4 - 1 = 3 for socket 1, whereas the
        // error mask has bit 1 set for the same socket.
        c.log_lines = {"There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB allowed\n"};
        c.dut_errors = {{0x02, 6}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "a bad header block fails the socket without a header allowance";
        c.scheme = 152;
        c.geo = IceraGeo();
        c.pages = false;
        // Header blocks are placed one to one and have no spares, so with the default allowance of
        // 0 a single bad one fails socket 2, mask 0x04.
        c.bad = {{{}, {}, {2}, {}}};
        c.log_lines = {"There are too many bad blocks(1) within header copy area on DUT2, only #0 BB allowed\n"};
        c.dut_errors = {{0x04, 6}};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "FS partition over its spares";
        c.scheme = 152;
        c.geo = IceraGeo();
        c.pages = false;
        c.features = {{"ICERA: Filesystem 1st Partition Blocks", 10}, {"ICERA: Filesystem 2nd Partition Start Block", 30}};
        // The first partition holds 10 blocks from 16 and the second starts at 30, which leaves 30
        // - 16 - 10 = 4 spares; five bad blocks are one too many.
        c.bad = {{{}, {}, {}, {16, 17, 18, 19, 20}}};
        c.log_lines = {"There are too many bad blocks(5) within FS partition(0) on DUT1, only #4 BB allowed\n"};
        c.dut_errors = {{0x08, 6}};
        rows.push_back(c);
    }
    // Each row changes one setting and leaves the rest at its default. A file-system start of 7
    // would fall on the last boot-code copy, and a second partition at 20 would lie inside the
    // first, which by default reaches from 16 to 51.
    const std::vector<std::pair<std::vector<Feature>, std::string>> errs = {
        {{{"ICERA: Max BB in Header Area", 3}}, "Too many BB allowed in header area!"},
        {{{"ICERA: Filesystem Start Block", 7}}, "Filesystem start block error"},
        {{{"ICERA: Filesystem 2nd Partition Start Block", 20}}, "FS partition settings overlapped!"},
    };
    // These errors come from the settings, so no bad blocks are needed to provoke them.
    for (const auto& [f, msg] : errs) {
        SchemeCase c;
        c.name = "refused: " + msg;
        c.scheme = 152;
        c.geo = IceraGeo();
        c.features = f;
        c.errors = {{553, msg}};
        rows.push_back(c);
    }
    return rows;
}

TEST(Icera, Rows) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(Icera, SecondPartitionAtOrBelowTheFirstIsIgnored) {
    SchemeBench bench(IceraGeo());
    // 16 is also the default start of the first partition. Such a value drops the second partition
    // and leaves the default layout, while 20, above the first start, is refused in the rows
    // above.
    bench.SetFeatures({{"ICERA: Filesystem 2nd Partition Start Block", 16}});
    ASSERT_NE(bench.Build(152), nullptr);
    EXPECT_EQ(qcomtest::FlaggedRanges(bench.host(), 52), "0-7 16-51");
}

TEST(Icera, HeaderAndBitmapPages) {
    const Geometry g = IceraGeo();
    SchemeBench bench(g);
    bench.SetFeatures({});
    ASSERT_NE(bench.Build(152), nullptr);
    // Sockets 0 and 1 get different bad blocks, because both the boot-code positions in the header
    // and the bitmap are worked out per socket.
    ASSERT_FALSE(bench.PowerUp({{{5}, {7, 9}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    const std::vector<uint8_t>* h = run.sockets[0].Page(g, 2, 0);
    ASSERT_NE(h, nullptr);
    // Device size, copy index 2, boot-code copies at 4, 6, 7, 8 on socket 0.
    EXPECT_EQ(HexDiff(Slice(*h, 16, 24), FromHex("40 00 00 00 02 00 00 00 04 00 00 00 06 00 00 00 07 00 00 00 08 00 00 "
                                                 "00")),
              "");
    const std::vector<uint8_t> img = bench.ImagePage(2, 0);
    // Bytes 4 to 15 keep the image's content; the scheme fills in the fields around them.
    EXPECT_EQ(HexDiff(Slice(*h, 4, 12), Slice(img, 4, 12)), "");
    // Taken over the page as programmed, with the socket's own boot-code positions in it, so the
    // checksum differs between sockets whose bad blocks move a copy.
    const uint32_t sum = IceraLayout::CalculateChecksumI4(h->data() + 4, 56);
    EXPECT_EQ(HexDiff(Slice(*h, 0, 4), {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)}),
              "");
    // Socket 1's bitmap: blocks 7 and 9; the code of chunk 0 is 0x0014.
    const std::vector<uint8_t>* b = run.sockets[1].Page(g, 0, 1);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> main(2048, 0);
    // One bit per block, lowest bit first, set for a bad one: block 7 is bit 7 of byte 0, block 9
    // is bit 1 of byte 1.
    main[0] = 0x80;
    main[1] = 0x02;
    EXPECT_EQ(HexDiff(Slice(*b, 0, 2048), main), "");
    // The two-byte code is stored low byte first, behind the eight spare bytes that stay FF.
    EXPECT_EQ(HexDiff(Slice(*b, 2048 + 8, 2), FromHex("14 00")), "");
    EXPECT_EQ(HexDiff(Slice(*b, 2048, 8), std::vector<uint8_t>(8, 0xFF)), "");
    // Page 2 of a header block is the image's.
    EXPECT_EQ(HexDiff(*run.sockets[1].Page(g, 0, 2), bench.ImagePage(0, 2)), "");
}

TEST(Icera, SixteenBitPagesCarryTheFieldsInExchangedPairs) {
    const Geometry g = IceraGeo(16);
    SchemeBench bench(g);
    bench.SetFeatures({});
    ASSERT_NE(bench.Build(152), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    const bbmtest::ProgramRun run = bench.Program();
    const std::vector<uint8_t>* h = run.sockets[3].Page(g, 1, 0);
    ASSERT_NE(h, nullptr);
    // The size 40 00 00 00 and the copy index 01 00 00 00 appear with the two bytes of each 16-bit
    // word exchanged.
    EXPECT_EQ(HexDiff(Slice(*h, 16, 8), FromHex("00 40 00 00 00 01 00 00")), "");
}

TEST(Icera, HeaderAllowanceLeavesABadHeaderBlockUnprogrammed) {
    SchemeBench bench(IceraGeo());
    bench.SetFeatures({{"ICERA: Max BB in Header Area", 2}});
    ASSERT_NE(bench.Build(152), nullptr);
    // With the default allowance of 0 the same query answers false.
    EXPECT_TRUE(bench.scheme()->BBMDisturbBlankCheck());
    ASSERT_FALSE(bench.PowerUp({{{}, {1}, {}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    // Block 1 is neither programmed nor replaced on socket 1, so none of its four pages exists
    // there, while socket 0 receives its copy as usual.
    for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(run.sockets[1].Page(bench.geometry(), 1, p), nullptr) << p;
    EXPECT_NE(run.sockets[0].Page(bench.geometry(), 1, 0), nullptr);
}

// The page as the algorithm hands it back: one big-endian 16-bit word per
// data byte of an 8-bit device.
std::vector<uint16_t> AsReadBack(const std::vector<uint8_t>& page) {
    std::vector<uint16_t> w(page.size());
    for (size_t k = 0; k < page.size(); ++k) {
        // Byte access fixes the order in memory whatever the host's own byte order is.
        uint8_t* b = reinterpret_cast<uint8_t*>(&w[k]);
        b[0] = 0;
        b[1] = page[k];
    }
    return w;
}

TEST(Icera, BitmapReadBack) {
    const Geometry g = IceraGeo();
    SchemeBench bench(g);
    bench.SetFeatures({});
    ASSERT_NE(bench.Build(152), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{5}, {7, 9}, {}, {63}}}));
    const bbmtest::ProgramRun run = bench.Program();
    BadBlockMgr* m = bench.scheme();
    // Byte 100 would stand for blocks 800 to 807, which this 64-block device does not have, yet a
    // change there must be refused too. Byte 2060 is spare byte 12, behind the code of chunk 0 at
    // 2056.
    for (int flip : {-1, 100, 2060}) {  // none, a map byte, a spare byte
        SCOPED_TRACE("flip " + std::to_string(flip));
        EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
        bool accepted = true;
        for (int copy = 0; copy < 4; ++copy) {
            // Set to -1, which is no valid block or page, so that the checks below prove the call
            // filled them in.
            int block = -1, page = -1;
            ASSERT_EQ(m->BB_TableQueryPage(copy, block, page), 1);
            EXPECT_EQ(block, copy);
            EXPECT_EQ(page, 1);
            std::vector<std::vector<uint16_t>> words;
            for (int s = 0; s < 4; ++s) {
                std::vector<uint8_t> p = *run.sockets[s].Page(g, uint32_t(copy), 1);
                // The change hits the second copy on a socket without bad blocks, after copy 0 has
                // been accepted; the result must be withheld all the same.
                if (s == 2 && copy == 1 && flip >= 0) p[size_t(flip)] ^= 0x04;
                words.push_back(AsReadBack(p));
            }
            uint16_t* ptrs[4] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
            // Any answer other than 1 ends the round, and the later copies are not offered.
            if (m->BB_TableAnalyzeResult(copy, ptrs) != 1) {
                accepted = false;
                break;
            }
        }
        EXPECT_EQ(accepted, flip < 0);
        // Filled with 0xEE so that the zero expected for good block 8 shows that the entry was
        // really written.
        std::vector<uint8_t> map(64, 0xEE);
        EXPECT_EQ(m->BB_GetBadBlockInfo(map.data()), flip < 0);
        if (flip < 0) {
            EXPECT_EQ(map[5], 0x01);
            EXPECT_EQ(map[7], 0x02);
            EXPECT_EQ(map[9], 0x02);
            // Block 63 is the last of the device and is bad on socket 3, so this covers the upper
            // end of both the blocks and the socket bits.
            EXPECT_EQ(map[63], 0x08);
            EXPECT_EQ(map[8], 0x00);
        } else {
            const std::vector<std::string> log = bench.host().EventLog();
            EXPECT_NE(std::find(log.begin(), log.end(), "BB_TableAnalyzeResult ECC mismatch!\n"), log.end());
        }
    }
}

TEST(Icera, DestructorLineAndBuffersBack) {
    SchemeBench bench(IceraGeo());
    bench.SetFeatures({});
    ASSERT_NE(bench.Build(152), nullptr);
    bench.PowerUp({});
    bench.ClearConsole();
    bench.Destroy();
    EXPECT_EQ(qcomtest::DestructorLines(bench), (std::vector<std::string>{"BBMgr_ICERA: dtor", "BadBlockMgr: dtor"}));
    // Every buffer the scheme took from the host has to be returned by the time it is destroyed.
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
