// The FPGA model's NAND sequencer.
//
// Behaviour chosen where the register contract leaves it open, as a real
// sequencer would do it:
//   - A start runs the whole bus sequence at once; the status byte then
//     reads busy (bit 0) for a set number of status reads before it shows
//     the outcome: 0, or bit 4 + s for every socket s whose device did not
//     become ready within the sequencer's poll limit. A configuration word
//     without a bus width gives status 0x02 (a failure pattern that is
//     neither busy nor a time-out).
//   - The start bits (8 program, 9 and 10 compare) are strobes and read back
//     0, so a read-modify-write of other bits never starts a second
//     operation. Bit 16 holds the sequencer in reset while set: status,
//     compare result and bit-error counts read 0 and starts are ignored.
//   - The sequencer waits for a device on its ready/busy line, not by status
//     reads; a device that timed out takes no further cycle of that
//     operation. The busy-poll delay register is kept but not modelled.
//   - Program: 0x80, the descriptor's address cycles (configuration bits
//     0..2 of them, socket s taking bits 8s..8s+7 of each word), the page
//     words, 0x10, the wait. With interleaved verify (bit 5) the page is read
//     back and compared as below.
//   - Compare: 0x00, the address cycles, 0x30 when the configuration asks for
//     the two-byte read command, the wait, then the page words are read and
//     compared with the buffer under the data-width mask and the compare-mask
//     register. The two compare starts run the same sequence here; they
//     differ on the real FPGA only in bus timing.
//   - Results: the compare result holds bit s for every socket that
//     mismatched; the bit-error register counts differing bits per socket,
//     4 bits each, saturating at 15. A start clears both first.
//   - Transfer word bit 29 selects the second page buffer and the second
//     address descriptor. Bits 16..31 without bit 29 must then name the
//     second buffer's start in the unit this FPGA revision expects (0x4000 or
//     0x1000 on an 8-bit bus, 0x1000 or 0x800 on a 16-bit bus, the larger
//     from revision 4 on); the buffer itself lies where the revision puts it.
//     The Quickwave FPGA takes the page from its page RAM at the page-RAM
//     offset register (in bus words) instead, reads the program status of
//     each device after a page program (status fail puts the socket into the
//     compare result), and hands each transfer to the mass-storage engine's
//     check (fpga_massstorage.cpp).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fpga/fpga_model.h"
#include "nand/nand_device.h"
#include "platform/bytes.h"

namespace sim {

using namespace FpgaMap;

namespace {
constexpr uint32_t kStatusMask = 0xFF;
constexpr uint32_t kStrobes = 0x700;
constexpr uint32_t kStartProgram = 0x100;
constexpr uint32_t kReset = 0x10000;
constexpr uint8_t kStatusBusy = 0x01;
constexpr uint8_t kStatusBadConfig = 0x02;

unsigned PopCount16(uint16_t v) {
    unsigned n = 0;
    for (; v; v = uint16_t(v & (v - 1))) ++n;
    return n;
}
}  // namespace

void FpgaModel::SetSequencerHang(bool on, bool survives_reset) {
    hang_armed_ = on && !survives_reset;
    hang_survives_reset_ = on && survives_reset;
    hanging_ = hang_survives_reset_;
}

uint32_t FpgaModel::ReadSmCtrl() {
    MassStorageTick();
    uint8_t status;
    if (sm_ctrl_ & kReset)
        status = hang_survives_reset_ ? kStatusBusy : 0;
    else if (hanging_)
        status = kStatusBusy;
    else if (sm_busy_left_ > 0) {
        --sm_busy_left_;
        status = kStatusBusy;
    } else
        status = sm_final_status_;
    SetRaw(kSmCtrl, (sm_ctrl_ & ~kStatusMask) | status, 4);
    return ReadStored(kSmCtrl, 4);
}

void FpgaModel::WriteSmCtrl(uint32_t value) {
    sm_ctrl_ = value & ~(kStatusMask | kStrobes);
    SetRaw(kSmCtrl, sm_ctrl_, 4);
    if (value & kReset) {
        SequencerReset();
        return;
    }
    if (value & kStrobes) SequencerStart(value & kStrobes);
}

void FpgaModel::SequencerReset() {
    sm_final_status_ = 0;
    sm_busy_left_ = 0;
    if (!hang_survives_reset_) hanging_ = false;
    SetRaw(kSmCompQ, 0, 4);
    SetRaw(kSmBitErr, 0, 4);
}

void FpgaModel::SequencerStart(uint32_t strobe) {
    ++seq_starts_;
    if (hanging_ || sm_busy_left_ > 0) ++starts_while_busy_;
    if (strobe != kStartProgram && strobe != 0x200 && strobe != 0x400) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "FPGA: sequencer start with several start bits (0x%X)", strobe);
        throw FpgaFault(msg);
    }
    SetRaw(kSmCompQ, 0, 4);
    SetRaw(kSmBitErr, 0, 4);
    if (hang_armed_ || hanging_) {
        hanging_ = true;
        return;
    }
    const bool program = strobe == kStartProgram;
    RunSequence(program, !program);
    sm_busy_left_ = seq_busy_reads_;
}

