// The sequencer layer against the simulated sequencer and four devices.
#include "core/nandapi/nandapi_fixture.h"

#include "board/board.h"
#include "platform/bytes.h"

namespace nandapitest {
namespace {

// Page size is given in bus units: 1056 words or 2112 bytes, the same amount of data either way.
// Any width other than 16, even the unsupported 12, takes the byte size.
NAND_API_PARMS Parms(uint32_t width, uint32_t addr_bytes, bool two_byte, uint32_t wait_states,
                     uint32_t busy_delay = 0) {
    NAND_API_PARMS p{};
    p.PageSize = width == 16 ? 1056 : 2112;
    p.NumAddrBytes = addr_bytes;
    p.DataWidth = width;
    p.WaitStates = wait_states;
    p.TwoByteReadCmd = two_byte;
    p.BusyPollDelay = busy_delay;
    return p;
}

TEST_F(NandApiTest, NandParametersBecomeTheConfigurationWord) {
    Build(Fpga(0xF111, 6), sim::ExceptionMode::Record);
    // The first count is 0x2000 for two wait states, 0x400 for width 16, 0x10 for the two-byte
    // read and 5 address bytes. Nine wait states come out as 1 in the top digit. Width 12 records
    // an error, yet the address count is still written, leaving 0x0005 without width bits.
    struct Row {
        NAND_API_PARMS p;
        uint32_t count, data_mask, unit, qw_offset;
        std::vector<std::string> errors;
    } rows[] = {
        {Parms(16, 5, true, 2), 0x2415, 0xFFFF, 0x1000, 0x1200, {}},
        {Parms(8, 4, false, 0), 0x0304, 0xFF, 0x4000, 0x2400, {}},
        {Parms(8, 3, true, 9), 0x1313, 0xFF, 0x4000, 0x2400, {}},
        {Parms(12, 5, false, 0), 0x0005, 0, 0x4000, 0x2400, {"32 unsupported data width"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "width " << r.p.DataWidth << " wait states " << r.p.WaitStates);
        host().ClearRecords();
        api->SM_InitNandParameters(&r.p);
        EXPECT_EQ(reg::Read32(A(kSmCount)), r.count);
        EXPECT_EQ(reg::Read32(A(kSmStartAddr)), r.p.PageSize);
        EXPECT_EQ(api->SMDataMask(), r.data_mask);
        EXPECT_EQ(api->SMBufferUnit(), r.unit);
        EXPECT_EQ(api->QWBufferOffset(), r.qw_offset);
        EXPECT_EQ(api->SMDataWidth(), r.p.DataWidth);
        EXPECT_EQ(Errors(), r.errors);
    }
    EXPECT_TRUE(Console("NandAPI params: PageSize=1056\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=2"));

    host().ClearRecords();
    const NAND_API_PARMS p = Parms(16, 5, true, 2);
    // Bit 13 is part of 0x2415, so held low it reads back as 0x0415. Below, bit 2 is not part of
    // 1056 = 0x420, so held high it reads 0x424. Clearing the first stuck bit in between keeps it
    // to one error per call.
    fpga().StickBit(A(kSmCount), 4, 13, false);
    api->SM_InitNandParameters(&p);
    fpga().ClearStuckBits();
    fpga().StickBit(A(kSmStartAddr), 4, 2, true);
    api->SM_InitNandParameters(&p);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"32 SM_COUNT_REG verify fail", "32 m_SM_START_ADDR_REG verify fail"}));
    api->SM_InitNandParameters(nullptr);
    EXPECT_EQ(Errors().back(), "32 assert failed: pParms != NULL");
}

TEST_F(NandApiTest, BusyPollDelayNeedsRevision6) {
    // Ten microseconds at 48 clocks each are 480. The 0xF110 at revision 5 leaves the register 0
    // and only warns on the console.
    const NAND_API_PARMS p = Parms(16, 5, true, 0, 10);
    Build(Fpga(0xF111, 6));
    api->SM_InitNandParameters(&p);
    EXPECT_EQ(reg::Read32(A(kSmBusyWait)), 480u);
    EXPECT_TRUE(Console("*m_SM_BUSYWAIT_REG = #480(clks at 48Mhz)"));
    TearDown();
    Build(Fpga(0xF110, 5));
    api->SM_InitNandParameters(&p);
    EXPECT_EQ(reg::Read32(A(kSmBusyWait)), 0u);
    EXPECT_TRUE(Console("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #10!!!!!"));
}

