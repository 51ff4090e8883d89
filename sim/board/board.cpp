/*
 * Answers bus accesses to a small set of on-chip registers, kept as plain words plus a timer that
 * moves only when it is read. Setup fills the registers for a board type and then maps the single
 * instance on the Bus, which from then on calls BusRead and BusWrite with offsets into the window.
 * The static helpers reach the same state directly. One mutex guards registers and timer;
 * MemCtrlReg and Check don't lock, so their callers must already hold it.
 */
#include "board/board.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace sim {

namespace {
// One past the last bank register: 8 banks of 8 bytes from 0x100 end at 0x140.
constexpr uint32_t kMemCtrlEnd = Board::kMemCtrlOffset + 8u * Board::kBanks;
// Boot flash and a second device on the chip selects that do not carry the
// FPGA. Their option registers hold other wait states than the FPGA's, so
// that code reading the wrong bank gets a wrong answer.
constexpr uint32_t kFlashBaseReg = 0xFE000001u;
constexpr uint32_t kOtherBaseReg = 0xF0000001u;
constexpr uint32_t kDramBaseReg = 0x00000081u;

// Places the wait states in bits 4 to 7. OptionReg(0xFFF00000, 3) gives 0xFFF00134.
uint32_t OptionReg(uint32_t mask_bits, uint32_t ws) { return mask_bits | 0x100u | ((ws & 0xFu) << 4) | 0x4u; }

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}
}  // namespace

Board& Board::Instance() {
    static Board board;
    return board;
}

// Both arguments are checked before anything changes, so a rejected call leaves the board as it
// was.
void Board::Setup(int type, uint32_t wait_states) {
    if (type < kUnknownBoard || type > kBoardType2)
        throw std::invalid_argument("board type " + std::to_string(type) + " (expected 0, 1 or 2)");
    if (wait_states > 15) throw std::invalid_argument("wait states " + std::to_string(wait_states) + " (0 to 15)");
    Board& b = Instance();
    {
        std::lock_guard<std::mutex> lk(b.mu_);
        for (uint32_t& r : b.memctrl_) r = 0;
        // The complement differs from wait_states in all four bits, so the two can never be equal:
        // 3 gives 12.
        const uint32_t other_ws = ~wait_states & 0xFu;
        uint32_t* br = b.memctrl_;  // BRn at 2n, ORn at 2n + 1
        br[2] = kDramBaseReg;
        br[3] = 0xFE000E00u;
        switch (type) {
        case kBoardType1:
            br[0] = kFlashBaseReg;
            br[1] = OptionReg(0xFF800000u, other_ws);
            br[6] = kFpgaBaseReg;
            br[7] = OptionReg(0xFFF00000u, wait_states);
            break;
        case kBoardType2:
            br[0] = kFpgaBaseReg;
            br[1] = OptionReg(0xFFF00000u, wait_states);
            br[6] = kFlashBaseReg;
            br[7] = OptionReg(0xFF800000u, other_ws);
            break;
        // Neither base register here has 0xFA4 on top, so a search for the FPGA's bank finds none,
        // although both option registers carry the requested wait states.
        default:
            br[0] = kFlashBaseReg;
            br[1] = OptionReg(0xFF800000u, wait_states);
            br[6] = kOtherBaseReg;
            br[7] = OptionReg(0xFFFF0000u, wait_states);
            break;
        }
        b.timer_ = 0;
        b.timer_step_ = 1;
        b.timer_reads_ = 0;
    }
    // Map refuses overlapping windows, so a second Setup would collide with the board's own window
    // if it weren't removed first. Unmap does nothing when the board isn't mapped.
    Bus::Instance().Unmap(&b);
    Bus::Instance().Map(kImmrBase, kImmrSize, &b);
}

void Board::Remove() { Bus::Instance().Unmap(&Instance()); }

// Returns null outside the bank registers. The division drops the low two bits (0x106 would give
// OR0), so callers mask the offset or test those bits themselves.
uint32_t* Board::MemCtrlReg(uint32_t word_offset) {
    if (word_offset < kMemCtrlOffset || word_offset >= kMemCtrlEnd) return nullptr;
    return &memctrl_[(word_offset - kMemCtrlOffset) / 4];
}

