#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "board/bus.h"
#include "cpu/cpu_sim.h"
#include "platform/cpu.h"
#include "platform/regs.h"

namespace {

using sim::Board;

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { sim::Cpu::Reset(); }
    void TearDown() override { Board::Remove(); }
    // The memory controller as the module finds it: through the internal
    // memory map register, its low half masked off.
    static reg::BoardAddr MemCtrl(uint32_t offset) { return (cpu::ReadImmr() & 0xFFFF0000u) + offset; }
};

TEST_F(BoardTest, BoardTypeAndWaitStatesReadBackThroughTheMemoryController) {
    struct Row {
        int type;
        uint32_t ws;
        int fpga_bank;  // -1: neither chip select 0 nor 3 carries the FPGA
    };
    const Row rows[] = {{1, 0, 3}, {1, 5, 3}, {1, 15, 3}, {2, 0, 0}, {2, 9, 0}, {2, 15, 0}, {0, 7, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE("board type " + std::to_string(r.type) + ", wait states " + std::to_string(r.ws));
        Board::Setup(r.type, r.ws);
        const uint32_t br0 = reg::Read32(MemCtrl(Board::kBR0)), or0 = reg::Read32(MemCtrl(Board::kOR0));
        const uint32_t br3 = reg::Read32(MemCtrl(Board::kBR3)), or3 = reg::Read32(MemCtrl(Board::kOR3));
        EXPECT_EQ(br3 >> 20 == 0xFA4u, r.fpga_bank == 3) << std::hex << "BR3 0x" << br3;
        EXPECT_EQ(br0 >> 20 == 0xFA4u, r.fpga_bank == 0) << std::hex << "BR0 0x" << br0;
        if (r.fpga_bank == 3) {
            EXPECT_EQ((or3 >> 4) & 0xFu, r.ws);
            EXPECT_NE((or0 >> 4) & 0xFu, r.ws) << "the other bank must not look like the FPGA's";
        }
        if (r.fpga_bank == 0) {
            EXPECT_EQ((or0 >> 4) & 0xFu, r.ws);
            EXPECT_NE((or3 >> 4) & 0xFu, r.ws);
        }
        // The same registers by big-endian halves and bytes.
        for (uint32_t off : {Board::kBR0, Board::kOR0, Board::kBR3, Board::kOR3}) {
            const uint32_t v = Board::Peek(off);
            EXPECT_EQ(reg::Read16(MemCtrl(off)), v >> 16) << "offset 0x" << std::hex << off;
            EXPECT_EQ(reg::Read16(MemCtrl(off + 2)), v & 0xFFFFu) << "offset 0x" << std::hex << off;
            EXPECT_EQ(reg::Read8(MemCtrl(off)), v >> 24) << "offset 0x" << std::hex << off;
            EXPECT_EQ(reg::Read8(MemCtrl(off + 3)), v & 0xFFu) << "offset 0x" << std::hex << off;
        }
    }
}

TEST_F(BoardTest, PartialWritesChangeOnlyTheirBytes) {
    Board::Setup(1, 3);
    const uint32_t or3 = Board::Peek(Board::kOR3);
    reg::Modify32(MemCtrl(Board::kOR3), 0xF0u, 0xA0u);
    EXPECT_EQ(Board::Peek(Board::kOR3), (or3 & ~0xF0u) | 0xA0u);
    reg::Write16(MemCtrl(Board::kOR3 + 2), 0x8001);
    EXPECT_EQ(Board::Peek(Board::kOR3), (or3 & 0xFFFF0000u) | 0x8001u);
    reg::Write8(MemCtrl(Board::kOR3), 0x12);
    EXPECT_EQ(Board::Peek(Board::kOR3) >> 24, 0x12u);
    EXPECT_EQ(Board::Peek(Board::kBR3), Board::kFpgaBaseReg) << "a neighbour changed";
}

TEST_F(BoardTest, TimerAdvancesOnEveryReadAndWraps) {
    Board::Setup(1, 0);
    Board::SetTimer(0xFFFE);
    for (uint16_t expected : {0xFFFE, 0xFFFF, 0x0000, 0x0001}) EXPECT_EQ(reg::Read16(Board::kTimerAddr), expected);
    EXPECT_EQ(Board::TimerReads(), 4u);
    Board::SetTimer(100, 7);
    EXPECT_EQ(reg::Read16(Board::kTimerAddr), 100);
    EXPECT_EQ(reg::Read16(Board::kTimerAddr), 107);
    reg::Write16(Board::kTimerAddr, 5);
    EXPECT_EQ(Board::TimerValue(), 5);
}

TEST_F(BoardTest, AccessesTheModelCannotAnswerFault) {
    Board::Setup(2, 4);
    struct Row {
        const char* what;
        uint32_t addr;
        int width;
    };
    const Row rows[] = {
        {"timer as 32 bits", Board::kTimerAddr, 4},
        {"timer low byte", Board::kTimerAddr + 1, 1},
        {"misaligned word", Board::kImmrBase + Board::kBR0 + 2, 4},
        {"misaligned half", Board::kImmrBase + Board::kOR0 + 1, 2},
        {"unmodelled register", Board::kImmrBase + 0x000, 4},
        {"past the memory controller", Board::kImmrBase + 0x140, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_THROW(sim::Bus::Instance().Read(r.addr, r.width), sim::BusFault);
        EXPECT_THROW(sim::Bus::Instance().Write(r.addr, 0, r.width), sim::BusFault);
    }
    EXPECT_THROW(Board::Setup(3, 0), std::invalid_argument);
    EXPECT_THROW(Board::Setup(1, 16), std::invalid_argument);
}

TEST_F(BoardTest, SetupMapsTheWindowAgainAfterTheBusWasCleared) {
    Board::Setup(1, 2);
    sim::Bus::Instance().Clear();
    EXPECT_THROW(reg::Read32(Board::kImmrBase + Board::kBR3), sim::BusFault);
    Board::Setup(2, 2);
    EXPECT_EQ(reg::Read32(Board::kImmrBase + Board::kBR0), Board::kFpgaBaseReg);
    Board::Setup(2, 2);  // a second set-up does not collide with its own window
}

}  // namespace
