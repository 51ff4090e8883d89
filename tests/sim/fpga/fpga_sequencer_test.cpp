// The FPGA model's NAND sequencer, driven at register level.
#include <gtest/gtest.h>

#include <memory>

#include "board/bus.h"
#include "fpga/fpga_model.h"
#include "nand/nand_device.h"
#include "platform/bytes.h"
#include "platform/regs.h"
#include "sim/fpga/fpga_test_util.h"

namespace {

using namespace sim::FpgaMap;

uint32_t A(uint32_t off) { return kBase + off; }

constexpr uint32_t kWords = 1056;  // built-in part: 1024 + 32 16-bit words

// Gives each test an FPGA with four blank parts, a 16-bit configuration and a sequencer that
// already owns the pins. A test fills a buffer, writes the descriptor, calls Start and polls with
// Outcome before it reads results.
class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Bus::Instance().Clear();
        fpga = std::make_unique<sim::FpgaModel>();
        fpga->SetVersion(0xF111, 6);
        for (unsigned s = 0; s < 4; ++s) {
            devs[s] = std::make_unique<sim::NandDevice>(sim::NandGeometry::BuiltInPart());
            fpga->AttachSocket(s, devs[s].get());
        }
        // 16-bit bus, five address cycles, two-byte read command.
        reg::Write32(A(kSmCount), 0x415);
        OwnBus(true);
    }
    void TearDown() override {
        // The model holds raw pointers to the devices, and members are destroyed in reverse order,
        // devs before fpga. Resetting it here makes sure it goes first.
        fpga.reset();
        sim::Bus::Instance().Clear();
    }

    // Off clears all three masks and gives the pins back to the processor; a Start in that state
    // throws.
    void OwnBus(bool on) {
        reg::Write32(A(kSmSwitchMask0), on ? 0xFFFF : 0);
        reg::Write32(A(kSmSwitchMask0 + 4), on ? 0x30000000u : 0);
        reg::Write32(A(kSmSwitchMask0 + 8), on ? 0x2 : 0);
    }
    // Descriptor of `buffer`: page `page` of block blocks[s] in socket s.
    void Describe(int buffer, const uint32_t (&blocks)[4], uint32_t page) {
        // The built-in part has 64 pages to a block. Blocks 10 to 13 at page 5 are rows 0x285,
        // 0x2C5, 0x305 and 0x345; their bytes are spread over the sockets' lanes, so w[2] =
        // 0x4505C585 and w[3] = 0x03030202.
        uint32_t w[5] = {0, 0, 0, 0, 0};
        for (unsigned s = 0; s < 4; ++s) {
            const uint32_t row = blocks[s] * 64 + page;
            for (unsigned k = 0; k < 3; ++k) w[2 + k] |= ((row >> (8 * k)) & 0xFF) << (8 * s);
        }
        for (unsigned k = 0; k < 5; ++k) reg::Write32(A(kDescriptors + 0x20 * uint32_t(buffer) + 4 * k), w[k]);
    }
    // The page length must be a multiple of four, since each step loads a whole word. The
    // big-endian load keeps the first page byte at the lowest buffer address.
    void Fill(uint32_t at, const std::vector<uint8_t>& page) {
        for (size_t i = 0; i < page.size(); i += 4) reg::Write32(A(at + uint32_t(i)), be::Load32(&page[i]));
    }
    // Does not wait, so a test can look at the busy state; a refused start throws from here.
    void Start(uint32_t strobe, uint32_t xfer) {
        reg::Write32(A(kSmStartAddr), xfer);
        reg::Write32(A(kSmCtrl), strobe);
    }
    // Status byte once no longer busy; 0x01 when still busy after `reads`.
    uint8_t Outcome(int reads = 100) {
        uint8_t st = 0;
        for (int i = 0; i < reads; ++i)
            if ((st = uint8_t(reg::Read32(A(kSmCtrl)))) != 0x01) break;
        return st;
    }

    std::unique_ptr<sim::FpgaModel> fpga;
    std::unique_ptr<sim::NandDevice> devs[4];
    const std::vector<uint8_t> page = fpgatest::PatternPage(2 * kWords, 7);
};

TEST_F(SequencerTest, ProgramPutsThePageOnEachSocketsOwnBlock) {
    Fill(kPageBuf0, page);
    Describe(0, {10, 11, 12, 13}, 5);
    Start(0x100, kWords);
    // This read has to come before Outcome, which would poll past the busy state unnoticed.
    EXPECT_EQ(reg::Read32(A(kSmCtrl)) & 0xFF, 0x01u) << "busy right after the start";
    EXPECT_EQ(Outcome(), 0);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_SAME_BYTES(devs[s]->RawPage(10 + s, 5), page);
        // Rules out stray writes as well: each part may hold data in its own block and nowhere
        // else.
        EXPECT_EQ(devs[s]->BlocksWithData(), std::vector<uint32_t>{10 + s});
        EXPECT_TRUE(devs[s]->Violations().empty()) << devs[s]->Violations()[0].text;
    }
    EXPECT_EQ(reg::Read32(A(kSmCtrl)) & 0x700, 0u) << "start bits are strobes";
}

