// The simulated board bus. Every register access of the module (reg::Read16,
// reg::Write32, ...) arrives here and is handed to the model mapped at that
// board address: the board's on-chip registers, the FPGA, buffer RAM.
//
// An access to an unmapped address is a fault of the caller and is reported
// loudly: the bus throws BusFault, so a test fails with the address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

class BusDevice {
public:
    virtual ~BusDevice() = default;
    // `offset` is relative to the mapped base; width is 1, 2 or 4 bytes.
    // Values are the bus values (big-endian register contents as numbers).
    virtual uint32_t BusRead(uint32_t offset, int width) = 0;
    virtual void BusWrite(uint32_t offset, uint32_t value, int width) = 0;
    // Runs of accesses (see reg::WriteBlock32 and the others): 32-bit words
    // at consecutive offsets, or 16-bit words all at one offset. The bus
    // hands over only runs that lie inside the window. By default a run is
    // its single accesses; a device may take it at once, with the same
    // effects, and counts the accesses it made (Bus::Count).
    virtual void BusWriteBlock32(uint32_t offset, const uint32_t* values, size_t n);
    virtual void BusWriteBytes32(uint32_t offset, const uint8_t* bytes, size_t n);
    virtual void BusReadBlock32(uint32_t offset, uint32_t* values, size_t n);
    virtual void BusWritePort16(uint32_t offset, const uint16_t* values, size_t n);
    virtual void BusWritePortBytes16(uint32_t offset, const uint8_t* bytes, size_t n);
    virtual void BusReadPort16(uint32_t offset, uint16_t* values, size_t n);
    // See reg::PollEqual32.
    virtual size_t BusPollEqual32(uint32_t offset, uint32_t want, uint32_t mask, size_t n);
    // See reg::ExchangePort16; both offsets lie in this window.
    virtual size_t BusExchangePort16(uint32_t woffset, const uint16_t* values, uint32_t roffset, uint16_t* answers,
                                     size_t n, uint16_t stop);
    virtual size_t BusExchangeBytes16(uint32_t woffset, const uint8_t* bytes, uint32_t roffset, uint16_t* answers,
                                      size_t n, uint16_t stop);

    // Accesses the bus makes itself: a device whose registers at some
    // offsets only hold what is written there and answer it sets these, and
    // the bus reads and stores those bytes (big-endian, as the register
    // contents are) without calling BusRead or BusWrite. They count as
    // accesses all the same.
    struct PlainAccess {
        uint8_t* bytes = nullptr;         // the register bytes from offset 0
        const uint8_t* reads = nullptr;   // per offset, the widths (bits 1, 2, 4) whose reads only read; null: none
        const uint8_t* writes = nullptr;  // ... whose writes only store; null: none
        uint32_t size = 0;                // offsets the tables cover
    };
    PlainAccess plain_access;
};

struct BusFault : std::runtime_error {
    explicit BusFault(const std::string& what) : std::runtime_error(what) {}
};

class Bus {
public:
    static Bus& Instance() { return instance_; }

    // Maps [base, base + size) to a device; overlapping windows are refused.
    void Map(uint32_t base, uint32_t size, BusDevice* dev);
    void Unmap(BusDevice* dev);
    void Clear();

    uint32_t Read(uint32_t addr, int width) {
        Window* w = Hot(addr, width);
        ++accesses_;
        const uint32_t off = addr - w->base;
        const BusDevice::PlainAccess& p = w->dev->plain_access;
        if (off < p.size && p.reads && (p.reads[off] & width)) {
            const uint8_t* b = p.bytes + off;
            if (width == 4) return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
            if (width == 2) return (uint32_t(b[0]) << 8) | b[1];
            return b[0];
        }
        return w->dev->BusRead(off, width);
    }
    void Write(uint32_t addr, uint32_t value, int width) {
        Window* w = Hot(addr, width);
        ++accesses_;
        const uint32_t off = addr - w->base;
        const BusDevice::PlainAccess& p = w->dev->plain_access;
        if (off < p.size && p.writes && (p.writes[off] & width)) {
            uint8_t* b = p.bytes + off;
            if (width == 4) {
                b[0] = uint8_t(value >> 24);
                b[1] = uint8_t(value >> 16);
                b[2] = uint8_t(value >> 8);
                b[3] = uint8_t(value);
            } else if (width == 2) {
                b[0] = uint8_t(value >> 8);
                b[1] = uint8_t(value);
            } else {
                b[0] = uint8_t(value);
            }
            return;
        }
        w->dev->BusWrite(off, value, width);
    }
    void WriteBlock32(uint32_t addr, const uint32_t* values, size_t n);
    void WriteBytes32(uint32_t addr, const uint8_t* bytes, size_t n);
    void ReadBlock32(uint32_t addr, uint32_t* values, size_t n);
    void WritePort16(uint32_t addr, const uint16_t* values, size_t n);
    void WritePortBytes16(uint32_t addr, const uint8_t* bytes, size_t n);
    void ReadPort16(uint32_t addr, uint16_t* values, size_t n);
    size_t PollEqual32(uint32_t addr, uint32_t want, uint32_t mask, size_t n);
    size_t ExchangePort16(uint32_t waddr, const uint16_t* values, uint32_t raddr, uint16_t* answers, size_t n,
                          uint16_t stop);
    size_t ExchangeBytes16(uint32_t waddr, const uint8_t* bytes, uint32_t raddr, uint16_t* answers, size_t n,
                           uint16_t stop);

    // Counts every access; tests use it to prove code did (or did not) touch
    // the bus.
    uint64_t AccessCount() const { return accesses_; }
    // A device that takes a run at once counts its accesses here.
    void Count(uint64_t n) { accesses_ += n; }

private:
    struct Window {
        uint32_t base;
        uint32_t size;
        BusDevice* dev;
    };
    Window* Find(uint32_t addr, int width);
    // Most accesses hit the window of the one before (page copies, polls).
    Window* Hot(uint32_t addr, int width) {
        if (hot_ && addr >= hot_->base && uint64_t(addr - hot_->base) + uint64_t(width) <= hot_->size) return hot_;
        return Find(addr, width);
    }
    // A run of exchange pairs handed to the window holding both addresses
    // (hand), or made pair by pair.
    template <typename Word, typename Hand>
    size_t ExchangeRun(uint32_t waddr, Word word, uint32_t raddr, uint16_t* answers, size_t n, uint16_t stop,
                       Hand hand);
    // The window holding all of [addr, addr + bytes), or null.
    Window* FindRun(uint32_t addr, uint64_t bytes);
    static Bus instance_;
    std::vector<Window> windows_;
    Window* hot_ = nullptr;  // into windows_; reset whenever windows_ changes
    uint64_t accesses_ = 0;
};

}  // namespace sim
