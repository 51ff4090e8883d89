// A glue object on a simulated board: a host, the board's memory controller
// and a plain register window standing in for the FPGA's control registers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "board/board.h"
#include "board/bus.h"
#include "glue/LM_Phapi.h"
#include "host/sim_host.h"
#include "os/kernel.h"

namespace gluetest {

// Big-endian byte-addressed registers: a 16-bit and a 32-bit access to one
// place agree.
class RegisterFile : public sim::BusDevice {
public:
    explicit RegisterFile(uint32_t size) : bytes_(size, 0) {}
    uint32_t BusRead(uint32_t off, int width) override {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = (v << 8) | bytes_[off + i];
        return v;
    }
    void BusWrite(uint32_t off, uint32_t v, int width) override {
        for (int i = width - 1; i >= 0; --i, v >>= 8) bytes_[off + i] = uint8_t(v);
    }

private:
    std::vector<uint8_t> bytes_;
};

// True when the console holds the line (without its line feed).
inline bool ConsoleHas(const sim::Kernel& k, const std::string& line) {
    for (const std::string& l : k.ConsoleLines())
        if (l == line) return true;
    return false;
}

constexpr uint32_t kFpgaBase = 0xFA800000u;

// Resource number -> board address in the stand-in window.
inline uint32_t ResourceAddr(uint32_t n) { return kFpgaBase + 0x100u + n * 0x10u; }

class GlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::ModuleReset();
        sim::Bus::Instance().Clear();
        kernel = std::make_unique<sim::Kernel>();
        kernel->AttachCurrentThread("test");
        board = std::make_unique<sim::Board>();
        board->Setup(1, 5);
        sim::Bus::Instance().Map(kFpgaBase, 0x1000, &fpga);
        for (uint32_t n : {5u, 6u, 8u, 12u, 21u, 26u}) host.SetResource(n, ResourceAddr(n));
        // The scope register sits at offset 0x000C of the control block.
        host.SetHostInfo(5, 0x11110000u);
        host.SetHostInfo(2, 0x22220000u);
        host.SetHostInfo(3, 0x33330000u);
        host.SetHostInfo(4, 0x44440000u);
    }
    void TearDown() override {
        LM_Phapi::ModuleReset();
        board.reset();
        sim::Bus::Instance().Clear();
        kernel.reset();
    }
    void Register() { theLM_Phapi.LMRegisterAPI(&host); }
    uint16_t Reg16(uint32_t n) { return uint16_t(fpga.BusRead(ResourceAddr(n) - kFpgaBase, 2)); }
    void SetReg16(uint32_t n, uint16_t v) { fpga.BusWrite(ResourceAddr(n) - kFpgaBase, v, 2); }
    uint32_t Reg32(uint32_t n) { return fpga.BusRead(ResourceAddr(n) - kFpgaBase, 4); }

    std::unique_ptr<sim::Kernel> kernel;
    std::unique_ptr<sim::Board> board;
    RegisterFile fpga{0x1000};
    sim::SimHost host;
};

}  // namespace gluetest
