/*
 * Keeps one processor state behind a mutex and serves it from two sides. The functions in
 * namespace cpu are what the module calls: they answer from that state or change it, and count
 * each call. The sim::Cpu functions let tests reset, preset and inspect the same state. Getters
 * return copies, so a result does not change under its caller.
 */
#include "cpu/cpu_sim.h"

#include <atomic>
#include <mutex>

#include "board/board.h"
#include "platform/cpu.h"

namespace sim {

// ReadImmr hands out this value, and its upper half must lead to the window the board maps;
// changing one constant alone stops the build.
static_assert((Cpu::kResetImmr & 0xFFFF0000u) == Board::kImmrBase, "the processor's on-chip registers are the board's");

namespace {

// The idle loop runs in every poll: where the processor has 64-bit atomics
// it counts without the lock.
#if defined(__GCC_ATOMIC_LLONG_LOCK_FREE) && __GCC_ATOMIC_LLONG_LOCK_FREE == 2
constexpr bool kLockFreeIdle = true;
using IdleCount = std::atomic<uint64_t>;
#else
constexpr bool kLockFreeIdle = false;
using IdleCount = uint64_t;  // under the lock
#endif

struct State {
    std::mutex mu;
    uint32_t immr = Cpu::kResetImmr;
    uint32_t pvr = Cpu::kResetPvr;
    uint32_t msr = Cpu::kResetMsr;
    int depth = 0;
    Cpu::Counters counters;  // but the idle loop's, below
    std::vector<uintptr_t> flushed;
    IdleCount idle_calls{0};
    IdleCount idle_passes{0};
};

// Built on first use, so static initializers in other files may already call in; C++ makes that
// first construction thread safe.
State& S() {
    static State s;
    return s;
}

}  // namespace

void Cpu::Reset() {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    s.immr = kResetImmr;
    s.pvr = kResetPvr;
    s.msr = kResetMsr;
    s.depth = 0;
    s.counters = Counters{};
    s.idle_calls = 0;
    s.idle_passes = 0;
    s.flushed.clear();
}

Cpu::Counters Cpu::Get() {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    Counters c = s.counters;
    // Counted in 64 bits where atomics are used but reported in 32, so it wraps like the other
    // call counters.
    c.idle_calls = uint32_t(s.idle_calls);
    c.idle_passes = s.idle_passes;
    return c;
}

void Cpu::SetImmr(uint32_t v) {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    s.immr = v;
}

void Cpu::SetPvr(uint32_t v) {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    s.pvr = v;
}

uint32_t Cpu::Msr() {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.msr;
}

bool Cpu::InterruptsEnabled() { return (Msr() & kMsrEE) != 0; }

int Cpu::MaskDepth() {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.depth;
}

std::vector<uintptr_t> Cpu::FlushedLines() {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.flushed;
}

}  // namespace sim

namespace cpu {

uint32_t ReadImmr() {
    auto& s = sim::S();
    std::lock_guard<std::mutex> lk(s.mu);
    ++s.counters.immr_reads;
    return s.immr;
}

uint32_t DisableInterrupts() {
    auto& s = sim::S();
    std::lock_guard<std::mutex> lk(s.mu);
    ++s.counters.disables;
    ++s.depth;
    const uint32_t saved = s.msr;
    s.msr &= ~sim::Cpu::kMsrEE;
    return saved;
}

void RestoreInterrupts(uint32_t saved) {
    auto& s = sim::S();
    std::lock_guard<std::mutex> lk(s.mu);
    ++s.counters.restores;
    // An extra restore is counted and leaves the depth at 0 rather than negative; the mask bit
    // below is still applied.
    if (s.depth == 0)
        ++s.counters.unbalanced_restores;
    else
        --s.depth;
    // Only EE comes from the saved value, which makes nesting work: from 0x9032 an outer disable
    // returns 0x9032, an inner one 0x1032. The inner restore therefore keeps interrupts off and
    // the outer one turns them on.
    s.msr = (s.msr & ~sim::Cpu::kMsrEE) | (saved & sim::Cpu::kMsrEE);
}

uint32_t ReadPvr() {
    auto& s = sim::S();
    std::lock_guard<std::mutex> lk(s.mu);
    ++s.counters.pvr_reads;
    return s.pvr;
}

void FlushCacheLine(uintptr_t addr) {
    auto& s = sim::S();
    std::lock_guard<std::mutex> lk(s.mu);
    ++s.counters.flushes;
    // Past the limit the address is dropped, but the flush has already been counted.
    if (s.flushed.size() < sim::Cpu::kMaxFlushRecords) s.flushed.push_back(addr);
}

void IdleLoop(uint32_t passes) {
    auto& s = sim::S();
    if (sim::kLockFreeIdle) {
        s.idle_calls += 1;
        s.idle_passes += passes;
        return;
    }
    std::lock_guard<std::mutex> lk(s.mu);
    s.idle_calls += 1;
    s.idle_passes += passes;
}

}  // namespace cpu
