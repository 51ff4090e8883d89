// A part's runs of data cycles (WriteDataRun, ReadDataRun) against the loops
// of single cycles they stand for, and PeekDataRun's promise: the words the
// next read cycles deliver, without making them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "nand_driver.h"
#include "platform/bytes.h"

namespace {

using sim::NandDevice;
using sim::NandGeometry;

// A small 16-bit part: 256 + 8 = 264 words, or 528 bytes, a page. Few blocks and pages keep the
// comparisons short.
NandGeometry Wide() {
    NandGeometry g = NandGeometry::BuiltInPart();
    g.blocks = 8;
    g.pagesPerBlock = 4;
    g.mainWords = 256;
    g.spareWords = 8;
    return g;
}
// The same 528 bytes a page as Wide(), but as 528 words of one byte, so both bus widths are tried
// on equal pages.
NandGeometry Narrow() {
    NandGeometry g = Wide();
    g.busWidth = 8;
    g.mainWords = 512;
    g.spareWords = 16;
    return g;
}
NandGeometry TwoDies() {
    NandGeometry g = Wide();
    g.dies = 2;
    return g;
}
// OTP page i lies at row 1 + i, so block 0, page 2 is OTP page 1. The entry sequence is a single
// byte, which the rows below send as 0x29.
NandGeometry WithOtp() {
    NandGeometry g = Narrow();
    g.otpPages = 2;
    g.otpFirstRow = 1;
    g.otpEntry = {0x29};
    return g;
}
NandGeometry SmallPage() {
    NandGeometry g = nandtest::Small8();
    g.blocks = 8;
    return g;
}

// The page most rows use. The block counts from the start of a die, so die 1's copy is at kBlock +
// BlocksPerDie().
constexpr uint32_t kBlock = 1, kPage = 2;

// Everything a test can see of the part, as text, and its pages.
struct Seen {
    std::vector<std::string> facts;
    std::vector<std::vector<uint8_t>> pages;

    // The format attribute counts the hidden `this` as argument 1, so the format is 2 and its
    // values start at 3. Text beyond 199 characters is cut.
    void Fact(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[200];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        facts.emplace_back(buf);
    }
    // Call it after the last bus cycle of a run. The log, violations and polls left tell whether a
    // run made the same cycles, and the pages whether it had the same effect.
    void Take(const NandDevice& d) {
        for (const sim::NandViolation& v : d.Violations()) Fact("violation %d: %s", int(v.kind), v.text.c_str());
        for (const std::string& l : d.Log()) Fact("log: %s", l.c_str());
        Fact("stored pages %zu, polls until ready %u", d.StoredPages(), d.PollsUntilReady());
        const NandGeometry& g = d.Geometry();
        for (unsigned die = 0; die < g.dies; ++die) Fact("die %u OTP mode %d", die, int(d.InOtpMode(die)));
        for (uint32_t b : {kBlock, kBlock + g.BlocksPerDie()}) {
            // With one die of 8 blocks the second candidate is block 1 + 8 = 9, which does not
            // exist and is skipped.
            if (b >= g.blocks) continue;
            Fact("block %u page %u programs %u", b, kPage, d.ProgramCount(b, kPage));
            pages.push_back(d.RawPage(b, kPage));
        }
        for (uint32_t i = 0; i < g.otpPages; ++i) pages.push_back(d.RawOtpPage(i));
    }
};

// Returns the first difference as text, or an empty string when both sides agree. `want` is the
// side made with single cycles.
std::string Difference(const Seen& got, const Seen& want) {
    // Goes on to the end of the longer list, so an extra violation or log line on either side is
    // reported against "(nothing)".
    for (size_t i = 0; i < got.facts.size() || i < want.facts.size(); ++i) {
        const std::string g = i < got.facts.size() ? got.facts[i] : "(nothing)";
        const std::string w = i < want.facts.size() ? want.facts[i] : "(nothing)";
        if (g != w) return "fact " + std::to_string(i) + ": got \"" + g + "\", want \"" + w + "\"";
    }
    // Pages are compared up to the shorter list. Both sides must therefore come from the same
    // geometry and steps, which give them equally many pages.
    for (size_t i = 0; i < got.pages.size() && i < want.pages.size(); ++i) {
        testing::AssertionResult same = nandtest::SameBytes(got.pages[i], want.pages[i]);
        if (!same) return "page " + std::to_string(i) + ": " + same.message();
    }
    return "";
}

// The next n cycles as the single-cycle calls make them, bus order.
void WriteOneByOne(NandDevice& d, const std::vector<uint8_t>& bytes) {
    // On a 16-bit bus two bytes make one cycle, high byte first: 0x12, 0x34 goes out as 0x1234.
    if (d.Geometry().busWidth == 16)
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) d.WriteData(be::Load16(&bytes[i]));
    else
        for (uint8_t b : bytes) d.WriteData(b);
}
// Makes n real read cycles, so the part moves on by n words. The bytes come back in the order
// WriteOneByOne takes them.
std::vector<uint8_t> ReadOneByOne(NandDevice& d, uint32_t n) {
    std::vector<uint8_t> out(size_t(n) * d.Geometry().BytesPerWord());
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t w = d.ReadData();
        if (d.Geometry().busWidth == 16)
            be::Store16(&out[2 * i], w);
        else
            out[i] = uint8_t(w);
    }
    return out;
}

