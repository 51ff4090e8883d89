// The FPGA model's NAND bus: processor cycles through the data ports, the
// chip enables, and the cycle trace. The sequencer drives the same cycles.
#include <cstdio>

#include "fpga/fpga_model.h"
#include "nand/nand_device.h"

namespace sim {

using namespace FpgaMap;

namespace {
constexpr uint16_t kModePerSocketCmp = 0x008;  // address-mode register: per-socket compare
constexpr unsigned kLegacyAlePin = 165;
constexpr unsigned kLegacyClePin = 164;
}  // namespace

// Values of sockets that took no part are ignored, so two cycles are equal whatever those entries
// hold.
bool BusCycle::operator==(const BusCycle& o) const {
    if (kind != o.kind || sequencer != o.sequencer || sockets != o.sockets) return false;
    for (int s = 0; s < 4; ++s)
        if ((sockets & (1u << s)) && value[s] != o.value[s]) return false;
    return true;
}

// Equal values on all driven sockets are printed once, differing ones per socket with dashes for
// the rest: sockets 0 and 2 give "CMD 0x90 [02]" or "DIN 1234 -- 5678 -- [02]". The kind indexes
// kNames, so the names must stay in the order of BusCycle::Kind.
std::string ToString(const BusCycle& c) {
    static const char* const kNames[] = {"CMD", "ADDR", "DIN", "DOUT"};
    std::string out = c.sequencer ? "seq " : "";
    out += kNames[c.kind];
    bool same = true;
    int first = -1;
    for (int s = 0; s < 4; ++s) {
        if (!(c.sockets & (1u << s))) continue;
        if (first < 0)
            first = s;
        else if (c.value[s] != c.value[first])
            same = false;
    }
    char buf[32];
    if (first < 0) {
        out += " -";
    } else if (same) {
        std::snprintf(buf, sizeof buf, c.kind == BusCycle::Address ? " %02X" : " 0x%X", unsigned(c.value[first]));
        out += buf;
    } else {
        for (int s = 0; s < 4; ++s) {
            if (c.sockets & (1u << s))
                std::snprintf(buf, sizeof buf, c.kind == BusCycle::Address ? " %02X" : " %04X", unsigned(c.value[s]));
            else
                std::snprintf(buf, sizeof buf, " --");
            out += buf;
        }
    }
    out += " [";
    for (int s = 0; s < 4; ++s)
        if (c.sockets & (1u << s)) out += char('0' + s);
    out += "]";
    return out;
}

std::vector<std::string> FpgaModel::TraceText() const {
    std::vector<std::string> out;
    out.reserve(trace_.size());
    for (const BusCycle& c : trace_) out.push_back(ToString(c));
    return out;
}

// Pin numbers start at 160 for bit 0 of the control latch: legacy ALE on pin 165 is bit 5 (0x20),
// legacy CLE on pin 164 is bit 4 (0x10).
uint32_t FpgaModel::AleBit() const { return 1u << ((LegacyMode() ? kLegacyAlePin : ale_pin_) - 160); }
uint32_t FpgaModel::CleBit() const { return 1u << ((LegacyMode() ? kLegacyClePin : cle_pin_) - 160); }

uint8_t FpgaModel::EnabledSockets() const { return uint8_t(ActiveSockets() & attached_); }

// The generation counter is used only together with a source, and is kept by pointer, so it must
// outlive its use here. Clearing the fresh mask makes the next cycle ask the new source.
void FpgaModel::SetChipEnableSource(ChipEnableSource src, const std::atomic<uint32_t>* generation) {
    ce_source_ = std::move(src);
    ce_generation_ = ce_source_ ? generation : nullptr;
    ce_fresh_ = 0;
}

void FpgaModel::RefreshChipEnables(uint8_t sockets) {
    const bool legacy = LegacyMode();
    // With the host's pin generation, a socket whose enables were set since
    // the pins last changed keeps them.
    const uint64_t now = ce_generation_ && !legacy ? ce_generation_->load(std::memory_order_relaxed) + 1 : 0;
    // A pin change, or a switch into or out of legacy mode, makes every socket stale.
    if (now != ce_fresh_generation_) {
        ce_fresh_generation_ = now;
        ce_fresh_ = 0;
    }
    // With sockets 0 and 1 fresh (0x3), a cycle for 0x7 refreshes only socket 2 (0x4).
    const uint8_t stale = now ? uint8_t(sockets & ~ce_fresh_) : sockets;
    if (!stale) return;
    for (unsigned s = 0; s < 4; ++s) {
        if (!(stale & (1u << s))) continue;
        NandDevice& dev = *sockets_[s];
        if (legacy) {
            // Legacy adapters wire the control latch's bits 0..3 to the chip
            // enables of die 0, active low.
            dev.ChipEnable(0, (Reg32(kCtrl) & (1u << s)) == 0);
        } else {
            // A geometry reporting no dies is treated as one die; without a source every die is
            // enabled.
            const unsigned dies = dev.Geometry().dies ? dev.Geometry().dies : 1;
            for (unsigned d = 0; d < dies; ++d) dev.ChipEnable(d, ce_source_ ? ce_source_(s, d) : true);
        }
    }
    if (now) ce_fresh_ = uint8_t(ce_fresh_ | stale);
}

void FpgaModel::ApplyChipEnables(unsigned s) { ApplyChipEnablesFor(uint8_t(1u << s)); }

void FpgaModel::ProcessorDoesNotOwnBus(const char* what) const {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "FPGA: processor %s on the data port while the switch masks hand the bus to the sequencer "
                  "(0x%08X 0x%08X 0x%08X)",
                  what, Reg32(kSmSwitchMask0), Reg32(kSmSwitchMask0 + 4), Reg32(kSmSwitchMask0 + 8));
    throw FpgaFault(msg);
}