TEST_F(SequencerTest, CompareReportsMismatchingSocketsAndSaturatingBitCounts) {
    Fill(kPageBuf0, page);
    Describe(0, {3, 3, 3, 3}, 0);
    Start(0x100, kWords);
    ASSERT_EQ(Outcome(), 0);
    // Two flips at even bytes and one at an odd byte, so the masked compare further down has
    // something to hide and something to keep.
    devs[1]->InjectBitFlip(3, 0, 100, 0);
    devs[1]->InjectBitFlip(3, 0, 101, 7);
    devs[1]->InjectBitFlip(3, 0, 2000, 3);
    for (uint32_t b = 0; b < 20; ++b) devs[3]->InjectBitFlip(3, 0, b, 1);

    // Either strobe runs a compare with the same results. Socket 1 still counts 3 on the second
    // pass, not 6, so counts start afresh with each compare.
    for (uint32_t strobe : {0x200u, 0x400u}) {
        SCOPED_TRACE(strobe);
        Start(strobe, kWords);
        EXPECT_EQ(Outcome(), 0);
        EXPECT_EQ(reg::Read32(A(kSmCompQ)), 0xAu);
        EXPECT_EQ(reg::Read32(A(kSmBitErr)), 0xF030u) << "socket 1: 3 bits, socket 3: 20 bits saturate at 15";
    }
    // Masking the low half of each word hides the flips at odd bytes.
    reg::Write16(A(kCompareMask), 0x00FF);
    Start(0x200, kWords);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(reg::Read32(A(kSmCompQ)), 0xAu);
    // Socket 1 keeps the flips at bytes 100 and 2000. Socket 3 keeps the ten at even bytes 0 to
    // 18, which is 0xA and no longer saturates.
    EXPECT_EQ(reg::Read32(A(kSmBitErr)), 0xA020u);
}

TEST_F(SequencerTest, DevicesThatStayBusyGiveTheirTimeOutBits) {
    devs[0]->SetNeverReady(true);
    devs[2]->SetNeverReady(true);
    Fill(kPageBuf0, page);
    Describe(0, {1, 1, 1, 1}, 0);
    Start(0x100, kWords);
    // The time-out bit of socket s is 0x10 << s, so sockets 0 and 2 together give 0x50.
    EXPECT_EQ(Outcome(), 0x50);
    Start(0x200, kWords);
    EXPECT_EQ(Outcome(), 0x50);
    // A socket that timed out is reported in the status only and does not count as a mismatch.
    EXPECT_EQ(reg::Read32(A(kSmCompQ)), 0u) << "the others compared clean";
}

TEST_F(SequencerTest, ResetClearsResultsAndHoldsTheSequencer) {
    devs[2]->InjectBitFlip(0, 0, 0, 0);
    Describe(0, {0, 0, 0, 0}, 0);
    // An unprogrammed part reads as all ones, so against this buffer the injected flip in socket 2
    // is the only difference.
    std::vector<uint8_t> blank(2 * kWords, 0xFF);
    Fill(kPageBuf0, blank);
    Start(0x200, kWords);
    ASSERT_EQ(Outcome(), 0);
    ASSERT_EQ(reg::Read32(A(kSmCompQ)), 0x4u);
    reg::Write32(A(kSmCtrl), 0x10000);
    EXPECT_EQ(reg::Read32(A(kSmCompQ)), 0u);
    EXPECT_EQ(reg::Read32(A(kSmBitErr)), 0u);
    const uint32_t starts = fpga->SequencerStarts();
    reg::Write32(A(kSmCtrl), 0x10200);
    EXPECT_EQ(fpga->SequencerStarts(), starts) << "no start while held in reset";
    reg::Write32(A(kSmCtrl), 0);
    // The start bits read back as zero, so writing the value back with one more bit set cannot
    // repeat the earlier start.
    reg::Set32(A(kSmCtrl), 0x20000);
    EXPECT_EQ(fpga->SequencerStarts(), starts) << "a read-modify-write of another bit starts nothing";
    EXPECT_EQ(reg::Read32(A(kSmCtrl)), 0x20000u);
}

TEST_F(SequencerTest, AHungSequencerStaysBusyUntilReset) {
    fpga->SetSequencerHang(true);
    Describe(0, {0, 0, 0, 0}, 0);
    Start(0x100, kWords);
    EXPECT_EQ(Outcome(5000), 0x01);
    EXPECT_TRUE(devs[0]->BlocksWithData().empty()) << "a hung sequencer drives nothing";
    // Reset takes two writes, one to assert the bit and one to release it, and it ends this kind
    // of hang.
    reg::Write32(A(kSmCtrl), 0x10000);
    reg::Write32(A(kSmCtrl), 0);
    EXPECT_EQ(Outcome(), 0);

    // With the second argument set, the hang outlasts a reset.
    fpga->SetSequencerHang(true, true);
    reg::Write32(A(kSmCtrl), 0x10000);
    reg::Write32(A(kSmCtrl), 0);
    EXPECT_EQ(reg::Read32(A(kSmCtrl)) & 0xFF, 0x01u) << "busy through the reset";
}

