// Runs of accesses: a copy into or out of buffer RAM, and data cycles
// through the data ports, taken at once.
//
// A run is taken at once only where its accesses have nothing to tell apart:
// RAM words without stuck bits, data-port writes that are plain data cycles
// (neither CLE nor ALE, no socket on its own address register, the
// processor owning the lines), reads of the read-data port. With the cycle
// trace on, or anything else, the run goes access by access through the
// single-access paths, so the effects are always those of the single
// accesses.
#include <algorithm>
#include <cstring>

#include "fpga/fpga_model.h"
#include "nand/nand_device.h"
#include "platform/bytes.h"

namespace sim {

using namespace FpgaMap;

bool FpgaModel::StuckIn(uint32_t offset, uint32_t bytes) const {
    if (stuck_.empty()) return false;
    auto it = stuck_.lower_bound(offset);
    return it != stuck_.end() && it->first < offset + bytes;
}

bool FpgaModel::RunsFit(uint8_t sockets, uint32_t bytes_per_word) const {
    for (unsigned s = 0; s < 4; ++s)
        if ((sockets & (1u << s)) && sockets_[s]->Geometry().BytesPerWord() != bytes_per_word) return false;
    return true;
}

namespace {
bool InRam(uint32_t offset, size_t n) {
    return offset % 4 == 0 && offset >= kRam && uint64_t(offset) + 4 * uint64_t(n) <= kRamEnd;
}
}  // namespace

void FpgaModel::BusWriteBlock32(uint32_t offset, const uint32_t* values, size_t n) {
    if (!InRam(offset, n)) return BusDevice::BusWriteBlock32(offset, values, n);
    Bus::Instance().Count(n);
    uint8_t* p = mem_.data() + offset;
    for (size_t i = 0; i < n; ++i) be::Store32(p + 4 * i, values[i]);
}

void FpgaModel::BusWriteBytes32(uint32_t offset, const uint8_t* bytes, size_t n) {
    // RAM words are stored most significant byte first: the bytes as they are.
    if (!InRam(offset, n)) return BusDevice::BusWriteBytes32(offset, bytes, n);
    Bus::Instance().Count(n);
    std::memcpy(mem_.data() + offset, bytes, 4 * n);
}

void FpgaModel::BusReadBlock32(uint32_t offset, uint32_t* values, size_t n) {
    if (!InRam(offset, n) || StuckIn(offset, uint32_t(4 * n))) return BusDevice::BusReadBlock32(offset, values, n);
    Bus::Instance().Count(n);
    const uint8_t* p = mem_.data() + offset;
    for (size_t i = 0; i < n; ++i) values[i] = be::Load32(p + 4 * i);
}

const uint8_t* FpgaModel::BusBytes(PortWords words, size_t n, bool wide, std::vector<uint8_t>& buf) {
    if (wide && words.bytes) return words.bytes;
    buf.resize(n * (wide ? 2 : 1));
    if (wide)
        be::StoreWords16(buf.data(), words.values, n);
    else
        for (size_t i = 0; i < n; ++i) buf[i] = uint8_t(words[i]);
    return buf.data();
}

bool FpgaModel::PlainDataRun(uint32_t offset, PortWords words, size_t n) {
    const uint32_t ctrl = Reg32(kCtrl);
    const uint8_t sockets = EnabledSockets();
    const bool plain_data = offset == kDataPort && !trace_on_ && !SwitchMasksSet() && !(ctrl & CleBit()) &&
                            !(ctrl & AleBit()) && !(Reg16(kAddrEnable) & sockets);
    if (!plain_data) return false;
    Bus::Instance().Count(n);
    cpu_cycles_ += n;
    // Every socket of one bus width takes the same bytes: made once.
    const uint8_t* made[2] = {nullptr, nullptr};
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        NandDevice& dev = *sockets_[s];
        const bool wide = dev.Geometry().busWidth == 16;
        const uint8_t*& bytes = made[wide ? 0 : 1];
        if (!bytes) bytes = BusBytes(words, n, wide, run_bytes_[wide ? 0 : 1]);
        ApplyChipEnables(s);
        dev.WriteDataRun(bytes, uint32_t(n));
    }
    return true;
}

