/*
 * Checks how the glue object reads its board at registration, sets control bits, picks sockets,
 * records socket failures and runs start-up callbacks. The fixture resets the module and sets up a
 * board before each test; a test then changes the board or host as needed and calls Register,
 * since board type and wait states are read at that moment. Results are read back from the
 * simulated registers or the host. Where an error is expected, the host is put in Record mode, so
 * that the exception lands in a list and the call returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "glue/LM_Phapi.h"
#include "glue_fixture.h"
#include "platform/regs.h"

namespace gluetest {
namespace {

using Glue = GlueTest;

// --- Registration, board type and wait states -----------------------------

TEST_F(Glue, RegistrationReadsBoardTypeAndWaitStatesOnce) {
    // A null host leaves the module uninitialised, so the Register call below still counts as the
    // first one and does the start-up reads.
    theLM_Phapi.LMRegisterAPI(nullptr);
    EXPECT_FALSE(theLM_Phapi.IsInitialized());
    Register();
    EXPECT_TRUE(theLM_Phapi.IsInitialized());
    // Type 1 and 5 wait states come from the fixture's board setup; the two base addresses below
    // are its host infos 5 and 2.
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 1u);
    EXPECT_EQ(theLM_Phapi.WaitStatesGet(), 5u);
    EXPECT_EQ(theLM_Phapi.SingleSktBaseAddrGet(), 0x11110000u);
    EXPECT_EQ(theLM_Phapi.GangSktBaseAddrGet(), 0x22220000u);
    const auto asked = host.FeatureNamesAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Debug Messages in Eventlog");
    // A later registration only replaces the pointer.
    sim::SimHost other;
    // The second host is asked for no feature, which shows that the start-up work is not repeated.
    theLM_Phapi.LMRegisterAPI(&other);
    EXPECT_EQ(theLM_Phapi.HostApi(), &other);
    EXPECT_TRUE(other.FeatureNamesAsked().empty());
}

// What the board is set up with and the type the glue should find; an expected type of 0 means
// that it cannot tell.
struct BoardCase {
    int type;
    uint32_t ws;
    uint32_t expect_type;
};

class BoardTypes : public GlueTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(BoardTypes, ChipSelectDecidesBoardAndWaitStates) {
    const BoardCase c = GetParam();
    // Replaces the fixture's setup and has to come before Register. The same holds for Record
    // mode, because an unknown board raises its exception during registration.
    board->Setup(c.type, c.ws);
    host.SetExceptionMode(sim::ExceptionMode::Record);
    Register();
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), c.expect_type);
    const auto ex = host.Exceptions();
    if (c.expect_type == 0) {
        ASSERT_EQ(ex.size(), 1u);
        EXPECT_EQ(ex[0].code, 37u);
        EXPECT_EQ(ex[0].message, "unable to determine Controller Board type");
        EXPECT_EQ(ex[0].file, "LM_Phapi");
    } else {
        EXPECT_TRUE(ex.empty());
        // Wait states are compared only for a known board.
        EXPECT_EQ(theLM_Phapi.WaitStatesGet(), c.ws);
    }
}

INSTANTIATE_TEST_SUITE_P(All, BoardTypes,
                         ::testing::Values(BoardCase{1, 3, 1}, BoardCase{1, 15, 1}, BoardCase{2, 0, 2},
                                           BoardCase{2, 9, 2}, BoardCase{0, 0, 0}));

TEST_F(Glue, SetFPGAAccessWSWritesOptionRegisterBitsAndChecksRange) {
    board->Setup(1, 5);
    Register();
    host.SetExceptionMode(sim::ExceptionMode::Record);
    const uint32_t or3 = 0xFA20011Cu;
    const uint32_t before = reg::Read32(or3);

    theLM_Phapi.SetFPGAAccessWS(9);
    // The wait states sit in bits 4 to 7, so 9 shows up as 0x90 and the rest of the register must
    // match the earlier value.
    EXPECT_EQ((reg::Read32(or3) >> 4) & 0xF, 9u);
    EXPECT_EQ(reg::Read32(or3) & ~0xF0u, before & ~0xF0u) << "other bits kept";

    theLM_Phapi.SetFPGAAccessWS(-1);
    EXPECT_EQ((reg::Read32(or3) >> 4) & 0xF, 5u) << "-1 restores the wait states read at start";

    // The values just outside the range: 16 no longer fits in four bits, and -2 lies below the
    // special value -1.
    for (int bad : {16, -2}) {
        SCOPED_TRACE(bad);
        host.ClearRecords();
        const uint32_t now = reg::Read32(or3);
        theLM_Phapi.SetFPGAAccessWS(bad);
        ASSERT_EQ(host.Exceptions().size(), 1u);
        EXPECT_EQ(host.Exceptions()[0].code, 39u);
        EXPECT_FALSE(host.Exceptions()[0].has_message);
        EXPECT_EQ(reg::Read32(or3), now) << "nothing out of range is written";
    }
}

TEST_F(Glue, SetFPGAAccessWSPatchesBit15OnBoard1) {
    Register();
    const uint32_t or3 = 0xFA20011Cu;
    // Sets bit 15 by hand so that the call has something to patch; it must clear the bit and say
    // so on the console.
    reg::Set32(or3, 0x8000u);
    kernel->ClearConsole();
    theLM_Phapi.SetFPGAAccessWS(2);
    EXPECT_EQ(reg::Read32(or3) & 0x8000u, 0u);
    EXPECT_TRUE(ConsoleHas(*kernel, "LM_Phapi::SetFPGAAccessWS: patching mem controller setup"));
}

TEST_F(Glue, SetFPGAAccessWSOnUnknownBoardRaises37AndWritesNothing) {
    board->Setup(0, 0);
    host.SetExceptionMode(sim::ExceptionMode::Record);
    Register();
    // Registration has already raised 37 for this board; clearing the list leaves only the
    // exception of SetFPGAAccessWS, which has a different text.
    host.ClearRecords();
    const uint32_t or0 = reg::Read32(0xFA200104u), or3 = reg::Read32(0xFA20011Cu);
    theLM_Phapi.SetFPGAAccessWS(3);
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].code, 37u);
    EXPECT_EQ(host.Exceptions()[0].message, "unknown Controller Board type");
    EXPECT_EQ(reg::Read32(0xFA200104u), or0);
    EXPECT_EQ(reg::Read32(0xFA20011Cu), or3);
}

// --- FPGA bits ---------------------------------------------------------------

TEST_F(Glue, ModeBitsLandInTheirRegisters) {
    Register();
    theLM_Phapi.SetNandLegacyMode(true);
    // Comparing the whole register works because the window starts out as zeros and nothing has
    // written to it before.
    EXPECT_EQ(Reg16(26), 1u << 4);
    theLM_Phapi.SetNandLegacyMode(false);
    EXPECT_EQ(Reg16(26), 0u);
    theLM_Phapi.EnableHWByteSwap(true);
    EXPECT_EQ(Reg16(6), 1u << 11);
    theLM_Phapi.SetGNGWSBit(true);
    EXPECT_EQ(Reg16(5), 1u << 7);
    theLM_Phapi.ScopePinSet(true);
    EXPECT_EQ(reg::Read16(0xFA80000Cu), 1u << 7) << "scope register: control block offset 0x000C";

    // Address shift follows the byte-swap bit.
    theLM_Phapi.EnableAddressShift(true);
    // Byte swap is still on from above. Bit 1 is set when the shift argument equals the swap
    // state: on with on gives 1, shift on with swap off gives 0, and both off gives 1 again. A
    // change to the swap therefore needs a new EnableAddressShift call to bring the bit into line.
    EXPECT_EQ(Reg16(26) & 2u, 2u);
    theLM_Phapi.EnableHWByteSwap(false);
    theLM_Phapi.EnableAddressShift(true);
    EXPECT_EQ(Reg16(26) & 2u, 0u);
    theLM_Phapi.EnableAddressShift(false);
    EXPECT_EQ(Reg16(26) & 2u, 2u);

    struct {
        int mode;
        uint16_t bits;
    } const shifts[] = {{1, 1u << 10}, {0, 1u << 1}, {2, 0}, {-1, 0}};
    for (auto s : shifts) {
        SCOPED_TRACE(s.mode);
        // Starting from all ones shows that each mode also clears what it does not use: mode 1
        // keeps bit 10 and drops bit 1, leaving 0xFFFD.
        SetReg16(26, 0xFFFF);
        theLM_Phapi.Set32BitAddressShift(s.mode);
        EXPECT_EQ(Reg16(26) & 0x0402u, s.bits);
        EXPECT_EQ(Reg16(26) & ~0x0402u & 0xFFFF, 0xFFFFu & ~0x0402u);
    }

    SetReg16(5, 0);
    theLM_Phapi.OSC_Control_A31(true, AlgorithmTypes::OSC_FREQ_E(0x5A));
    // Bit 31 works the other way round: it is clear while the oscillator is on and set when it is
    // off. Bit 12 of register 5 follows the switch directly.
    EXPECT_EQ(Reg32(8) & 0x80000000u, 0u);
    EXPECT_EQ((Reg32(21) >> 16) & 0xFF, 0x5Au);
    EXPECT_EQ(Reg16(5) & (1u << 12), 1u << 12);
    theLM_Phapi.OSC_Control_A31(false, AlgorithmTypes::OSC_FREQ_E(0));
    EXPECT_EQ(Reg32(8) & 0x80000000u, 0x80000000u);
    EXPECT_EQ(Reg16(5) & (1u << 12), 0u);

    reg::Write32(ResourceAddr(12), 0xABCDF110u);
    // Only the low 16 bits are the version; the upper half, 0xABCD, is dropped.
    EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0xF110u);
}

// --- Sockets -----------------------------------------------------------------

TEST_F(Glue, SocketMasksByIndexAndByUserNumber) {
    // The socket mask is the DUT mask with its four bits in reverse order: 0x5 is 0101 and becomes
    // 1010, or 0xA.
    Register();
    struct {
        uint16_t dut;
        uint16_t socket;
    } const cases[] = {{0x1, 0x8}, {0x2, 0x4}, {0x4, 0x2}, {0x8, 0x1}, {0x5, 0xA}, {0xF, 0xF}, {0, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.dut);
        // The DUT mask is the top four bits; the filler 0x0ABC below it must not show in either
        // mask.
        SetReg16(6, uint16_t(c.dut << 12 | 0x0ABC));
        EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), c.dut);
        EXPECT_EQ(theLM_Phapi.ActiveSocketMaskGet(), c.socket);
        EXPECT_EQ(ActiveSocketMaskGet(), c.socket) << "free function";
    }
}

TEST_F(Glue, GangAndSingleSocketModes) {
    Register();
    host.SetExceptionMode(sim::ExceptionMode::Record);
    SetReg16(5, 1u << 9);
    SetReg16(6, 0x0800);  // byte swap on
    theLM_Phapi.SetGangSktMode(0xB);
    // Mask 0xB goes to bits 12 to 15 and the byte-swap bit 0x0800 is kept, giving 0xB800.
    EXPECT_EQ(Reg16(6), 0xB800u);
    EXPECT_EQ(Reg16(5) & (1u << 9), 0u);

    for (uint16_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        theLM_Phapi.SetSingleSktMode(n);
        // For n = 3 this is 0x0800 for the swap, 0x0200 for the index 2 and 0x4000 for the mask
        // bit, together 0x4A00.
        EXPECT_EQ(Reg16(6), uint16_t(0x0800 | (n - 1) << 8 | 1u << (12 + n - 1)));
        uint16_t dut = 0, skt = 0;
        EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
        EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&skt));
        EXPECT_EQ(dut, n);
        // Sockets are numbered against the DUT order, so DUT 3 is socket 2.
        EXPECT_EQ(skt, 5 - n);
    }
    theLM_Phapi.SetSingleSktMode(0);
    EXPECT_EQ(Reg16(6), 0x0800u) << "n 0: single mode without a socket";

    host.ClearRecords();
    const uint16_t ctrl = Reg16(6);
    // The first values out of range: 16 needs a fifth mask bit and there is no fifth socket.
    theLM_Phapi.SetGangSktMode(16);
    theLM_Phapi.SetSingleSktMode(5);
    ASSERT_EQ(host.Exceptions().size(), 2u);
    for (const auto& e : host.Exceptions()) EXPECT_EQ(e.code, 39u);
    EXPECT_EQ(Reg16(6), ctrl) << "refused modes write nothing";
}

TEST_F(Glue, SocketFailRecords) {
    Register();
    host.SetExceptionMode(sim::ExceptionMode::Record);
    // Both variables start with values other than the expected ones, so the getter has to write
    // them for the checks to hold.
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::PROGRAM;
    uint64_t detail = 7;
    for (int i = 0; i < 4; ++i) {
        theLM_Phapi.SocketFailStatusGet(i, op, detail);
        EXPECT_EQ(op, AlgorithmTypes::NOOP);
        EXPECT_EQ(detail, 0u);
    }
    // Mask 0x5 marks indexes 0 and 2, so index 1 stays at NOOP. The detail value is wider than 32
    // bits, to show that it is not cut.
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::VERIFY, 0x5, 0x123456789ull);
    theLM_Phapi.SocketFailStatusGet(2, op, detail);
    EXPECT_EQ(op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(detail, 0x123456789ull);
    theLM_Phapi.SocketFailStatusGet(1, op, detail);
    EXPECT_EQ(op, AlgorithmTypes::NOOP);

    // The index runs from 0 to 3; the values on either side fail two separate asserts, told apart
    // by the condition in the message.
    theLM_Phapi.SocketFailStatusGet(-1, op, detail);
    theLM_Phapi.SocketFailStatusGet(4, op, detail);
    const auto ex = host.Exceptions();
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0].code, 32u);
    EXPECT_EQ(ex[0].message, "assert failed: nDUT>=0");
    EXPECT_EQ(ex[1].code, 32u);
    EXPECT_EQ(ex[1].message, "assert failed: nDUT<MAX_SOCKET_NUM");
}

// --- Start-up callbacks --------------------------------------------------------

int g_callback_runs = 0;
void CountingCallback() { ++g_callback_runs; }

TEST_F(Glue, StartUpCallbacksRunInOrderAndAreCappedAtTen) {
    g_callback_runs = 0;
    // The same function is registered eleven times and duplicates are not merged; the eleventh is
    // refused with a console line. This comes before Register, which runs the ten that were kept,
    // numbered 0 to 9.
    for (int i = 0; i < 11; ++i) LM_Phapi::InitCallbackSet(CountingCallback);
    EXPECT_TRUE(ConsoleHas(*kernel, "LM_Phapi::InitCallbackSet: Max exceeded"));
    Register();
    EXPECT_EQ(g_callback_runs, 10);
    EXPECT_TRUE(ConsoleHas(*kernel, "LM_Phapi: InitializeCallBack_0"));
    EXPECT_TRUE(ConsoleHas(*kernel, "LM_Phapi: InitializeCallBack_9"));
    EXPECT_FALSE(ConsoleHas(*kernel, "LM_Phapi: InitializeCallBack_10"));
}

}  // namespace
}  // namespace gluetest
