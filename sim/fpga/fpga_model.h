// The simulated programmer FPGA: one register window on the board bus that
// drives the NAND bus of four sockets.
//
// What lives in the window (offsets from kBase, see FpgaMap):
//   - the control block: control latch, socket control, mode and pin
//     configuration registers, the per-socket address and read-back
//     registers, the bus data port, the read-data port, the compare and
//     compare-mask registers;
//   - the NAND sequencer and the mass-storage registers;
//   - buffer RAM (page buffers, address descriptors, the Quickwave page RAM)
//     and the Quickwave read-back RAM.
// Registers form one byte-addressed big-endian file, so a 16-bit and a
// 32-bit access to one place agree. An access that does not lie inside one
// register or one RAM area is a fault of the caller (sim::BusFault).
//
// Bus cycles. A write of the data port is one write cycle on every enabled
// socket: a command when the CLE bit of the control latch is set, an address
// when the ALE bit is set, else data. A socket whose bit is set in the
// address-enable register takes its own address register instead of the
// port value in address and data cycles (per-socket addresses and data);
// command cycles always carry the port value. A read of the data port is one
// read cycle on every enabled socket: each socket's word is latched in its
// read-back register and the answer holds bit s for every socket s whose word
// differs from the expected value under the compare mask. The expected value
// is the compare register, or the socket's own address register while the
// per-socket compare bit of the mode register is set. Disabled sockets take
// no cycle and never mismatch. A read of the read-data port is the same read
// cycle; it answers the word of the socket selected for single-socket reads.
//
// Honesty. The model throws FpgaFault when the caller does what the real
// FPGA would not tolerate: a processor cycle on the data port while the
// switch masks hand the bus lines to the sequencer, a cycle with CLE and ALE
// both set, a write to the read-data port, a sequencer start without the
// data lines or with several start bits, a transfer longer than its page
// buffer, a second-buffer transfer word whose buffer field does not match
// the FPGA's layout. What the sequencer does where its registers leave it
// open is written down in fpga_sequencer.cpp, the mass-storage engine of the
// Quickwave FPGA in fpga_massstorage.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/bus.h"
#include "platform/bytes.h"