uint32_t Board::Peek(uint32_t offset) {
    Board& b = Instance();
    std::lock_guard<std::mutex> lk(b.mu_);
    const uint32_t* r = b.MemCtrlReg(offset);
    if (!r || (offset & 3)) throw std::invalid_argument("no memory-controller register at " + Hex(offset));
    return *r;
}

void Board::Poke(uint32_t offset, uint32_t value) {
    Board& b = Instance();
    std::lock_guard<std::mutex> lk(b.mu_);
    uint32_t* r = b.MemCtrlReg(offset);
    if (!r || (offset & 3)) throw std::invalid_argument("no memory-controller register at " + Hex(offset));
    *r = value;
}

// The step is added after each bus read; a step of 0 holds the timer still. The read count isn't
// reset.
void Board::SetTimer(uint16_t value, uint16_t step) {
    Board& b = Instance();
    std::lock_guard<std::mutex> lk(b.mu_);
    b.timer_ = value;
    b.timer_step_ = step;
}

uint16_t Board::TimerValue() {
    Board& b = Instance();
    std::lock_guard<std::mutex> lk(b.mu_);
    return b.timer_;
}

uint64_t Board::TimerReads() {
    Board& b = Instance();
    std::lock_guard<std::mutex> lk(b.mu_);
    return b.timer_reads_;
}

void Board::Check(uint32_t offset, int width, const char* what) const {
    // The width is tested first, so a width of 0 never reaches the modulo.
    if ((width != 1 && width != 2 && width != 4) || offset % uint32_t(width) != 0)
        throw BusFault(std::string("on-chip registers: misaligned ") + what + " of " + std::to_string(width) +
                       " bytes at " + Hex(kImmrBase + offset));
}

uint32_t Board::BusRead(uint32_t offset, int width) {
    std::lock_guard<std::mutex> lk(mu_);
    Check(offset, width, "read");
    if (uint32_t* r = MemCtrlReg(offset & ~3u)) {
        // Big-endian lanes: offset 0 is the top byte. One byte at offset 1 gives a shift of (4 - 1
        // - 1) * 8 = 16. Check has ruled out misaligned accesses, so the shift can't go negative.
        const int shift = (4 - width - int(offset & 3u)) * 8;
        // Width 4 needs its own case, because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1u);
        return (*r >> shift) & mask;
    }
    // Dropping the low bit lets a byte access to either half of the timer reach the width message
    // instead of the unknown-register one.
    if ((offset & ~1u) == kTimerOffset) {
        if (width != 2)
            throw BusFault("on-chip registers: the timer counter at " + Hex(kTimerAddr) + " is read as 16 bits, not " +
                           std::to_string(width * 8));
        // The read answers the value before the step, and the sum wraps at 16 bits: 0xFFFF with
        // step 1 is followed by 0.
        const uint16_t v = timer_;
        timer_ = uint16_t(timer_ + timer_step_);
        ++timer_reads_;
        return v;
    }
    throw BusFault("on-chip registers: no modelled register at " + Hex(kImmrBase + offset));
}

void Board::BusWrite(uint32_t offset, uint32_t value, int width) {
    std::lock_guard<std::mutex> lk(mu_);
    Check(offset, width, "write");
    if (uint32_t* r = MemCtrlReg(offset & ~3u)) {
        const int shift = (4 - width - int(offset & 3u)) * 8;
        // Only the addressed lanes change. A byte written at offset 1 has the mask 0x00FF0000 and
        // leaves the other three bytes alone.
        const uint32_t mask = (width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1u)) << shift;
        *r = (*r & ~mask) | ((value << shift) & mask);
        return;
    }
    if ((offset & ~1u) == kTimerOffset) {
        if (width != 2)
            throw BusFault("on-chip registers: the timer counter at " + Hex(kTimerAddr) + " is written as 16 bits, not " +
                           std::to_string(width * 8));
        // Sets the count only; step and read counter stay as they are.
        timer_ = uint16_t(value);
        return;
    }
    throw BusFault("on-chip registers: no modelled register at " + Hex(kImmrBase + offset));
}

}  // namespace sim
