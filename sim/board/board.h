// The controller board's on-chip register window (the processor's internal
// memory map) as the module sees it on the bus: the memory controller's
// chip-select base and option registers and the free-running 16-bit timer
// counter.
//
// The FPGA sits on a chip select whose base register holds 0xFA4 in its top
// 12 bits: chip select 3 on board type 1, chip select 0 on board type 2, none
// on an unknown board. Its wait states are the value bits 4 to 7 of that
// bank's option register ((v >> 4) & 0xF). Registers are 32-bit big-endian;
// 8- and 16-bit accesses reach the corresponding bytes and halves.
//
// Registers the model does not know fault loudly (BusFault), as do misaligned
// accesses and accesses to the timer that are not 16 bits wide.
#pragma once

#include <cstdint>
#include <mutex>

#include "board/bus.h"

namespace sim {

class Board : public BusDevice {
public:
    static constexpr uint32_t kImmrBase = 0xFA200000u;
    static constexpr uint32_t kImmrSize = 0x4000u;
    static constexpr uint32_t kMemCtrlOffset = 0x100u;  // BR0; ORn follows BRn; 8 banks
    static constexpr int kBanks = 8;
    static constexpr uint32_t kBR0 = 0x100u, kOR0 = 0x104u, kBR3 = 0x118u, kOR3 = 0x11Cu;
    static constexpr uint32_t kTimerOffset = 0x99Cu;
    static constexpr uint32_t kTimerAddr = kImmrBase + kTimerOffset;
    // Base register value of the FPGA's chip select (valid bit and 16-bit
    // port in the low bits).
    static constexpr uint32_t kFpgaBaseReg = 0xFA400801u;

    enum Type { kUnknownBoard = 0, kBoardType1 = 1, kBoardType2 = 2 };

    static Board& Instance();

    // Resets every register for the board type (0, 1 or 2) with the given
    // FPGA wait states (0..15) and maps the window on the bus (again, if a
    // test cleared the bus). Throws std::invalid_argument for other values.
    static void Setup(int type, uint32_t wait_states);
    // Takes the window off the bus.
    static void Remove();

    // Direct register access for tests, without bus side effects. Offsets
    // are those of 32-bit memory-controller registers.
    static uint32_t Peek(uint32_t offset);
    static void Poke(uint32_t offset, uint32_t value);

    // The timer: the value the next read answers, the step it advances by
    // on each read (default 1), and the number of reads.
    static void SetTimer(uint16_t value, uint16_t step = 1);
    static uint16_t TimerValue();
    static uint64_t TimerReads();

    uint32_t BusRead(uint32_t offset, int width) override;
    void BusWrite(uint32_t offset, uint32_t value, int width) override;

private:
    uint32_t* MemCtrlReg(uint32_t word_offset);
    void Check(uint32_t offset, int width, const char* what) const;

    std::mutex mu_;
    uint32_t memctrl_[2 * kBanks] = {};
    uint16_t timer_ = 0;
    uint16_t timer_step_ = 1;
    uint64_t timer_reads_ = 0;
};

}  // namespace sim
