#pragma once

#include <cstdint>

// Writes back and invalidates every data-cache line that covers
// [start, start + length).
void _FLUSH_CACHE(uint32_t start, uint32_t length);