namespace sim {

class NandDevice;

struct FpgaFault : std::logic_error {
    explicit FpgaFault(const std::string& what) : std::logic_error(what) {}
};

// Board addresses and offsets of the window. Resource numbers are the host's
// (FlashProgAPI::HWRegPtrGet); host values are HostInfo1Get..HostInfo5Get.
namespace FpgaMap {
constexpr uint32_t kBase = 0xFA800000u;
constexpr uint32_t kSize = 0x30000u;

// Control block.
constexpr uint32_t kCtrl = 0x000;          // resource 4, 32-bit control latch
constexpr uint32_t kModeExtPin = 0x004;    // resource 5, 16-bit
constexpr uint32_t kDutCtrl = 0x008;       // resource 6, 16-bit socket control
constexpr uint32_t kScope = 0x00C;         // 16-bit, fixed at offset 0x000C
constexpr uint32_t kAddrEnable = 0x010;    // resource 7, 16-bit
constexpr uint32_t kLegacyCfg = 0x014;     // resource 8, 32-bit (also oscillator control)
constexpr uint32_t kLegacyCfg2 = 0x018;    // resource 9, 16-bit
constexpr uint32_t kVersion = 0x01C;       // resource 12, 32-bit, read-only
constexpr uint32_t kPinCfg = 0x020;        // resource 21, 32-bit (16-bit pin config in the upper half)
constexpr uint32_t kAddrMode = 0x024;      // resource 26, 16-bit mode register
constexpr uint32_t kAddr0 = 0x030;         // resources 0..3, 16-bit, 4 bytes apart
constexpr uint32_t kSktData0 = 0x040;      // resources 13..16, 16-bit, 4 bytes apart
constexpr uint32_t kDataPort = 0x050;      // host value 2, 16-bit
constexpr uint32_t kReadData = 0x054;      // host value 5, 16-bit
constexpr uint32_t kCompare = 0x058;       // host value 3, 16-bit
constexpr uint32_t kCompareMask = 0x05C;   // host value 4, 16-bit
constexpr uint32_t kHostInfo1 = 0x060;     // host value 1, 16-bit plain register

// Sequencer (all 32-bit).
constexpr uint32_t kSmCtrl = 0x080;
constexpr uint32_t kSmCount = 0x084;
constexpr uint32_t kSmStartAddr = 0x088;
constexpr uint32_t kSmCompQ = 0x08C;
constexpr uint32_t kSmSwitchMask0 = 0x090;  // three words, 4 bytes apart
constexpr uint32_t kPinRouting = 0x0A0;
constexpr uint32_t kSmBitErr = 0x0A4;
constexpr uint32_t kExtPinMap = 0x0A8;
constexpr uint32_t kSmBusyWait = 0x0AC;
constexpr uint32_t kQwOffset = 0x0B0;

// Mass storage (32-bit, plain registers in this model).
constexpr uint32_t kMsCtrl = 0x218;
constexpr uint32_t kMsLen = 0x228;
constexpr uint32_t kMsLen2 = 0x240;
constexpr uint32_t kQwBramAddr = 0x250;

// Buffer RAM: one area from kRam to kRamEnd; the layouts below lie in it.
constexpr uint32_t kRam = 0x10000;
constexpr uint32_t kRamEnd = 0x20000;
constexpr uint32_t kPageBuf0 = 0x10000;     // standard layout, 2048 words
constexpr uint32_t kDescriptors = 0x12000;  // five words per buffer, buffer 1 at +0x20
constexpr uint32_t kPageBuf1 = 0x14000;     // revision 4 and up, 2048 words
constexpr uint32_t kPageBuf1Old = 0x11000;  // before revision 4: buffer 0 + 0x1000
constexpr uint32_t kQwPageRam = 0x18000;    // Quickwave page RAM
constexpr uint32_t kQwPageRamSize = 0x4800;
// Quickwave read-back RAM.
constexpr uint32_t kQwReadBack = 0x24000;
constexpr uint32_t kQwReadBackEnd = kQwReadBack + kQwPageRamSize;

// Resource number -> offset; false for resources the window does not hold.
bool ResourceOffset(uint32_t resource, uint32_t* offset);
// Host value 1..5 -> offset.
uint32_t HostInfoOffset(int i);
}  // namespace FpgaMap

// One cycle on the NAND bus, as the sockets saw it.
struct BusCycle {
    enum Kind : uint8_t { Command, Address, DataIn, DataOut };
    Kind kind;
    bool sequencer;      // made by the sequencer rather than the processor
    uint8_t sockets;     // sockets that took the cycle (bit s = socket index s)
    uint16_t value[4];   // per socket: the word driven, or the word read
    bool operator==(const BusCycle& o) const;
};
// "CMD 0x80 [0123]", "ADDR 01 02 03 04 [0123]", "DIN 0x1234 [0123]",
// "DOUT 00FF 00FF -- -- [01]"; a leading "seq " for sequencer cycles.
// Per-socket values are listed only when they differ.
std::string ToString(const BusCycle& c);

class FpgaModel : public BusDevice {
public:
    // Mapped on the board bus at FpgaMap::kBase until destruction.
    FpgaModel();
    ~FpgaModel() override;
    FpgaModel(const FpgaModel&) = delete;
    FpgaModel& operator=(const FpgaModel&) = delete;

