// The sequencer moves page data to and from the parts in runs where it can;
// with the cycle trace on it goes cycle by cycle. Each situation is driven
// both ways on a fresh FPGA and parts, and the results must agree.
#include <gtest/gtest.h>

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

constexpr uint32_t kWide = 0x415;    // 16-bit bus, five address cycles, read confirm
constexpr uint32_t kNarrow = 0x315;  // the same on an 8-bit bus
constexpr uint32_t kVerify = 0x20;   // interleaved verify

// Socket s programs block 1 + s, page 2.
uint32_t RowOf(unsigned s) { return (1 + s) * 4 + 2; }
// With four pages to a block these are rows 6, 10, 14 and 18. Every socket gets a different row,
// so data sent to the wrong socket's address shows up in the snapshot.
const std::vector<uint32_t> kRows = {RowOf(0), RowOf(1), RowOf(2), RowOf(3)};

// One situation. Drive runs it once with the trace and once without; the hooks may be left empty,
// and only the drive without the trace calls expect.
struct SeqRow {
    const char* name;
    Setup setup;
    uint32_t config;
    uint32_t words;              // transfer length in bus words
    uint32_t qw_offset = 0;      // Quickwave page-RAM offset, bus words
    // Non-zero also moves the page to kPageBuf1 and the row addresses to the descriptor at 0x20.
    // The bits are ORed with words into the transfer word, for example 0x30000000 | 264 =
    // 0x30000108.
    uint32_t second = 0;         // transfer-word bits of the second buffer
    std::function<void(Rig&)> faults;          // before the program
    std::function<void(Rig&)> before_compare;  // between program and compare
    std::function<void(const Rig&)> expect;    // on the rig that took runs
};

// Only the width field counts: 0x415 gives 2 and 0x315 gives 1, and the verify bit 0x20 lies
// outside the mask.
uint32_t BytesPerWord(uint32_t config) { return (config & 0x700) == 0x300 ? 1 : 2; }

// The pattern depends only on length and seed, so an expect hook can build the same page again
// with seed 5 instead of being handed it.
std::vector<uint8_t> PageFor(const SeqRow& row) {
    return fpgatest::PatternPage(size_t(row.words) * BytesPerWord(row.config), 5);
}

// Where the sequencer takes the page from: buffer RAM, or the page RAM from
// the offset on, wrapping at its end.
void FillPage(Rig& rig, const SeqRow& row, const std::vector<uint8_t>& page) {
    const bool qw = row.setup.version == 0xF112;
    // The offset register counts bus words while the RAM is addressed in bytes. On a 16-bit bus,
    // (kQwPageRamSize - 100) / 2 words start 100 bytes before the end, so a 528-byte page puts its
    // last 428 bytes at the RAM's start.
    const uint32_t start = (row.qw_offset * BytesPerWord(row.config)) % kQwPageRamSize;
    for (size_t i = 0; i < page.size(); ++i) {
        uint32_t at;
        if (qw)
            at = kQwPageRam + (start + uint32_t(i)) % kQwPageRamSize;
        else
            at = (row.second ? kPageBuf1 : kPageBuf0) + uint32_t(i);
        rig.fpga->Poke(at, page[i], 1);
    }
}

// Words 2 to 4 hold the low, middle and high row bytes, with one byte lane for each socket and
// socket 0 lowest. Rows 6, 10, 14 and 18 give w[2] = 0x120E0A06 and zero in the other words.
void Describe(const SeqRow& row) {
    uint32_t w[5] = {0, 0, 0, 0, 0};
    for (unsigned s = 0; s < 4; ++s)
        for (unsigned k = 0; k < 3; ++k) w[2 + k] |= ((RowOf(s) >> (8 * k)) & 0xFF) << (8 * s);
    const uint32_t desc = kDescriptors + (row.second ? 0x20 : 0);
    for (unsigned k = 0; k < 5; ++k) reg::Write32(A(desc + 4 * k), w[k]);
}

