// The Quickwave FPGA's mass-storage engine, driven at register level, with a
// medium of numbered bytes behind it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board/bus.h"
#include "fpga/fpga_model.h"
#include "nand/nand_device.h"
#include "platform/bytes.h"
#include "platform/regs.h"
#include "sim/fpga/fpga_test_util.h"

namespace {

using namespace sim::FpgaMap;

uint32_t A(uint32_t off) { return kBase + off; }

constexpr uint32_t kBusy = 1u << 10, kOverrun = 1u << 11, kMediumError = 1u << 12, kCommandError = 1u << 13;
constexpr uint32_t kBuffer = 1u << 14, kStart = 1u << 17, kWrap = 1u << 23;
constexpr uint32_t kWords = 1056;

class MassStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Bus::Instance().Clear();
        fpga = std::make_unique<sim::FpgaModel>();
        fpga->SetVersion(0xF112, 2);
        for (unsigned s = 0; s < 4; ++s) {
            devs[s] = std::make_unique<sim::NandDevice>(sim::NandGeometry::BuiltInPart());
            fpga->AttachSocket(s, devs[s].get());
        }
        medium = fpgatest::PatternPage(64 * 1024, 3);
        fpga->AttachMassStorage([this](uint64_t off, uint8_t* dst, uint32_t len) {
            if (off + len > medium.size()) return false;
            std::copy(medium.begin() + long(off), medium.begin() + long(off + len), dst);
            return true;
        });
    }
    void TearDown() override {
        fpga.reset();
        sim::Bus::Instance().Clear();
    }

    uint32_t Ctrl() { return reg::Read32(A(kMsCtrl)); }
    void Load(uint32_t units, bool wrap = true) {
        reg::Modify32(A(kMsCtrl), (0x3Fu << 24) | kWrap | kStart, ((units - 1) << 24) | (wrap ? kWrap : 0) | kStart);
    }
    void SetUnits(uint32_t units) { reg::Modify32(A(kMsCtrl), 0x3Fu << 24, (units - 1) << 24); }
    void WaitIdle() {
        for (int i = 0; i < 100 && (Ctrl() & kBusy); ++i) {
        }
    }
    // Page-RAM bytes [at, at + n) round the end, as the read-back RAM shows them.
    std::vector<uint8_t> ReadBack(uint32_t at, uint32_t n) {
        std::vector<uint8_t> v(n);
        for (uint32_t i = 0; i < n; i += 4)
            be::Store32(&v[i], reg::Read32(A(kQwReadBack + (at + i) % kQwPageRamSize)));
        return v;
    }
    std::vector<uint8_t> PageRam(uint32_t at, uint32_t n) {
        std::vector<uint8_t> v(n);
        for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(fpga->Peek(kQwPageRam + (at + i) % kQwPageRamSize, 1));
        return v;
    }
    std::vector<uint8_t> Medium(uint64_t at, uint32_t n) {
        return std::vector<uint8_t>(medium.begin() + long(at), medium.begin() + long(at + n));
    }

    std::unique_ptr<sim::FpgaModel> fpga;
    std::unique_ptr<sim::NandDevice> devs[4];
    std::vector<uint8_t> medium;
};

TEST_F(MassStorageTest, ReadAheadFillsTheOtherBufferAndLoadsFollowIt) {
    EXPECT_EQ(fpga->MassStorageReadAhead(1024), 8192u) << "16 units at power-on";
    EXPECT_EQ(Ctrl() & kBuffer, kBuffer) << "buffer 1 after buffer 0";
    EXPECT_SAME_BYTES(PageRam(8192, 8192), Medium(1024, 8192));
    EXPECT_EQ(reg::Read32(A(kQwBramAddr)), 2u * 16384) << "the write address right behind, doubled";
    WaitIdle();
    // Two loads: the second runs round the end of the page RAM.
    Load(3);
    EXPECT_EQ(Ctrl() & kStart, 0u) << "the start bit is a strobe";
    WaitIdle();
    Load(2);
    WaitIdle();
    EXPECT_SAME_BYTES(PageRam(16384, 5 * 512), Medium(1024 + 8192, 5 * 512));
    EXPECT_SAME_BYTES(ReadBack(16384, 5 * 512), Medium(1024 + 8192, 5 * 512)) << "the read-back RAM holds the same";
    EXPECT_EQ(fpga->MassStorageReadPointer(), 1024u + 8192 + 5 * 512);
    EXPECT_EQ(fpga->MassStorageUnitsLoaded(), 5u);
    EXPECT_EQ(reg::Read32(A(kQwBramAddr)), 2u * ((16384 + 5 * 512) % kQwPageRamSize));
    EXPECT_EQ(Ctrl() & (kOverrun | kMediumError | kCommandError), 0u);

    SetUnits(16);
    EXPECT_EQ(fpga->MassStorageReadAhead(0), 8192u);
    EXPECT_EQ(Ctrl() & kBuffer, 0u) << "and back to buffer 0";
    EXPECT_SAME_BYTES(PageRam(0, 8192), Medium(0, 8192));
}

