// Block translation onto dies, die switching, socket switching and resets on
// the simulated programmer.
#include <gtest/gtest.h>

#include "core/stdnand/stdnand_fixture.h"

namespace stdnandtest {
namespace {

using AlgorithmTypes::PROGRAM;
using AlgorithmTypes::READ;

std::vector<uint8_t> CommandsOf(const sim::FpgaModel& fpga) {
    std::vector<uint8_t> out;
    for (const sim::BusCycle& c : fpga.Trace())
        if (c.kind == sim::BusCycle::Command) out.push_back(uint8_t(c.value[0]));
    return out;
}

size_t Count(const std::vector<uint8_t>& v, uint8_t x) { return size_t(std::count(v.begin(), v.end(), x)); }

// A two-die test device: blocks 0..4095 on die 0 (chip enable 8), 4096..8191
// on die 1 (chip enable 9, identity 0xB5); each die is addressed from its own
// first block.
class Dies : public StdNandTest {
protected:
    NandDieInfo dies[2] = {{0xB3, PIN_NAME_E(8), 0, 4095}, {0xB5, PIN_NAME_E(9), 4096, 8191}};

    sim::ProgrammerConfig TwoDieProgrammer() {
        sim::ProgrammerConfig cfg = StandardProgrammer();
        cfg.geometry.dies = 2;
        cfg.geometry.dieIdentity = {{0x2C, 0xB3}, {0x2C, 0xB5}};
        cfg.ce_pins = {8, 9};
        return cfg;
    }
    void StartTwoDies(bool subtract = true) {
        parms.DieFlags = (1u << 8) | (subtract ? 1u << 12 : 0);
        Ready(TwoDieProgrammer(), int(ProbeScheme::kNumber), dies);
        fpga().EnableTrace(true);
        host().ClearRecords();
    }
    std::vector<sim::HostCall> Switches() { return host().CallsOf("DUTEnableSet"); }
};

TEST_F(Dies, TranslationSplitsTheBlocksOverTheDies) {
    struct Case {
        const char* name;
        bool subtract;
        uint32_t prog, read;
        bool with_phys;
        uint32_t phys_in[4];
        uint32_t logical;
        uint32_t phys[4], dieBlock[4], die[4];
        bool asked;
    };
    // The scheme puts logical 100 at 100, 4100, 4196, 200.
    const Case cases[] = {
        {"scheme blocks on both dies", false, 1000, 1000, true, {}, 100,
         {100, 4100, 4196, 200}, {100, 4100, 4196, 200}, {0, 1, 1, 0}, true},
        {"die start subtracted", true, 1000, 1000, true, {}, 100,
         {100, 4100, 4196, 200}, {100, 4, 100, 200}, {0, 1, 1, 0}, true},
        {"inside the read count only", true, 50, 101, true, {}, 100,
         {100, 4100, 4196, 200}, {100, 4, 100, 200}, {0, 1, 1, 0}, true},
        {"outside both counts keeps the caller's blocks", true, 100, 100, true, {1, 4097, 8191, 9000}, 100,
         {1, 4097, 8191, 9000}, {1, 1, 4095, 9000}, {0, 1, 1, 0}, false},
        {"without phys the number itself", true, 1000, 1000, false, {}, 5000,
         {}, {904, 904, 904, 904}, {1, 1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parms = devdef::_parms;
        ProbeScheme::Reset();
        ProbeScheme::config.offset[1] = 4000;
        ProbeScheme::config.offset[2] = 4096;
        ProbeScheme::config.offset[3] = 100;
        StartTwoDies(c.subtract);
        ProbeScheme::config.prog_blocks = c.prog;
        ProbeScheme::config.read_blocks = c.read;
        uint32_t phys[4], dieBlock[4] = {}, die[4] = {9, 9, 9, 9};
        for (int s = 0; s < 4; ++s) phys[s] = c.phys_in[s];
        const int before = ProbeScheme::record.translations;
        EXPECT_EQ(nand->BlockNumTranslate(c.logical, c.with_phys ? phys : nullptr, dieBlock, die), 1);
        EXPECT_EQ(ProbeScheme::record.translations - before, c.asked ? 1 : 0);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            if (c.with_phys) {
                EXPECT_EQ(phys[s], c.phys[s]);
            }
            EXPECT_EQ(dieBlock[s], c.dieBlock[s]);
            EXPECT_EQ(die[s], c.die[s]);
        }
    }
}

TEST_F(Dies, ADieTakesOnlyTheSocketsWhoseBlockLiesOnIt) {
    ProbeScheme::config.offset[1] = 4000;
    ProbeScheme::config.offset[2] = 4096;
    StartTwoDies();
    uint32_t phys[4], dieBlock[4], die[4];
    nand->BlockNumTranslate(100, phys, dieBlock, die);  // dies 0, 1, 1, 0
    EXPECT_TRUE(nand->CheckDieExist(1, die));
    EXPECT_TRUE(nand->CheckDieExist(0, die));
    const uint32_t allZero[4] = {0, 0, 0, 0};
    EXPECT_FALSE(nand->CheckDieExist(1, allZero));
    EXPECT_TRUE(nand->CheckDieExist(1, nullptr));

    ASSERT_EQ(nand->SwitchToDie(1, die), 1);
    EXPECT_EQ(nand->CePin(), PIN_NAME_E(9));
    EXPECT_EQ(parms.DeviceId, 0xB5u) << "the die's identity is expected now";
    EXPECT_EQ(host().PinLevel(8), 1u);
    EXPECT_EQ(host().PinLevel(9), 0u);
    EXPECT_EQ(Switches(), (std::vector<sim::HostCall>{{"DUTEnableSet", {4, 4}}, {"DUTEnableSet", {4, 1}}}))
        << "sockets 0 and 3 (user numbers 4 and 1) off";
    EXPECT_EQ(nand->m_DutMask, 0x09u);

    // Program a page on die 1: only sockets 1 and 2 take cycles, and the die
    // is addressed with the block less its first block.
    fpga().ClearTrace();
    std::vector<uint8_t> data(nand->PageBytes());
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3 + 1);
    ASSERT_EQ(nand->BlkAddSet(0x80, false, 100, dieBlock, 2, 750, false), 0);
    hw().DataWriteBuff16(data.data(), uint32_t(data.size() / 2));
    hw().CommandWrite(0x10);
    ASSERT_EQ(nand->BusyWait(750, PROGRAM, 0, true), 0);
    ASSERT_FALSE(fpga().Trace().empty());
    for (const sim::BusCycle& c : fpga().Trace()) ASSERT_EQ(c.sockets, 0x06) << sim::ToString(c);
    EXPECT_EQ(programmer->Device(1).RawPage(4100, 2), data);
    EXPECT_EQ(programmer->Device(2).RawPage(4196, 2), data);
    EXPECT_TRUE(programmer->Device(0).BlocksWithData().empty());
    EXPECT_TRUE(programmer->Device(3).BlocksWithData().empty());
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(programmer->Device(s).Violations().empty()) << s;

    // Back to die 0 with every socket.
    host().ClearRecords();
    ASSERT_EQ(nand->SwitchToDie(0, nullptr), 1);
    EXPECT_EQ(nand->CePin(), PIN_NAME_E(8));
    EXPECT_EQ(parms.DeviceId, 0xB3u);
    EXPECT_EQ(Switches(), (std::vector<sim::HostCall>{{"DUTEnableSet", {1, 4}}, {"DUTEnableSet", {1, 1}}}));
    EXPECT_EQ(nand->m_DutMask, 0u);
    EXPECT_EQ(host().EnabledSocketMask(), 0x0F);

    // A die no socket uses: nothing stays on.
    EXPECT_EQ(nand->SwitchToDie(1, allZero), 0);
    EXPECT_EQ(host().EnabledSocketMask(), 0x00);
    EXPECT_TRUE(nand->SetDutsState(0xFF));
    EXPECT_EQ(host().EnabledSocketMask(), 0x0F);
}

TEST_F(Dies, OneDieSwitchDoesNothing) {
    Ready(StandardProgrammer());
    host().ClearRecords();
    const uint32_t dies1[4] = {3, 3, 3, 3};
    EXPECT_EQ(nand->SwitchToDie(3, dies1), 1);
    EXPECT_EQ(nand->SwitchToDie(0, nullptr), 1);
    EXPECT_TRUE(host().Calls().empty());
    EXPECT_EQ(nand->CePin(), PIN_NAME_E(8));
    EXPECT_TRUE(nand->CheckDieExist(5, dies1));
}

// --- Socket state ---------------------------------------------------------------------

TEST_F(Dies, SwitchedOffSocketsTakeNoCycles) {
    Ready(StandardProgrammer());
    hw().PinSet(PIN_NAME_E(8), PIN_LOW);
    fpga().EnableTrace(true);
    host().ClearRecords();

    EXPECT_TRUE(nand->SetDutsState(0x05));
    EXPECT_EQ(Switches(), (std::vector<sim::HostCall>{{"DUTEnableSet", {4, 3}}, {"DUTEnableSet", {4, 1}}}));
    EXPECT_EQ(nand->m_DutMask, 0x0Au);
    fpga().ClearTrace();
    const uint32_t blocks[4] = {1, 1, 1, 1};
    ASSERT_EQ(nand->BlkAddSet(0x00, true, 1, blocks, 0, 30, false), 0);
    ASSERT_FALSE(fpga().Trace().empty());
    for (const sim::BusCycle& c : fpga().Trace()) EXPECT_EQ(c.sockets, 0x05) << sim::ToString(c);

    host().ClearRecords();
    EXPECT_FALSE(nand->SetDutsState(0x00)) << "no socket left";
    EXPECT_EQ(nand->m_DutMask, 0x0Fu);
    host().ClearRecords();
    EXPECT_TRUE(nand->SetDutsState(0xFF));
    EXPECT_EQ(Switches(), (std::vector<sim::HostCall>{{"DUTEnableSet", {1, 4}}, {"DUTEnableSet", {1, 3}},
                                                      {"DUTEnableSet", {1, 2}}, {"DUTEnableSet", {1, 1}}}));
    EXPECT_EQ(nand->m_DutMask, 0u);
}

TEST_F(Dies, SocketsTheHostSwitchedOffStayOff) {
    Ready(StandardProgrammer());
    host().SetActiveSockets(0x0E);  // socket index 0 is not in the job
    host().ClearRecords();
    EXPECT_FALSE(nand->SetDutsState(0x01));
    EXPECT_EQ(nand->m_DutMask, 0x0Eu);
    host().ClearRecords();
    EXPECT_TRUE(nand->SetDutsState(0xFF));
    for (const sim::HostCall& c : Switches()) EXPECT_NE(c.args, (std::vector<uint32_t>{1, 4})) << sim::ToString(c);
    EXPECT_EQ(Switches().size(), 3u);
    EXPECT_EQ(host().EnabledSocketMask(), 0x0E);
}

TEST_F(Dies, DataCycleBeforeSwitchingWhenAsked) {
    parms.Flags |= 1u << 5;
    Ready(StandardProgrammer());
    hw().PinSet(PIN_NAME_E(8), PIN_LOW);
    fpga().EnableTrace(true);
    fpga().ClearTrace();
    nand->SetDutsState(0xFF);
    ASSERT_EQ(fpga().Trace().size(), 1u);
    EXPECT_EQ(sim::ToString(fpga().Trace()[0]), "DIN 0xFF [0123]");
}

TEST_F(Dies, DisableAllOthersAndBack) {
    Ready(StandardProgrammer());
    host().ClearRecords();
    bool disabled[4];
    nand->DisableAllDutsExcept(2, disabled);
    EXPECT_EQ(Switches(), (std::vector<sim::HostCall>{{"DUTEnableSet", {4, 4}}, {"DUTEnableSet", {4, 3}},
                                                      {"DUTEnableSet", {4, 1}}}));
    EXPECT_TRUE(disabled[0] && disabled[1] && !disabled[2] && disabled[3]);
    EXPECT_EQ(host().EnabledSocketMask(), 0x04);
    nand->EnableDutsExcept(2, disabled);
    EXPECT_EQ(host().EnabledSocketMask(), 0x0F);
}

// --- Resets ----------------------------------------------------------------------------

TEST_F(Dies, ResetLeavesTheDeviceInReadModeDeselected) {
    Ready(StandardProgrammer());
    fpga().EnableTrace(true);
    fpga().ClearTrace();
    EXPECT_EQ(nand->ResetDevice(), 0);
    const std::vector<uint8_t> cmds = CommandsOf(fpga());
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front(), 0xFF);
    EXPECT_EQ(cmds.back(), 0x00) << TraceDump(fpga());
    size_t addresses = 0;
    for (const sim::BusCycle& c : fpga().Trace())
        if (c.kind == sim::BusCycle::Address) {
            ++addresses;
            EXPECT_EQ(c.value[0], 0) << "block 0 page 0";
        }
    EXPECT_EQ(addresses, 5u);
    EXPECT_EQ(host().PinLevel(8), 1u) << "the chip enable is left high";
    EXPECT_TRUE(host().DutErrors().empty());
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(programmer->Device(s).Violations().empty()) << s;
}

TEST_F(Dies, ResetOfEveryDieEndsOnDieZero) {
    StartTwoDies();
    fpga().ClearTrace();
    parms.DeviceId = 0;
    EXPECT_EQ(nand->ResetDevice(), 0);
    EXPECT_EQ(Count(CommandsOf(fpga()), 0xFF), 2u) << "each die reset";
    EXPECT_EQ(nand->CePin(), PIN_NAME_E(8));
    EXPECT_EQ(parms.DeviceId, 0xB3u);
    EXPECT_EQ(host().PinLevel(8), 1u);
    EXPECT_EQ(host().PinLevel(9), 1u);
    EXPECT_EQ(host().EnabledSocketMask(), 0x0F);
}

TEST_F(Dies, ResetStopsAtARefusedFailure) {
    StartTwoDies();
    programmer->Device(3).SetNeverReady(true);
    fpga().ClearTrace();
    host().RefuseDutErrors(1);
    EXPECT_EQ(nand->ResetDevice(), 1);
    EXPECT_EQ(Count(CommandsOf(fpga()), 0xFF), 1u) << "the second die is not reset after the failure";
    const std::vector<sim::DutError> errors = host().DutErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mask, 0x08);
    EXPECT_EQ(errors[0].code, uint32_t(READ));
    EXPECT_EQ(nand->CePin(), PIN_NAME_E(8)) << "die 0 is current again";
}

TEST_F(Dies, AcceptedResetFailureGoesOnWithTheOthers) {
    Ready(StandardProgrammer());
    programmer->Device(3).SetNeverReady(true);
    EXPECT_EQ(nand->ResetDie(), 0);
    ASSERT_EQ(host().DutErrors().size(), 1u);
    EXPECT_EQ(host().DutErrors()[0].mask, 0x08);
    EXPECT_EQ(host().EnabledSocketMask(), 0x07);
}

}  // namespace
}  // namespace stdnandtest