// Returns the status byte, or 0x01 if the sequencer is still busy after 100 polls. The transfer
// word has to be in place before the strobe, because writing the strobe is what starts the
// transfer.
uint32_t Start(uint32_t strobe, uint32_t xfer) {
    reg::Write32(A(kSmStartAddr), xfer);
    reg::Write32(A(kSmCtrl), strobe);
    uint32_t st = 0x01;
    // These polls are bus accesses too and Drive counts them, so both ways must also stay busy for
    // the same number of reads.
    for (int i = 0; i < 100 && st == 0x01; ++i) st = reg::Read32(A(kSmCtrl)) & 0xFF;
    return st;
}

// Program, then compare, of the row's page; cycle by cycle with `trace`.
Snapshot Drive(const SeqRow& row, bool trace) {
    Setup setup = row.setup;
    setup.trace = trace;
    Rig rig(setup);
    // The three masks hand the device pins to the sequencer; a start while the processor still
    // owns the data lines throws sim::FpgaFault.
    reg::Write32(A(kSmSwitchMask0), 0xFFFF);
    reg::Write32(A(kSmSwitchMask0 + 4), 0x30000000u);
    reg::Write32(A(kSmSwitchMask0 + 8), 0x2);
    reg::Write32(A(kSmCount), row.config);
    reg::Write32(A(kQwOffset), row.qw_offset);
    FillPage(rig, row, PageFor(row));
    Describe(row);
    // This comes after the page and descriptor are written, so a hook can overwrite the page RAM
    // or make a buffer bit stick without FillPage undoing it.
    if (row.faults) row.faults(rig);
    const uint32_t xfer = row.second | row.words;
    // Counting starts after the set-up, so the difference covers the two starts, their polls, the
    // result reads and whatever before_compare does on the bus.
    const uint64_t accesses = sim::Bus::Instance().AccessCount();
    rig.seen.push_back(Start(0x100, xfer));
    // Read here as well as after the compare, since with kVerify the program pass produces compare
    // results of its own.
    rig.seen.push_back(reg::Read32(A(kSmCompQ)));
    rig.seen.push_back(reg::Read32(A(kSmBitErr)));
    if (row.before_compare) row.before_compare(rig);
    rig.seen.push_back(Start(0x200, xfer));
    rig.seen.push_back(reg::Read32(A(kSmCompQ)));
    rig.seen.push_back(reg::Read32(A(kSmBitErr)));
    Snapshot snap;
    snap.Fact("bus accesses: %llu", static_cast<unsigned long long>(sim::Bus::Instance().AccessCount() - accesses));
    // Only one of the two drives records a trace, so including it would make the snapshots differ
    // every time.
    snap.Take(rig, kRows, /*with_trace=*/false);
    // The traced drive needs no call of its own: its snapshot must equal this one, which ties it
    // to the same results.
    if (!trace && row.expect) row.expect(rig);
    return snap;
}

// The blocks and page are those RowOf gives sockets 1 and 3, so the flips fall inside the page
// just programmed: one bit in socket 1, three in socket 3.
void FlipBits(Rig& r) {
    r.devs[1]->InjectBitFlip(2, 2, 100, 0);
    for (uint32_t b = 0; b < 3; ++b) r.devs[3]->InjectBitFlip(4, 2, b, 1);
}

// The mismatch register has one bit per socket, so sockets 1 and 3 give 0xA. The count register
// has four bits per socket, so one flip in socket 1 and three in socket 3 give 0x3010.
void ExpectFlipsFound(const Rig& r) {
    EXPECT_EQ(r.fpga->Peek(kSmCompQ, 4), 0xAu);
    EXPECT_EQ(r.fpga->Peek(kSmBitErr, 4), 0x3010u);
}