// A sequencer road on four sockets of the built-in part.
class SequencerRoad : public NandApiTest {
protected:
    // SetFPGADefaults comes first because it clears what the later calls set. The switch mask
    // comes last because it hands the lines to the sequencer, using the flags InitPins has worked
    // out; direct bus calls fault after that.
    void Start(const sim::ProgrammerConfig& cfg = Fpga(0xF111, 6), uint32_t width = 16) {
        Build(cfg, sim::ExceptionMode::Record);
        const NAND_API_PARMS p = Parms(width, 5, true, 0);
        api->SetFPGADefaults();
        api->SM_InitNandParameters(&p);
        api->InitPins(kCe, kWe, kOe, kAle, kCle);
        api->PinSet(kCe, PIN_LOW);
        reg::Write16(host().HostInfo4Get(), width == 8 ? 0xFF00 : 0);
        api->SM_Clear();
        api->SM_SetSwitchMask(2, 1);
    }
    void Address(uint32_t block, uint32_t page, bool second) {
        // The first two descriptor words, the column, stay 0. The row goes into the other three,
        // low byte first, copied into the four socket bytes: block 6, page 0 is row 0x180 and
        // gives 0x80808080, 0x01010101, 0.
        uint32_t desc[5] = {0, 0, 0, 0, 0};
        const uint32_t row = block * 64 + page;
        for (unsigned k = 0; k < 3; ++k) desc[2 + k] = ((row >> (8 * k)) & 0xFF) * 0x01010101u;
        api->SM_SetNandAddr(desc, second);
    }
    uint8_t Program(uint32_t block, uint32_t page, const std::vector<uint8_t>& data, bool second = false) {
        // Address, copy, start and result have to keep this order, and the first three the same
        // buffer flag. The start takes its length in 16-bit words, hence half the byte count.
        Address(block, page, second);
        api->CopyData2BRAM(data.data(), second, uint32_t(data.size()));
        api->SM_DataWriteBuff8(uint32_t(data.size() / 2), second);
        return api->SM_ProgData_GetResult();
    }
    uint8_t Compare(uint32_t block, uint32_t page, const std::vector<uint8_t>& data, bool second = false) {
        Address(block, page, second);
        api->CopyData2BRAM(data.data(), second, uint32_t(data.size()));
        // The 0 only says that the compare was started; it is also expected when sockets mismatch
        // or time out. The outcome comes from SM_VerData_GetResult.
        EXPECT_EQ(api->SM_DataCompareBuff8(uint32_t(data.size() / 2), second, true), 0u);
        return api->SM_VerData_GetResult();
    }
    const std::vector<uint8_t> page = fpgatest::PatternPage(2112, 21);
};

