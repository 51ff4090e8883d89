#include <gtest/gtest.h>

#include "board/board.h"
#include "cpu/cpu_sim.h"
#include "platform/cpu.h"

namespace {

using sim::Cpu;

TEST(Cpu, InternalMemoryMapCarriesLowBitsThatReadersMask) {
    Cpu::Reset();
    const uint32_t immr = cpu::ReadImmr();
    EXPECT_EQ(immr & 0xFFFF0000u, sim::Board::kImmrBase);
    EXPECT_NE(immr & 0xFFFFu, 0u) << "part and mask numbers should be there to be masked";
    Cpu::SetImmr(0xFF000123u);
    Cpu::SetPvr(0x00500020u);
    EXPECT_EQ(cpu::ReadImmr(), 0xFF000123u);
    EXPECT_EQ(cpu::ReadPvr(), 0x00500020u);
    EXPECT_EQ(Cpu::Get().immr_reads, 2u);
    EXPECT_EQ(Cpu::Get().pvr_reads, 1u);
    Cpu::Reset();
    EXPECT_EQ(cpu::ReadImmr(), Cpu::kResetImmr);
}

TEST(Cpu, NestedInterruptMaskingRestoresTheOuterState) {
    Cpu::Reset();
    ASSERT_TRUE(Cpu::InterruptsEnabled());
    const uint32_t outer = cpu::DisableInterrupts();
    EXPECT_FALSE(Cpu::InterruptsEnabled());
    const uint32_t inner = cpu::DisableInterrupts();
    EXPECT_EQ(Cpu::MaskDepth(), 2);
    cpu::RestoreInterrupts(inner);
    EXPECT_FALSE(Cpu::InterruptsEnabled()) << "the inner restore re-enabled interrupts";
    cpu::RestoreInterrupts(outer);
    EXPECT_TRUE(Cpu::InterruptsEnabled());
    EXPECT_EQ(Cpu::Msr(), Cpu::kResetMsr) << "bits other than EE changed";
    EXPECT_EQ(Cpu::Get().disables, 2u);
    EXPECT_EQ(Cpu::Get().restores, 2u);
    EXPECT_EQ(Cpu::Get().unbalanced_restores, 0u);
    cpu::RestoreInterrupts(outer);
    EXPECT_EQ(Cpu::Get().unbalanced_restores, 1u);
}

TEST(Cpu, CacheFlushesAndIdleLoopsAreRecorded) {
    Cpu::Reset();
    cpu::FlushCacheLine(0x1000);
    cpu::FlushCacheLine(0x1010);
    cpu::IdleLoop(10);
    cpu::IdleLoop(0);
    EXPECT_EQ(Cpu::FlushedLines(), (std::vector<uintptr_t>{0x1000, 0x1010}));
    EXPECT_EQ(Cpu::Get().flushes, 2u);
    EXPECT_EQ(Cpu::Get().idle_calls, 2u);
    EXPECT_EQ(Cpu::Get().idle_passes, 10u);
    Cpu::Reset();
    EXPECT_TRUE(Cpu::FlushedLines().empty());
    EXPECT_EQ(Cpu::Get().idle_calls, 0u);
}

}  // namespace