    // --- Configuration ------------------------------------------------
    // The version register: revision in bits 24..31, version in 0..15.
    void SetVersion(uint16_t version, uint8_t revision);
    // A null device is an empty socket: it takes no cycle.
    void AttachSocket(unsigned socket, NandDevice* dev);
    NandDevice* Socket(unsigned socket) const { return sockets_[socket & 3]; }
    // The socket-enable bits of the socket-control register (bits 12..15);
    // the host's socket switching lands here.
    void SetActiveSockets(uint8_t mask);
    uint8_t ActiveSockets() const;
    // The FPGA pins (160..191 = control-latch bits 0..31) that the adapter
    // wires to the devices' ALE and CLE. Legacy mode uses 165 and 164.
    void SetControlPins(unsigned ale_pin, unsigned cle_pin);
    // Chip enables outside legacy mode come from the host's pins: the source
    // answers whether die `die` of socket `socket` is selected. Without a
    // source every die of every socket is selected. In legacy mode the
    // control latch's bits 0..3 select die 0 of each socket (low = selected).
    // With `generation`, a counter that changes whenever the source's answers
    // can change (the host's pin writes), the source is asked again only
    // after a change; without it, at every cycle.
    using ChipEnableSource = std::function<bool(unsigned socket, unsigned die)>;
    void SetChipEnableSource(ChipEnableSource src, const std::atomic<uint32_t>* generation = nullptr);

    // --- Sequencer behaviour --------------------------------------------
    // Status reads that show busy after each start (default 2).
    void SetSequencerBusyReads(uint32_t n) { seq_busy_reads_ = n; }
    // Ready polls the sequencer grants a device before it reports the
    // socket's time-out (default 1000).
    void SetSequencerPollLimit(uint32_t n) { seq_poll_limit_ = n; }
    // The sequencer hangs: busy on every status read from the next start on,
    // until a reset or, with `survives_reset`, until SetSequencerHang(false).
    void SetSequencerHang(bool on, bool survives_reset = false);
    // Sequencer operations started (program and compare) since construction.
    uint32_t SequencerStarts() const { return seq_starts_; }
    uint32_t StartsWhileBusy() const { return starts_while_busy_; }

    // --- Mass-storage engine (Quickwave FPGA, fpga_massstorage.cpp) --------
    // The medium the engine streams from (the programmer's image store):
    // fills dst with `len` bytes from byte `offset`; false when it fails,
    // leaving dst as it was.
    using MassStorageMedium = std::function<bool(uint64_t offset, uint8_t* dst, uint32_t len)>;
    void AttachMassStorage(MassStorageMedium medium) { ms_medium_ = std::move(medium); }
    // What the host's own driver does to the engine: puts its read pointer
    // at `pos`, switches to the other read-ahead buffer and fills it with the
    // engine's page count of 512-byte units; the error flags clear first.
    // Answers the bytes read ahead, 0 when the medium failed (error flag).
    uint32_t MassStorageReadAhead(uint64_t pos);
    uint64_t MassStorageReadPointer() const { return ms_read_ptr_; }
    // The host's driver resets the engine between jobs: a load in progress
    // ends, the error flags and the armed length clear.
    void ResetMassStorage();
    // Status reads (of either engine) a load shows busy for (default 2).
    void SetMassStorageBusyReads(uint32_t n) { ms_busy_reads_ = n; }
    // Busy for ever from the next load (or read-ahead) on, until switched off.
    void SetMassStorageHang(bool on) {
        ms_hang_ = on;
        if (!on) ms_hang_active_ = false;
    }
    // The medium read of the next load fails (error flag 12).
    void FailNextMassStorageLoad() { ms_fail_next_ = true; }
    // Units loaded by the module's starts (not the read-aheads).
    uint64_t MassStorageUnitsLoaded() const { return ms_units_loaded_; }
    uint32_t MassStorageReadAheads() const { return ms_read_aheads_; }
    // The bytes that left the page RAM under a length (sequencer transfers
    // and read-back reads), and their CRC-32.
    uint64_t MassStorageCheckedBytes() const { return ms_checked_bytes_; }
    uint32_t MassStorageCrc() const { return ms_crc_ ^ 0xFFFFFFFFu; }
    // Whether that CRC is kept (by default it is); a run that never reads it
    // spares the pass over every byte.
    void SetMassStorageCrc(bool on) { ms_crc_on_ = on; }
    void ResetMassStorageCheck() {
        ms_checked_bytes_ = 0;
        ms_crc_ = 0xFFFFFFFFu;
    }
    static uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