// Address cycles of a page (column bytes, then row bytes, low first). The
// test's Driver is not used here: it selects die 0.
void Address(NandDevice& d, uint32_t block, uint32_t page, uint32_t col) {
    const NandGeometry& g = d.Geometry();
    // Rows number the pages straight through the blocks: block 1, page 2 with 4 pages a block is
    // row 6.
    const uint32_t row = block * g.pagesPerBlock + page;
    // The column counts bus words. Column 259 is 0x103 and goes out as 0x03, then 0x01.
    for (unsigned i = 0; i < g.ColumnBytes(); ++i) d.Address(uint8_t(col >> (8 * i)));
    for (unsigned i = 0; i < g.RowBytes(); ++i) d.Address(uint8_t(row >> (8 * i)));
}
// Leaves the part giving out status, so page data still wanted must be read before this call.
uint8_t Status(NandDevice& d) {
    d.Command(0x70);
    return uint8_t(d.ReadData());
}

// Leaves the part waiting for data. The caller sends the data cycles and then calls Confirm.
void ProgramAt(NandDevice& d, uint32_t col) {
    d.Command(0x80);
    Address(d, kBlock, kPage, col);
}
// Lets time pass instead of polling, so no status cycles are added after the ones under test.
void Confirm(NandDevice& d) {
    d.Command(0x10);
    d.Elapse(100);
}
// A page read started and waited for without a status read, so the part
// delivers page data from `col` on the next cycle. Each die has its own page.
void ReadAt(NandDevice& d, uint32_t col) {
    const NandGeometry& g = d.Geometry();
    // The seeds differ, 4 for die 0 and 5 for die 1, so data from the wrong die would show. The
    // pages are written before the command because a read gives the page as it was when the read
    // began.
    for (unsigned die = 0; die < g.dies; ++die)
        d.WriteRawPage(kBlock + die * g.BlocksPerDie(), kPage, nandtest::Pattern(g.PageBytes(), 4 + die));
    d.Command(0x00);
    Address(d, kBlock, kPage, col);
    // A part without a confirm command starts the read after the last address cycle.
    if (g.readConfirm) d.Command(0x30);
    d.Elapse(100);
}

// One case for the write test: `before` brings a fresh part to the point where data is due,
// `after` finishes the operation. Either may be null. `words` counts bus cycles, not bytes.
struct WriteRow {
    const char* name;
    NandGeometry geo;
    std::function<void(NandDevice&)> before;
    uint32_t words;
    std::function<void(NandDevice&)> after;
};

