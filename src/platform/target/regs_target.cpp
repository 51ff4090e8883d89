// Target back end of the register-access layer: plain volatile accesses at
// the board address (the controller's address space is 32-bit).
#include "platform/regs.h"

#include "platform/bytes.h"

#include <cstddef>
#include <cstdint>

namespace reg {
namespace {
template <typename T>
volatile T* At(BoardAddr a) {
    return reinterpret_cast<volatile T*>(static_cast<uintptr_t>(a));
}
// The pairs of an exchange; word(i) is the value of pair i.
template <typename Word>
size_t Exchange(BoardAddr wa, Word word, BoardAddr ra, uint16_t* answers, size_t n, uint16_t stop) {
    volatile uint16_t* w = At<uint16_t>(wa);
    volatile uint16_t* r = At<uint16_t>(ra);
    for (size_t i = 0; i < n; ++i) {
        *w = word(i);
        answers[i] = *r;
        if (answers[i] & stop) return i + 1;
    }
    return n;
}
}  // namespace

uint8_t Read8(BoardAddr a) { return *At<uint8_t>(a); }
uint16_t Read16(BoardAddr a) { return *At<uint16_t>(a); }
uint32_t Read32(BoardAddr a) { return *At<uint32_t>(a); }
void Write8(BoardAddr a, uint8_t v) { *At<uint8_t>(a) = v; }
void Write16(BoardAddr a, uint16_t v) { *At<uint16_t>(a) = v; }
void Write32(BoardAddr a, uint32_t v) { *At<uint32_t>(a) = v; }

void WriteBlock32(BoardAddr a, const uint32_t* values, size_t n) {
    volatile uint32_t* p = At<uint32_t>(a);
    for (size_t i = 0; i < n; ++i) p[i] = values[i];
}
void WriteBytes32(BoardAddr a, const uint8_t* bytes, size_t n) {
    volatile uint32_t* p = At<uint32_t>(a);
    for (size_t i = 0; i < n; ++i) p[i] = be::Load32(bytes + 4 * i);
}
void ReadBlock32(BoardAddr a, uint32_t* values, size_t n) {
    volatile uint32_t* p = At<uint32_t>(a);
    for (size_t i = 0; i < n; ++i) values[i] = p[i];
}
void WritePort16(BoardAddr a, const uint16_t* values, size_t n) {
    volatile uint16_t* p = At<uint16_t>(a);
    for (size_t i = 0; i < n; ++i) *p = values[i];
}
void ReadPort16(BoardAddr a, uint16_t* values, size_t n) {
    volatile uint16_t* p = At<uint16_t>(a);
    for (size_t i = 0; i < n; ++i) values[i] = *p;
}
void WritePortBytes16(BoardAddr a, const uint8_t* bytes, size_t n) {
    volatile uint16_t* p = At<uint16_t>(a);
    for (size_t i = 0; i < n; ++i) *p = be::Load16(bytes + 2 * i);
}
size_t ExchangeBytes16(BoardAddr wa, const uint8_t* bytes, BoardAddr ra, uint16_t* answers, size_t n,
                       uint16_t stop) {
    return Exchange(wa, [bytes](size_t i) { return be::Load16(bytes + 2 * i); }, ra, answers, n, stop);
}
size_t ExchangePort16(BoardAddr wa, const uint16_t* values, BoardAddr ra, uint16_t* answers, size_t n,
                      uint16_t stop) {
    return Exchange(wa, [values](size_t i) { return values[i]; }, ra, answers, n, stop);
}
size_t PollEqual32(BoardAddr a, uint32_t want, uint32_t mask, size_t n) {
    volatile uint32_t* p = At<uint32_t>(a);
    for (size_t i = 0; i < n; ++i)
        if ((*p ^ want) & mask) return i;
    return n;
}
}  // namespace reg
