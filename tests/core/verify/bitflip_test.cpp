// Bit flips on the simulated devices against the allowances of the scheme and
// the user, on the standard road and the sequencer road.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <tuple>

#include "core/verify/verify_fixture.h"

namespace verifytest {
namespace {

// Bit flags, so a row's roads can be tested with `&`: kBoth (3) matches kStd (1) as well as kSeq
// (2). A running test always has exactly one of the two single bits as its road.
enum Road : int { kStd = 1, kSeq = 2, kBoth = 3 };

// One injected bit error. The socket counts from 0 and becomes bit `1 << socket` in a report's
// mask, so socket 3 is expected as 0x8. The byte is a byte offset into the page on x16 devices
// too, where two bytes share a word.
struct Flip {
    int socket;
    uint32_t block;  // logical (no bad blocks here: also physical)
    uint32_t page;
    uint32_t byte;
    unsigned bit;
};

// An expected DUTErrorSet call. The rows write detail as block * 0x1000 + page, so block 5 page 7
// is 0x5007. For a per-socket page the offset of the failing word (x16) or byte (x8) is added:
// byte 60 on x16 is word 30, giving 0x1004 + 30.
struct Report {
    uint32_t code;
    uint8_t mask;
    uint32_t detail;
};

// A line expected in the event log, tied to roads because the two roads can word the same failure
// differently.
struct LogLine {
    int roads;
    std::string text;
};

// One table row: the settings, the flips and the expected outcome. The defaults describe a run on
// both roads with no allowance set, no flips and no failure, so a row states only what differs
// from that.
struct FlipCase {
    std::string name;
    int roads = kBoth;
    uint32_t page_allowance = 0;  // "Error bits allowed in one page"; 0: not set
    int per_sector = -1;
    int block_total = -1;
    std::vector<Flip> flips;
    std::set<PageKey> per_socket;
    // Blocks for which the scheme reports on-chip ECC. A flip at spare byte 259 of block 2 passes
    // when 2 is listed here and fails socket 3 when it isn't.
    std::set<uint32_t> ecc_blocks;
    uint32_t verify_level = 0;  // "Verify Level"; 0: not set
    unsigned width = 16;
    std::vector<Report> reports;  // DUTErrorSet calls in order
    // When this is non-zero the test checks only the raised code and stops, so reports and log
    // lines in such a row would go unchecked.
    uint32_t error = 0;           // the code raised, if any
    std::vector<LogLine> log;
    // Bit n stands for socket n. With 0x2, a flip on socket 1 in a per-socket page goes unreported
    // while one on socket 0 still fails.
    uint8_t left_out = 0;  // sockets without a buffer in the per-socket pages