// Entries of sockets outside the mask are stored as 0, so callers may leave anything there.
void FpgaModel::Record(BusCycle::Kind kind, bool seq, uint8_t sockets, const uint16_t* values) {
    if (!trace_on_) return;
    BusCycle c{kind, seq, sockets, {0, 0, 0, 0}};
    for (int s = 0; s < 4; ++s)
        if (sockets & (1u << s)) c.value[s] = values[s];
    trace_.push_back(c);
}

// Chip enables are brought up to date before the devices see the cycle, here and in the three
// functions below. The trace entry comes last, so a cycle that a device leaves by throwing is not
// recorded.
void FpgaModel::DriveCommand(uint8_t sockets, uint8_t cmd, bool seq) {
    const uint16_t v[4] = {cmd, cmd, cmd, cmd};
    ApplyChipEnablesFor(sockets);
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        sockets_[s]->Command(cmd);
    }
    Record(BusCycle::Command, seq, sockets, v);
}

void FpgaModel::DriveAddress(uint8_t sockets, const uint16_t* bytes, bool seq) {
    uint16_t v[4] = {};
    ApplyChipEnablesFor(sockets);
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        // An address cycle carries one byte: 0x1234 reaches the device, and the trace, as 0x34.
        v[s] = uint16_t(bytes[s] & 0xFF);
        sockets_[s]->Address(uint8_t(v[s]));
    }
    Record(BusCycle::Address, seq, sockets, v);
}

void FpgaModel::DriveData(uint8_t sockets, const uint16_t* words, bool seq) {
    ApplyChipEnablesFor(sockets);
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        sockets_[s]->WriteData(words[s]);
    }
    Record(BusCycle::DataIn, seq, sockets, words);
}

// Writes only the entries of the sockets in the mask; the caller must preset the others if it
// reads them.
void FpgaModel::ReadCycle(uint8_t sockets, uint16_t* words, bool seq) {
    ApplyChipEnablesFor(sockets);
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        words[s] = sockets_[s]->ReadData();
    }
    Record(BusCycle::DataOut, seq, sockets, words);
}

// The ownership check comes first, so a refused cycle is not counted. The latch bits then choose
// the kind: CLE gives a command, ALE an address, neither gives data.
void FpgaModel::ProcessorWriteCycle(uint16_t value) {
    CheckProcessorOwnsBus("write");
    ++cpu_cycles_;
    const uint32_t ctrl = Reg32(kCtrl);
    const bool cle = (ctrl & CleBit()) != 0;
    const bool ale = (ctrl & AleBit()) != 0;
    if (cle && ale) throw FpgaFault("FPGA: bus write with CLE and ALE both set");
    const uint8_t sockets = EnabledSockets();
    // Commands go out before the per-socket registers are looked at, so every enabled socket gets
    // the same command.
    if (cle) return DriveCommand(sockets, uint8_t(value), false);
    // Sockets whose address-enable bit is set take their own register.
    const uint16_t own = Reg16(kAddrEnable);
    uint16_t v[4];
    // With own = 0x2, value 0x30 and socket 1's register holding 0x11, the sockets get 0x30, 0x11,
    // 0x30, 0x30.
    for (unsigned s = 0; s < 4; ++s) v[s] = (own & (1u << s)) ? Reg16(kAddr0 + 4 * s) : value;
    if (ale)
        DriveAddress(sockets, v, false);
    else
        DriveData(sockets, v, false);
}

// Returns one bit per enabled socket whose word differs from the expected one; sockets that are
// not enabled never set a bit and keep their old data register.
uint16_t FpgaModel::ProcessorReadCycle(uint16_t* selected_word) {
    CheckProcessorOwnsBus("read");
    ++cpu_cycles_;
    const uint8_t sockets = EnabledSockets();
    uint16_t words[4] = {};
    ReadCycle(sockets, words, false);
    const bool per_socket = (Reg16(kAddrMode) & kModePerSocketCmp) != 0;
    // Bits set in the compare mask are ignored: with mask 0xFF00 and 0x00E0 expected, 0x12E0
    // matches and 0x00E1 does not.
    const uint16_t care = uint16_t(~Reg16(kCompareMask));
    const uint16_t expected = Reg16(kCompare);
    uint16_t mismatch = 0;
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        SetRaw(kSktData0 + 4 * s, words[s], 2);
        const uint16_t want = per_socket ? Reg16(kAddr0 + 4 * s) : expected;
        if ((words[s] ^ want) & care) mismatch = uint16_t(mismatch | (1u << s));
    }
    // Callers that want only the mismatch bits pass null. Selecting a socket that is not enabled
    // reads as 0xFFFF.
    if (selected_word) {
        // The socket read in single-socket mode: bits 8 and 9 of socket control.
        const unsigned sel = (Reg16(kDutCtrl) >> 8) & 3u;
        *selected_word = (sockets & (1u << sel)) ? words[sel] : 0xFFFF;
    }
    return mismatch;
}

}  // namespace sim
