/*
 * Routes accesses by address to the device whose window holds them, and passes whole runs to it in
 * one call where it can. A run method of Bus finds the window and calls the matching BusDevice
 * method with an offset into it; the BusDevice versions here break the run into single counted
 * accesses. The functions in reg forward to the one Bus instance. Windows keep plain device
 * pointers, so a device has to be unmapped before it goes away.
 */
#include "board/bus.h"

#include <cstdio>

#include "platform/bytes.h"
#include "platform/regs.h"

namespace sim {

Bus Bus::instance_;

// Windows may touch but not overlap: 0x1000 to 0x10FF and one starting at 0x1100 are both
// accepted. On overlap it throws before the list changes.
void Bus::Map(uint32_t base, uint32_t size, BusDevice* dev) {
    for (const Window& w : windows_) {
        if (base < w.base + w.size && w.base < base + size) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "bus window 0x%08X+0x%X overlaps 0x%08X+0x%X", base, size, w.base,
                          w.size);
            throw BusFault(msg);
        }
    }
    windows_.push_back({base, size, dev});
    // hot_ points into windows_, and push_back may move the elements, so the remembered window
    // must be forgotten.
    hot_ = nullptr;
}

// Removes every window of the device and does nothing if it has none. hot_ is cleared because
// erasing shifts the entries behind it.
void Bus::Unmap(BusDevice* dev) {
    hot_ = nullptr;
    for (auto it = windows_.begin(); it != windows_.end();) {
        // erase answers the entry after the removed one, so the iterator advances only in the
        // other branch.
        if (it->dev == dev)
            it = windows_.erase(it);
        else
            ++it;
    }
}

void Bus::Clear() {
    windows_.clear();
    hot_ = nullptr;
}

// Remembers the window it found in hot_ and throws when there is none, so callers never get null.
// FindRun does neither.
Bus::Window* Bus::Find(uint32_t addr, int width) {
    if (Window* w = FindRun(addr, uint64_t(width))) {
        hot_ = w;
        return w;
    }
    char msg[80];
    std::snprintf(msg, sizeof msg, "bus access of %d bytes at unmapped address 0x%08X", width, addr);
    throw BusFault(msg);
}

// The whole run must lie in one window. With a window of 0x4000 bytes at 0xFA200000, 4 bytes at
// 0xFA203FFC fit exactly, while 8 bytes there give null. The sums are 64-bit so that a run near
// the top of the address space doesn't wrap around and seem to fit.
Bus::Window* Bus::FindRun(uint32_t addr, uint64_t bytes) {
    for (Window& w : windows_)
        if (addr >= w.base && uint64_t(addr) + bytes <= uint64_t(w.base) + w.size) return &w;
    return nullptr;
}

// A run that leaves its window goes access by access, so the fault names the
// first address outside.
void Bus::WriteBlock32(uint32_t addr, const uint32_t* values, size_t n) {
    // With n = 0 there is no lookup and the loop below runs zero times, so an empty run never
    // faults, even at an unmapped address.
    Window* w = n ? FindRun(addr, 4 * uint64_t(n)) : nullptr;
    if (!w) {
        for (size_t i = 0; i < n; ++i) Write(uint32_t(addr + 4 * i), values[i], 4);
        return;
    }
    w->dev->BusWriteBlock32(addr - w->base, values, n);
}

// n counts words, so 4 * n bytes are read. The single-access path joins them big-endian (12 34 56
// 78 becomes 0x12345678); otherwise the device gets the bytes as they are.
void Bus::WriteBytes32(uint32_t addr, const uint8_t* bytes, size_t n) {
    Window* w = n ? FindRun(addr, 4 * uint64_t(n)) : nullptr;
    if (!w) {
        for (size_t i = 0; i < n; ++i) Write(uint32_t(addr + 4 * i), be::Load32(bytes + 4 * i), 4);
        return;
    }
    w->dev->BusWriteBytes32(addr - w->base, bytes, n);
}

// If the run leaves its window, the words read before the fault are already in values.
void Bus::ReadBlock32(uint32_t addr, uint32_t* values, size_t n) {
    Window* w = n ? FindRun(addr, 4 * uint64_t(n)) : nullptr;
    if (!w) {
        for (size_t i = 0; i < n; ++i) values[i] = Read(uint32_t(addr + 4 * i), 4);
        return;
    }
    w->dev->BusReadBlock32(addr - w->base, values, n);
}