void FpgaModel::BusWritePort16(uint32_t offset, const uint16_t* values, size_t n) {
    if (!PlainDataRun(offset, PortWords{values, nullptr}, n)) BusDevice::BusWritePort16(offset, values, n);
}

void FpgaModel::BusWritePortBytes16(uint32_t offset, const uint8_t* bytes, size_t n) {
    if (!PlainDataRun(offset, PortWords{nullptr, bytes}, n)) BusDevice::BusWritePortBytes16(offset, bytes, n);
}

void FpgaModel::BusReadPort16(uint32_t offset, uint16_t* values, size_t n) {
    if (offset != kReadData || trace_on_ || SwitchMasksSet() || n == 0)
        return BusDevice::BusReadPort16(offset, values, n);
    Bus::Instance().Count(n);
    cpu_cycles_ += n;
    const uint8_t sockets = EnabledSockets();
    const unsigned sel = (Reg16(kDutCtrl) >> 8) & 3u;
    for (size_t i = 0; i < n; ++i) values[i] = 0xFFFF;
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        NandDevice& dev = *sockets_[s];
        std::vector<uint8_t>& bytes = run_bytes_[s];
        const bool wide = dev.Geometry().busWidth == 16;
        bytes.resize(n * (wide ? 2 : 1));
        ApplyChipEnables(s);
        dev.ReadDataRun(bytes.data(), uint32_t(n));
        auto word = [&](size_t i) { return wide ? be::Load16(&bytes[2 * i]) : uint16_t(bytes[i]); };
        // Each socket's read-back register holds the last word it gave.
        SetRaw(kSktData0 + 4 * s, word(n - 1), 2);
        if (s == sel)
            for (size_t i = 0; i < n; ++i) values[i] = word(i);
    }
}

size_t FpgaModel::BusPollEqual32(uint32_t offset, uint32_t want, uint32_t mask, size_t n) {
    // A register whose reads change nothing reads the same every time.
    const bool plain = n > 0 && offset < kRam && offset != kSmCtrl && offset != kMsCtrl && offset % 4 == 0;
    if (!plain) return BusDevice::BusPollEqual32(offset, want, mask, n);
    Bus::Instance().Count(1);
    CheckAccess(offset, 4, false);
    if ((ReadStored(offset, 4) ^ want) & mask) return 0;
    Bus::Instance().Count(n - 1);
    return n;
}

bool FpgaModel::CompareCycles(uint32_t woffset, uint32_t roffset) const {
    constexpr uint16_t kPerSocketCompare = 0x008;  // address-mode register
    return woffset == kCompare && roffset == kDataPort && !trace_on_ && !SwitchMasksSet() &&
           !(Reg16(kAddrMode) & kPerSocketCompare) && !StuckIn(kCompare, 2) && !StuckIn(kCompareMask, 2);
}

size_t FpgaModel::CompareRuns(uint32_t woffset, uint32_t roffset, PortWords words, uint16_t* answers, size_t n,
                              uint16_t stop) {
    size_t done = 0;
    while (done < n) {
        const size_t k = CompareRun(words.From(done), answers + done, n - done, stop);
        if (k == 0) {
            // Not a plain stretch of page data (a part still to switch back
            // to its data output, say): one pair the ordinary way.
            const uint16_t value = words[done];
            BusDevice::BusExchangePort16(woffset, &value, roffset, answers + done, 1, stop);
            if (answers[done++] & stop) return done;
            continue;
        }
        done += k;
        if (answers[done - 1] & stop) return done;
    }
    return done;
}

