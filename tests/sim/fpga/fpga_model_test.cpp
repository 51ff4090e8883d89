// The FPGA model on its own: register file, processor bus cycles, compare
// logic and the honesty faults. The sequencer has its own file.
#include <gtest/gtest.h>

#include <memory>

#include "board/bus.h"
#include "fpga/fpga_model.h"
#include "nand/nand_device.h"
#include "platform/regs.h"
#include "sim/fpga/fpga_test_util.h"

namespace {

using namespace sim::FpgaMap;

// Each bit is numbered from 160 at the foot of its word: 189 - 160 = 29 gives 0x20000000 for CLE,
// and 188 - 160 = 28 gives 0x10000000 for ALE.
constexpr uint32_t kCleBit = 1u << (189 - 160);
constexpr uint32_t kAleBit = 1u << (188 - 160);

uint32_t A(uint32_t off) { return kBase + off; }

class FpgaModelTest : public ::testing::Test {
protected:
    // The bus is one shared instance, so what an earlier test left on it goes before the new model
    // is built. The model gets raw pointers to the parts; the fixture keeps ownership.
    void SetUp() override {
        sim::Bus::Instance().Clear();
        fpga = std::make_unique<sim::FpgaModel>();
        for (unsigned s = 0; s < 4; ++s) {
            devs[s] = std::make_unique<sim::NandDevice>(sim::NandGeometry::BuiltInPart());
            fpga->AttachSocket(s, devs[s].get());
        }
        fpga->EnableTrace(true);
    }
    // Members are destroyed in reverse order of declaration, which would take the parts first. The
    // explicit reset makes the model go while the parts it points to still exist.
    void TearDown() override {
        fpga.reset();
        sim::Bus::Instance().Clear();
    }

    // The latch bit has to be up during the port write and down again afterwards. Left set, it
    // would turn the next data write into another command.
    void Cmd(uint8_t c) {
        reg::Set32(A(kCtrl), kCleBit);
        reg::Write16(A(kDataPort), c);
        reg::Clear32(A(kCtrl), kCleBit);
    }
    void Addr(uint8_t b) {
        reg::Set32(A(kCtrl), kAleBit);
        reg::Write16(A(kDataPort), b);
        reg::Clear32(A(kCtrl), kAleBit);
    }
    // With the enable register set, the 0 written to the port is not what the sockets see: each
    // takes the value of its own address register. The enable is cleared last so that later cycles
    // carry the port's value again.
    void PerSocketAddr(const uint16_t (&bytes)[4]) {
        for (unsigned s = 0; s < 4; ++s) reg::Write16(A(kAddr0 + 4 * s), bytes[s]);
        reg::Write16(A(kAddrEnable), 0xFFFF);
        reg::Set32(A(kCtrl), kAleBit);
        reg::Write16(A(kDataPort), 0);
        reg::Clear32(A(kCtrl), kAleBit);
        reg::Write16(A(kAddrEnable), 0);
    }
    // Expected value and mask go in first because the port read itself makes the cycle and answers
    // with one bit per mismatching socket. Mask bits that are set are ignored: 0xFF00 compares the
    // low byte only. Each call moves the parts on by one read.
    uint16_t ReadCompare(uint16_t expected, uint16_t mask = 0) {
        reg::Write16(A(kCompare), expected);
        reg::Write16(A(kCompareMask), mask);
        return reg::Read16(A(kDataPort));
    }