    // --- Fault injection -------------------------------------------------
    // A bit of the register or RAM word at `addr` (a board address, width 2
    // or 4) reads as `level` whatever is written.
    void StickBit(uint32_t addr, int width, unsigned bit, bool level);
    void ClearStuckBits() {
        stuck_.clear();
        plain_access.reads = plain_read_.data();
    }

    // --- Inspection (no side effects, no bus cycle) -----------------------
    uint32_t Peek(uint32_t offset, int width) const;
    void Poke(uint32_t offset, uint32_t value, int width);
    bool SwitchMasksSet() const {
        if (stuck_.empty()) {
            // Any bit of the three masks, read at once: every processor cycle asks.
            uint32_t w[3];
            std::memcpy(w, &mem_[FpgaMap::kSmSwitchMask0], sizeof w);
            return (w[0] | w[1] | w[2]) != 0;
        }
        return Reg32(FpgaMap::kSmSwitchMask0) | Reg32(FpgaMap::kSmSwitchMask0 + 4) | Reg32(FpgaMap::kSmSwitchMask0 + 8);
    }
    // Bus cycles of every socket, when enabled (off by default).
    void EnableTrace(bool on) { trace_on_ = on; }
    const std::vector<BusCycle>& Trace() const { return trace_; }
    std::vector<std::string> TraceText() const;
    void ClearTrace() { trace_.clear(); }
    uint64_t ProcessorCycles() const { return cpu_cycles_; }

    // --- BusDevice ----------------------------------------------------------
    uint32_t BusRead(uint32_t offset, int width) override;
    void BusWrite(uint32_t offset, uint32_t value, int width) override;
    // Runs into and out of buffer RAM, and data cycles through the data
    // ports, are taken at once where no cycle of the run needs its own
    // treatment (fpga_runs.cpp); the others go access by access.
    void BusWriteBlock32(uint32_t offset, const uint32_t* values, size_t n) override;
    void BusWriteBytes32(uint32_t offset, const uint8_t* bytes, size_t n) override;
    void BusReadBlock32(uint32_t offset, uint32_t* values, size_t n) override;
    void BusWritePort16(uint32_t offset, const uint16_t* values, size_t n) override;
    void BusReadPort16(uint32_t offset, uint16_t* values, size_t n) override;
    size_t BusPollEqual32(uint32_t offset, uint32_t want, uint32_t mask, size_t n) override;
    size_t BusExchangePort16(uint32_t woffset, const uint16_t* values, uint32_t roffset, uint16_t* answers, size_t n,
                             uint16_t stop) override;
    void BusWritePortBytes16(uint32_t offset, const uint8_t* bytes, size_t n) override;
    size_t BusExchangeBytes16(uint32_t woffset, const uint8_t* bytes, uint32_t roffset, uint16_t* answers, size_t n,
                              uint16_t stop) override;

private:
    struct Reg {
        uint32_t offset;
        uint8_t size;
        const char* name;
    };

    // fpga_regs.cpp
    const Reg* FindReg(uint32_t offset, int width) const;
    // BusRead and BusWrite past their plain accesses.
    __attribute__((noinline)) uint32_t EffectRead(uint32_t offset, int width);
    __attribute__((noinline)) void EffectWrite(uint32_t offset, uint32_t value, int width);
    void CheckAccess(uint32_t offset, int width, bool write) const;
    uint32_t Raw(uint32_t offset, int width) const {
        const uint8_t* p = mem_.data() + offset;
        if (width == 4) return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (width == 2) return (uint32_t(p[0]) << 8) | p[1];
        return p[0];
    }
    void SetRaw(uint32_t offset, uint32_t value, int width) {
        uint8_t* p = mem_.data() + offset;
        if (width == 4)
            be::Store32(p, value);
        else if (width == 2)
            be::Store16(p, uint16_t(value));
        else
            p[0] = uint8_t(value);
    }
    // With stuck bits.
    uint32_t ReadStored(uint32_t offset, int width) const {
        if (stuck_.empty()) return Raw(offset, width);
        return ReadStuck(offset, width);
    }
    uint32_t ReadStuck(uint32_t offset, int width) const;
    uint16_t Reg16(uint32_t offset) const { return uint16_t(ReadStored(offset, 2)); }
    uint32_t Reg32(uint32_t offset) const { return ReadStored(offset, 4); }