size_t FpgaModel::BusExchangePort16(uint32_t woffset, const uint16_t* values, uint32_t roffset, uint16_t* answers,
                                    size_t n, uint16_t stop) {
    if (!CompareCycles(woffset, roffset)) return BusDevice::BusExchangePort16(woffset, values, roffset, answers, n, stop);
    return CompareRuns(woffset, roffset, PortWords{values, nullptr}, answers, n, stop);
}

size_t FpgaModel::BusExchangeBytes16(uint32_t woffset, const uint8_t* bytes, uint32_t roffset, uint16_t* answers,
                                     size_t n, uint16_t stop) {
    if (!CompareCycles(woffset, roffset)) return BusDevice::BusExchangeBytes16(woffset, bytes, roffset, answers, n, stop);
    return CompareRuns(woffset, roffset, PortWords{nullptr, bytes}, answers, n, stop);
}

size_t FpgaModel::CompareRun(PortWords words, uint16_t* answers, size_t n, uint16_t stop) {
    const uint8_t sockets = EnabledSockets();
    // What each socket will give, looked at first: the run must end where
    // the pairs stop, and every read cycle moves a part on.
    bool wide[4] = {};
    const uint8_t* got[4] = {};
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        NandDevice& dev = *sockets_[s];
        wide[s] = dev.Geometry().busWidth == 16;
        ApplyChipEnables(s);
        got[s] = dev.PeekDataRunInPlace(uint32_t(n));
        if (!got[s]) return 0;
    }
    auto word = [&](unsigned s, size_t i) { return wide[s] ? be::Load16(got[s] + 2 * i) : uint16_t(got[s][i]); };
    const uint16_t care = uint16_t(~Reg16(kCompareMask));
    // Sockets showing the same bytes (a page their parts share) differ where
    // the first of them does: one compare serves them all.
    unsigned first_like[4] = {0, 1, 2, 3};
    for (unsigned s = 0; s < 4; ++s)
        for (unsigned t = 0; t < s && first_like[s] == s; ++t)
            if ((sockets & (1u << t)) && got[t] == got[s] && wide[t] == wide[s]) first_like[s] = t;
    // The usual run: every socket gives exactly the expected bytes.
    bool clean = care == 0xFFFF;
    const uint8_t* expected = nullptr;
    for (unsigned s = 0; clean && s < 4; ++s) {
        if (!(sockets & (1u << s)) || first_like[s] != s) continue;
        if (!wide[s]) {
            clean = false;
            break;
        }
        if (!expected) expected = BusBytes(words, n, true, expected_);
        clean = std::memcmp(got[s], expected, 2 * n) == 0;
    }
    size_t done = n;
    if (clean) {
        std::memset(answers, 0, 2 * n);
    } else {
        // Worked out for the whole run; only the pairs made are answered.
        std::vector<uint16_t>& all = compare_answers_;
        all.assign(n, 0);
        for (unsigned s = 0; s < 4; ++s) {
            if (!(sockets & (1u << s))) continue;
            const unsigned t = first_like[s];
            if (t != s) {
                for (size_t i = 0; i < n; ++i) all[i] = uint16_t(all[i] | (((all[i] >> t) & 1u) << s));
                continue;
            }
            for (size_t i = 0; i < n; ++i)
                if ((word(s, i) ^ words[i]) & care) all[i] = uint16_t(all[i] | (1u << s));
        }
        if (stop)
            for (size_t i = 0; i < n; ++i)
                if (all[i] & stop) {
                    done = i + 1;
                    break;
                }
        std::copy(all.begin(), all.begin() + std::ptrdiff_t(done), answers);
    }
    Bus::Instance().Count(2 * done);
    cpu_cycles_ += done;
    SetRaw(kCompare, words[done - 1], 2);
    for (unsigned s = 0; s < 4; ++s) {
        if (!(sockets & (1u << s))) continue;
        SetRaw(kSktData0 + 4 * s, word(s, done - 1), 2);
        sockets_[s]->ReadDataRunInPlace(uint32_t(done));  // the cycles looked at, now made
    }
    return done;
}

}  // namespace sim