uint8_t FpgaModel::WaitReady(uint8_t sockets) {
    // The sequencer polls each socket until it shows ready; the sockets are
    // independent, so each one's polls can be made at once.
    uint8_t pending = 0;
    for (unsigned s = 0; s < 4; ++s)
        if ((sockets & (1u << s)) && !sockets_[s]->PollReady(seq_poll_limit_)) pending = uint8_t(pending | (1u << s));
    return pending;
}

void FpgaModel::RunSequence(bool program, bool compare) {
    const uint32_t cfg = Reg32(kSmCount);
    const unsigned width = (cfg & 0x700) == 0x300 ? 8 : (cfg & 0x700) == 0x400 ? 16 : 0;
    const unsigned addr_cycles = cfg & 7;
    if (width == 0 || addr_cycles > 5) {
        sm_final_status_ = kStatusBadConfig;
        return;
    }
    const uint32_t data_mask = width == 8 ? 0xFFu : 0xFFFFu;
    if ((Reg32(kSmSwitchMask0) & data_mask) != data_mask) {
        char msg[120];
        std::snprintf(msg, sizeof msg,
                      "FPGA: sequencer start while the processor owns the data lines (switch mask 0x%08X)",
                      Reg32(kSmSwitchMask0));
        throw FpgaFault(msg);
    }

    const uint32_t xfer = Reg32(kSmStartAddr);
    const uint32_t words = xfer & 0xFFFF;
    const bool second = (xfer & 0x20000000u) != 0;
    const uint32_t version = Reg32(kVersion);
    const bool qw = (version & 0xFFFF) == 0xF112;
    const unsigned rev = version >> 24;
    const uint32_t bpw = width / 8;

    // Byte offset of page word j.
    uint32_t buf = 0, buf_end = 0, qw_off = 0;
    if (qw) {
        qw_off = (Reg32(kQwOffset) * bpw) % kQwPageRamSize;
    } else {
        if (second) {
            const uint32_t unit = (xfer >> 16) & ~0x2000u;
            const uint32_t want = width == 8 ? (rev >= 4 ? 0x4000u : 0x1000u) : (rev >= 4 ? 0x1000u : 0x800u);
            if (unit != want) {
                char msg[120];
                std::snprintf(msg, sizeof msg,
                              "FPGA: second-buffer transfer word 0x%08X names buffer start 0x%X, this FPGA uses 0x%X",
                              xfer, unit, want);
                throw FpgaFault(msg);
            }
            buf = rev >= 4 ? kPageBuf1 : kPageBuf1Old;
            buf_end = rev >= 4 ? kPageBuf1 + 0x2000 : kPageBuf1Old + 0x1000;
        } else {
            buf = kPageBuf0;
            buf_end = rev >= 4 ? kPageBuf0 + 0x2000 : kPageBuf0 + 0x1000;
        }
        if (buf + words * bpw > buf_end) {
            char msg[100];
            std::snprintf(msg, sizeof msg, "FPGA: transfer of %u words overruns page buffer %d", words, second ? 1 : 0);
            throw FpgaFault(msg);
        }
    }
    auto page_word = [&](uint32_t j) -> uint16_t {
        const uint32_t at = qw ? kQwPageRam + (qw_off + j * bpw) % kQwPageRamSize : buf + j * bpw;
        return uint16_t(ReadStored(at, int(bpw)));
    };
    // The page as one or two stretches of stored bytes (the Quickwave page
    // RAM wraps): f(bytes, first word, words).
    auto for_each_stretch = [&](auto&& f) {
        if (!qw) return f(&mem_[buf], 0u, words);
        const uint32_t start = qw_off;
        const uint32_t first = std::min<uint32_t>(words, (kQwPageRamSize - start) / bpw);
        f(&mem_[kQwPageRam + start], 0u, first);
        if (first < words) f(&mem_[kQwPageRam], first, words - first);
    };
    auto page_in_ram_fits_runs = [&](uint8_t sockets) {
        // A transfer longer than the page RAM goes round it more than once:
        // word by word.
        if (trace_on_ || !RunsFit(sockets, bpw) || (qw && uint64_t(words) * bpw > kQwPageRamSize)) return false;
        bool stuck = false;
        for_each_stretch([&](const uint8_t* p, uint32_t, uint32_t n) {
            stuck = stuck || StuckIn(uint32_t(p - mem_.data()), n * bpw);
        });
        return !stuck;
    };

    const uint32_t desc = kDescriptors + (second ? 0x20 : 0);
    auto address_cycles = [&](uint8_t sockets) {
        if (!trace_on_) {
            // Each socket takes its bytes in one run.
            uint8_t bytes[4][5];
            for (unsigned k = 0; k < addr_cycles; ++k) {
                const uint32_t w = Reg32(desc + 4 * k);
                for (unsigned s = 0; s < 4; ++s) bytes[s][k] = uint8_t(w >> (8 * s));
            }
            for (unsigned s = 0; s < 4; ++s)
                if (sockets & (1u << s)) sockets_[s]->AddressRun(bytes[s], addr_cycles);
            return;
        }
        for (unsigned k = 0; k < addr_cycles; ++k) {
            const uint32_t w = Reg32(desc + 4 * k);
            uint16_t bytes[4];
            for (unsigned s = 0; s < 4; ++s) bytes[s] = uint16_t((w >> (8 * s)) & 0xFF);
            DriveAddress(sockets, bytes, true);
        }
    };
    auto read_and_compare = [&](uint8_t sockets) {
        const uint16_t care = uint16_t(data_mask & ~uint32_t(Reg16(kCompareMask)));
        unsigned errors[4] = {};
        uint8_t mismatch = 0;
        auto judge = [&](unsigned s, uint16_t got, uint16_t want) {
            const uint16_t diff = uint16_t((got ^ want) & care);
            if (!diff) return;
            mismatch = uint8_t(mismatch | (1u << s));
            errors[s] += PopCount16(diff);
        };
        if (page_in_ram_fits_runs(sockets)) {
            const uint8_t* seen[4] = {};
            for (unsigned s = 0; s < 4; ++s) {
                if (!(sockets & (1u << s))) continue;
                const uint8_t* got = sockets_[s]->ReadDataRunInPlace(words);
                if (!got) {
                    run_bytes_[s].resize(size_t(words) * bpw);
                    sockets_[s]->ReadDataRun(run_bytes_[s].data(), words);
                    got = run_bytes_[s].data();
                }
                seen[s] = got;
                // A socket showing the bytes an earlier one showed (a page
                // their parts share) differs as that one does.
                unsigned like = 0;
                while (like < s && seen[like] != got) ++like;
                if (like < s) {
                    if (mismatch & (1u << like)) mismatch = uint8_t(mismatch | (1u << s));
                    errors[s] = errors[like];
                    continue;
                }
                for_each_stretch([&](const uint8_t* want, uint32_t first, uint32_t n) {
                    const uint8_t* g = got + size_t(first) * bpw;
                    if (care == data_mask && std::memcmp(g, want, size_t(n) * bpw) == 0) return;
                    for (uint32_t j = 0; j < n; ++j)
                        judge(s, bpw == 2 ? be::Load16(g + 2 * j) : g[j], bpw == 2 ? be::Load16(want + 2 * j) : want[j]);
                });
            }
        } else {
            for (uint32_t j = 0; j < words; ++j) {
                uint16_t got[4] = {};
                ReadCycle(sockets, got, true);
                const uint16_t want = page_word(j);
                for (unsigned s = 0; s < 4; ++s)
                    if (sockets & (1u << s)) judge(s, got[s], want);
            }
        }
        uint32_t biterr = 0;
        for (unsigned s = 0; s < 4; ++s) biterr |= uint32_t(errors[s] > 15 ? 15 : errors[s]) << (4 * s);
        SetRaw(kSmCompQ, Raw(kSmCompQ, 4) | mismatch, 4);
        SetRaw(kSmBitErr, biterr, 4);
    };
    auto read_page = [&](uint8_t sockets) -> uint8_t {
        DriveCommand(sockets, 0x00, true);
        address_cycles(sockets);
        if (cfg & 0x10) DriveCommand(sockets, 0x30, true);
        return WaitReady(sockets);
    };

    // The chip enables are set once for the run; nothing changes them before
    // it ends.
    const uint8_t sockets = EnabledSockets();
    ApplyChipEnablesFor(sockets);
    struct Hold {
        bool& held;
        explicit Hold(bool& h) : held(h) { held = true; }
        ~Hold() { held = false; }
    } hold(ce_held_);
    uint8_t timeouts = 0;
    if (program) {
        DriveCommand(sockets, 0x80, true);
        address_cycles(sockets);
        if (page_in_ram_fits_runs(sockets)) {
            for (unsigned s = 0; s < 4; ++s)
                if (sockets & (1u << s))
                    for_each_stretch([&](const uint8_t* p, uint32_t, uint32_t n) { sockets_[s]->WriteDataRun(p, n); });
        } else {
            for (uint32_t j = 0; j < words; ++j) {
                const uint16_t w = page_word(j);
                const uint16_t v[4] = {w, w, w, w};
                DriveData(sockets, v, true);
            }
        }
        DriveCommand(sockets, 0x10, true);
        timeouts = WaitReady(sockets);
        compare = (cfg & 0x20) != 0;  // interleaved verify
        if (qw) {
            // The Quickwave sequencer reads each device's program status and
            // names the sockets whose status shows fail in the compare result.
            const uint8_t live = uint8_t(sockets & ~timeouts);
            if (live) {
                DriveCommand(live, 0x70, true);
                uint16_t status[4] = {};
                ReadCycle(live, status, true);
                uint8_t failed = 0;
                for (unsigned s = 0; s < 4; ++s)
                    if ((live & (1u << s)) && (status[s] & 0x01)) failed = uint8_t(failed | (1u << s));
                SetRaw(kSmCompQ, failed, 4);
            }
        }
    }
    if (compare) {
        const uint8_t live = uint8_t(sockets & ~timeouts);
        if (live) {
            timeouts = uint8_t(timeouts | read_page(live));
            read_and_compare(uint8_t(sockets & ~timeouts));
        }
    }
    sm_final_status_ = uint8_t(timeouts << 4);
    if (qw) MassStorageTransfer(qw_off, words * bpw);
}

}  // namespace sim