    // fpga_bus.cpp
    uint8_t EnabledSockets() const;
    bool LegacyMode() const { return (Reg16(FpgaMap::kAddrMode) & kAddrModeLegacy) != 0; }
    static constexpr uint16_t kAddrModeLegacy = 0x100;  // address-mode register: legacy NAND bus
    uint32_t AleBit() const;
    uint32_t CleBit() const;
    void ApplyChipEnables(unsigned s);
    // Before a cycle on those sockets: their chip enables as the pins set
    // them. Most cycles find them set since the pins last changed.
    void ApplyChipEnablesFor(uint8_t sockets) {
        if (ce_held_) return;
        if (ce_generation_ && (sockets & ~ce_fresh_) == 0 &&
            ce_fresh_generation_ == uint64_t(ce_generation_->load(std::memory_order_relaxed)) + 1 && !LegacyMode())
            return;
        RefreshChipEnables(sockets);
    }
    __attribute__((noinline)) void RefreshChipEnables(uint8_t sockets);
    void CheckProcessorOwnsBus(const char* what) const {
        if (SwitchMasksSet()) ProcessorDoesNotOwnBus(what);
    }
    [[noreturn]] void ProcessorDoesNotOwnBus(const char* what) const;
    void ProcessorWriteCycle(uint16_t value);
    uint16_t ProcessorReadCycle(uint16_t* selected_word);
    void Record(BusCycle::Kind kind, bool seq, uint8_t sockets, const uint16_t* values);
    // One cycle on the given sockets; values per socket (commands use [0]).
    void DriveCommand(uint8_t sockets, uint8_t cmd, bool seq);
    void DriveAddress(uint8_t sockets, const uint16_t* bytes, bool seq);
    void DriveData(uint8_t sockets, const uint16_t* words, bool seq);
    void ReadCycle(uint8_t sockets, uint16_t* words, bool seq);

    // fpga_runs.cpp
    // True when a stuck bit lies in [offset, offset + bytes).
    bool StuckIn(uint32_t offset, uint32_t bytes) const;
    // Sockets of `sockets` whose devices take page bytes in `bytes_per_word`
    // words, so that a run of page bytes can go to them as it is stored.
    bool RunsFit(uint8_t sockets, uint32_t bytes_per_word) const;
    // The words of a port run: values, or big-endian byte pairs.
    struct PortWords {
        const uint16_t* values;
        const uint8_t* bytes;
        uint16_t operator[](size_t i) const { return values ? values[i] : be::Load16(bytes + 2 * i); }
        PortWords From(size_t k) const {
            return values ? PortWords{values + k, nullptr} : PortWords{nullptr, bytes + 2 * k};
        }
    };
    // The words as a socket's page bytes: big-endian pairs on a 16-bit bus
    // (the given pairs themselves where there are), the low byte on an 8-bit
    // bus; what has to be made is made in `buf`.
    static const uint8_t* BusBytes(PortWords words, size_t n, bool wide, std::vector<uint8_t>& buf);
    // Data cycles of the data port taken at once; false (nothing done) when
    // they are not plain data cycles.
    bool PlainDataRun(uint32_t offset, PortWords words, size_t n);
    // Whether pairs at these offsets are compare cycles that can be runs.
    bool CompareCycles(uint32_t woffset, uint32_t roffset) const;
    size_t CompareRuns(uint32_t woffset, uint32_t roffset, PortWords words, uint16_t* answers, size_t n,
                       uint16_t stop);
    // Compare cycles taken at once while every enabled socket streams page
    // data; 0 (nothing done) when one does not.
    size_t CompareRun(PortWords words, uint16_t* answers, size_t n, uint16_t stop);

    // fpga_sequencer.cpp
    void WriteSmCtrl(uint32_t value);
    uint32_t ReadSmCtrl();
    void SequencerReset();
    void SequencerStart(uint32_t strobe);
    void RunSequence(bool program, bool compare);
    uint8_t WaitReady(uint8_t sockets);