std::vector<SeqRow> Rows() {
    const Setup wide;
    const Setup narrow = runrig::AllNarrow();
    Setup qw;
    qw.version = 0xF112;
    qw.revision = 2;
    Setup qw_narrow = narrow;
    qw_narrow.version = 0xF112;
    qw_narrow.revision = 2;
    Setup one_narrow;
    one_narrow.geo[2] = runrig::Narrow();
    Setup holes;
    holes.populated = 0xD;  // socket 1 empty
    holes.dead = 0x1;
    Setup two_dies;
    two_dies.geo[0].dies = 2;
    const uint32_t w16 = wide.geo[0].PageWords();
    const uint32_t w8 = narrow.geo[0].PageWords();
    // An offset 100 bytes before the end of the page RAM: the page wraps.
    const uint32_t wrap16 = (kQwPageRamSize - 100) / 2;
    // An odd distance, so the 528-byte page splits into 37 and 491 bytes and the break is not on a
    // word boundary.
    const uint32_t wrap8 = kQwPageRamSize - 37;
    return {
        {"standard FPGA, 16-bit parts, flipped bits on sockets 1 and 3", wide, kWide, w16, 0, 0, nullptr, FlipBits,
         ExpectFlipsFound},
        {"8-bit parts", narrow, kNarrow, w8, 0, 0, nullptr, FlipBits, ExpectFlipsFound},
        {"the second page buffer", wide, kWide, w16, 0, 0x20000000u | (0x1000u << 16), nullptr, FlipBits,
         ExpectFlipsFound},
        {"Quickwave, the page wraps round the page RAM's end", qw, kWide, w16, wrap16, 0, nullptr, FlipBits,
         [](const Rig& r) {
             ExpectFlipsFound(r);
             // Looks at the stored page of a socket without flips. A wrap done wrongly in the same
             // way by program and compare would still compare equal, and only this check would
             // catch it.
             EXPECT_SAME_BYTES(r.devs[0]->RawPage(1, 2), fpgatest::PatternPage(2 * 264, 5));
         }},
        {"Quickwave, 8-bit parts, the page wraps", qw_narrow, kNarrow, w8, wrap8, 0, nullptr, FlipBits,
         [](const Rig& r) {
             ExpectFlipsFound(r);
             EXPECT_SAME_BYTES(r.devs[2]->RawPage(3, 2), fpgatest::PatternPage(528, 5));
         }},
        {"Quickwave, interleaved verify of a wrapped page", qw, kWide | kVerify, w16, wrap16, 0,
         [](Rig& r) { r.devs[2]->InjectBitFlip(3, 2, 500, 6); }, nullptr,
         [](const Rig& r) { EXPECT_EQ(r.fpga->Peek(kSmCompQ, 4), 0x4u); }},
        {"the compare mask hides some flipped bits", wide, kWide, w16, 0, 0, nullptr,
         [](Rig& r) {
             FlipBits(r);
             // A set mask bit is left out of the compare. Even bytes travel in the upper half of
             // the bus word, so 0x0002 hides only socket 3's flip in byte 1; its flips in bytes 0
             // and 2 sit at 0x0200 and still count.
             reg::Write16(A(kCompareMask), 0x0002);
         },
         [](const Rig& r) {
             EXPECT_EQ(r.fpga->Peek(kSmCompQ, 4), 0xAu);
             EXPECT_EQ(r.fpga->Peek(kSmBitErr, 4), 0x2010u) << "the flip in byte 1 is masked";
         }},
        {"a word of the page buffer changed after the program: every socket misses it, three sharing their page",
         wide, kWide, w16, 0, 0, nullptr,
         [](Rig& r) {
             // Changes bit 0 of byte 9 in the buffer only, so every socket is one bit off. Socket
             // 1 has a flip of its own as well and counts two, which makes 0x1121.
             r.fpga->Poke(kPageBuf0 + 8, r.fpga->Peek(kPageBuf0 + 8, 4) ^ 0x00010000u, 4);
             r.devs[1]->InjectBitFlip(2, 2, 100, 0);
         },
         [](const Rig& r) {
             EXPECT_EQ(r.fpga->Peek(kSmCompQ, 4), 0xFu);
             EXPECT_EQ(r.fpga->Peek(kSmBitErr, 4), 0x1121u);
         }},
        {"16-bit parts on an 8-bit sequencer", wide, kNarrow, w16, 0, 0, nullptr, FlipBits, nullptr},
        {"one 8-bit part among 16-bit parts", one_narrow, kWide, w16, 0, 0, nullptr, FlipBits, nullptr},
        {"a dead part, an empty socket and a part that never gets ready", holes, kWide, w16, 0, 0,
         [](Rig& r) { r.devs[2]->SetNeverReady(true); }, nullptr,
         [](const Rig& r) { EXPECT_EQ(r.fpga->Peek(kSmCompQ, 4), 0x1u) << "the dead part reads all ones"; }},
        {"a transfer longer than the page", wide, kWide, w16 + 20, 0, 0, nullptr, nullptr,
         [](const Rig& r) { EXPECT_EQ(r.devs[3]->Violations().size(), 2u) << "program and read past the end"; }},
        {"two dies of one part both selected", two_dies, kWide, w16, 0, 0, nullptr, nullptr,
         [](const Rig& r) { EXPECT_GT(r.devs[0]->ViolationCount(sim::NandViolationKind::BusContention), 0u); }},
        {"a stuck bit in the page buffer", wide, kWide, w16, 0, 0,
         [](Rig& r) {
             r.fpga->Poke(kPageBuf0 + 8, 0xFFFFFFFFu, 4);
             // Set after the word is all ones, so it reads 0xFFFFFFFE. Its lowest byte is byte 11
             // of the page, and the compare reads the same RAM, so no mismatch results.
             r.fpga->StickBit(A(kPageBuf0 + 8), 4, 0, false);
         },
         nullptr,
         [](const Rig& r) {
             EXPECT_EQ(r.devs[0]->RawPage(1, 2)[11], 0xFE) << "the part got the word as the RAM reads";
             EXPECT_EQ(r.fpga->Peek(kSmCompQ, 4), 0u);
         }},
        {"Quickwave, a transfer longer than the whole page RAM", qw_narrow, kNarrow, kQwPageRamSize + 3,
         kQwPageRamSize - 2, 0,
         [](Rig& r) {
             // Replaces what FillPage left, where the last three bytes of the transfer had wrapped
             // onto its first three. With all bytes 0xFF, the overlap cannot cause a mismatch.
             for (uint32_t i = 0; i < kQwPageRamSize; i += 4) r.fpga->Poke(kQwPageRam + i, 0xFFFFFFFFu, 4);
         },
         nullptr, [](const Rig& r) { EXPECT_EQ(r.fpga->Peek(kSmCompQ, 4), 0u); }},
        {"Quickwave, 16-bit, the longest transfer", qw, kWide, 0xFFFF, 0, 0, nullptr, nullptr, nullptr},
    };
}

