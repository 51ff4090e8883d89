// Data-cache write-back for memory another bus master reads.
#include "core/flush_cache.h"

#include "platform/cpu.h"

void _FLUSH_CACHE(uint32_t start, uint32_t length) {
    if (length == 0) return;
    // The MPC8xx cores with version 0x50 or 0x20 have 16-byte lines, the
    // others 32.
    const uint32_t version = cpu::ReadPvr() >> 16;
    const uint32_t line = (version == 0x50 || version == 0x20) ? 16 : 32;
    const uint64_t end = uint64_t(start) + length;
    for (uint64_t a = start & ~uint64_t(line - 1); a < end; a += line) cpu::FlushCacheLine(uintptr_t(a));
}
