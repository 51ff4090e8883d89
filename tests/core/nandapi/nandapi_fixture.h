// The hardware layer on a whole simulated programmer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/NANDAPI.h"
#include "fpga/programmer.h"
#include "platform/regs.h"
#include "sim/fpga/fpga_test_util.h"

namespace nandapitest {

using namespace sim::FpgaMap;

inline uint32_t A(uint32_t off) { return kBase + off; }

// The device definition's pins: chip enable, WE, OE, ALE, CLE.
constexpr PIN_NAME_E kCe = PIN_NAME_E(8), kWe = PIN_NAME_E(10), kOe = PIN_NAME_E(187), kAle = PIN_NAME_E(188),
                     kCle = PIN_NAME_E(189);

inline sim::NandGeometry Narrow() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.busWidth = 8;
    g.mainWords = 2048;
    g.spareWords = 64;
    g.blocks = 1024;
    return g;
}

inline sim::ProgrammerConfig Fpga(uint16_t version, uint8_t revision) {
    sim::ProgrammerConfig c;
    c.fpga_version = version;
    c.fpga_revision = revision;
    return c;
}

class NandApiTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (api) api->DeleteObj();
        api = nullptr;
        prog.reset();
    }

    // A programmer, the host in the given mode, the object created and
    // initialised; `pins` also routes the device's pins and selects the
    // chip enable.
    void Build(const sim::ProgrammerConfig& cfg = sim::ProgrammerConfig(),
               sim::ExceptionMode mode = sim::ExceptionMode::Throw, bool legacy = false, bool pins = true) {
        prog = std::make_unique<sim::Programmer>(cfg);
        host().SetExceptionMode(mode);
        api = NANDHardwareAPI::CreateObj();
        ASSERT_NE(api, nullptr);
        init_result = api->Initialize(&host(), legacy);
        if (pins && !legacy) {
            api->InitPins(kCe, kWe, kOe, kAle, kCle);
            api->PinSet(kCe, PIN_LOW);
        }
    }

    sim::SimHost& host() { return prog->Host(); }
    sim::FpgaModel& fpga() { return prog->Fpga(); }
    sim::NandDevice& dev(unsigned s) { return prog->Device(s); }

    // "code message" of every error raised so far.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const sim::HostException& e : prog->Host().Exceptions())
            out.push_back(std::to_string(e.code) + (e.has_message ? " " + e.message : ""));
        return out;
    }
    bool Console(const std::string& line) const {
        const std::vector<std::string> lines = prog->ConsoleLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool Logged(const std::string& line) const {
        const std::vector<std::string> log = prog->Host().EventLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    // Compare and compare-mask registers.
    void Expect(uint16_t value, uint16_t mask) {
        reg::Write16(host().HostInfo3Get(), value);
        reg::Write16(host().HostInfo4Get(), mask);
    }
    // Status polls through the data port until every enabled socket is
    // ready; false when one is still busy after `polls`.
    bool WaitReady(int polls = 100) {
        Expect(0x40, 0xFFBF);
        api->CommandWrite(0x70);
        for (int i = 0; i < polls; ++i)
            if (reg::Read16(host().HostInfo2Get()) == 0) return true;
        return false;
    }
    // Column 0, then the three row bytes of block blocks[s], page `page`,
    // per socket (address style 3).
    void PageAddress(const uint32_t (&blocks)[4], uint32_t page) {
        const uint16_t zero[4] = {0, 0, 0, 0};
        api->AddrWriteSet(zero);
        api->AddrWriteSet(zero);
        for (unsigned k = 0; k < 3; ++k) {
            uint16_t b[4];
            for (unsigned s = 0; s < 4; ++s) b[s] = uint16_t(((blocks[s] * 64 + page) >> (8 * k)) & 0xFF);
            api->AddrWriteSet(b);
        }
    }
    // A page read left at data output of column 0.
    bool OpenPage(const uint32_t (&blocks)[4], uint32_t page) {
        api->CommandWrite(0x00);
        PageAddress(blocks, page);
        api->CommandWrite(0x30);
        const bool ok = WaitReady();
        api->CommandWrite(0x00);
        return ok;
    }

    std::unique_ptr<sim::Programmer> prog;
    NANDHardwareAPI* api = nullptr;
    int init_result = -1;
};

}  // namespace nandapitest