TEST(FpgaSequencerRuns, RunsOfPageDataGiveWhatCycleByCycleGives) {
    for (const SeqRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        // The cycle-by-cycle drive is the reference. Each call builds its own rig and destroys it
        // on return, so nothing carries over from one to the other.
        const Snapshot want = Drive(row, /*trace=*/true);
        const Snapshot got = Drive(row, /*trace=*/false);
        EXPECT_EQ(runrig::Difference(got, want), "");
    }
}

TEST(FpgaSequencerRuns, WithTheTraceOnEveryPageCycleIsRecorded) {
    runrig::Setup qw;
    qw.version = 0xF112;
    qw.revision = 2;
    qw.trace = true;
    // With a single part, value[0] of each cycle is all the data there is to collect.
    qw.populated = 0x1;
    const SeqRow row{"", qw, kWide, 264, (kQwPageRamSize - 100) / 2, 0, nullptr, nullptr, nullptr};
    Rig rig(qw);
    reg::Write32(A(kSmSwitchMask0), 0xFFFF);
    reg::Write32(A(kSmCount), row.config);
    reg::Write32(A(kQwOffset), row.qw_offset);
    const std::vector<uint8_t> page = PageFor(row);
    FillPage(rig, row, page);
    Describe(row);
    ASSERT_EQ(Start(0x100, row.words), 0u);
    ASSERT_EQ(Start(0x200, row.words), 0u);
    std::vector<uint8_t> in, out;
    for (const sim::BusCycle& c : rig.fpga->Trace()) {
        std::vector<uint8_t>* to = c.kind == sim::BusCycle::DataIn ? &in : c.kind == sim::BusCycle::DataOut ? &out : nullptr;
        if (!to) continue;
        EXPECT_TRUE(c.sequencer);
        // A bus word carries the earlier page byte in its upper half, so 0xABCD becomes AB, CD.
        to->push_back(uint8_t(c.value[0] >> 8));
        to->push_back(uint8_t(c.value[0]));
    }
    EXPECT_SAME_BYTES(in, page);
    ASSERT_EQ(out.size(), page.size() + 2) << "the page read back, after the program status";
    // The status read is also a data-out cycle and takes one 16-bit word, so 530 bytes were
    // collected for a 528-byte page.
    out.erase(out.begin(), out.begin() + 2);
    EXPECT_SAME_BYTES(out, page);
}

}  // namespace
