// A fresh FPGA model with its sockets for the tests that drive one situation
// twice, once access by access and once through a run of accesses, and
// compare what each left behind. Only one rig lives at a time: the FPGA maps
// itself on the one board bus.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/bus.h"
#include "fpga/fpga_model.h"
#include "nand/nand_device.h"
#include "platform/regs.h"
#include "sim/fpga/fpga_test_util.h"

namespace runrig {

using namespace sim::FpgaMap;

inline uint32_t A(uint32_t off) { return kBase + off; }

constexpr uint32_t kCleBit = 1u << (189 - 160);
constexpr uint32_t kAleBit = 1u << (188 - 160);

// Small parts, so that a whole page run stays cheap: two column bytes, three
// row bytes, read confirm 0x30.
inline sim::NandGeometry Wide() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 16;
    g.pagesPerBlock = 4;
    g.mainWords = 256;
    g.spareWords = 8;
    return g;
}
inline sim::NandGeometry Narrow() {
    sim::NandGeometry g = Wide();
    g.busWidth = 8;
    g.mainWords = 512;
    g.spareWords = 16;
    return g;
}

struct Setup {
    uint16_t version = 0xF111;
    uint8_t revision = 6;
    sim::NandGeometry geo[4] = {Wide(), Wide(), Wide(), Wide()};
    uint8_t populated = 0xF;
    uint8_t dead = 0;
    bool trace = false;
};

inline Setup AllNarrow() {
    Setup s;
    for (auto& g : s.geo) g = Narrow();
    return s;
}

class Rig {
public:
    explicit Rig(const Setup& setup) {
        sim::Bus::Instance().Clear();
        fpga = std::make_unique<sim::FpgaModel>();
        fpga->SetVersion(setup.version, setup.revision);
        for (unsigned s = 0; s < 4; ++s) {
            if (!(setup.populated & (1u << s))) continue;
            devs[s] = std::make_unique<sim::NandDevice>(setup.geo[s]);
            devs[s]->EnableLog(true);
            devs[s]->SetDead((setup.dead & (1u << s)) != 0);
            fpga->AttachSocket(s, devs[s].get());
        }
        fpga->EnableTrace(setup.trace);
    }
    ~Rig() {
        fpga.reset();
        sim::Bus::Instance().Clear();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void Cmd(uint8_t c) {
        reg::Set32(A(kCtrl), cle);
        reg::Write16(A(kDataPort), c);
        reg::Clear32(A(kCtrl), cle);
    }
    void Addr(uint8_t b) {
        reg::Set32(A(kCtrl), ale);
        reg::Write16(A(kDataPort), b);
        reg::Clear32(A(kCtrl), ale);
    }
    // The legacy bus takes CLE and ALE from control-latch bits 4 and 5.
    void UseLegacyBus() {
        reg::Write16(A(kAddrMode), 0x100);
        cle = 1u << 4;
        ale = 1u << 5;
    }
    // Column then row bytes of the built-in address style, the same for
    // every socket.
    void PageAddress(uint32_t row, uint32_t col) {
        for (uint8_t b : {uint8_t(col), uint8_t(col >> 8), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)})
            Addr(b);
    }
    // Time passing for every part, without a bus cycle.
    void Elapse() {
        for (auto& d : devs)
            if (d) d->Elapse(1000);
    }
    // A page read up to the point where the parts deliver page data from
    // `col`. With `via_status` the wait is made by status reads, so the
    // parts then need 0x00 to switch back to page data (sent here).
    void StartRead(uint32_t row, uint32_t col, bool via_status) {
        Cmd(0x00);
        PageAddress(row, col);
        Cmd(0x30);
        if (via_status) {
            Cmd(0x70);
            for (int i = 0; i < 8; ++i) (void)reg::Read16(A(kDataPort));
            Cmd(0x00);
        } else {
            Elapse();
        }
    }
    void StartProgram(uint32_t row, uint32_t col) {
        Cmd(0x80);
        PageAddress(row, col);
    }

