// Target back end of the processor operations (PowerPC MPC8xx, supervisor
// mode). Other hosts get plain stand-ins so that the file still compiles.
#include "platform/cpu.h"

#include <cstdint>

namespace cpu {

namespace {
constexpr uint32_t kMsrEE = 0x8000u;  // machine state register: external interrupts
}  // namespace

#if defined(__powerpc__)

uint32_t ReadImmr() {
    uint32_t v;
    __asm__ volatile("mfspr %0, 638" : "=r"(v));
    return v;
}

uint32_t DisableInterrupts() {
    uint32_t msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("mtmsr %0" : : "r"(msr & ~kMsrEE) : "memory");
    return msr;
}

void RestoreInterrupts(uint32_t saved) {
    uint32_t msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr) : : "memory");
    msr = (msr & ~kMsrEE) | (saved & kMsrEE);
    __asm__ volatile("mtmsr %0" : : "r"(msr) : "memory");
}

uint32_t ReadPvr() {
    uint32_t v;
    __asm__ volatile("mfspr %0, 287" : "=r"(v));
    return v;
}

void FlushCacheLine(uintptr_t addr) {
    __asm__ volatile("dcbf 0, %0\n\tsync" : : "r"(addr) : "memory");
}

void IdleLoop(uint32_t passes) {
    for (uint32_t i = 0; i < passes; ++i) __asm__ volatile("nop");
}

#else

// No such registers elsewhere: the memory map reads as 0 and the interrupt
// mask is a plain variable.
namespace {
uint32_t g_msr = kMsrEE;
}  // namespace

uint32_t ReadImmr() { return 0; }

uint32_t DisableInterrupts() {
    const uint32_t saved = g_msr;
    g_msr &= ~kMsrEE;
    return saved;
}

void RestoreInterrupts(uint32_t saved) { g_msr = (g_msr & ~kMsrEE) | (saved & kMsrEE); }

uint32_t ReadPvr() { return 0; }

void FlushCacheLine(uintptr_t) {}

void IdleLoop(uint32_t passes) {
    for (volatile uint32_t i = 0; i < passes; i = i + 1) {
    }
}

#endif

}  // namespace cpu
