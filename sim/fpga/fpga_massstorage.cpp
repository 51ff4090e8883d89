// The Quickwave FPGA's mass-storage engine.
//
// The engine streams the image from the programmer's mass storage (the
// medium) into the page RAM, where the sequencer takes its pages. It works in
// units of 512 bytes. Behaviour chosen where the register contract leaves it
// open, as a real engine would do it:
//   - Read pointer and write address. The engine reads the medium from its
//     read pointer and writes the page RAM from its write address (the
//     address register holds it doubled; bits 0..2 belong to the register and
//     are not part of the address, which counts 32-bit words). Both advance
//     with every load. In address wrap mode (bit 23) the write address runs
//     round the 0x4800-byte page RAM; without it a load that would pass the
//     end loads nothing and sets the overrun flag (bit 11).
//   - Loads. Setting bit 17 starts a load of (page field + 1) units; the bit
//     is a strobe and reads 0. The busy flag (bit 10) then shows for a set
//     number of status reads; time passes with status reads of this engine
//     and of the sequencer alike. The sequencer and the read-back port wait
//     for a load in progress (the engine's interlock), so here the data lands
//     at once.
//   - Read-ahead. Positioning the stream is the host's business (its own
//     driver, not the module): the host puts the read pointer at an image
//     byte, the engine switches to the other of its two 8 KiB read-ahead
//     buffers (bit 14 names the current one; buffer 0 at page-RAM byte 0,
//     buffer 1 at 8192) and fills it with (page field + 1) units, leaving the
//     write address right behind the read-ahead.
//   - Read-back RAM. Every byte the engine writes into the page RAM also goes
//     to the read-back RAM at the same offset, where the processor can read
//     what was streamed (the page RAM belongs to the sequencer). Processor
//     writes into the page RAM do not reach it.
//   - Check. Writing the length registers arms the engine's check of the
//     next transfer out of the page RAM: a sequencer operation takes that
//     many bytes of its page into a CRC-32 and a byte count; reads of the
//     read-back RAM count word by word until the length is used up. The
//     host compares both with the image it streamed. The two registers must
//     agree when the length is used.
//   - Flags. Bit 11 overrun, bit 12 medium failure, bit 13 command error (a
//     start or an address write while busy, disagreeing lengths). They stay
//     set until the host's next read-ahead or a write that clears them.
//   - Bits 10 to 13 read as written ORed with the engine's own state, so a
//     write can force them; a write while the engine is busy, or right after
//     a read that showed it busy, only echoes the busy flag. The multiplexer (bits 30, 31) and the
//     sequencer's data-input select change nothing here: this model's page
//     RAM has one port for all users.
//   - Without a medium attached the engine is not there: its registers keep
//     what is written and a start loads nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/crc32.h"
#include "fpga/fpga_model.h"