TEST_F(MassStorageTest, FlagsOfLoadsThatCannotBeServed) {
    struct Row {
        const char* what;
        uint32_t address;  // write address before the load
        bool wrap;
        bool fail_medium;
        uint32_t flag;
    } rows[] = {
        {"past the end without wrap mode", 0x4600, false, false, kOverrun},
        {"medium failure", 0, true, true, kMediumError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reg::Write32(A(kMsCtrl), 15u << 24);
        reg::Write32(A(kQwBramAddr), 2 * row.address);
        if (row.fail_medium) fpga->FailNextMassStorageLoad();
        const uint64_t before = fpga->MassStorageReadPointer();
        Load(2, row.wrap);
        WaitIdle();
        EXPECT_EQ(Ctrl() & (kOverrun | kMediumError | kCommandError), row.flag);
        EXPECT_EQ(fpga->MassStorageReadPointer(), before) << "nothing loaded";
        EXPECT_EQ(reg::Read32(A(kQwBramAddr)), 2 * row.address);
        // Module writes keep the flag; the host's next read-ahead clears it.
        reg::Modify32(A(kMsCtrl), kWrap, 0);
        EXPECT_EQ(Ctrl() & row.flag, row.flag);
        fpga->MassStorageReadAhead(0);
        EXPECT_EQ(Ctrl() & (kOverrun | kMediumError | kCommandError), 0u);
        WaitIdle();
    }
}

TEST_F(MassStorageTest, BusyForItsStatusReadsAndNoCommandMeanwhile) {
    fpga->SetMassStorageBusyReads(6);
    fpga->MassStorageReadAhead(0);
    WaitIdle();
    Load(1);
    EXPECT_NE(Ctrl() & kBusy, 0u);
    // A read-modify-write while busy hands the flag back without forcing it.
    reg::Modify32(A(kMsCtrl), kWrap, kWrap);
    Load(1);  // a start while busy is refused
    reg::Write32(A(kQwBramAddr), 0);
    EXPECT_EQ(Ctrl() & kCommandError, kCommandError);
    EXPECT_EQ(fpga->MassStorageUnitsLoaded(), 1u);
    WaitIdle();
    EXPECT_EQ(Ctrl() & kBusy, 0u) << "busy ends after its reads";
    EXPECT_EQ(reg::Read32(A(kQwBramAddr)), 2u * (16384 + 512)) << "the address write was not taken";
    // Sequencer status reads are time for the engine too.
    fpga->MassStorageReadAhead(0);
    for (int i = 0; i < 6; ++i) reg::Read32(A(kSmCtrl));
    EXPECT_EQ(Ctrl() & kBusy, 0u);
}

// The check of what leaves the page RAM: a sequencer transfer or reads of
// the read-back RAM under an armed length.
TEST_F(MassStorageTest, TransfersUnderALengthAreChecked) {
    fpga->MassStorageReadAhead(0);
    WaitIdle();
    // 16-bit bus, five address cycles, the sequencer owns the lines.
    reg::Write32(A(kSmCount), 0x415);
    reg::Write32(A(kSmSwitchMask0), 0xFFFF);
    reg::Write32(A(kSmSwitchMask0 + 4), 0x30000000u);
    reg::Write32(A(kSmSwitchMask0 + 8), 0x2);
    auto program = [&](uint32_t ram_offset, bool length) {
        if (length) {
            reg::Write32(A(kMsLen), 2 * kWords);
            reg::Write32(A(kMsLen2), 2 * kWords);
        }
        reg::Write32(A(kSmStartAddr), kWords);
        reg::Write32(A(kQwOffset), ram_offset / 2);
        reg::Write32(A(kSmCtrl), 0x100);
        for (int i = 0; i < 10 && (reg::Read32(A(kSmCtrl)) & 1); ++i) {
        }
    };
    program(8192, true);
    EXPECT_EQ(fpga->MassStorageCheckedBytes(), 2u * kWords);
    EXPECT_SAME_BYTES(devs[0]->RawPage(0, 0), Medium(0, 2112)) << "the page came from the stream";
    program(8192 + 2112, false);
    EXPECT_EQ(fpga->MassStorageCheckedBytes(), 2u * kWords) << "no length, no check";
    // Read-back: 8 bytes under the length, the rest not.
    reg::Write32(A(kMsLen), 8);
    reg::Write32(A(kMsLen2), 8);
    ReadBack(8192 + 2 * 2112, 16);
    EXPECT_EQ(fpga->MassStorageCheckedBytes(), 2u * kWords + 8);
    std::vector<uint8_t> checked = Medium(0, 2112);
    const std::vector<uint8_t> more = Medium(2 * 2112, 8);
    checked.insert(checked.end(), more.begin(), more.end());
    EXPECT_EQ(fpga->MassStorageCrc(), sim::FpgaModel::Crc32(checked.data(), checked.size()));
    // With the CRC off the bytes still count, and the CRC stays as it was.
    fpga->SetMassStorageCrc(false);
    reg::Write32(A(kMsLen), 8);
    reg::Write32(A(kMsLen2), 8);
    ReadBack(8192 + 3 * 2112, 16);
    EXPECT_EQ(fpga->MassStorageCheckedBytes(), 2u * kWords + 16);
    EXPECT_EQ(fpga->MassStorageCrc(), sim::FpgaModel::Crc32(checked.data(), checked.size()));
    fpga->SetMassStorageCrc(true);
    // Lengths that disagree are a command error.
    reg::Write32(A(kMsLen), 8);
    reg::Write32(A(kMsLen2), 12);
    ReadBack(0, 4);
    EXPECT_EQ(Ctrl() & kCommandError, kCommandError);
}

TEST_F(MassStorageTest, QuickwaveSequencerReportsAFailedProgramStatus) {
    reg::Write32(A(kSmCount), 0x415);
    reg::Write32(A(kSmSwitchMask0), 0xFFFF);
    devs[2]->InjectProgramFailure(0, 0);
    reg::Write32(A(kSmStartAddr), kWords);
    reg::Write32(A(kSmCtrl), 0x100);
    while (reg::Read32(A(kSmCtrl)) & 1) {
    }
    EXPECT_EQ(reg::Read32(A(kSmCtrl)) & 0xFF, 0u) << "no time-out";
    EXPECT_EQ(reg::Read32(A(kSmCompQ)), 0x04u) << "the socket whose status shows fail";
}

}  // namespace