    std::unique_ptr<sim::FpgaModel> fpga;
    std::unique_ptr<sim::NandDevice> devs[4];
};

TEST_F(FpgaModelTest, RegistersAreOneBigEndianFileThatReadsBack) {
    reg::Write32(A(kPinCfg), 0x12345678u);
    EXPECT_EQ(reg::Read16(A(kPinCfg)), 0x1234) << "a 16-bit access reads the upper half";
    EXPECT_EQ(reg::Read16(A(kPinCfg) + 2), 0x5678);
    reg::Write16(A(kPinCfg) + 2, 0xBEEF);
    EXPECT_EQ(reg::Read32(A(kPinCfg)), 0x1234BEEFu);
    reg::Write16(A(kAddr0 + 8), 0xA5C3);
    EXPECT_EQ(reg::Read16(A(kAddr0 + 8)), 0xA5C3);
    reg::Write32(A(kMsCtrl), 0x80800000u);
    EXPECT_EQ(reg::Read32(0xFA800218u), 0x80800000u) << "mass-storage control at its fixed address";
    reg::Write32(A(kQwReadBack + 0x47FC), 0xCAFEF00Du);
    EXPECT_EQ(reg::Read32(A(kQwReadBack + 0x47FC)), 0xCAFEF00Du);

    // The revision lands in the top byte and the number in the low half: 6 and 0xF111 read as
    // 0x0600F111. The write of 0 is dropped without a fault.
    fpga->SetVersion(0xF111, 6);
    reg::Write32(A(kVersion), 0);
    EXPECT_EQ(reg::Read32(A(kVersion)), 0x0600F111u) << "the version is the FPGA's, not writable";
}

TEST_F(FpgaModelTest, AccessesOutsideRegistersAndRamFault) {
    struct Row {
        uint32_t addr;
        int width;
        const char* why;
    } rows[] = {
        {A(0x0070), 2, "gap in the control block"},
        {A(kCtrl + 2), 4, "misaligned"},
        {A(kAddr0), 4, "wider than the register"},
        {A(0x3000), 4, "between registers and RAM"},
        {A(kQwReadBackEnd), 4, "past the read-back RAM"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_THROW(sim::Bus::Instance().Read(r.addr, r.width), sim::BusFault);
        EXPECT_THROW(sim::Bus::Instance().Write(r.addr, 0, r.width), sim::BusFault);
    }
    // An address or width that nothing decodes is a BusFault; a register that exists but is used
    // the wrong way is an FpgaFault.
    EXPECT_THROW(reg::Write16(A(kReadData), 0), sim::FpgaFault) << "the read-data port only reads";
}

TEST_F(FpgaModelTest, DataPortWriteMakesTheCycleTheLatchesSay) {
    Cmd(0x90);
    PerSocketAddr({0x01, 0x02, 0x03, 0x04});
    reg::Write16(A(kDataPort), 0x1234);
    // 0x5 is sockets 0 and 2, hence [02] on the last trace line.
    fpga->SetActiveSockets(0x5);
    reg::Write16(A(kDataPort), 0x00AB);
    EXPECT_EQ(fpga->TraceText(), (std::vector<std::string>{
                                     "CMD 0x90 [0123]",
                                     "ADDR 01 02 03 04 [0123]",
                                     "DIN 0x1234 [0123]",
                                     "DIN 0xAB [02]",
                                 }));
    // With both latches up the write is neither a command nor an address, so the model refuses it.
    reg::Write32(A(kCtrl), kCleBit | kAleBit);
    EXPECT_THROW(reg::Write16(A(kDataPort), 0), sim::FpgaFault);
}

TEST_F(FpgaModelTest, ReadCycleLatchesEachSocketAndComparesUnderTheMask) {
    devs[2]->InjectWrongIdentity({0x2C, 0x73});
    Cmd(0x90);
    Addr(0x00);
    EXPECT_EQ(ReadCompare(0x2C, 0xFF00), 0) << "maker byte alike everywhere";
    EXPECT_EQ(ReadCompare(0xB3, 0xFF00), 0x4) << "socket 2 has another device byte";
    // The read-back registers hold the latest cycle only, here the device byte of the second read.
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(reg::Read16(A(kSktData0 + 4 * s)), s == 2 ? 0x0073 : 0x00B3) << "socket " << s;

    // Per-socket compare: each socket against its own address register.
    Cmd(0x90);
    Addr(0x00);
    (void)ReadCompare(0x2C, 0xFF00);
    // The compare register still holds 0x2C, which no device byte matches, so the 0 below can only
    // come from comparing each socket with its own register. The 0xFF00 mask still applies.
    for (unsigned s = 0; s < 4; ++s) reg::Write16(A(kAddr0 + 4 * s), s == 2 ? 0x73 : 0xB3);
    reg::Write16(A(kAddrMode), 0x0008);
    EXPECT_EQ(reg::Read16(A(kDataPort)), 0);
    reg::Write16(A(kAddrMode), 0);

    // A disabled socket takes no cycle and never mismatches.
    fpga->SetActiveSockets(0xB);
    Cmd(0x90);
    Addr(0x00);
    (void)ReadCompare(0x2C, 0xFF00);
    EXPECT_EQ(ReadCompare(0xB3, 0xFF00), 0);
    EXPECT_EQ(fpga->Trace().back().sockets, 0xB);
}

TEST_F(FpgaModelTest, ReadDataPortAnswersTheSelectedSocket) {
    devs[1]->InjectWrongIdentity({0x98, 0x11});
    reg::Write16(A(kDutCtrl), 0xF100);  // all on, socket 1 read
    Cmd(0x90);
    Addr(0x00);
    EXPECT_EQ(reg::Read16(A(kReadData)), 0x98);
    // One read clocks all the enabled sockets; the selection only decides whose value the port
    // returns.
    EXPECT_EQ(reg::Read16(A(kSktData0)), 0x2C) << "the others were clocked as well";
}

TEST_F(FpgaModelTest, ProcessorCyclesWhileTheSequencerOwnsTheBusFault) {
    // A single nonzero mask word must be enough to take the bus away, so each is cleared before
    // the next is tried.
    for (unsigned word = 0; word < 3; ++word) {
        SCOPED_TRACE(word);
        reg::Write32(A(kSmSwitchMask0 + 4 * word), 0x10);
        EXPECT_THROW(reg::Write16(A(kDataPort), 0), sim::FpgaFault);
        EXPECT_THROW(reg::Read16(A(kDataPort)), sim::FpgaFault);
        EXPECT_THROW(reg::Read16(A(kReadData)), sim::FpgaFault);
        reg::Write32(A(kSmSwitchMask0 + 4 * word), 0);
    }
    reg::Write16(A(kCompare), 0x40);
    EXPECT_NO_THROW(reg::Read16(A(kDataPort)));
}

TEST_F(FpgaModelTest, StuckBitReadsItsLevelWhateverIsWritten) {
    fpga->StickBit(A(kCompare), 2, 9, true);
    fpga->StickBit(A(kPageBuf0 + 8), 4, 0, false);
    reg::Write16(A(kCompare), 0);
    EXPECT_EQ(reg::Read16(A(kCompare)), 0x0200);
    reg::Write32(A(kPageBuf0 + 8), 0xFFFFFFFFu);
    EXPECT_EQ(reg::Read32(A(kPageBuf0 + 8)), 0xFFFFFFFEu);
    // The full value comes back without a new write, so the stuck bit only covered what was
    // stored.
    fpga->ClearStuckBits();
    EXPECT_EQ(reg::Read32(A(kPageBuf0 + 8)), 0xFFFFFFFFu);
}

TEST(FpgaBusCycleText, ListsPerSocketValuesOnlyWhenTheyDiffer) {
    EXPECT_EQ(sim::ToString({sim::BusCycle::Command, true, 0xF, {0x80, 0x80, 0x80, 0x80}}), "seq CMD 0x80 [0123]");
    // Sockets outside the mask 0x3 print as dashes; their zeros do not count as differing values.
    EXPECT_EQ(sim::ToString({sim::BusCycle::DataOut, false, 0x3, {0x12, 0x34, 0, 0}}), "DOUT 0012 0034 -- -- [01]");
}

}  // namespace
