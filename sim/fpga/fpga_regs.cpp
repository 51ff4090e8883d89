// The FPGA model's register file: layout, access checks, stuck bits and the
// dispatch of bus accesses to the registers with side effects.
#include <cstdio>
#include <cstring>

#include "fpga/fpga_model.h"

namespace sim {

namespace FpgaMap {

// Returns false and leaves *offset untouched for a number with no register, such as 10, 11 or 17.
// The address and read-back groups are four registers 4 bytes apart, so resource 14 gives
// kSktData0 + 4.
bool ResourceOffset(uint32_t resource, uint32_t* offset) {
    uint32_t off;
    switch (resource) {
    case 0: case 1: case 2: case 3: off = kAddr0 + 4 * resource; break;
    case 4: off = kCtrl; break;
    case 5: off = kModeExtPin; break;
    case 6: off = kDutCtrl; break;
    case 7: off = kAddrEnable; break;
    case 8: off = kLegacyCfg; break;
    case 9: off = kLegacyCfg2; break;
    case 12: off = kVersion; break;
    case 13: case 14: case 15: case 16: off = kSktData0 + 4 * (resource - 13); break;
    case 21: off = kPinCfg; break;
    case 26: off = kAddrMode; break;
    default: return false;
    }
    *offset = off;
    return true;
}

// There is no failure result: 0, a negative number or anything above 4 gives the read-data port,
// just as an unlisted case would.
uint32_t HostInfoOffset(int i) {
    switch (i) {
    case 1: return kHostInfo1;
    case 2: return kDataPort;
    case 3: return kCompare;
    case 4: return kCompareMask;
    default: return kReadData;
    }
}

}  // namespace FpgaMap

using namespace FpgaMap;

namespace {
constexpr uint32_t kRegArea = 0x1000;  // the control block and sequencer registers lie below
}  // namespace

FpgaModel::FpgaModel() : mem_(kSize, 0), reg_index_(kRegArea, -1) {
    regs_ = {
        {kCtrl, 4, "control latch"},
        {kModeExtPin, 2, "mode/external pin configuration"},
        {kDutCtrl, 2, "socket control"},
        {kScope, 2, "scope"},
        {kAddrEnable, 2, "address enable"},
        {kLegacyCfg, 4, "legacy configuration"},
        {kLegacyCfg2, 2, "legacy configuration 2"},
        {kVersion, 4, "version"},
        {kPinCfg, 4, "pin configuration"},
        {kAddrMode, 2, "address mode"},
        {kAddr0 + 0, 2, "address 0"},
        {kAddr0 + 4, 2, "address 1"},
        {kAddr0 + 8, 2, "address 2"},
        {kAddr0 + 12, 2, "address 3"},
        {kSktData0 + 0, 2, "read-back 0"},
        {kSktData0 + 4, 2, "read-back 1"},
        {kSktData0 + 8, 2, "read-back 2"},
        {kSktData0 + 12, 2, "read-back 3"},
        {kDataPort, 2, "bus data port"},
        {kReadData, 2, "read-data port"},
        {kCompare, 2, "compare"},
        {kCompareMask, 2, "compare mask"},
        {kHostInfo1, 2, "host value 1"},
        {kSmCtrl, 4, "sequencer control"},
        {kSmCount, 4, "sequencer configuration"},
        {kSmStartAddr, 4, "sequencer transfer"},
        {kSmCompQ, 4, "sequencer compare result"},
        {kSmSwitchMask0 + 0, 4, "switch mask 0"},
        {kSmSwitchMask0 + 4, 4, "switch mask 1"},
        {kSmSwitchMask0 + 8, 4, "switch mask 2"},
        {kPinRouting, 4, "pin routing"},
        {kSmBitErr, 4, "sequencer bit errors"},
        {kExtPinMap, 4, "external pin map"},
        {kSmBusyWait, 4, "sequencer busy-poll delay"},
        {kQwOffset, 4, "page RAM offset"},
        {kMsCtrl, 4, "mass-storage control"},
        {kMsLen, 4, "mass-storage length"},
        {kMsLen2, 4, "mass-storage length 2"},
        {kQwBramAddr, 4, "mass-storage page RAM address"},
    };
    // Each byte of a register gets the register's index, so an access that starts inside one still
    // finds it; gaps keep -1. The offsets must lie below kRegArea, the length of this index.
    for (size_t i = 0; i < regs_.size(); ++i)
        for (uint32_t b = 0; b < regs_[i].size; ++b) reg_index_[regs_[i].offset + b] = int16_t(i);
    // Widths (bits 1, 2, 4) an access at each control-block offset may have,
    // and those at which a read or write only reads or stores the register.
    access_ok_.assign(kRegArea, 0);
    plain_read_.assign(kRegArea, 0);
    plain_write_.assign(kRegArea, 0);
    for (uint32_t o = 0; o < kRegArea; ++o) {
        // The widths are distinct bits, so one byte holds the set. A 4-byte register gets 7 at its
        // first byte, 1 at the second, 3 at the third (1 and 2 bytes fit) and 1 at the fourth.
        for (int w : {1, 2, 4})
            if (o % uint32_t(w) == 0 && FindReg(o, w)) access_ok_[o] = uint8_t(access_ok_[o] | w);
        // Effects are decided per 32-bit word, as in the switches of EffectRead and EffectWrite,
        // so a narrow access inside such a word is not taken for a plain one.
        const uint32_t word = o & ~3u;
        const bool port = word == kDataPort || word == kReadData;
        const bool engine = word == kSmCtrl || word == kMsCtrl;
        // This list has to match the cases of EffectWrite. A register with a case there but absent
        // here would be stored directly by BusWrite, and its effect or its write protection would
        // be skipped.
        const bool write_special = port || engine || word == kQwBramAddr || word == kMsLen || word == kMsLen2 ||
                                   word == kVersion || word == kSmCompQ || word == kSmBitErr;
        if (!port && !engine) plain_read_[o] = access_ok_[o];
        if (!write_special) plain_write_[o] = access_ok_[o];
    }
    // The bus makes the plain accesses itself; a stuck bit sends the reads
    // back here (StickBit).
    plain_access = {mem_.data(), plain_read_.data(), plain_write_.data(), kRegArea};
    // Every socket switched on, as after the host's power-on; the engine
    // comes up with a read-ahead of one buffer (16 units).
    SetRaw(kDutCtrl, 0xF000u, 2);
    SetRaw(kMsCtrl, 15u << 24, 4);
    // Mapped last, when the tables and start values are in place, so the first access over the bus
    // meets a complete model.
    Bus::Instance().Map(kBase, kSize, this);
}

FpgaModel::~FpgaModel() { Bus::Instance().Unmap(this); }

// Checking the end is enough, since the index already puts the start inside the register.
// Alignment is not checked: 2 bytes at offset 1 of a 4-byte register are found, so callers test
// alignment themselves.
const FpgaModel::Reg* FpgaModel::FindReg(uint32_t offset, int width) const {
    if (offset >= kRegArea) return nullptr;
    const int16_t i = reg_index_[offset];
    if (i < 0) return nullptr;
    const Reg& r = regs_[size_t(i)];
    if (offset + uint32_t(width) > r.offset + r.size) return nullptr;
    return &r;
}

// The table settles register accesses; RAM and the read-back window take any aligned width that
// ends within them. Everything else throws, before the caller has changed anything.
void FpgaModel::CheckAccess(uint32_t offset, int width, bool write) const {
    if (offset < kRegArea && (access_ok_[offset] & width)) return;
    const bool aligned = offset % uint32_t(width) == 0;
    const bool in_ram = (offset >= kRam && offset + width <= kRamEnd) ||
                        (offset >= kQwReadBack && offset + width <= kQwReadBackEnd);
    if (aligned && (in_ram || FindReg(offset, width))) return;
    char msg[128];
    std::snprintf(msg, sizeof msg, "FPGA: %s of %d bytes at 0x%08X hits no register or RAM word",
                  write ? "write" : "read", width, kBase + offset);
    throw BusFault(msg);
}

uint32_t FpgaModel::ReadStuck(uint32_t offset, int width) const {
    // Needs at least one entry in stuck_, as begin() and rbegin() of an empty map may not be
    // dereferenced. An access wholly before the first or after the last stuck byte skips the byte
    // loop.
    if (offset + uint32_t(width) <= stuck_.begin()->first || offset > stuck_.rbegin()->first) return Raw(offset, width);
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        uint8_t b = mem_[offset + uint32_t(i)];
        auto it = stuck_.find(offset + uint32_t(i));
        // The first mask clears the bits stuck at 0, then the second sets those stuck at 1, so the
        // second wins where both name a bit.
        if (it != stuck_.end()) b = uint8_t((b & it->second.first) | it->second.second);
        v = (v << 8) | b;
    }
    return v;
}

