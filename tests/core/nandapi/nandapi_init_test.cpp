// Construction, identification of the FPGA and the way back to the
// hardware defaults.
#include "core/nandapi/nandapi_fixture.h"

#include "board/board.h"
#include "glue/LM_Phapi.h"

namespace nandapitest {
namespace {

// Starts the hardware layer on simulated programmers with different FPGA versions and checks the
// log lines, feature flags and errors that Initialize produces. Each row pairs a version and
// revision with its expected outcome, and Build creates and initialises the object before the
// checks read it. The remaining tests cover a missing host, restored wait states, and deletion,
// which must put registers back to their defaults and release the aligned buffer even when an
// error occurs on the way.
struct ClassRow {
    uint16_t version;
    uint8_t revision;
    const char* message;  // event-log line after the version line; "" none
    bool speedup;
    // The revision shows up in only one of these two fields: version 0xF112 reports it as the QW
    // revision and leaves this one 0, the other rows do the opposite.
    uint8_t fpga_revision;
    uint8_t qw_revision;
    std::vector<std::string> errors;
};

// The cast keeps the uint8_t revision from being printed as a character.
void PrintTo(const ClassRow& r, std::ostream* os) { *os << std::hex << "0x" << r.version << " rev " << int(r.revision); }

class Classification : public NandApiTest, public ::testing::WithParamInterface<ClassRow> {};

TEST_P(Classification, NamesTheFpgaAndSetsItsFeatures) {
    const ClassRow& r = GetParam();
    // Record mode lets Initialize run to its end after an error, so the rows with errors can still
    // be checked for flags and log lines.
    Build(Fpga(r.version, r.revision), sim::ExceptionMode::Record, false, false);
    EXPECT_EQ(init_result, 0);
    char first[64];
    std::snprintf(first, sizeof first, "FPGA version (0x%X; revision %d)", r.version, r.revision);
    const std::vector<std::string> log = host().EventLog();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0], first);
    EXPECT_TRUE(Console(first));
    if (*r.message) {
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], r.message);
    } else {
        EXPECT_EQ(log.size(), 1u);
    }
    EXPECT_EQ(api->SpeedUpInstalled(), r.speedup);
    EXPECT_EQ(api->FPGAVersion(), r.version);
    EXPECT_EQ(api->FPGARevision(), r.fpga_revision);
    EXPECT_EQ(api->QWRevision(), r.qw_revision);
    // Speed-up and QW support are separate: 0xF112 revision 1 has the first but not the second,
    // which starts at revision 2.
    EXPECT_EQ(api->IsQWSupported(), r.qw_revision >= 2);
    EXPECT_EQ(Errors(), r.errors);
    EXPECT_EQ(Console("FPGARegisterTest"), r.speedup) << "self tests run exactly on a sequencer FPGA";
    EXPECT_EQ(Console("FPGATest_BRAM"), r.speedup);
    EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, Classification,
    ::testing::Values(
        ClassRow{0x0005, 0, "I expect to see a standard FPGA version 8 or higher, but this is version 0x5", false, 0, 0,
                 {"553 wrong FPGA version"}},
        ClassRow{0x0008, 0, "Using standard FPGA (0x8)", false, 0, 0, {}},
        ClassRow{0x0FFF, 1, "Using standard FPGA (0xFFF)", false, 1, 0, {}},
        ClassRow{0xF019, 0, "Using Nandx16 TSOP FPGA (0xF019)", false, 0, 0, {}},
        ClassRow{0xF110, 3, "Using Nand accelerated FPGA (0xF110; revision 3)", true, 3, 0, {}},
        ClassRow{0xF111, 2, "Using Nand accelerated FPGA (0xF111; revision 2)", false, 2, 0,
                 {"32 obsolete FPGA revision 0x2"}},
        ClassRow{0xF112, 2, "Using Nand-QW FPGA (0xF112; revision 2)", true, 0, 2, {}},
        ClassRow{0xF112, 1, "Using Nand-QW FPGA (0xF112; revision 1)", true, 0, 1,
                 {"32 obsolete FPGA revision 0x1"}},
        ClassRow{0xA123, 7, "", false, 7, 0, {}}));

TEST_F(NandApiTest, InitializeWithoutHostAnswers1) {
    Build(Fpga(0x20, 0), sim::ExceptionMode::Throw, false, false);
    NANDHardwareAPI* other = NANDHardwareAPI::CreateObj();
    ASSERT_NE(other, nullptr);
    // Without a host the call returns before identifying the FPGA, so the version keeps the value
    // 12 it had after construction.
    EXPECT_EQ(other->Initialize(nullptr, false), 1);
    EXPECT_EQ(other->FPGAVersion(), 12) << "untouched";
    other->DeleteObj();
}

TEST_F(NandApiTest, InitializeRestoresTheWaitStatesAndObsoleteQuickwaveWarnsOnTheConsole) {
    sim::Board::Poke(sim::Board::kOR3, 0x00000090);  // someone left 9 wait states
    Build(Fpga(0xF112, 1), sim::ExceptionMode::Record, false, false);
    // The wait states sit in bits 4 to 7, so the poked 0x90 reads as 9 until Initialize restores
    // 5.
    EXPECT_EQ((sim::Board::Peek(sim::Board::kOR3) >> 4) & 0xF, 5u) << "the board's own wait states";
    EXPECT_TRUE(Console("obsolete FPGA revision 0x1"));
    EXPECT_EQ(api->PageBufferAddr(false), A(kQwPageRam));
    EXPECT_EQ(api->PageBufferAddr(true), A(kQwPageRam + 0x2400));
}

TEST_F(NandApiTest, ObjectLivesInAnAlignedBufferAndLeavesTheHardwareAtDefaults) {
    Build(Fpga(0xF111, 6));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1);
    // Disturbs the switch mask and the address mode by hand, so the checks below show that
    // deletion really resets them.
    reg::Write32(A(kSmSwitchMask0), 0xFFFF);
    reg::Set16(A(kAddrMode), 0x0110);
    host().ClearRecords();
    api->DeleteObj();
    // TearDown deletes a non-null object, so the pointer is cleared to avoid a second deletion.
    api = nullptr;
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
    EXPECT_EQ(reg::Read16(A(kAddrMode)) & 0x0110, 0) << "legacy mode bits off";
    EXPECT_FALSE(fpga().SwitchMasksSet());
    EXPECT_EQ(host().CallsOf("HWModeSet"), (std::vector<sim::HostCall>{{"HWModeSet", {0}}}));
}

TEST_F(NandApiTest, AnErrorWhileRestoringDoesNotEscapeTheDestructor) {
    Build(Fpga(0xF111, 6));
    // Set only after Build, so that initialisation succeeds and the failure falls into the
    // cleanup.
    fpga().SetSequencerHang(true, true);  // SM_Clear will complain
    // The host is in Throw mode, and an exception leaving a destructor would normally end the
    // program. It has to be caught inside, and the buffer must still be returned.
    EXPECT_NO_THROW(api->DeleteObj());
    api = nullptr;
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"32 Clear: SM busy fail"}));
}

}  // namespace
}  // namespace nandapitest