std::vector<WriteRow> WriteRows() {
    // This is 264. The row that runs past the page end starts at column 259 and sends 10 words: 5
    // fit the page and 5 fall beyond it.
    const uint32_t wide = Wide().PageWords();
    return {
        {"a whole page, 16-bit", Wide(), [](NandDevice& d) { ProgramAt(d, 0); }, wide, Confirm},
        {"a whole page, 8-bit", Narrow(), [](NandDevice& d) { ProgramAt(d, 0); }, Narrow().PageWords(), Confirm},
        {"from a column on past the page end", Wide(), [=](NandDevice& d) { ProgramAt(d, wide - 5); }, 10, Confirm},
        {"without a program command", Wide(), nullptr, 6, nullptr},
        {"with the address unfinished", Wide(),
         [](NandDevice& d) {
             // Two address cycles leave the row address out, so the data arrives while the part
             // still expects an address.
             d.Command(0x80);
             d.Address(0);
             d.Address(0);
         },
         6, nullptr},
        {"while the part resets", Wide(), [](NandDevice& d) { d.Command(0xFF); }, 6, nullptr},
        {"no die selected", Wide(),
         [](NandDevice& d) {
             // The program is begun while selected, and only the data cycles meet a deselected
             // part. Confirming after reselection then shows in the page whether any of them got
             // in.
             ProgramAt(d, 0);
             d.ChipEnable(false);
         },
         wide,
         [](NandDevice& d) {
             d.ChipEnable(true);
             Confirm(d);
         }},
        {"two dies selected take it both", TwoDies(),
         [](NandDevice& d) {
             // Die 0 is already selected by the test, so command, address and data now go to both
             // dies. Take looks at the page on each of them.
             d.ChipEnable(1, true);
             ProgramAt(d, 0);
         },
         wide, Confirm},
        {"the second die alone", TwoDies(),
         [](NandDevice& d) {
             d.ChipEnable(0, false);
             d.ChipEnable(1, true);
             ProgramAt(d, 0);
         },
         wide, Confirm},
        {"a dead part", Wide(),
         [](NandDevice& d) {
             // The part takes the command and address first and dies just before the data.
             // Reviving it for the confirm shows what the data cycles left behind.
             ProgramAt(d, 0);
             d.SetDead(true);
         },
         wide,
         [](NandDevice& d) {
             d.SetDead(false);
             Confirm(d);
         }},
        {"into the OTP area", WithOtp(),
         [](NandDevice& d) {
             d.Command(0x29);
             d.Command(0x80);
             Address(d, 0, 2, 0);
         },
         WithOtp().PageWords(), Confirm},
    };
}

// Each row plays twice on fresh parts, once with single cycles and once with one run. The single
// cycles are the reference, so the test needs no expected page or log of its own, even for misuse.
TEST(NandRuns, WriteRunsMakeTheDataCyclesOfSingleWrites) {
    for (const WriteRow& row : WriteRows()) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> data = nandtest::Pattern(size_t(row.words) * row.geo.BytesPerWord(), 9);
        Seen seen[2];
        for (int at_once = 0; at_once < 2; ++at_once) {
            NandDevice d(row.geo);
            // Must be on before the first command, so that the log covers the whole sequence.
            d.EnableLog(true);
            d.ChipEnable(true);
            // An empty std::function throws when called, so rows without a step need this check.
            if (row.before) row.before(d);
            if (at_once)
                d.WriteDataRun(data.data(), row.words);
            else
                WriteOneByOne(d, data);
            if (row.after) row.after(d);
            seen[at_once].Take(d);
        }
        // Index 1 is the run and index 0 the single cycles, matching Difference's order of got,
        // then want.
        EXPECT_EQ(Difference(seen[1], seen[0]), "");
    }
}

// One case for the read test. Unlike a WriteRow it has no `after`, because the test itself reads
// on past the run and takes the status.
struct ReadRow {
    const char* name;
    NandGeometry geo;
    std::function<void(NandDevice&)> before;
    uint32_t words;
    bool straight_from_the_register;  // what PeekDataRun must answer
};