void FpgaModel::StickBit(uint32_t addr, int width, unsigned bit, bool level) {
    if ((width != 2 && width != 4) || bit >= unsigned(width) * 8 || addr < kBase || addr - kBase >= kSize)
        throw std::invalid_argument("StickBit: no such bit in the FPGA window");
    // Bits count from the least significant, but bytes are stored most significant first: with
    // width 4, bit 0 lies in byte addr + 3 and bit 31 in byte addr + 0.
    const uint32_t byte = addr - kBase + uint32_t(width) - 1 - bit / 8;
    // emplace keeps an entry that is already there, so several stuck bits in one byte add up. A
    // new entry starts neutral: keep all bits, set none.
    auto& e = stuck_.emplace(byte, std::make_pair(uint8_t(0xFF), uint8_t(0))).first->second;
    plain_access.reads = nullptr;  // a read has to see the stuck bits
    const uint8_t m = uint8_t(1u << (bit % 8));
    if (level) {
        e.second |= m;
    } else {
        // The bit must also leave the set mask, which is applied last; otherwise an earlier call
        // with level 1 would still win. For bit 3 the masks lose 0x08.
        e.first &= uint8_t(~m);
        e.second &= uint8_t(~m);
    }
}

// Peek and Poke pass by the access checks and the register effects: poking a start bit into
// kSmCtrl starts nothing, and the next full read rebuilds that register from sm_ctrl_.
uint32_t FpgaModel::Peek(uint32_t offset, int width) const { return ReadStored(offset, width); }
void FpgaModel::Poke(uint32_t offset, uint32_t value, int width) { SetRaw(offset, value, width); }

