// Register access to the board and the FPGA.
//
// System code reaches registers only through these functions, by 32-bit
// board address, never through a raw pointer. On the target they are plain
// volatile accesses; the simulation routes every access to its board and FPGA
// models, so that a write to a bus data port performs a bus cycle there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reg {

using BoardAddr = uint32_t;

uint8_t Read8(BoardAddr a);
uint16_t Read16(BoardAddr a);
uint32_t Read32(BoardAddr a);
void Write8(BoardAddr a, uint8_t v);
void Write16(BoardAddr a, uint16_t v);
void Write32(BoardAddr a, uint32_t v);

// Runs of accesses. WriteBlock32/ReadBlock32 make n 32-bit accesses at a,
// a + 4, a + 8, ... (a copy to or from buffer RAM); WritePort16/ReadPort16
// make n 16-bit accesses all at a (a data port, one bus cycle each). They are
// the same accesses in the same order as the loop of single accesses; the
// simulation takes a run at once.
void WriteBlock32(BoardAddr a, const uint32_t* values, size_t n);
// WriteBlock32 of the n words that n * 4 bytes make, each most significant
// byte first (a page in buffer order).
void WriteBytes32(BoardAddr a, const uint8_t* bytes, size_t n);
void ReadBlock32(BoardAddr a, uint32_t* values, size_t n);
void WritePort16(BoardAddr a, const uint16_t* values, size_t n);
void ReadPort16(BoardAddr a, uint16_t* values, size_t n);
// WritePort16 of the n words that 2n bytes make, each most significant byte
// first (a page of a 16-bit bus in buffer order).
void WritePortBytes16(BoardAddr a, const uint8_t* bytes, size_t n);
// Up to n pairs of 16-bit accesses: Write16(wa, values[i]), then
// answers[i] = Read16(ra). Stops after the first pair whose answer has a bit
// of `stop` set (0: never) and answers the pairs made. A compare register and
// a data port: each pair is one compare cycle.
size_t ExchangePort16(BoardAddr wa, const uint16_t* values, BoardAddr ra, uint16_t* answers, size_t n,
                      uint16_t stop);
// ExchangePort16 with the words that 2n bytes make, most significant byte
// first.
size_t ExchangeBytes16(BoardAddr wa, const uint8_t* bytes, BoardAddr ra, uint16_t* answers, size_t n,
                       uint16_t stop);

// Up to n reads of the 32-bit register at a, stopping at the first whose
// bits under `mask` differ from `want`; answers the reads that matched (n
// when all did). A check that a register holds what was written.
size_t PollEqual32(BoardAddr a, uint32_t want, uint32_t mask, size_t n);

// Explicit read-modify-write helpers.
inline void Set16(BoardAddr a, uint16_t bits) { Write16(a, uint16_t(Read16(a) | bits)); }
inline void Clear16(BoardAddr a, uint16_t bits) { Write16(a, uint16_t(Read16(a) & ~bits)); }
inline void Set32(BoardAddr a, uint32_t bits) { Write32(a, Read32(a) | bits); }
inline void Clear32(BoardAddr a, uint32_t bits) { Write32(a, Read32(a) & ~bits); }
// Replaces the bits of `mask` with those of `value`.
inline void Modify16(BoardAddr a, uint16_t mask, uint16_t value) {
    Write16(a, uint16_t((Read16(a) & ~mask) | (value & mask)));
}
inline void Modify32(BoardAddr a, uint32_t mask, uint32_t value) {
    Write32(a, (Read32(a) & ~mask) | (value & mask));
}

// A 16-bit register by board address; address 0 means "not mapped".
struct Reg16 {
    BoardAddr addr = 0;
    uint16_t read() const { return Read16(addr); }
    void write(uint16_t v) const { Write16(addr, v); }
    void set(uint16_t bits) const { Set16(addr, bits); }
    void clear(uint16_t bits) const { Clear16(addr, bits); }
    explicit operator bool() const { return addr != 0; }
};

// A 32-bit register by board address; address 0 means "not mapped".
struct Reg32 {
    BoardAddr addr = 0;
    uint32_t read() const { return Read32(addr); }
    void write(uint32_t v) const { Write32(addr, v); }
    void set(uint32_t bits) const { Set32(addr, bits); }
    void clear(uint32_t bits) const { Clear32(addr, bits); }
    explicit operator bool() const { return addr != 0; }
};

}  // namespace reg