std::vector<ReadRow> ReadRows() {
    const uint32_t wide = Wide().PageWords();
    // The inner lambda keeps its own copy of col, because it is called long after read_at has
    // returned. A peek must answer true only if the whole run lies in the page: from column 200,
    // 64 words do, but from column 260, 8 words do not, as 4 of them lie beyond the end.
    auto read_at = [](uint32_t col) { return [=](NandDevice& d) { ReadAt(d, col); }; };
    return {
        {"page data, 16-bit", Wide(), read_at(0), wide, true},
        {"page data, 8-bit", Narrow(), read_at(0), Narrow().PageWords(), true},
        {"page data from a column to the page end", Wide(), read_at(200), wide - 200, true},
        {"page data with a flipped bit",
         Wide(),
         [](NandDevice& d) {
             // Byte 77 is the low byte of word 38. The peek must show the flip too, since the read
             // cycles deliver it.
             d.InjectBitFlip(kBlock, kPage, 77, 3);
             ReadAt(d, 0);
         },
         wide, true},
        {"the spare area of a small-page part", SmallPage(),
         [](NandDevice& d) {
             d.WriteRawPage(kBlock, kPage, nandtest::Pattern(d.Geometry().PageBytes(), 5));
             // 0x50 starts a read at the spare area, and this part needs no confirm command. The
             // 16 words are that whole area.
             d.Command(0x50);
             Address(d, kBlock, kPage, 0);
             d.Elapse(100);
         },
         16, true},
        {"an OTP page", WithOtp(),
         [](NandDevice& d) {
             // Row 2 is OTP page 1, because the area starts at row 1.
             d.WriteRawOtpPage(1, nandtest::Pattern(d.Geometry().PageBytes(), 6));
             d.Command(0x29);
             d.Command(0x00);
             Address(d, 0, 2, 0);
             d.Command(0x30);
             d.Elapse(100);
         },
         WithOtp().PageWords(), true},
        {"the second die alone", TwoDies(),
         [](NandDevice& d) {
             d.ChipEnable(0, false);
             d.ChipEnable(1, true);
             ReadAt(d, 0);
         },
         wide, true},
        {"on past the page end", Wide(), read_at(wide - 4), 8, false},
        {"on past the page end, 8-bit", Narrow(), read_at(Narrow().PageWords() - 4), 8, false},
        {"right after a status read and 0x00", Wide(),
         [](NandDevice& d) {
             // The part has page data ready, is switched to status and back by 0x00 with no new
             // address. The peek must decline here, while the run still has to match single reads.
             ReadAt(d, 0);
             (void)Status(d);
             d.Command(0x00);
         },
         wide, false},
        {"before the read is done", Wide(),
         [](NandDevice& d) {
             // The first read completes, then a second one is started and no time passes, so the
             // run meets a busy part.
             ReadAt(d, 0);
             d.Command(0x00);
             Address(d, kBlock, kPage, 0);
             d.Command(0x30);
         },
         6, false},
        {"inside an unfinished read command", Wide(),
         [](NandDevice& d) {
             d.Command(0x00);
             d.Address(0);
         },
         4, false},
        {"status while the part resets", Wide(), 
         [](NandDevice& d) {
             // Status may be asked for during a reset, so these cycles deliver status and not page
             // data.
             d.Command(0xFF);
             d.Command(0x70);
         }, 4, false},
        {"identity bytes", Wide(),
         [](NandDevice& d) {
             d.Command(0x90);
             d.Address(0x00);
         },
         5, false},
        {"two dies drive the bus", TwoDies(),
         [](NandDevice& d) {
             // Both dies get the read command and hold different pages, so the cycles see two
             // drivers on one bus.
             d.ChipEnable(1, true);
             ReadAt(d, 0);
         },
         10, false},
        {"no die selected", Wide(),
         [](NandDevice& d) {
             ReadAt(d, 0);
             d.ChipEnable(false);
         },
         10, false},
        {"a dead part", Wide(),
         [](NandDevice& d) {
             ReadAt(d, 0);
             d.SetDead(true);
         },
         10, false},
    };
}

// Compares a run with single reads, and on the run's side peeks first. The other side never peeks,
// so a peek that made a cycle or changed the part's state would show as a difference.
TEST(NandRuns, ReadRunsMakeTheReadCyclesOfSingleReads) {
    for (const ReadRow& row : ReadRows()) {
        SCOPED_TRACE(row.name);
        Seen seen[2];
        for (int at_once = 0; at_once < 2; ++at_once) {
            NandDevice d(row.geo);
            d.EnableLog(true);
            d.ChipEnable(true);
            if (row.before) row.before(d);
            std::vector<uint8_t> got;
            if (at_once) {
                // The filler shows whether a peek that answers false has touched the buffer.
                std::vector<uint8_t> peeked(size_t(row.words) * row.geo.BytesPerWord(), 0x5A);
                EXPECT_EQ(d.PeekDataRun(peeked.data(), row.words), row.straight_from_the_register);
                // A second, different filler: if neither call wrote anything, the two buffers
                // would not match by accident.
                got.assign(peeked.size(), 0xA5);
                d.ReadDataRun(got.data(), row.words);
                if (row.straight_from_the_register) {
                    EXPECT_TRUE(nandtest::SameBytes(peeked, got)) << "the peek promised other words";
                } else {
                    EXPECT_TRUE(nandtest::SameBytes(peeked, std::vector<uint8_t>(peeked.size(), 0x5A)))
                        << "a peek that answers false copies nothing";
                }
            } else {
                got = ReadOneByOne(d, row.words);
            }
            // Where the part stands afterwards: three more cycles and its status.
            std::vector<uint8_t> more = ReadOneByOne(d, 3);
            // The extra cycles show whether both sides stand at the same word after the run.
            got.insert(got.end(), more.begin(), more.end());
            seen[at_once].pages.push_back(got);
            // Comes after the data cycles, because the status command ends the data output, and
            // before Take, so that its cycles are in the log too.
            seen[at_once].Fact("status 0x%02X", Status(d));
            seen[at_once].Take(d);
        }
        EXPECT_EQ(Difference(seen[1], seen[0]), "");
    }
}

