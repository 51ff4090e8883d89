// Runs of processor accesses (reg::WritePort16, ExchangePort16, ...) against
// the loops of single accesses they stand for: each situation is driven on a
// fresh FPGA and parts twice, and everything the two left behind must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "board/bus.h"
#include "fpga/fpga_model.h"
#include "nand/nand_device.h"
#include "platform/bytes.h"
#include "platform/regs.h"
#include "sim/fpga/fpga_test_util.h"
#include "sim/fpga/run_rig.h"

namespace {

using namespace sim::FpgaMap;
using runrig::A;
using runrig::Rig;
using runrig::Setup;
using runrig::Snapshot;

// A kind stands for one run call of reg:: and for the loop of single accesses that defines its
// meaning. OneByOne and AtOnce both switch on it, so a new kind needs a case in each.
enum class Op { WritePort, ReadPort, Exchange, WriteBlock, WriteBytes, ReadBlock, Poll };

// One run, described without saying how it is driven. Only the fields that belong to its op are
// looked at; the others keep their defaults.
struct Run {
    Op op = Op::WritePort;
    uint32_t addr = 0;              // board address; the write address of an exchange
    std::vector<uint16_t> words;  // port values
    uint32_t raddr = 0;           // the read address of an exchange
    // An exchange ends after the pair whose answer shares a bit with this mask; 0 lets it go
    // through all its words.
    uint16_t stop = 0;
    size_t reads = 0;             // words of a read run
    std::vector<uint32_t> longs;  // WriteBlock32
    std::vector<uint8_t> bytes;   // WriteBytes32
    uint32_t want = 0, mask = 0;  // polls, `reads` of them at most
};

// What a run hands back to its caller. `done` counts the pairs of an exchange or the successful
// polls and stays 0 for the other kinds, on both sides of the comparison.
struct Result {
    std::vector<uint32_t> answers;
    size_t done = 0;
};

// The reference side: its results and side effects are what AtOnce has to reproduce, so nothing
// here may use a run call.
Result OneByOne(const Run& r) {
    Result out;
    switch (r.op) {
    case Op::WritePort:
        for (uint16_t v : r.words) reg::Write16(r.addr, v);
        break;
    case Op::ReadPort:
        for (size_t i = 0; i < r.reads; ++i) out.answers.push_back(reg::Read16(r.addr));
        break;
    case Op::Exchange:
        for (uint16_t v : r.words) {
            reg::Write16(r.addr, v);
            out.answers.push_back(reg::Read16(r.raddr));
            // The check comes after the answer is stored, so the pair that stops the run is
            // counted: a mismatch at word 100 gives 101 answers.
            if (out.answers.back() & r.stop) break;
        }
        break;
    case Op::WriteBlock:
        for (size_t i = 0; i < r.longs.size(); ++i) reg::Write32(uint32_t(r.addr + 4 * i), r.longs[i]);
        break;
    case Op::WriteBytes:
        // Four bytes make one register word, first byte on top; a remainder of fewer than four
        // would be dropped, as in AtOnce.
        for (size_t i = 0; i < r.bytes.size() / 4; ++i) reg::Write32(uint32_t(r.addr + 4 * i), be::Load32(&r.bytes[4 * i]));
        break;
    case Op::ReadBlock:
        for (size_t i = 0; i < r.reads; ++i) out.answers.push_back(reg::Read32(uint32_t(r.addr + 4 * i)));
        break;
    case Op::Poll:
        while (out.done < r.reads && !((reg::Read32(r.addr) ^ r.want) & r.mask)) ++out.done;
        // Returns early because the line after the switch would reset the count to 0. The read
        // that fails the test is made but not counted: a poll that misses at once costs one access
        // and gives 0.
        return out;
    }
    out.done = r.op == Op::Exchange ? out.answers.size() : 0;
    return out;
}

// The words of a port run as the byte pairs of a 16-bit page.
std::vector<uint8_t> Pairs(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> out(2 * words.size());
    // High byte first: 0x1234 becomes 0x12, 0x34.
    for (size_t i = 0; i < words.size(); ++i) be::Store16(&out[2 * i], words[i]);
    return out;
}

// `pairs`: the port writes and exchanges in their byte-pair form.
Result AtOnce(const Run& r, bool pairs) {
    Result out;
    switch (r.op) {
    case Op::WritePort:
        // The vector Pairs returns is a temporary that lives to the end of the full expression, so
        // its data stays valid throughout the call.
        if (pairs)
            reg::WritePortBytes16(r.addr, Pairs(r.words).data(), r.words.size());
        else
            reg::WritePort16(r.addr, r.words.data(), r.words.size());
        break;
    case Op::ReadPort: {
        // The buffer starts with a filler value, so a word the run failed to store is likely to
        // show up as a wrong answer instead of passing as 0.
        std::vector<uint16_t> w(r.reads, 0x5A5A);
        reg::ReadPort16(r.addr, w.data(), w.size());
        out.answers.assign(w.begin(), w.end());
        break;
    }
    case Op::Exchange: {
        std::vector<uint16_t> w(r.words.size(), 0x5A5A);
        out.done = pairs ? reg::ExchangeBytes16(r.addr, Pairs(r.words).data(), r.raddr, w.data(), w.size(), r.stop)
                         : reg::ExchangePort16(r.addr, r.words.data(), r.raddr, w.data(), w.size(), r.stop);
        // Only the words of pairs that were made are answers. The min keeps a count larger than
        // the buffer from reading past its end; the wrong count itself still shows up through
        // `done`.
        out.answers.assign(w.begin(), w.begin() + std::ptrdiff_t(std::min(out.done, w.size())));
        break;
    }
    case Op::WriteBlock:
        reg::WriteBlock32(r.addr, r.longs.data(), r.longs.size());
        break;
    case Op::WriteBytes:
        reg::WriteBytes32(r.addr, r.bytes.data(), r.bytes.size() / 4);
        break;
    case Op::ReadBlock: {
        std::vector<uint32_t> w(r.reads, 0x5A5A5A5Au);
        reg::ReadBlock32(r.addr, w.data(), w.size());
        out.answers = w;
        break;
    }
    case Op::Poll:
        out.done = reg::PollEqual32(r.addr, r.want, r.mask, r.reads);
        break;
    }
    return out;
}

// One situation, carried through Drive in the order before, run, after, snapshot, expect. The
// three hooks may be null, and `run` must make sense in the state `before` leaves.
struct Row {
    const char* name;
    Setup setup;
    std::function<void(Rig&)> before;  // single accesses that set the situation up
    Run run;
    std::function<void(Rig&)> after;   // single accesses that make the parts' state visible
    // What the situation is about, checked on the run's side, so that no
    // row compares two runs that did nothing.
    std::function<void(const Rig&, const Result&)> expect;
};

// The expectations look at RawPage(1, 2) directly, which fits this row only with 4 pages per
// block: 6 / 4 = 1 and 6 % 4 = 2. Change them together.
constexpr uint32_t kRow = 6;  // block 1, page 2

// Socket 0 stands for all; on a mixed setup the narrow parts have a different word count.
uint32_t PageWordsOf(const Setup& s) { return s.geo[0].PageWords(); }

// The page of socket 0 as bus words.
std::vector<uint16_t> BusWords(const std::vector<uint8_t>& page, const sim::NandGeometry& g) {
    std::vector<uint16_t> w;
    // On a 16-bit part word i is bytes 2i and 2i + 1, high byte first. On an 8-bit part it is byte
    // i with the upper half 0.
    for (uint32_t i = 0; i < g.PageWords(); ++i)
        w.push_back(g.busWidth == 16 ? be::Load16(&page[2 * i]) : page[i]);
    return w;
}

// The fixed last argument gives the same bytes at each call, so the words a row expects match what
// LoadPages put into the parts.
std::vector<uint8_t> PageOf(const sim::NandGeometry& g) { return fpgatest::PatternPage(g.PageBytes(), 11); }

// Every part holds the same page at kRow, except socket 2, whose bus word
// 100 differs in bit 8 on a 16-bit part and bit 0 on an 8-bit part.
void LoadPages(Rig& rig) {
    for (unsigned s = 0; s < 4; ++s) {
        // An unpopulated socket has no device to load.
        if (!rig.devs[s]) continue;
        const sim::NandGeometry& g = rig.devs[s]->Geometry();
        std::vector<uint8_t> page = PageOf(g);
        // Word 100 starts at byte 200 on a 16-bit part, which is its upper half, and at byte 100
        // on an 8-bit part.
        if (s == 2) page[100 * g.BytesPerWord()] ^= 0x01;
        rig.devs[s]->WriteRawPage(kRow / g.pagesPerBlock, kRow % g.pagesPerBlock, page);
    }
}

// Distinct pages per socket, for reads that must show which socket answered.
void LoadDistinctPages(Rig& rig) {
    for (unsigned s = 0; s < 4; ++s) {
        if (!rig.devs[s]) continue;
        const sim::NandGeometry& g = rig.devs[s]->Geometry();
        // The pattern depends on the socket, so an answer taken from the wrong part cannot pass
        // for the right one.
        rig.devs[s]->WriteRawPage(kRow / g.pagesPerBlock, kRow % g.pagesPerBlock,
                                  fpgatest::PatternPage(g.PageBytes(), 20 + s));
    }
}

// The confirm command starts the program and Elapse lets its busy time pass, so that what follows
// sees the finished page.
void Confirm(Rig& rig) {
    rig.Cmd(0x10);
    rig.Elapse();
}

// Three more read cycles on every socket, with each socket's read-back
// register afterwards: where each part's column stands.
void ReadOn(Rig& rig) {
    // All sockets on, socket 0 selected: parts that were switched off during the run are clocked
    // here too, so a part that moved when it should have stood still gives itself away.
    reg::Write16(A(kDutCtrl), 0xF000);
    for (int i = 0; i < 3; ++i) {
        rig.seen.push_back(reg::Read16(A(kReadData)));
        for (unsigned s = 0; s < 4; ++s) rig.seen.push_back(reg::Read16(A(kSktData0 + 4 * s)));
    }
}

// Leaves the other fields at their defaults, so the caller fills in only what the op needs.
Run MakeRun(Op op, uint32_t addr) {
    Run r;
    r.op = op;
    r.addr = addr;
    return r;
}
Run DataRun(std::vector<uint16_t> words) {
    Run r = MakeRun(Op::WritePort, A(kDataPort));
    r.words = std::move(words);
    return r;
}
Run ReadRun(uint32_t addr, size_t n) {
    Run r = MakeRun(Op::ReadPort, addr);
    r.reads = n;
    return r;
}
// Each pair writes the expected word to the compare register and then reads the data port, whose
// answer has one bit per mismatching socket. `stop` thus names the sockets whose mismatch ends the
// run.
Run CompareRun(std::vector<uint16_t> values, uint16_t stop) {
    Run r = MakeRun(Op::Exchange, A(kCompare));
    r.words = std::move(values);
    r.raddr = A(kDataPort);
    r.stop = stop;
    return r;
}

std::vector<uint16_t> Slice(const std::vector<uint16_t>& w, size_t from, size_t n) {
    std::vector<uint16_t> out;
    // Past the end of the page the slice goes on with zeros: 30 words from 254 of a 264-word page
    // are 10 page words and 20 zeros.
    for (size_t i = from; i < from + n; ++i) out.push_back(i < w.size() ? w[i] : 0x0000);
    return out;
}

std::vector<Row> DataPortWriteRows() {
    const Setup wide;
    const Setup narrow = runrig::AllNarrow();
    Setup mixed;
    mixed.geo[2] = mixed.geo[3] = runrig::Narrow();
    // The traced row counts 6 + 12 + 1 cycles: the command with five address bytes, twelve data
    // words and the confirm.
    Setup traced;
    traced.trace = true;
    Setup holes;
    // 0xB leaves socket 2 empty, and dead 0x2 is socket 1.
    holes.populated = 0xB;
    holes.dead = 0x2;
    const std::vector<uint16_t> page = BusWords(PageOf(wide.geo[0]), wide.geo[0]);
    std::vector<uint16_t> bytes_with_junk;
    // The upper byte is junk that an 8-bit part has to ignore; the row then expects the plain
    // page.
    for (uint16_t b : BusWords(PageOf(narrow.geo[0]), narrow.geo[0])) bytes_with_junk.push_back(uint16_t(0xA500 | b));
    auto program = [](Rig& r) { r.StartProgram(kRow, 0); };
    auto page_is_data = [page](const Rig& r, const Result&) {
        // Byte 3 is the low half of word 1, so this checks the byte order too; the count below
        // shows that the page was programmed exactly once.
        EXPECT_EQ(r.devs[0]->RawPage(1, 2)[3], uint8_t(page[1]));
        EXPECT_EQ(r.devs[0]->ProgramCount(1, 2), 1u);
    };
    // In the row that runs past the page end, column 250 leaves 14 of 264 words, so a 30-word run
    // crosses the end. One violation is expected for the whole overrun, not one per word.
    return {
        {"plain data, 16-bit parts", wide, program, DataRun(page), Confirm, page_is_data},
        {"plain data, 8-bit parts take the low bytes", narrow, program, DataRun(bytes_with_junk), Confirm,
         [](const Rig& r, const Result&) { EXPECT_SAME_BYTES(r.devs[1]->RawPage(1, 2), PageOf(runrig::Narrow())); }},
        {"plain data, 16-bit and 8-bit parts side by side", mixed, program, DataRun(page), Confirm, nullptr},
        {"data on from a column past the page end", wide, [](Rig& r) { r.StartProgram(kRow, 250); },
         DataRun(Slice(page, 0, 30)), Confirm,
         [](const Rig& r, const Result&) { EXPECT_EQ(r.devs[3]->Violations().size(), 1u); }},
        {"CLE set: a run of commands", wide, [](Rig&) { reg::Set32(A(kCtrl), runrig::kCleBit); },
         DataRun({0x70, 0x42, 0xFF}),
         [](Rig& r) {
             // CLE must fall before the program that follows, or its address and data would go out
             // as commands.
             reg::Clear32(A(kCtrl), runrig::kCleBit);
             // The run ended with 0xFF, which resets the part and keeps it busy. The small program
             // afterwards shows that it takes commands again.
             r.Elapse();
             r.StartProgram(kRow, 4);
             reg::Write16(A(kDataPort), 0x1234);
             Confirm(r);
         },
         [](const Rig& r, const Result&) {
             EXPECT_EQ(r.devs[0]->ViolationCount(sim::NandViolationKind::Protocol), 1u) << "0x42";
         }},
        {"ALE set: a run of address bytes, one too many", wide,
         [](Rig& r) {
             r.Cmd(0x80);
             // ALE stays up, so the words of the run become address bytes: two for the column,
             // three for the row, and 0x77 as the surplus one.
             reg::Set32(A(kCtrl), runrig::kAleBit);
         },
         DataRun({0x02, 0x00, kRow, 0x00, 0x00, 0x77}),
         [](Rig& r) {
             reg::Clear32(A(kCtrl), runrig::kAleBit);
             // Column 2 is byte 4 of the page, so the two words fill bytes 4 to 7 and byte 7 is
             // 0x04. That holds only if the surplus address byte moved nothing.
             for (uint16_t v : {0x0102, 0x0304}) reg::Write16(A(kDataPort), v);
             Confirm(r);
         },
         [](const Rig& r, const Result&) { EXPECT_EQ(r.devs[2]->RawPage(1, 2)[7], 0x04); }},
        {"sockets 1 and 3 on their own address registers", wide,
         [](Rig& r) {
             r.StartProgram(kRow, 0);
             reg::Write16(A(kAddr0 + 4), 0x1234);
             reg::Write16(A(kAddr0 + 12), 0x00AB);
             // 0xA is sockets 1 and 3. Socket 3 then takes 0x00AB for each word of the run, so its
             // even bytes, 0x40 among them, are 0x00.
             reg::Write16(A(kAddrEnable), 0xA);
         },
         DataRun(page),
         [](Rig& r) {
             reg::Write16(A(kAddrEnable), 0);
             Confirm(r);
         },
         [](const Rig& r, const Result&) { EXPECT_EQ(r.devs[3]->RawPage(1, 2)[0x40], 0x00); }},
        {"sockets 1 and 3 switched off", wide,
         [](Rig& r) {
             r.StartProgram(kRow, 0);
             // Comes after StartProgram, so all four parts have the command and address but
             // sockets 1 and 3 get no data. They are switched on again before the confirm.
             reg::Write16(A(kDutCtrl), 0x5000);
         },
         DataRun(page),
         [](Rig& r) {
             reg::Write16(A(kDutCtrl), 0xF000);
             Confirm(r);
         },
         nullptr},
        {"an empty socket and a dead part", holes, program, DataRun(page), Confirm, nullptr},
        {"legacy bus, socket 1's chip enable high", wide,
         [](Rig& r) {
             r.UseLegacyBus();
             // Bit 1 is socket 1's chip enable, high meaning not selected. It is set before the
             // program starts so that this part misses the whole sequence and its page stays
             // erased.
             reg::Write32(A(kCtrl), 0x2);
             r.StartProgram(kRow, 0);
         },
         DataRun(page), Confirm,
         [](const Rig& r, const Result&) { EXPECT_TRUE(r.devs[1]->PageErased(1, 2)); }},
        {"data without a program command", wide, [](Rig& r) { r.Elapse(); }, DataRun(Slice(page, 0, 5)), nullptr,
         [](const Rig& r, const Result&) { EXPECT_EQ(r.devs[0]->Violations().size(), 5u); }},
        {"data while the part is busy", wide, [](Rig& r) { r.Cmd(0xFF); }, DataRun(Slice(page, 0, 4)), nullptr,
         [](const Rig& r, const Result&) {
             EXPECT_EQ(r.devs[0]->ViolationCount(sim::NandViolationKind::WhileBusy), 4u) << "no poll made it ready";
         }},
        {"with the cycle trace on", traced, program, DataRun(Slice(page, 0, 12)), Confirm,
         [](const Rig& r, const Result&) { EXPECT_EQ(r.fpga->Trace().size(), 6u + 12u + 1u); }},
    };
}

std::vector<Row> ReadRows() {
    const Setup wide;
    const Setup narrow = runrig::AllNarrow();
    Setup traced;
    traced.trace = true;
    Setup dead0;
    dead0.dead = 0x1;
    // Builds a `before` hook. In dut_ctrl the top nibble is the sockets that are on and the next
    // one the socket that is read: 0xF200 is all on, socket 2 read, and 0xD100 reads socket 1
    // while it is off.
    auto read_from = [](uint16_t dut_ctrl, uint32_t col, bool via_status) {
        // Captured by value because the hook runs long after read_from has returned.
        return [=](Rig& r) {
            LoadDistinctPages(r);
            reg::Write16(A(kDutCtrl), dut_ctrl);
            r.StartRead(kRow, col, via_status);
        };
    };
    // 264 words. The row past the page end starts at 258, so six of its ten reads bring data and
    // the last four find the bus high.
    const uint32_t wide_words = PageWordsOf(wide);
    return {
        {"page data of the selected socket 2", wide, read_from(0xF200, 0, false), ReadRun(A(kReadData), wide_words),
         ReadOn,
         [](const Rig& r, const Result& res) {
             // Word 1 of socket 2's page is its bytes 2 and 3.
             EXPECT_EQ(res.answers[1], be::Load16(&r.devs[2]->RawPage(1, 2)[2]));
         }},
        {"the selected socket 1 switched off", wide, read_from(0xD100, 0, false), ReadRun(A(kReadData), 40), ReadOn,
         [](const Rig&, const Result& res) { EXPECT_EQ(res.answers[7], 0xFFFFu); }},
        {"the selected socket 0 a dead part", dead0, read_from(0xF000, 0, false), ReadRun(A(kReadData), 40), ReadOn,
         [](const Rig&, const Result& res) { EXPECT_EQ(res.answers[7], 0xFFFFu); }},
        {"8-bit parts", narrow, read_from(0xF300, 0, false), ReadRun(A(kReadData), PageWordsOf(narrow)), ReadOn,
         nullptr},
        {"past the page end", wide, read_from(0xF000, wide_words - 6, false), ReadRun(A(kReadData), 10), ReadOn,
         [](const Rig& r, const Result& res) {
             EXPECT_EQ(res.answers[9], 0xFFFFu);
             // Socket 1 is not the one being read but is clocked all the same. The four reads
             // beyond the end and the three of ReadOn add up to a single violation.
             EXPECT_EQ(r.devs[1]->Violations().size(), 1u);
         }},
        {"right after a status read and 0x00", wide, read_from(0xF100, 0, true), ReadRun(A(kReadData), wide_words),
         ReadOn, nullptr},
        {"status while the part resets", wide, [](Rig& r) {
             r.Cmd(0xFF);
             r.Cmd(0x70);
         }, ReadRun(A(kReadData), 5),
         nullptr,
         [](const Rig&, const Result& res) {
             EXPECT_EQ(res.answers[0], 0x80u);
             // Bit 6 comes up when the part is ready. It changes within the five reads, so a run
             // that repeated its first answer would be caught.
             EXPECT_EQ(res.answers[4], 0xC0u);
         }},
        {"identity bytes", wide,
         [](Rig& r) {
             r.Cmd(0x90);
             r.Addr(0x00);
         },
         ReadRun(A(kReadData), 5), nullptr, nullptr},
        {"the data port: mismatch bits", wide,
         [=](Rig& r) {
             read_from(0xF000, 0, false)(r);
             // The compare value stays the same for all 16 reads, so the answers follow the page
             // data alone.
             reg::Write16(A(kCompare), 0x1234);
         },
         ReadRun(A(kDataPort), 16), ReadOn, nullptr},
        {"with the cycle trace on", traced, read_from(0xF200, 0, false), ReadRun(A(kReadData), 12), ReadOn, nullptr},
    };
}

// The words with one of them changed.
std::vector<uint16_t> Modified(std::vector<uint16_t> words, size_t at) {
    // Flips one bit in each half of the word, so the difference shows on 8-bit and 16-bit parts
    // alike.
    words[at] = uint16_t(words[at] ^ 0x0101);
    return words;
}

std::vector<Row> CompareRows() {
    const Setup wide;
    const Setup narrow = runrig::AllNarrow();
    Setup mixed;
    mixed.geo[2] = mixed.geo[3] = runrig::Narrow();
    // The traced row starts at word 90, so the mismatch at word 100 is its eleventh pair.
    Setup traced;
    traced.trace = true;
    Setup dead1;
    // Socket 1 is dead. A stop mask of 0x1 ignores its mismatches and the page runs through; 0x2
    // ends the run after one pair.
    dead1.dead = 0x2;
    Setup two_dies;
    two_dies.geo[3].dies = 2;
    const std::vector<uint16_t> page = BusWords(PageOf(wide.geo[0]), wide.geo[0]);
    const std::vector<uint16_t> bytes = BusWords(PageOf(narrow.geo[0]), narrow.geo[0]);
    const uint32_t words = PageWordsOf(wide);
    auto read_from = [](uint32_t col, bool via_status) {
        return [=](Rig& r) {
            LoadPages(r);
            r.StartRead(kRow, col, via_status);
        };
    };
    auto done = [](size_t n) {
        return [n](const Rig&, const Result& res) { EXPECT_EQ(res.done, n); };
    };
    auto stopped_at_100 = [](const Rig&, const Result& res) {
        // An assertion, because a shorter run would put the index below out of range. A hundred
        // matching pairs and the one that stops make 101.
        ASSERT_EQ(res.done, 101u);
        EXPECT_EQ(res.answers[100], 0x4u);
    };
    return {
        {"a page alike everywhere but socket 2", wide, read_from(0, false), CompareRun(page, 0x0), ReadOn,
         [](const Rig&, const Result& res) {
             ASSERT_EQ(res.done, 264u);
             EXPECT_EQ(res.answers[100], 0x4u);
             // The next answer is 0 again: the run goes on past the mismatch with all the parts in
             // step.
             EXPECT_EQ(res.answers[101], 0x0u);
         }},
        {"stop at the mismatch in the middle", wide, read_from(0, false), CompareRun(page, 0xF), ReadOn,
         stopped_at_100},
        {"a word that every socket misses, three of them sharing the page", wide, read_from(0, false),
         CompareRun(Modified(page, 50), 0x0), ReadOn,
         [](const Rig&, const Result& res) {
             ASSERT_EQ(res.done, 264u);
             // The changed word 50 is the expected one, so all four sockets miss it, while at word
             // 100 only socket 2 does.
             EXPECT_EQ(res.answers[50], 0xFu);
             EXPECT_EQ(res.answers[100], 0x4u);
         }},
        {"a stop mask the mismatch misses", wide, read_from(0, false), CompareRun(page, 0x1), ReadOn, done(words)},
        {"the compare mask hides the difference", wide,
         [=](Rig& r) {
             read_from(0, false)(r);
             // 0x0100 is exactly the bit LoadPages flips on a 16-bit part, so even stop mask 0xF
             // finds nothing.
             reg::Write16(A(kCompareMask), 0x0100);
         },
         CompareRun(page, 0xF), ReadOn, done(words)},
        {"right after a status read and 0x00", wide, read_from(0, true), CompareRun(page, 0xF), ReadOn,
         stopped_at_100},
        {"on past the page end", wide, read_from(words - 10, false), CompareRun(Slice(page, words - 10, 30), 0x0),
         ReadOn,
         [](const Rig& r, const Result& res) {
             ASSERT_EQ(res.done, 30u);
             EXPECT_EQ(res.answers[9], 0x0u);
             // The run starts at word 254, so answers 0 to 9 are page data. From answer 10 on, the
             // expected zeros meet 0xFFFF.
             EXPECT_EQ(res.answers[10], 0xFu) << "beyond the end the bus floats high";
             EXPECT_EQ(r.devs[0]->Violations().size(), 1u);
         }},
        {"a dead part the stop mask ignores", dead1, read_from(0, false), CompareRun(page, 0x1), ReadOn, done(words)},
        {"a dead part stops the run at once", dead1, read_from(0, false), CompareRun(page, 0x2), ReadOn, done(1)},
        {"8-bit parts", narrow, read_from(0, false), CompareRun(bytes, 0xF), ReadOn, stopped_at_100},
        {"16-bit and 8-bit parts side by side", mixed, read_from(0, false), CompareRun(page, 0x0), ReadOn, nullptr},
        {"the mismatching socket switched off", wide,
         [=](Rig& r) {
             read_from(0, false)(r);
             // 0xB leaves out socket 2, the only one that differs, so the whole page compares
             // equal.
             reg::Write16(A(kDutCtrl), 0xB000);
         },
         CompareRun(page, 0xF), ReadOn, done(words)},
        {"per-socket compare against the address registers", wide,
         [=](Rig& r) {
             read_from(0, false)(r);
             // All four registers hold word 0 and the run leaves them alone, although it keeps
             // writing the compare register. This mode has to ignore those writes.
             for (unsigned s = 0; s < 4; ++s) reg::Write16(A(kAddr0 + 4 * s), page[0]);
             reg::Write16(A(kAddrMode), 0x0008);
         },
         CompareRun(Slice(page, 0, 8), 0xF), ReadOn, nullptr},
        {"a stuck bit in the compare register", wide,
         [=](Rig& r) {
             read_from(0, false)(r);
             // Set after the read has started, so it acts on the expected words the run writes;
             // the run may not compare with the plain values from its buffer.
             r.fpga->StickBit(A(kCompare), 2, 3, true);
         },
         CompareRun(Slice(page, 0, 40), 0x0), ReadOn, nullptr},
        {"two selected dies of one part drive the bus", two_dies, read_from(0, false), CompareRun(Slice(page, 0, 20), 0),
         ReadOn,
         [](const Rig& r, const Result&) {
             EXPECT_EQ(r.devs[3]->ViolationCount(sim::NandViolationKind::BusContention), 20u + 3u) << "and three read on";
         }},
        {"with the cycle trace on", traced, read_from(90, false), CompareRun(Slice(page, 90, 20), 0xF), ReadOn,
         done(11)},
    };
}

std::vector<Row> BufferRamRows() {
    Setup qw;
    qw.version = 0xF112;
    qw.revision = 2;
    const std::vector<uint8_t> bytes = fpgatest::PatternPage(256, 3);
    std::vector<uint32_t> longs;
    // 256 bytes make 64 words, first byte on top.
    for (size_t i = 0; i < bytes.size(); i += 4) longs.push_back(be::Load32(&bytes[i]));
    auto fill = [bytes](uint32_t at) {
        return [=](Rig& r) {
            // Poke takes an offset and goes to the model directly, so the fill needs no bus
            // address.
            for (size_t i = 0; i < bytes.size(); i += 4) r.fpga->Poke(at + uint32_t(i), be::Load32(&bytes[i]), 4);
        };
    };
    // Reads the area back word by word, the words around it included.
    auto read_back = [](uint32_t at, uint32_t n) {
        return [=](Rig& r) {
            for (uint32_t i = 0; i < n + 2; ++i) r.seen.push_back(reg::Read32(A(at - 4 + 4 * i)));
        };
    };
    Run write_block = MakeRun(Op::WriteBlock, A(kPageBuf0 + 0x100));
    write_block.longs = longs;
    Run write_bytes = MakeRun(Op::WriteBytes, A(kQwPageRam + 0x4780));
    write_bytes.bytes = bytes;
    Run read_block = MakeRun(Op::ReadBlock, A(kPageBuf0));
    read_block.reads = 64;
    // A copy of the block read with another address; it still reads 64 words.
    Run read_back_ram = read_block;
    read_back_ram.addr = A(kQwReadBack + 0x40);
    Run masks = MakeRun(Op::WriteBlock, A(kSmSwitchMask0));
    // Three words, one for each of the three switch masks in a row. They are nonzero, so the model
    // must see them as set after the run.
    masks.longs = {0xFFFF, 0x30000000u, 0x2};
    Run sequencer_regs = MakeRun(Op::ReadBlock, A(kSmCtrl));
    sequencer_regs.reads = 4;
    // Only bits set in the mask count. With ~7u, 0x1238 against 0x123F differs by 7, which is
    // masked off, so all 50 polls succeed; against 0x1230 it differs by 8, so the first one fails.
    auto poll = [](uint32_t addr, uint32_t want, uint32_t mask) {
        Run r = MakeRun(Op::Poll, A(addr));
        r.want = want;
        r.mask = mask;
        r.reads = 50;
        return r;
    };
    auto set = [](uint32_t addr, uint32_t value) { return [=](Rig&) { reg::Write32(A(addr), value); }; };
    return {
        {"words into page buffer 0", Setup(), nullptr, write_block, read_back(kPageBuf0 + 0x100, 64), nullptr},
        {"bytes into the page RAM across its end", qw, nullptr, write_bytes, read_back(kQwPageRam + 0x4780, 64),
         nullptr},
        {"words out of page buffer 0", Setup(), fill(kPageBuf0), read_block, nullptr,
         [bytes](const Rig&, const Result& res) { EXPECT_EQ(res.answers[1], be::Load32(&bytes[4])); }},
        {"words out of page buffer 0 with a stuck bit among them", Setup(),
         [=](Rig& r) {
             fill(kPageBuf0)(r);
             // Offset 0x20 is word 8 and bit 5 is 0x20, which is what the expectation picks out.
             r.fpga->StickBit(A(kPageBuf0 + 0x20), 4, 5, true);
         },
         read_block, nullptr, [](const Rig&, const Result& res) { EXPECT_EQ(res.answers[8] & 0x20, 0x20u); }},
        {"words out of the read-back RAM", qw, fill(kQwReadBack + 0x40), read_back_ram, nullptr, nullptr},
        {"words into the switch masks", Setup(), nullptr, masks, nullptr,
         [](const Rig& r, const Result&) { EXPECT_TRUE(r.fpga->SwitchMasksSet()); }},
        {"words out of the sequencer registers", Setup(), nullptr, sequencer_regs, nullptr, nullptr},
        {"a poll of a register holding what it should", qw, set(kQwBramAddr, 0x1238), poll(kQwBramAddr, 0x123F, ~7u),
         nullptr, [](const Rig&, const Result& res) { EXPECT_EQ(res.done, 50u); }},
        {"a poll of a register holding something else", qw, set(kQwBramAddr, 0x1238), poll(kQwBramAddr, 0x1230, ~7u),
         nullptr, [](const Rig&, const Result& res) { EXPECT_EQ(res.done, 0u); }},
        {"a poll of a register with a stuck bit", Setup(),
         [](Rig& r) {
             reg::Write32(A(kPinCfg), 0x0F0F0000u);
             // Bit 16 is already 1 in 0x0F0F0000, so the stuck level leaves the polled value as it
             // is.
             r.fpga->StickBit(A(kPinCfg), 4, 16, true);
         },
         poll(kPinCfg, 0x0F0F0000u, ~0u), nullptr, nullptr},
        {"a poll of the sequencer status while it counts down", Setup(),
         [](Rig&) {
             reg::Write32(A(kSmCount), 0x005);  // no bus width: the start fails at once
             // The count must be in place before this write starts the sequencer. The first status
             // read is not yet 0x02, so the poll ends with 0.
             reg::Write32(A(kSmCtrl), 0x100);
         },
         poll(kSmCtrl, 0x02, 0xFF), nullptr, [](const Rig&, const Result& res) { EXPECT_EQ(res.done, 0u); }},
        {"a poll of buffer RAM", Setup(), fill(kPageBuf0), poll(kPageBuf0 + 4, be::Load32(&bytes[4]), ~0u), nullptr,
         [](const Rig&, const Result& res) { EXPECT_EQ(res.done, 50u); }},
    };
}

// Drives a row once on a fresh rig and records what is left behind. Both sides take this same path
// and differ only in the call that makes the run, so a difference between two snapshots comes from
// there.
Snapshot Drive(const Row& row, bool at_once, bool pairs = false) {
    Rig rig(row.setup);
    if (row.before) row.before(rig);
    // Counted around the run alone, so that the accesses of the hooks stay out of the figure. A
    // run must account for as many bus accesses as its loop.
    const uint64_t accesses = sim::Bus::Instance().AccessCount();
    const Result res = at_once ? AtOnce(row.run, pairs) : OneByOne(row.run);
    Snapshot snap;
    snap.Fact("bus accesses of the run: %llu",
              static_cast<unsigned long long>(sim::Bus::Instance().AccessCount() - accesses));
    snap.Fact("pairs made: %zu", res.done);
    for (size_t i = 0; i < res.answers.size(); ++i) snap.Fact("answer %zu: 0x%X", i, res.answers[i]);
    // Goes before Take because it changes the parts and adds to what the rig has seen, both of
    // which belong in the comparison.
    if (row.after) row.after(rig);
    snap.Take(rig, {kRow});
    // Checked after the `after` hook, so counts include its cycles, as in the contention row's 20
    // + 3.
    if (at_once && row.expect) row.expect(rig, res);
    return snap;
}

void ExpectRunsLikeSingleAccesses(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Snapshot want = Drive(row, false);
        const Snapshot got = Drive(row, true);
        // The difference comes back as text, empty when the snapshots agree, so a failure prints
        // what differs.
        EXPECT_EQ(runrig::Difference(got, want), "");
        // AtOnce looks at `pairs` only for these two kinds; the others would merely repeat the
        // same run.
        if (row.run.op == Op::WritePort || row.run.op == Op::Exchange) {
            EXPECT_EQ(runrig::Difference(Drive(row, true, true), want), "") << "as byte pairs";
        }
    }
}

TEST(FpgaRuns, DataPortWriteRunsMakeTheCyclesOfSingleWrites) { ExpectRunsLikeSingleAccesses(DataPortWriteRows()); }

TEST(FpgaRuns, ReadPortRunsMakeTheCyclesOfSingleReads) { ExpectRunsLikeSingleAccesses(ReadRows()); }

TEST(FpgaRuns, CompareExchangesMakeTheCyclesOfSingleCompares) { ExpectRunsLikeSingleAccesses(CompareRows()); }

// None of these runs goes through the data port, so the answers, the access counts and the words
// read back carry the comparison.
TEST(FpgaRuns, BufferRamRunsMakeTheAccessesOfSingleWords) { ExpectRunsLikeSingleAccesses(BufferRamRows()); }

}  // namespace