TEST_F(SequencerTest, SecondBufferFollowsTheRevisionsLayout) {
    struct Row {
        uint8_t revision;
        uint32_t count;   // configuration word
        uint32_t unit;    // buffer field of the transfer word
        uint32_t buffer;  // where the page must be
        uint32_t words;
    } rows[] = {
        {6, 0x415, 0x1000, kPageBuf1, kWords},
        {3, 0x415, 0x800, kPageBuf1Old, kWords},
        {6, 0x315, 0x4000, kPageBuf1, 2 * kWords},
        {3, 0x315, 0x1000, kPageBuf1Old, 2048},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "revision " << int(r.revision) << " config 0x" << std::hex << r.count);
        // Each row needs a fresh model and parts, so the loop runs the fixture's set-up and
        // tear-down itself. The framework's own TearDown afterwards finds fpga already null, which
        // is harmless.
        SetUp();
        fpga->SetVersion(0xF111, r.revision);
        reg::Write32(A(kSmCount), r.count);
        const bool narrow = r.count == 0x315;
        sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
        if (narrow) {
            // The 8-bit part has 2048 + 64 words of one byte, the same 2112 bytes per page as the
            // 16-bit part's 1056 words.
            g.busWidth = 8;
            g.mainWords = 2048;
            g.spareWords = 64;
        }
        for (unsigned s = 0; s < 4; ++s) {
            devs[s] = std::make_unique<sim::NandDevice>(g);
            fpga->AttachSocket(s, devs[s].get());
        }
        const std::vector<uint8_t> data = fpgatest::PatternPage(r.words * (narrow ? 1 : 2), r.revision);
        Fill(r.buffer, data);
        Describe(1, {4, 4, 4, 4}, 2);
        // 0x20000000 selects the second descriptor, the one Describe(1, ...) filled, and the unit
        // names the buffer. The first row sends 0x30000420.
        Start(0x100, 0x20000000u | (r.unit << 16) | r.words);
        EXPECT_EQ(Outcome(), 0);
        std::vector<uint8_t> want = data;
        // The last row transfers 2048 of the page's 2112 bytes, so the remaining 64 must still be
        // erased.
        want.resize(g.PageBytes(), 0xFF);
        EXPECT_SAME_BYTES(devs[2]->RawPage(4, 2), want);
        EXPECT_THROW(Start(0x100, 0x20000000u | ((r.unit << 1) << 16) | r.words), sim::FpgaFault)
            << "a buffer field of another layout";
        TearDown();
    }
}

TEST_F(SequencerTest, QuickwaveTakesThePageFromPageRamAtTheOffset) {
    fpga->SetVersion(0xF112, 2);
    Fill(kQwPageRam + 0x2400, page);
    reg::Write32(A(kQwOffset), 0x1200);  // in 16-bit words
    Describe(1, {7, 7, 7, 7}, 1);
    // No buffer field is given here: the offset register says where the page starts, and 0x1200
    // words are the 0x2400 bytes used in the fill. 0x20000000 still selects the second descriptor.
    Start(0x100, 0x20000000u | kWords);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_SAME_BYTES(devs[0]->RawPage(7, 1), page);
}

TEST_F(SequencerTest, InterleavedVerifyComparesTheProgrammedPage) {
    reg::Write32(A(kSmCount), 0x415 | 0x20);
    // Injected before the program, yet the flip is still there when the page is read back. That
    // lets the program strobe alone report socket 3, with no separate compare.
    devs[3]->InjectBitFlip(9, 0, 17, 4);
    Fill(kPageBuf0, page);
    Describe(0, {9, 9, 9, 9}, 0);
    Start(0x100, kWords);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(reg::Read32(A(kSmCompQ)), 0x8u);
}

TEST_F(SequencerTest, CallerFaultsAreLoud) {
    Describe(0, {0, 0, 0, 0}, 0);
    OwnBus(false);
    EXPECT_THROW(Start(0x100, kWords), sim::FpgaFault) << "the processor still owns the data lines";
    // Ownership is restored first, so the throws below can only come from the transfer length and
    // the strobe bits.
    OwnBus(true);
    EXPECT_THROW(Start(0x100, 0x1800), sim::FpgaFault) << "transfer longer than the page buffer";
    EXPECT_THROW(Start(0x300, kWords), sim::FpgaFault) << "two start bits";
    // The width field is zero here. Unlike the cases above this start does not throw; the error
    // comes back in the status byte.
    reg::Write32(A(kSmCount), 0x005);
    Start(0x100, kWords);
    EXPECT_EQ(Outcome(), 0x02) << "no bus width configured";
}

}  // namespace