TEST_F(SequencerRoad, ResultsForPassMismatchAndTimeOuts) {
    Start();
    EXPECT_EQ(Program(6, 0, page), 0) << "pass";
    EXPECT_EQ(Compare(6, 0, page), 0);

    dev(1).InjectBitFlip(6, 0, 3, 2);
    dev(3).InjectBitFlip(6, 0, 999, 5);
    dev(3).InjectBitFlip(6, 0, 1000, 5);
    // Sockets 1 and 3 set bits 1 and 3 of the low nibble. The error register counts in one nibble
    // per socket: one flip in socket 1 gives 0x0010, two in socket 3 give 0x2000.
    EXPECT_EQ(Compare(6, 0, page), 0xA) << "mismatching sockets";
    EXPECT_EQ(reg::Read32(api->SMBitErrRegAddr()), 0x2010u) << "bit errors per socket";
    dev(1).ClearFaults();
    dev(3).ClearFaults();

    dev(0).SetNeverReady(true);
    dev(2).SetNeverReady(true);
    // A time-out shows in both nibbles: sockets 0 and 2 make 0x5 in the low one as failed and 0x5
    // in the high one as timed out.
    EXPECT_EQ(Program(7, 0, page), 0x55) << "sockets 0 and 2 timed out";
    EXPECT_TRUE(Console("ProgData_GetResult: DUT timeout, mask 0x5"));
    EXPECT_EQ(Compare(7, 0, page), 0x55);
    EXPECT_TRUE(Console("VerData_GetResult: DUT timeout, mask 0x5"));
    dev(0).SetNeverReady(false);
    dev(2).SetNeverReady(false);

    fpga().SetSequencerHang(true);
    EXPECT_EQ(Program(8, 0, page), 0xFF) << "the sequencer never finished";
    EXPECT_TRUE(Console("ProgData_GetResult: SM timeout"));
    EXPECT_EQ(Compare(6, 0, page), 0xFF);
    EXPECT_TRUE(Console("VerData_GetResult: SM timeout"));
    fpga().SetSequencerHang(false);
    EXPECT_EQ(reg::Read32(A(kSmCtrl)) & 0xFF, 0u) << "the result's reset pulse left it idle";

    // The answer is 0xFF as for a hang, so only the console text tells the two apart. The value
    // 0x005 keeps the address count and lacks the width bits.
    reg::Write32(A(kSmCount), 0x005);  // no bus width: the sequencer refuses
    EXPECT_EQ(Program(9, 0, page), 0xFF);
    EXPECT_TRUE(Console("ProgData_GetResult: unexpected failure "));
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(SequencerRoad, AnOutOfRangeCompareResultIsAnError) {
    Start();
    ASSERT_EQ(Program(6, 0, page), 0);
    // Bit 8 lies above the eight result bits: the register reads 0x100 and the low byte returned
    // is 0, the same as a pass, so only the recorded error tells them apart.
    fpga().StickBit(A(kSmCompQ), 4, 8, true);
    EXPECT_EQ(Compare(6, 0, page), 0x00) << "the low byte";
    EXPECT_TRUE(Console("VerData_GetResult: SM_COMP_Q_REG return 0x100"));
    EXPECT_EQ(Errors(), std::vector<std::string>{"32 VerData_GetResult: invalid SM_COMP_Q_REG"});
}

TEST_F(SequencerRoad, AlternatingBuffersOverlapTheCopyWithTheDevice) {
    Start();
    // The calling order of the program road: the next page is described and
    // copied before the previous one's result is taken.
    std::vector<std::vector<uint8_t>> pages;
    for (uint32_t p = 0; p < 6; ++p) pages.push_back(fpgatest::PatternPage(2112, 100 + p));
    for (uint32_t p = 0; p < 6; ++p) {
        const bool s = p % 2 != 0;
        // Buffer s is filled while the other one may still be going to the devices. The previous
        // result must be taken before the next start, and page 0 has none to take.
        Address(12, p, s);
        api->CopyData2BRAM(pages[p].data(), s, 2112);
        if (p > 0) {
            ASSERT_EQ(api->SM_ProgData_GetResult(), 0) << "page " << p - 1;
        }
        api->SM_DataWriteBuff8(1056, s);
    }
    ASSERT_EQ(api->SM_ProgData_GetResult(), 0);
    api->SM_ResetSwitchMask();
    for (uint32_t p = 0; p < 6; ++p)
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "page " << p << " socket " << s);
            EXPECT_SAME_BYTES(dev(s).RawPage(12, p), pages[p]);
        }
}

TEST_F(SequencerRoad, RevisionThreeKeepsTheSecondBufferInTheFirstArea) {
    for (uint32_t width : {16u, 8u}) {
        SCOPED_TRACE(width);
        sim::ProgrammerConfig cfg = Fpga(0xF110, 3);
        if (width == 8) cfg.geometry = Narrow();
        Start(cfg, width);
        // Buffer 1 lies 0x1000 bytes into the first area. The start register expresses that in bus
        // units, 0x800 words for width 16 or 0x1000 bytes for width 8, added to 0x2000 in its
        // upper half.
        EXPECT_EQ(api->PageBufferAddr(true), api->PageBufferAddr(false) + 0x1000);
        const std::vector<uint8_t> data = fpgatest::PatternPage(width == 16 ? 2112 : 2048, width);
        Address(3, 1, true);
        api->CopyData2BRAM(data.data(), true, uint32_t(data.size()));
        api->SM_DataWriteBuff8(width == 16 ? 1056 : 2048, true);
        EXPECT_EQ(reg::Read32(A(kSmStartAddr)) >> 16, 0x2000u | (width == 16 ? 0x800u : 0x1000u));
        EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
        std::vector<uint8_t> want = data;
        want.resize(cfg.geometry.PageBytes(), 0xFF);
        EXPECT_SAME_BYTES(dev(0).RawPage(3, 1), want);
        TearDown();
    }
}

