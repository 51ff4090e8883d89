// The simulated processor behind platform/cpu.h: it answers the internal
// memory map and version registers and records what the module asked of the
// interrupt mask, the data cache and the idle loop, so that tests (and the
// other models, e.g. to check that a bus cycle ran with interrupts masked) can
// look at it. One processor for the whole program; thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class Cpu {
public:
    static constexpr uint32_t kMsrEE = 0x8000u;       // external interrupts enabled
    static constexpr uint32_t kResetMsr = 0x00009032u; // EE, ME, IR, DR, RI
    // Internal memory map register: the board's on-chip base in the upper
    // half, part and mask numbers below, which readers have to mask off.
    static constexpr uint32_t kResetImmr = 0xFA200000u | 0x0021u;
    static constexpr uint32_t kResetPvr = 0x00500000u;

    struct Counters {
        uint32_t immr_reads = 0;
        uint32_t pvr_reads = 0;
        uint32_t disables = 0;
        uint32_t restores = 0;
        // Restores with no disable outstanding: a mask/unmask pair went wrong.
        uint32_t unbalanced_restores = 0;
        uint32_t flushes = 0;
        uint32_t idle_calls = 0;
        uint64_t idle_passes = 0;
    };

    // Back to the reset values: interrupts on, counters and records cleared.
    static void Reset();
    static Counters Get();

    static void SetImmr(uint32_t v);
    static void SetPvr(uint32_t v);

    static uint32_t Msr();
    static bool InterruptsEnabled();
    // Disables not yet matched by a restore.
    static int MaskDepth();

    // Addresses passed to FlushCacheLine, oldest first (the first 4096).
    static std::vector<uintptr_t> FlushedLines();

    static constexpr size_t kMaxFlushRecords = 4096;
};

}  // namespace sim