// Goes through SetRaw because a bus write to this register is dropped. Version 0xF112 with
// revision 4 is stored as 0x0400F112; RunSequence splits it the same way to choose the page buffer
// layout.
void FpgaModel::SetVersion(uint16_t version, uint8_t revision) {
    SetRaw(kVersion, (uint32_t(revision) << 24) | version, 4);
}

// A null device detaches the socket. The number is taken modulo 4, so 5 means socket 1.
void FpgaModel::AttachSocket(unsigned socket, NandDevice* dev) {
    sockets_[socket & 3] = dev;
    attached_ = uint8_t(dev ? attached_ | (1u << (socket & 3)) : attached_ & ~(1u << (socket & 3)));
    ce_fresh_ = uint8_t(ce_fresh_ & ~(1u << (socket & 3)));
}

void FpgaModel::SetActiveSockets(uint8_t mask) {
    // Only bits 12 to 15 change. The low 12 stay, among them bits 8 and 9, by which BusReadPort16
    // picks the socket whose data it returns.
    SetRaw(kDutCtrl, (Raw(kDutCtrl, 2) & 0x0FFFu) | (uint32_t(mask & 0xF) << 12), 2);
}

uint8_t FpgaModel::ActiveSockets() const { return uint8_t((Reg16(kDutCtrl) >> 12) & 0xF); }