    // Row builders.
    FlipCase On(int r) const { FlipCase c = *this; c.roads = r; return c; }
    // Sets the user's limit and the scheme's together, since the smaller one decides: Allow(14, 2)
    // tolerates two flips in a page, Allow(1, 5) only one.
    FlipCase Allow(uint32_t page, int sector) const { FlipCase c = *this; c.page_allowance = page; c.per_sector = sector; return c; }
    // Limits the bit errors of a whole block. With a total of 3, two flips on page 0 leave 1, so
    // two more on page 1 fail there although each page is within its own allowance of 2.
    FlipCase Total(int t) const { FlipCase c = *this; c.block_total = t; return c; }
    FlipCase Flips(std::vector<Flip> f) const { FlipCase c = *this; c.flips = std::move(f); return c; }
    FlipCase PerSocket(std::set<PageKey> p) const { FlipCase c = *this; c.per_socket = std::move(p); return c; }
    FlipCase Ecc(std::set<uint32_t> b) const { FlipCase c = *this; c.ecc_blocks = std::move(b); return c; }
    FlipCase Level(uint32_t v) const { FlipCase c = *this; c.verify_level = v; return c; }
    FlipCase Width(unsigned w) const { FlipCase c = *this; c.width = w; return c; }
    FlipCase Fails(std::vector<Report> r) const { FlipCase c = *this; c.reports = std::move(r); return c; }
    FlipCase Raises(uint32_t code) const { FlipCase c = *this; c.error = code; return c; }
    FlipCase LeftOut(uint8_t m) const { FlipCase c = *this; c.left_out = m; return c; }
    // Appends, unlike the other builders, which replace their field; a row can therefore chain
    // several expected lines.
    FlipCase Logs(int r, std::string text) const { FlipCase c = *this; c.log.push_back({r, std::move(text)}); return c; }
};

FlipCase Row(std::string name) {
    FlipCase c;
    c.name = std::move(name);
    return c;
}

// Covers pages 0 to 7, the full block of the test device. The Verify Level 25 rows rest on the
// same size: a quarter is pages 0 and 1, so a flip on page 1 fails and one on page 2 passes.
std::set<PageKey> WholeBlock(uint32_t block) {
    std::set<PageKey> s;
    for (uint32_t p = 0; p < 8; ++p) s.insert({block, p});
    return s;
}

constexpr uint32_t kSpare16 = 256;  // first spare byte of a x16 test page

// Many rows work in pairs around a limit, one just inside and one just beyond, so changing an
// allowance usually means adjusting both. The row with a total of 2 and two flips on one
// per-socket page passes only if each flip is charged once; counting them again for another socket
// or pass would exceed the total.
const FlipCase kCases[] = {
    // Grouped by setting: the cases of one setting share the initialised algorithm.
    Row("clean devices pass"),
    Row("without an allowance one flip fails").Flips({{0, 5, 7, 0, 0}}).Fails({{5, 0x1, 0x5007}}),
    Row("a per-socket page between sequencer pages leaves their results alone")
        .Flips({{0, 1, 1, 5, 6}})
        .PerSocket({{1, 2}})
        .Fails({{5, 0x1, 0x1001}}),
    Row("on-chip ECC blocks are compared on the main area only").Flips({{3, 2, 0, kSpare16 + 3, 0}}).Ecc({2}),
    Row("other blocks are compared with their spare area")
        .Flips({{3, 2, 0, kSpare16 + 3, 0}})
        .Fails({{5, 0x8, 0x2000}}),
    Row("flips within the page allowance pass").Allow(14, 2).Flips({{1, 2, 3, 10, 0}, {1, 2, 3, 11, 1}}),
    Row("one flip more fails the socket at the page's address")
        .Allow(14, 2)
        .Flips({{1, 2, 3, 10, 0}, {1, 2, 3, 11, 1}, {1, 2, 3, 200, 7}})
        .Fails({{5, 0x2, 0x2003}})
        .Logs(kBoth, "Verify blk 2 page 3 - fail Skt3 (3 bit-errors)")
        .Logs(kStd, "Dut#1 found ErrorBits#3 till byte#100 (in one page), block=#2, page=#3\n"),
    Row("the scheme's smaller allowance holds")
        .Allow(14, 1)
        .Flips({{3, 4, 0, 8, 2}, {3, 4, 0, 9, 2}})
        .Fails({{5, 0x8, 0x4000}}),
    Row("the block total is shared by the pages of a block")
        .On(kSeq)
        .Allow(14, 2)
        .Total(3)
        .Flips({{1, 2, 0, 4, 0}, {1, 2, 0, 5, 0}, {1, 2, 1, 4, 0}, {1, 2, 1, 5, 0}})
        .Fails({{5, 0x2, 0x2001}})
        .Logs(kSeq, "Verify blk 2 page 1 - fail Skt3 (2 bit-errors, only 1 bit-errors left allowed in this block)"),
    Row("each block has a total of its own")
        .On(kSeq)
        .Allow(14, 2)
        .Total(3)
        .Flips({{1, 2, 0, 4, 0}, {1, 2, 0, 5, 0}, {1, 3, 0, 4, 0}, {1, 3, 0, 5, 0}}),
    Row("the standard road refuses a block total").On(kStd).Allow(14, 2).Total(3).Raises(552),
    Row("per-socket pages charge each bit error once to the block")
        .On(kSeq)
        .Allow(14, 2)
        .Total(2)
        .Flips({{2, 1, 4, 20, 0}, {2, 1, 4, 240, 3}})
        .PerSocket(WholeBlock(1)),
    Row("per-socket pages within the allowance pass")
        .Allow(14, 2)
        .Flips({{2, 1, 4, 20, 0}, {2, 1, 4, 240, 3}})
        .PerSocket(WholeBlock(1)),
    Row("per-socket page: the flip beyond the allowance fails at its word")
        .Allow(14, 2)
        .Flips({{2, 1, 4, 20, 0}, {2, 1, 4, 40, 0}, {2, 1, 4, 60, 0}})
        .PerSocket(WholeBlock(1))
        .Fails({{5, 0x4, 0x1004 + 30}})
        .Logs(kBoth, "Dut#2 found ErrorBits#3 till byte#30 (in one page), block=#1, page=#4\n"),
    Row("the user's smaller allowance holds")
        .On(kStd)
        .Allow(1, 5)
        .Flips({{3, 4, 0, 8, 2}, {3, 4, 0, 9, 2}})
        .Fails({{5, 0x8, 0x4000}}),
    Row("Verify Level 25: the sequencer verifies the first quarter of each block")
        .On(kSeq)
        .Level(25)
        .Flips({{1, 3, 2, 7, 0}, {1, 6, 7, 7, 0}}),
    Row("Verify Level 25: the last page of that quarter is verified")
        .On(kSeq)
        .Level(25)
        .Flips({{1, 3, 1, 7, 0}})
        .Fails({{5, 0x2, 0x3001}}),
    Row("Verify Level 25: the standard road verifies every page")
        .On(kStd)
        .Level(25)
        .Flips({{1, 3, 2, 7, 0}})
        .Fails({{5, 0x2, 0x3002}}),
    Row("sockets without a buffer sit a per-socket page out")
        .PerSocket({{3, 1}, {3, 2}})
        .LeftOut(0x2)
        .Flips({{1, 3, 1, 9, 0}, {0, 3, 2, 9, 0}})
        .Fails({{5, 0x1, 0x3002 + 4}}),
    Row("x8: one flip more fails the socket")
        .Width(8)
        .Allow(14, 2)
        .Flips({{0, 1, 1, 3, 0}, {0, 1, 1, 4, 1}, {0, 1, 1, 200, 7}})
        .Fails({{5, 0x1, 0x1001}}),
    Row("x8: per-socket page flips beyond the allowance fail at their byte")
        .Width(8)
        .Allow(14, 2)
        .Flips({{3, 5, 6, 3, 0}, {3, 5, 6, 4, 1}, {3, 5, 6, 9, 7}})
        .PerSocket(WholeBlock(5))
        .Fails({{5, 0x8, 0x5006 + 9}}),
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FlipCase; without it a failing parameter is printed as raw bytes.
void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class BitFlips : public VerifyTest, public ::testing::WithParamInterface<std::tuple<int, FlipCase>> {};

// The cases of one road.
std::vector<std::tuple<int, FlipCase>> CasesOf(int road) {
    std::vector<std::tuple<int, FlipCase>> out;
    for (const FlipCase& c : kCases)
        if (c.roads & road) out.emplace_back(road, c);
    return out;
}

// GoogleTest needs unique names made of letters, digits and underscores. "x8: one" becomes
// "x8__one", so two rows differing only in punctuation would collide within a suite. The cast
// matters because std::isalnum is undefined for negative char values.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, FlipCase>>& i) {
    std::string n;
    for (char ch : std::get<1>(i.param).name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
}

TEST_P(BitFlips, AllowancesDecideWhichSocketsFail) {
    const int road = std::get<0>(GetParam());
    const FlipCase& c = std::get<1>(GetParam());
    // The scheme's configuration is static, so every field a row can vary is assigned for each
    // case, defaults included; otherwise a value would carry over from the preceding case.
    VerifyScheme::config.per_sector = c.per_sector;
    VerifyScheme::config.block_total = c.block_total;
    VerifyScheme::config.per_socket = c.per_socket;
    VerifyScheme::config.ecc_blocks = c.ecc_blocks;
    VerifyScheme::config.per_socket_left_out = c.left_out;
    std::vector<Feature> features;
    // Zero means the feature is left unset, so a row can't ask for an explicit 0.
    if (c.page_allowance) features.push_back({"Error bits allowed in one page", c.page_allowance});
    if (c.verify_level) features.push_back({"Verify Level", c.verify_level});
    dev.width = c.width;
    // A fatal assertion inside a helper only returns from that helper; the macro ends the test as
    // well, so nothing below runs on a half-prepared algorithm.
    ASSERT_NO_FATAL_FAILURE(Ready(road == kSeq, int(VerifyScheme::kNumber), features));
    ASSERT_NO_FATAL_FAILURE(PowerUpScheme());
    LayOut();
    for (const Flip& f : c.flips) device(f.socket).InjectBitFlip(f.block, f.page, f.byte, f.bit);

    const sim::WindowRun run = VerifyWindows();
    if (c.error) {
        ASSERT_TRUE(raised.has_value()) << "no error raised";
        EXPECT_EQ(raised->code, c.error) << raised->what();
        return;
    }
    ASSERT_FALSE(raised.has_value()) << raised->what();
    EXPECT_EQ(run.result, 0);
    const std::vector<sim::DutError> got = host().DutErrors();
    // The sizes must match before the loop, which indexes both lists with the same i. The
    // comparison is by position, so the order of the calls counts.
    ASSERT_EQ(got.size(), c.reports.size()) << Reports() << EventLogText();
    uint8_t failed = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, c.reports[i].code) << Reports();
        EXPECT_EQ(got[i].mask, c.reports[i].mask) << Reports();
        EXPECT_EQ(got[i].detail, c.reports[i].detail) << Reports();
        failed = uint8_t(failed | c.reports[i].mask);
    }
    // The host's mask must equal the union of the reported masks; for a row without reports this
    // also checks that no socket was marked as failed.
    EXPECT_EQ(host().FailedSocketMask(), failed);
    for (const LogLine& l : c.log) {
        if (l.roads & road) {
            EXPECT_TRUE(LogHas(l.text)) << "missing: " << l.text << "\n" << EventLogText();
        }
    }
    EXPECT_EQ(Faults(), "");
}

// One road after the other, so that the cases of one road and one setting
// share the initialised algorithm.
INSTANTIATE_TEST_SUITE_P(Standard, BitFlips, ::testing::ValuesIn(CasesOf(kStd)), CaseName);
// A kBoth row appears in both suites under the same case name; the suite prefix keeps the two
// apart.
INSTANTIATE_TEST_SUITE_P(Sequencer, BitFlips, ::testing::ValuesIn(CasesOf(kSeq)), CaseName);

}  // namespace
}  // namespace verifytest