TEST_F(SequencerRoad, CopyPadsATailAndRefusesMoreThanTheBuffer) {
    Start(Fpga(0xF110, 3));
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    // The copy works in whole words: the last two bytes become 0x0506FFFF, filled up with 0xFF,
    // which programs nothing into erased cells.
    api->CopyData2BRAM(six, false, 6);
    EXPECT_EQ(reg::Read32(api->PageBufferAddr(false) + 4), 0x0506FFFFu) << "nothing read past the data";
    EXPECT_TRUE(Errors().empty());
    // At this revision buffer 1 starts right after the 0x1000 bytes of buffer 0, so a copy of
    // 0x1004 bytes would run over this marker by one word.
    reg::Write32(api->PageBufferAddr(true), 0x5A5A5A5A);
    const std::vector<uint8_t> big(0x1004, 0x11);
    api->CopyData2BRAM(big.data(), false, uint32_t(big.size()));
    EXPECT_EQ(Errors(), std::vector<std::string>{"32 CopyData2BRAM: 4100 bytes do not fit the page buffer"});
    EXPECT_EQ(reg::Read32(api->PageBufferAddr(true)), 0x5A5A5A5Au) << "buffer 1 untouched";
}

TEST_F(SequencerRoad, SwitchMasksHandTheBusOverAndBack) {
    Start();
    EXPECT_EQ(reg::Read32(A(kSmSwitchMask0)), 0xFFFFu);
    EXPECT_EQ(reg::Read32(A(kSmSwitchMask0 + 4)), api->PinFlags());
    EXPECT_EQ(reg::Read32(A(kSmSwitchMask0 + 8)), api->PinFlags2());
    EXPECT_EQ(reg::Read32(A(kSmCtrl)) & (1u << 17), 1u << 17) << "data input 1";
    EXPECT_EQ(reg::Read32(A(kMsCtrl)) >> 30, 2u) << "multiplexer mode 2";
    // This comes from the simulated FPGA, not from the host, so Record mode does not swallow it.
    // Direct bus calls have to wait for SM_ResetSwitchMask.
    EXPECT_THROW(api->CommandWrite(0xFF), sim::FpgaFault) << "the sequencer owns the lines";
    api->SM_ResetSwitchMask();
    EXPECT_FALSE(fpga().SwitchMasksSet());
    EXPECT_EQ(reg::Read32(A(kSmCtrl)) & (1u << 17), 0u);
    EXPECT_EQ(reg::Read32(A(kMsCtrl)) >> 30, 0u);
    api->SM_SetInterleavedVerify(true);
    EXPECT_EQ(reg::Read32(A(kSmCount)) & 0x20, 0x20u);
    api->SM_SetInterleavedVerify(false);
    EXPECT_EQ(reg::Read32(A(kSmCount)), 0x415u);
}

TEST_F(NandApiTest, ClearWaitsForATimerTickAndChecksEveryResult) {
    Build(Fpga(0xF111, 6), sim::ExceptionMode::Record);
    const uint64_t reads = sim::Board::TimerReads();
    // Starting at the top of the 16-bit timer makes the next tick 0, so the wait has to look for a
    // change and not for a larger value.
    sim::Board::SetTimer(0xFFFF);  // the tick wraps to 0
    api->SM_Clear();
    EXPECT_GE(sim::Board::TimerReads() - reads, 2u);
    EXPECT_TRUE(Errors().empty());

    struct Row {
        uint32_t reg;
        unsigned bit;
        std::vector<std::string> errors;
    } rows[] = {
        {kSmCompQ, 2, {"32 Clear: Compare result reset failed"}},
        {kSmBitErr, 13, {"32 Clear: BitError result reset failed"}},
        {kSmCtrl, 4, {"32 Clear: SM reset failed"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.errors[0]);
        host().ClearRecords();
        // The held bit outlasts the reset, so the register read back afterwards is not 0 and
        // SM_Clear names it.
        fpga().StickBit(A(r.reg), 4, r.bit, true);
        api->SM_Clear();
        EXPECT_EQ(Errors(), r.errors);
        fpga().ClearStuckBits();
    }
    host().ClearRecords();
    fpga().SetSequencerHang(true, true);
    api->SM_Clear();
    EXPECT_EQ(Errors(), (std::vector<std::string>{"32 Clear: SM busy fail", "32 Clear: SM reset failed"}));
}

}  // namespace
}  // namespace nandapitest