// Every word goes to the same address, so only its two bytes must lie in a window, however large n
// is.
void Bus::WritePort16(uint32_t addr, const uint16_t* values, size_t n) {
    // Returning before Find keeps an empty run from faulting at an unmapped address.
    if (n == 0) return;
    Window* w = Find(addr, 2);
    w->dev->BusWritePort16(addr - w->base, values, n);
}

void Bus::WritePortBytes16(uint32_t addr, const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    Window* w = Find(addr, 2);
    w->dev->BusWritePortBytes16(addr - w->base, bytes, n);
}

void Bus::ReadPort16(uint32_t addr, uint16_t* values, size_t n) {
    if (n == 0) return;
    Window* w = Find(addr, 2);
    w->dev->BusReadPort16(addr - w->base, values, n);
}

size_t Bus::PollEqual32(uint32_t addr, uint32_t want, uint32_t mask, size_t n) {
    if (n == 0) return 0;
    Window* w = Find(addr, 4);
    return w->dev->BusPollEqual32(addr - w->base, want, mask, n);
}

// Shared core of the two exchanges: word(i) yields the i-th value to write, and hand passes the
// whole run to the device. Handing over needs both addresses in the same window, since one device
// must see writes and reads in turn. The result is the number of pairs done, including the one
// whose answer had a stop bit.
template <typename Word, typename Hand>
size_t Bus::ExchangeRun(uint32_t waddr, Word word, uint32_t raddr, uint16_t* answers, size_t n, uint16_t stop,
                        Hand hand) {
    if (n == 0) return 0;
    Window* w = FindRun(waddr, 2);
    Window* r = FindRun(raddr, 2);
    if (w && w == r) return hand(*w->dev, waddr - w->base, raddr - w->base);
    // Pair by pair, so a fault comes where the single accesses meet it.
    for (size_t i = 0; i < n; ++i) {
        Write(waddr, word(i), 2);
        answers[i] = uint16_t(Read(raddr, 2));
        // A stop bit in answer 4 returns 5, and no later word is written. With stop = 0 the run
        // always goes to its end.
        if (answers[i] & stop) return i + 1;
    }
    return n;
}

size_t Bus::ExchangePort16(uint32_t waddr, const uint16_t* values, uint32_t raddr, uint16_t* answers, size_t n,
                           uint16_t stop) {
    return ExchangeRun(waddr, [values](size_t i) { return values[i]; }, raddr, answers, n, stop,
                       [&](BusDevice& dev, uint32_t woff, uint32_t roff) {
                           return dev.BusExchangePort16(woff, values, roff, answers, n, stop);
                       });
}

// Like ExchangePort16, but the words come from a byte stream, high byte first: 12 34 is written as
// 0x1234.
size_t Bus::ExchangeBytes16(uint32_t waddr, const uint8_t* bytes, uint32_t raddr, uint16_t* answers, size_t n,
                            uint16_t stop) {
    return ExchangeRun(waddr, [bytes](size_t i) { return be::Load16(bytes + 2 * i); }, raddr, answers, n, stop,
                       [&](BusDevice& dev, uint32_t woff, uint32_t roff) {
                           return dev.BusExchangeBytes16(woff, bytes, roff, answers, n, stop);
                       });
}

// The single accesses of a run, each counted as the bus counts it: before
// the device sees it.
namespace {
template <typename Word>
size_t SinglePairs(BusDevice& dev, uint32_t woffset, Word word, uint32_t roffset, uint16_t* answers, size_t n,
                   uint16_t stop) {
    for (size_t i = 0; i < n; ++i) {
        // Counting first means that an access that faults is counted too. The Bus run methods hand
        // over without counting, so a device that overrides a run method takes on the counting as
        // well.
        Bus::Instance().Count(1);
        dev.BusWrite(woffset, word(i), 2);
        Bus::Instance().Count(1);
        answers[i] = uint16_t(dev.BusRead(roffset, 2));
        if (answers[i] & stop) return i + 1;
    }
    return n;
}
}  // namespace

// Block runs step the offset by 4 per word; the port runs further down stay on one offset.
void BusDevice::BusWriteBlock32(uint32_t offset, const uint32_t* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Bus::Instance().Count(1);
        BusWrite(uint32_t(offset + 4 * i), values[i], 4);
    }
}
void BusDevice::BusWriteBytes32(uint32_t offset, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Bus::Instance().Count(1);
        BusWrite(uint32_t(offset + 4 * i), be::Load32(bytes + 4 * i), 4);
    }
}
void BusDevice::BusReadBlock32(uint32_t offset, uint32_t* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Bus::Instance().Count(1);
        values[i] = BusRead(uint32_t(offset + 4 * i), 4);
    }
}
void BusDevice::BusWritePort16(uint32_t offset, const uint16_t* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Bus::Instance().Count(1);
        BusWrite(offset, values[i], 2);
    }
}
void BusDevice::BusWritePortBytes16(uint32_t offset, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Bus::Instance().Count(1);
        BusWrite(offset, be::Load16(bytes + 2 * i), 2);
    }
}
void BusDevice::BusReadPort16(uint32_t offset, uint16_t* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Bus::Instance().Count(1);
        values[i] = uint16_t(BusRead(offset, 2));
    }
}

