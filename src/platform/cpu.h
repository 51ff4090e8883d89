// Processor operations of the controller board's PowerPC.
#pragma once

#include <cstdint>

namespace cpu {

// Special register 638: the internal memory map register. Its upper 16 bits
// are the base of the on-chip registers (memory controller and others).
uint32_t ReadImmr();

// Masks external interrupts (machine state register EE bit); answers the
// previous state for RestoreInterrupts.
uint32_t DisableInterrupts();
void RestoreInterrupts(uint32_t saved);

// Processor version register.
uint32_t ReadPvr();

// Writes back and invalidates one data-cache line containing the address.
void FlushCacheLine(uintptr_t addr);

// Spins for a number of idle loop passes.
void IdleLoop(uint32_t passes);

}  // namespace cpu