    // fpga_massstorage.cpp
    uint32_t ReadMsCtrl();
    void WriteMsCtrl(uint32_t value);
    void WriteQwBramAddr(uint32_t value);
    void WriteMsLength(uint32_t offset, uint32_t value);
    uint32_t ReadBack(uint32_t offset, int width);
    // One status read's worth of time for the engine.
    void MassStorageTick();
    bool MassStorageBusy() const { return ms_hang_active_ || ms_busy_left_ > 0; }
    void MassStorageError(uint32_t bit);
    // Loads `units` from the medium at the read pointer into the page RAM at
    // the write address; false on a medium failure or an overrun.
    bool MassStorageFill(uint32_t units);
    // A sequencer transfer of `bytes` from page-RAM offset `ram_offset`.
    void MassStorageTransfer(uint32_t ram_offset, uint32_t bytes);
    void MassStorageCheckBytes(uint32_t ram_offset, uint32_t bytes, bool from_read_back);

    std::vector<uint8_t> mem_;
    std::vector<int16_t> reg_index_;  // control-block byte offset -> register
    std::vector<uint8_t> access_ok_;  // control-block byte offset -> widths that hit one register
    std::vector<uint8_t> plain_read_;   // ... widths whose reads have no effect
    std::vector<uint8_t> plain_write_;  // ... widths whose writes only store
    std::vector<Reg> regs_;
    std::map<uint32_t, std::pair<uint8_t, uint8_t>> stuck_;  // byte offset -> (and, or)

    NandDevice* sockets_[4] = {};
    uint8_t attached_ = 0;  // sockets with a device
    unsigned ale_pin_ = 188;
    unsigned cle_pin_ = 189;
    ChipEnableSource ce_source_;
    const std::atomic<uint32_t>* ce_generation_ = nullptr;
    // Set while the sequencer runs: the chip enables were applied at its
    // start and nothing changes them before it ends.
    bool ce_held_ = false;
    // Sockets whose enables were set at pin generation ce_fresh_generation_ - 1
    // (none while that is 0).
    uint64_t ce_fresh_generation_ = 0;
    uint8_t ce_fresh_ = 0;
    std::vector<uint8_t> run_bytes_[4];  // per socket, a run's page bytes
    std::vector<uint8_t> expected_;      // a compare run's expected words as page bytes
    std::vector<uint16_t> compare_answers_;

    // Sequencer state: the status byte and the rest of the control word.
    uint32_t sm_ctrl_ = 0;
    uint8_t sm_final_status_ = 0;
    uint32_t sm_busy_left_ = 0;
    uint32_t seq_busy_reads_ = 2;
    uint32_t seq_poll_limit_ = 1000;
    bool hang_armed_ = false;
    bool hang_survives_reset_ = false;
    bool hanging_ = false;
    uint32_t seq_starts_ = 0;
    uint32_t starts_while_busy_ = 0;

    // Mass-storage engine state.
    MassStorageMedium ms_medium_;
    uint32_t ms_write_addr_ = 0;     // byte in page RAM of the next load
    uint64_t ms_read_ptr_ = 0;       // medium byte of the next load
    uint32_t ms_busy_left_ = 0;
    uint32_t ms_busy_reads_ = 2;
    bool ms_read_busy_ = false;      // the last control read showed the engine busy
    bool ms_hang_ = false;
    bool ms_hang_active_ = false;
    bool ms_fail_next_ = false;
    uint32_t ms_len_left_ = 0;       // armed length of the next transfer or read-back
    uint64_t ms_units_loaded_ = 0;
    uint32_t ms_read_aheads_ = 0;
    uint64_t ms_checked_bytes_ = 0;
    uint32_t ms_crc_ = 0xFFFFFFFFu;
    bool ms_crc_on_ = true;
    std::vector<uint8_t> ms_fill_;  // a load's bytes from the medium

    bool trace_on_ = false;
    std::vector<BusCycle> trace_;
    uint64_t cpu_cycles_ = 0;
};

}  // namespace sim