// Answers how many reads matched before the first mismatch, or n if all did. The mismatching read
// has still taken place and been counted: a mismatch on the third read returns 2 after three
// accesses.
size_t BusDevice::BusPollEqual32(uint32_t offset, uint32_t want, uint32_t mask, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Bus::Instance().Count(1);
        // XOR leaves the differing bits and the mask picks those that matter. With want 0x5 and
        // mask 0xF, a read of 0x15 matches and 0x14 ends the poll.
        if ((BusRead(offset, 4) ^ want) & mask) return i;
    }
    return n;
}

size_t BusDevice::BusExchangePort16(uint32_t woffset, const uint16_t* values, uint32_t roffset, uint16_t* answers,
                                    size_t n, uint16_t stop) {
    return SinglePairs(*this, woffset, [values](size_t i) { return values[i]; }, roffset, answers, n, stop);
}

size_t BusDevice::BusExchangeBytes16(uint32_t woffset, const uint8_t* bytes, uint32_t roffset, uint16_t* answers,
                                     size_t n, uint16_t stop) {
    return SinglePairs(*this, woffset, [bytes](size_t i) { return be::Load16(bytes + 2 * i); }, roffset, answers, n,
                       stop);
}

}  // namespace sim

// The simulated back end of the register-access layer.
namespace reg {
// The bus carries values as 32 bits, so narrow reads are cut to their width here. A BusFault
// passes through to the caller.
uint8_t Read8(BoardAddr a) { return uint8_t(sim::Bus::Instance().Read(a, 1)); }
uint16_t Read16(BoardAddr a) { return uint16_t(sim::Bus::Instance().Read(a, 2)); }
uint32_t Read32(BoardAddr a) { return sim::Bus::Instance().Read(a, 4); }
void Write8(BoardAddr a, uint8_t v) { sim::Bus::Instance().Write(a, v, 1); }
void Write16(BoardAddr a, uint16_t v) { sim::Bus::Instance().Write(a, v, 2); }
void Write32(BoardAddr a, uint32_t v) { sim::Bus::Instance().Write(a, v, 4); }
// In the block and port functions n counts words, not bytes, also where the data is a byte
// pointer.
void WriteBlock32(BoardAddr a, const uint32_t* values, size_t n) { sim::Bus::Instance().WriteBlock32(a, values, n); }
void WriteBytes32(BoardAddr a, const uint8_t* bytes, size_t n) { sim::Bus::Instance().WriteBytes32(a, bytes, n); }
void ReadBlock32(BoardAddr a, uint32_t* values, size_t n) { sim::Bus::Instance().ReadBlock32(a, values, n); }
void WritePort16(BoardAddr a, const uint16_t* values, size_t n) { sim::Bus::Instance().WritePort16(a, values, n); }
void ReadPort16(BoardAddr a, uint16_t* values, size_t n) { sim::Bus::Instance().ReadPort16(a, values, n); }
size_t PollEqual32(BoardAddr a, uint32_t want, uint32_t mask, size_t n) {
    return sim::Bus::Instance().PollEqual32(a, want, mask, n);
}
void WritePortBytes16(BoardAddr a, const uint8_t* bytes, size_t n) { sim::Bus::Instance().WritePortBytes16(a, bytes, n); }
// The caller must look at the returned count: answers beyond it aren't filled in when a stop bit
// ends the run early.
size_t ExchangeBytes16(BoardAddr wa, const uint8_t* bytes, BoardAddr ra, uint16_t* answers, size_t n,
                       uint16_t stop) {
    return sim::Bus::Instance().ExchangeBytes16(wa, bytes, ra, answers, n, stop);
}
size_t ExchangePort16(BoardAddr wa, const uint16_t* values, BoardAddr ra, uint16_t* answers, size_t n, uint16_t stop) {
    return sim::Bus::Instance().ExchangePort16(wa, values, ra, answers, n, stop);
}
}  // namespace reg