void FpgaModel::SetControlPins(unsigned ale_pin, unsigned cle_pin) {
    // Both pins are checked before either is stored, so a rejected call leaves the old pair in
    // force.
    if (ale_pin < 160 || ale_pin > 191 || cle_pin < 160 || cle_pin > 191 || ale_pin == cle_pin)
        throw std::invalid_argument("SetControlPins: ALE and CLE must be two pins of 160..191");
    ale_pin_ = ale_pin;
    cle_pin_ = cle_pin;
}

// The plain accesses, most of all, take no more than a look at a table: the
// rest (checks, effects, fault texts) is out of line.
uint32_t FpgaModel::BusRead(uint32_t offset, int width) {
    if (offset < kRegArea && (plain_read_[offset] & width)) return ReadStored(offset, width);
    // Buffer RAM first: the self tests and page copies make most accesses.
    if (offset >= kRam && offset < kRamEnd && width == 4 && offset % 4 == 0) return ReadStored(offset, 4);
    return EffectRead(offset, width);
}

uint32_t FpgaModel::EffectRead(uint32_t offset, int width) {
    CheckAccess(offset, width, false);
    if (offset >= kQwReadBack) return ReadBack(offset, width);
    // Masking to the word brings an access at offset + 2 into the same case, where it fails the
    // width test and faults instead of reading stored bytes.
    switch (offset & ~3u) {
    case kDataPort:
        // Both ports make a device read cycle, so reading has an effect. This one returns the
        // cycle's own result, the other the data word.
        if (offset == kDataPort && width == 2) return ProcessorReadCycle(nullptr);
        break;
    case kReadData:
        if (offset == kReadData && width == 2) {
            uint16_t w = 0;
            ProcessorReadCycle(&w);
            return w;
        }
        break;
    case kSmCtrl:
        if (width == 4) return ReadSmCtrl();
        break;
    case kMsCtrl:
        if (width == 4) return ReadMsCtrl();
        // Narrow reads here give the stored value without running ReadMsCtrl, whereas kSmCtrl
        // faults on them.
        return ReadStored(offset, width);
    default:
        return ReadStored(offset, width);
    }
    char msg[96];
    std::snprintf(msg, sizeof msg, "FPGA: %d-byte read at 0x%08X: this register takes only its full width",
                  width, kBase + offset);
    throw BusFault(msg);
}

void FpgaModel::BusWrite(uint32_t offset, uint32_t value, int width) {
    if (offset < kRegArea && (plain_write_[offset] & width)) return SetRaw(offset, value, width);
    if (offset >= kRam && offset < kRamEnd && width == 4 && offset % 4 == 0) return SetRaw(offset, value, 4);
    EffectWrite(offset, value, width);
}

void FpgaModel::EffectWrite(uint32_t offset, uint32_t value, int width) {
    CheckAccess(offset, width, true);
    // A case that breaks out has met a wrong width and ends in the fault below; accepted writes
    // return from inside the switch.
    switch (offset & ~3u) {
    case kDataPort:
        if (offset == kDataPort && width == 2) return ProcessorWriteCycle(uint16_t(value));
        break;
    case kReadData:
        throw FpgaFault("FPGA: write to the read-data port, which only reads");
    case kSmCtrl:
        if (width == 4) return WriteSmCtrl(value);
        break;
    case kMsCtrl:
        if (width == 4) return WriteMsCtrl(value);
        break;
    case kQwBramAddr:
        if (width == 4) return WriteQwBramAddr(value);
        break;
    case kMsLen:
    case kMsLen2:
        if (width == 4) return WriteMsLength(offset, value);
        break;
    case kVersion:
    case kSmCompQ:
    case kSmBitErr:
        return;  // read-only: the FPGA's own results and identity
    default:
        // Takes, among others, RAM writes narrower than 4 bytes, which BusWrite does not store
        // itself.
        SetRaw(offset, value, width);
        return;
    }
    char msg[96];
    std::snprintf(msg, sizeof msg, "FPGA: %d-byte write at 0x%08X: this register takes only its full width",
                  width, kBase + offset);
    throw BusFault(msg);
}

}  // namespace sim