namespace sim {

using namespace FpgaMap;

namespace {
constexpr uint32_t kMsBusy = 1u << 10;
constexpr uint32_t kMsOverrun = 1u << 11;
constexpr uint32_t kMsMediumError = 1u << 12;
constexpr uint32_t kMsCommandError = 1u << 13;
constexpr uint32_t kMsErrors = kMsOverrun | kMsMediumError | kMsCommandError;
constexpr uint32_t kMsBuffer = 1u << 14;
constexpr uint32_t kMsStart = 1u << 17;
constexpr uint32_t kMsWrap = 1u << 23;
constexpr uint32_t kUnit = 512;
constexpr uint32_t kReadAheadBuffer = 8192;

uint32_t Units(uint32_t ctrl) { return ((ctrl >> 24) & 0x3Fu) + 1; }
}  // namespace

uint32_t FpgaModel::Crc32(const uint8_t* data, size_t n, uint32_t crc) { return sim::Crc32(data, n, crc); }

void FpgaModel::MassStorageTick() {
    if (ms_busy_left_ > 0) --ms_busy_left_;
}

void FpgaModel::MassStorageError(uint32_t bit) { SetRaw(kMsCtrl, Raw(kMsCtrl, 4) | bit, 4); }

uint32_t FpgaModel::ReadMsCtrl() {
    const bool busy = MassStorageBusy();
    MassStorageTick();
    ms_read_busy_ = busy;
    return ReadStored(kMsCtrl, 4) | (busy ? kMsBusy : 0u);
}

void FpgaModel::WriteMsCtrl(uint32_t value) {
    if (!ms_medium_) {
        SetRaw(kMsCtrl, value, 4);
        return;
    }
    const bool busy = MassStorageBusy();
    // A read-modify-write hands back the busy flag the read showed.
    const bool echo = busy || ms_read_busy_;
    ms_read_busy_ = false;
    uint32_t stored = value & ~kMsStart;
    if (echo) stored &= ~kMsBusy;
    SetRaw(kMsCtrl, stored, 4);
    if (!(value & kMsStart)) return;
    if (busy || (stored & kMsBusy)) {
        MassStorageError(kMsCommandError);
        return;
    }
    if (ms_hang_) {
        ms_hang_active_ = true;
        return;
    }
    const uint32_t units = Units(value);
    if (MassStorageFill(units)) ms_units_loaded_ += units;
    ms_busy_left_ = ms_busy_reads_;
}

void FpgaModel::WriteQwBramAddr(uint32_t value) {
    if (ms_medium_ && MassStorageBusy()) {
        MassStorageError(kMsCommandError);
        return;
    }
    SetRaw(kQwBramAddr, value, 4);
    ms_write_addr_ = ((value & ~7u) / 2) % kQwPageRamSize;
}

void FpgaModel::WriteMsLength(uint32_t offset, uint32_t value) {
    SetRaw(offset, value, 4);
    ms_len_left_ = value;
}

bool FpgaModel::MassStorageFill(uint32_t units) {
    const uint32_t bytes = units * kUnit;
    const uint32_t ctrl = Raw(kMsCtrl, 4);
    if (!(ctrl & kMsWrap) && ms_write_addr_ + bytes > kQwPageRamSize) {
        MassStorageError(kMsOverrun);
        return false;
    }
    const bool fail = ms_fail_next_;
    ms_fail_next_ = false;
    // A load that does not wrap lands straight in the page RAM; one that
    // does goes through a buffer of its own.
    const bool wraps = ms_write_addr_ + bytes > kQwPageRamSize;
    std::vector<uint8_t>& data = ms_fill_;
    if (wraps) data.resize(bytes);
    uint8_t* dst = wraps ? data.data() : &mem_[kQwPageRam + ms_write_addr_];
    if (fail || !ms_medium_ || !ms_medium_(ms_read_ptr_, dst, bytes)) {
        MassStorageError(kMsMediumError);
        return false;
    }
    const uint8_t* src = dst;
    for (uint32_t done = 0; done < bytes;) {
        // Up to the end of the RAM, then on from its start.
        const uint32_t at = (ms_write_addr_ + done) % kQwPageRamSize;
        const uint32_t n = std::min<uint32_t>(bytes - done, kQwPageRamSize - at);
        if (wraps) std::memcpy(&mem_[kQwPageRam + at], src + done, n);
        std::memcpy(&mem_[kQwReadBack + at], src + done, n);
        done += n;
    }
    ms_read_ptr_ += bytes;
    ms_write_addr_ = (ms_write_addr_ + bytes) % kQwPageRamSize;
    SetRaw(kQwBramAddr, (2 * ms_write_addr_) | (Raw(kQwBramAddr, 4) & 7u), 4);
    return true;
}

void FpgaModel::ResetMassStorage() {
    ms_busy_left_ = 0;
    ms_hang_active_ = false;
    ms_read_busy_ = false;
    ms_len_left_ = 0;
    SetRaw(kMsCtrl, Raw(kMsCtrl, 4) & ~(kMsErrors | kMsBusy), 4);
}

uint32_t FpgaModel::MassStorageReadAhead(uint64_t pos) {
    // The host's driver waits for a load in progress before it repositions.
    ms_busy_left_ = 0;
    uint32_t ctrl = Raw(kMsCtrl, 4) & ~kMsErrors;
    ctrl ^= kMsBuffer;
    SetRaw(kMsCtrl, ctrl, 4);
    ms_write_addr_ = (ctrl & kMsBuffer) ? kReadAheadBuffer : 0;
    ms_read_ptr_ = pos;
    ++ms_read_aheads_;
    if (ms_hang_) {
        ms_hang_active_ = true;
        return 0;
    }
    const uint32_t units = Units(ctrl);
    // The read-ahead stays inside the page RAM whatever the wrap mode.
    const uint32_t saved = Raw(kMsCtrl, 4);
    SetRaw(kMsCtrl, saved & ~kMsWrap, 4);
    const bool ok = MassStorageFill(units);
    SetRaw(kMsCtrl, (Raw(kMsCtrl, 4) & ~kMsWrap) | (saved & kMsWrap), 4);
    ms_busy_left_ = ms_busy_reads_;
    return ok ? units * kUnit : 0;
}

void FpgaModel::MassStorageCheckBytes(uint32_t ram_offset, uint32_t bytes, bool from_read_back) {
    ms_checked_bytes_ += bytes;
    if (!ms_crc_on_) return;
    const uint32_t base = from_read_back ? kQwReadBack : kQwPageRam;
    uint32_t done = 0;
    while (done < bytes) {
        // Up to the end of the RAM, then on from its start.
        const uint32_t at = (ram_offset + done) % kQwPageRamSize;
        const uint32_t n = std::min<uint32_t>(bytes - done, kQwPageRamSize - at);
        ms_crc_ = ~Crc32(&mem_[base + at], n, ~ms_crc_);
        done += n;
    }
}

void FpgaModel::MassStorageTransfer(uint32_t ram_offset, uint32_t bytes) {
    if (!ms_medium_ || ms_len_left_ == 0) return;
    if (Raw(kMsLen, 4) != Raw(kMsLen2, 4)) MassStorageError(kMsCommandError);
    MassStorageCheckBytes(ram_offset, std::min(bytes, ms_len_left_), false);
    ms_len_left_ = 0;
}

uint32_t FpgaModel::ReadBack(uint32_t offset, int width) {
    const uint32_t v = ReadStored(offset, width);
    if (ms_medium_ && ms_len_left_ > 0) {
        if (Raw(kMsLen, 4) != Raw(kMsLen2, 4)) MassStorageError(kMsCommandError);
        const uint32_t n = std::min<uint32_t>(uint32_t(width), ms_len_left_);
        MassStorageCheckBytes(offset - kQwReadBack, n, true);
        ms_len_left_ -= n;
    }
    return v;
}

}  // namespace sim
