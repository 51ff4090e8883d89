#include "cpu/cpu_sim.h"

#include <mutex>

#include "board/board.h"
#include "platform/cpu.h"

namespace sim {

static_assert((Cpu::kResetImmr & 0xFFFF0000u) == Board::kImmrBase, "the processor's on-chip registers are the board's");

namespace {

struct State {
    std::mutex mu;
    uint32_t immr = Cpu::kResetImmr;
    uint32_t pvr = Cpu::kResetPvr;
    uint32_t msr = Cpu::kResetMsr;
    int depth = 0;
    Cpu::Counters counters;
    std::vector<uintptr_t> flushed;
};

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
    s.flushed.clear();
}

Cpu::Counters Cpu::Get() {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.counters;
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
    if (s.depth == 0)
        ++s.counters.unbalanced_restores;
    else
        --s.depth;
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
    if (s.flushed.size() < sim::Cpu::kMaxFlushRecords) s.flushed.push_back(addr);
}

void IdleLoop(uint32_t passes) {
    auto& s = sim::S();
    std::lock_guard<std::mutex> lk(s.mu);
    ++s.counters.idle_calls;
    s.counters.idle_passes += passes;
}

}  // namespace cpu