    std::unique_ptr<sim::FpgaModel> fpga;
    std::unique_ptr<sim::NandDevice> devs[4];
    uint32_t cle = kCleBit;
    uint32_t ale = kAleBit;
    std::vector<uint32_t> seen;  // what a test read to make state visible
};

// Everything a test can see of a rig, as lines of text and page images.
struct Snapshot {
    std::vector<std::string> facts;
    std::vector<std::string> page_names;
    std::vector<std::vector<uint8_t>> pages;

    void Fact(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        facts.emplace_back(buf);
    }
    void Words(const char* what, const uint16_t* w, size_t n) {
        std::string s = what;
        char buf[8];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, " %04X", unsigned(w[i]));
            s += buf;
        }
        facts.push_back(s);
    }
    // The FPGA registers a run can change, its cycle count and trace, and
    // each part's violations, operation log and the listed pages (device-wide
    // rows).
    void Take(const Rig& rig, const std::vector<uint32_t>& rows, bool with_trace = true) {
        static const uint32_t kRegs16[] = {kDutCtrl,      kAddrEnable,       kAddrMode,         kCompare,
                                           kCompareMask,  kSktData0,         kSktData0 + 4,     kSktData0 + 8,
                                           kSktData0 + 12};
        static const uint32_t kRegs32[] = {kCtrl, kSmCtrl, kSmCompQ, kSmBitErr};
        for (uint32_t r : kRegs16) Fact("register 0x%03X: 0x%04X", r, rig.fpga->Peek(r, 2));
        for (uint32_t r : kRegs32) Fact("register 0x%03X: 0x%08X", r, rig.fpga->Peek(r, 4));
        Fact("processor cycles: %llu", static_cast<unsigned long long>(rig.fpga->ProcessorCycles()));
        Fact("sequencer starts: %u", rig.fpga->SequencerStarts());
        Fact("checked bytes: %llu crc 0x%08X", static_cast<unsigned long long>(rig.fpga->MassStorageCheckedBytes()),
             rig.fpga->MassStorageCrc());
        if (with_trace)
            for (const std::string& t : rig.fpga->TraceText()) facts.push_back("trace: " + t);
        for (size_t i = 0; i < rig.seen.size(); ++i) Fact("seen %zu: 0x%08X", i, rig.seen[i]);
        for (unsigned s = 0; s < 4; ++s) {
            const sim::NandDevice* d = rig.devs[s].get();
            if (!d) continue;
            for (const sim::NandViolation& v : d->Violations())
                Fact("socket %u violation %d: %s", s, int(v.kind), v.text.c_str());
            for (const std::string& l : d->Log()) Fact("socket %u log: %s", s, l.c_str());
            Fact("socket %u stored pages %zu, polls until ready %u", s, d->StoredPages(), d->PollsUntilReady());
            for (uint32_t row : rows) {
                const uint32_t ppb = d->Geometry().pagesPerBlock;
                Fact("socket %u row %u programs %u", s, row, d->ProgramCount(row / ppb, row % ppb));
                char name[48];
                std::snprintf(name, sizeof name, "socket %u row %u", s, row);
                page_names.emplace_back(name);
                pages.push_back(d->RawPage(row / ppb, row % ppb));
            }
        }
    }
};

// The first difference of two snapshots, or empty.
inline std::string Difference(const Snapshot& got, const Snapshot& want) {
    for (size_t i = 0; i < got.facts.size() || i < want.facts.size(); ++i) {
        const std::string g = i < got.facts.size() ? got.facts[i] : "(nothing)";
        const std::string w = i < want.facts.size() ? want.facts[i] : "(nothing)";
        if (g != w) return "fact " + std::to_string(i) + ": got \"" + g + "\", want \"" + w + "\"";
    }
    for (size_t i = 0; i < got.pages.size() && i < want.pages.size(); ++i) {
        const std::string d = fpgatest::FirstDifference(got.pages[i], want.pages[i]);
        if (!d.empty()) return got.page_names[i] + ": " + d;
    }
    return "";
}

}  // namespace runrig