// A page read delivers the page as it was when the read began, whatever
// happens to the stored pages while the part is still giving it out.
TEST(NandRuns, AReadGoesOnGivingThePageItStarted) {
    struct Row {
        const char* name;
        std::function<void(NandDevice&)> meanwhile;
    };
    const NandGeometry g = TwoDies();
    const std::vector<uint8_t> other = nandtest::Pattern(g.PageBytes(), 77);
    const uint32_t die1_block = kBlock + g.BlocksPerDie();
    // Works on die 1 while die 0 is in the middle of its read. Die 0 is deselected first so that
    // it sees none of the commands, and time passes so that the operation ends before the read
    // goes on.
    auto on_die1 = [](NandDevice& d, const std::function<void()>& f) {
        d.ChipEnable(0, false);
        d.ChipEnable(1, true);
        f();
        d.Elapse(1000);
        d.ChipEnable(1, false);
        d.ChipEnable(0, true);
    };
    const Row rows[] = {
        {"the page written raw", [&](NandDevice& d) { d.WriteRawPage(kBlock, kPage, other); }},
        {"the page made blank and its bytes taken by another",
         [&](NandDevice& d) {
             // The order matters: the page gives up its bytes first, and the next write may then
             // take their place while the read still needs the old content.
             d.WriteRawPage(kBlock, kPage, std::vector<uint8_t>(g.PageBytes(), 0xFF));
             d.WriteRawPage(kBlock, kPage + 1, other);
         }},
        {"the block loaded raw",
         [&](NandDevice& d) { d.LoadRawBlock(kBlock, std::vector<uint8_t>(size_t(g.pagesPerBlock) * g.PageBytes(), 0)); }},
        {"the other die programs",
         [&](NandDevice& d) {
             on_die1(d, [&] {
                 d.Command(0x80);
                 Address(d, kBlock, kPage, 0);
                 d.WriteDataRun(other.data(), g.PageWords());
                 d.Command(0x10);
             });
         }},
        {"the other die erases",
         [&](NandDevice& d) {
             // An erase address has row bytes only. Block 1 with 4 pages a block starts at row 4.
             on_die1(d, [&] {
                 d.Command(0x60);
                 for (unsigned i = 0; i < g.RowBytes(); ++i) d.Address(uint8_t((kBlock * g.pagesPerBlock) >> (8 * i)));
                 d.Command(0xD0);
             });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool runs : {false, true}) {
            SCOPED_TRACE(runs ? "runs" : "single cycles");
            NandDevice d(g);
            d.WriteRawPage(die1_block, 0, other);  // for the erase to drop
            d.ChipEnable(0, true);
            ReadAt(d, 0);
            // Taken before `meanwhile` runs, so it is the content the read began with.
            const std::vector<uint8_t> page = d.RawPage(kBlock, kPage);
            // 132 of 264 words, which is 264 bytes. `half` counts words, so byte offsets into
            // `got` use 2 * half.
            const uint32_t half = g.PageWords() / 2;
            std::vector<uint8_t> got(g.PageBytes());
            if (runs)
                d.ReadDataRun(got.data(), half);
            else
                std::copy_n(ReadOneByOne(d, half).begin(), 2 * half, got.begin());
            row.meanwhile(d);
            if (runs) {
                d.ReadDataRun(got.data() + 2 * half, g.PageWords() - half);
            } else {
                const std::vector<uint8_t> rest = ReadOneByOne(d, g.PageWords() - half);
                std::copy(rest.begin(), rest.end(), got.begin() + 2 * half);
            }
            EXPECT_TRUE(nandtest::SameBytes(got, page));
            EXPECT_TRUE(d.Violations().empty()) << d.Violations()[0].text;
        }
    }
}

}  // namespace

namespace {

TEST(NandLog, AConfirmedProgramIsNotLoggedAsAbandoned) {
    sim::NandDevice d(nandtest::Small16());
    d.EnableLog(true);
    nandtest::Driver bus(d);
    // Stops the test on a failed program, since the log of one would say nothing about a confirmed
    // one.
    ASSERT_EQ(bus.Program(1, 2, nandtest::Pattern(d.Geometry().PageBytes(), 1)), 0xC0);
    for (const std::string& l : d.Log()) EXPECT_EQ(l.find("abandoned"), std::string::npos) << l;
}

}  // namespace
