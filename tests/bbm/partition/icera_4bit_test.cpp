// Scheme 240 "BBM ICERA 4bit ECC": the ICERA layout with the 8-byte BCH
// parity per chunk, the header's last-boot-block field and the read-back
// check over the whole spare area.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/partition/icera_bch4.h"
#include "bbm/partition/icera_layout.h"
#include "partition_support.h"

namespace {

using bbmtest::FromHex;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;

// A page of 2048 + 64 = 2112 bytes is four chunks of 528, the unit in which the parities below are
// laid out.
Geometry IceraGeo() { return Geometry::Small(8, 2048, 64, 4, 12); }

// Copies without a bounds check, so from + n must not exceed the size of v.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
}

// The lengths 528 and 520 are the two a page uses. The code is linear, so zeros give a zero
// parity, while a chunk of FF bytes does not give an FF parity.
TEST(IceraBch4, KnownParities) {
    struct Row {
        std::string name;
        std::vector<uint8_t> data;
        std::string parity;
    };
    std::vector<uint8_t> one(528, 0);
    one[0] = 0x01;
    const std::vector<Row> rows = {
        {"528 x FF", std::vector<uint8_t>(528, 0xFF), "F8 1F 48 9E F8 77 0C 00"},
        {"520 x FF", std::vector<uint8_t>(520, 0xFF), "B5 1F 3D 12 0A 4C 05 00"},
        {"bit 0 of byte 0", one, "08 20 D4 B9 FA 70 06 00"},
        {"zeros", std::vector<uint8_t>(528, 0), "00 00 00 00 00 00 00 00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint8_t p[8];
        icera_bch4::ChunkParity(r.data.data(), uint32_t(r.data.size()), p);
        EXPECT_EQ(HexDiff(std::vector<uint8_t>(p, p + 8), FromHex(r.parity)), "");
    }
}

TEST(Icera4bit, HeaderNamesTheLastBootBlockAndPagesCarryTheParities) {
    const Geometry g = IceraGeo();
    SchemeBench bench(g);
    // Each boot-code copy is two blocks long, so the four copies behind header blocks 0 to 3 start
    // at 4, 6, 8 and 10.
    bench.SetFeatures({{"ICERA: Boot Code Blocks", 2}});
    ASSERT_NE(bench.Build(240), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    const bbmtest::ProgramRun run = bench.Program();
    const std::vector<uint8_t>* h = run.sockets[0].Page(g, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HexDiff(Slice(*h, 24, 16), FromHex("04 00 00 00 06 00 00 00 08 00 00 00 0A 00 00 00")), "")
        << "copies at 4, 6, 8, 10";
    // The last copy occupies blocks 10 and 11, which makes the last boot block 0x0B.
    EXPECT_EQ(HexDiff(Slice(*h, 56, 4), FromHex("0B 00 00 00")), "");
    // Covers bytes 4 to 59, and so the last-boot-block field at 56 as well; the sum itself sits in
    // bytes 0 to 3, lowest byte first, outside its own range.
    const uint32_t sum = IceraLayout::CalculateChecksumI4(h->data() + 4, 56);
    EXPECT_EQ(HexDiff(Slice(*h, 0, 4), {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)}),
              "");
    // An erased bitmap page: the parities of its chunks at 2056, 2072, 2088, 2104.
    const std::vector<uint8_t>* b = run.sockets[2].Page(g, 3, 1);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> page = *b;
    for (uint32_t f = 0; f < 4; ++f) {
        SCOPED_TRACE("chunk " + std::to_string(f));
        uint8_t p[8];
        // The last chunk starts at 1584 and stops after 520 bytes at 2104, where its own parity
        // begins. It spans the spare area and with it the parities of chunks 0 to 2, so those have
        // to be in place before its parity is calculated.
        icera_bch4::ChunkParity(page.data() + 528 * f, f == 3 ? 520 : 528, p);
        EXPECT_EQ(HexDiff(Slice(page, 2048 + 16 * f + 8, 8), std::vector<uint8_t>(p, p + 8)), "");
    }
    EXPECT_EQ(HexDiff(Slice(page, 2048, 8), std::vector<uint8_t>(8, 0xFF)), "");
}

std::vector<uint16_t> AsReadBack(const std::vector<uint8_t>& page) {
    std::vector<uint16_t> w(page.size());
    for (size_t k = 0; k < page.size(); ++k) {
        // Written through a byte pointer, so the order in memory is 00 then data on any host; a
        // little-endian host sees the data byte in the upper half of the word.
        uint8_t* b = reinterpret_cast<uint8_t*>(&w[k]);
        b[0] = 0;
        b[1] = page[k];
    }
    return w;
}

TEST(Icera4bit, ReadBackRefusesAnySingleBitChange) {
    const Geometry g = IceraGeo();
    SchemeBench bench(g);
    bench.SetFeatures({});
    ASSERT_NE(bench.Build(240), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {}, {20}, {}}}));
    const bbmtest::ProgramRun run = bench.Program();
    BadBlockMgr* m = bench.scheme();
    // No change, the first byte of chunk 0, the last byte of chunk 2 (3 * 528 - 1), a spare byte
    // that the last chunk covers, and the last byte of that chunk's parity.
    for (int flip : {-1, 0, 1583, 2050, 2111}) {
        SCOPED_TRACE("flip " + std::to_string(flip));
        // Starts a new detection, so that marks from the round before do not carry over.
        m->BB_InitialHandleBBMark();
        int accepted = 0;
        for (int copy = 0; copy < 4; ++copy) {
            std::vector<std::vector<uint16_t>> words;
            for (int s = 0; s < 4; ++s) {
                std::vector<uint8_t> p = *run.sockets[s].Page(g, uint32_t(copy), 1);
                // Only socket 0 of the third copy is damaged; copies 0 and 1 are still accepted,
                // which is where the count of 2 comes from.
                if (s == 0 && copy == 2 && flip >= 0) p[size_t(flip)] ^= 0x80;
                words.push_back(AsReadBack(p));
            }
            uint16_t* ptrs[4] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
            if (m->BB_TableAnalyzeResult(copy, ptrs) != 1) break;
            ++accepted;
        }
        std::vector<uint8_t> map(64, 0);
        EXPECT_EQ(accepted, flip < 0 ? 4 : 2);
        // One refused copy is enough to make the whole result unavailable.
        EXPECT_EQ(m->BB_GetBadBlockInfo(map.data()), flip < 0);
        if (flip < 0) {
            // The map has a byte per block and a bit per socket: block 20 is bad on socket 2, so 1
            // << 2.
            EXPECT_EQ(map[20], 0x04);
        }
    }
}

TEST(Icera4bit, ConsoleNamesAndDestructor) {
    SchemeBench bench(IceraGeo());
    bench.SetFeatures({});
    ASSERT_NE(bench.Build(240), nullptr);
    const std::vector<std::string> lines = bench.ConsoleLines();
    for (const std::string want : {"BBMgr_ICERA_4bitECC::Initialize ()", "BBMgr_ICERA_4bitECC:"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << bbmtest::Join(lines);
    bench.PowerUp({});
    // Drops the lines of building and power-up before the teardown is recorded. The derived class
    // reports first because C++ runs its destructor before that of the base.
    bench.ClearConsole();
    bench.Destroy();
    EXPECT_EQ(qcomtest::DestructorLines(bench),
              (std::vector<std::string>{"BBMgr_ICERA_4bitECC: dtor", "BadBlockMgr: dtor"}));
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

}  // namespace
