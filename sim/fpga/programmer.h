// A whole simulated programmer in one object: the board's on-chip registers,
// the FPGA, four NAND devices in their sockets and a host whose register
// table points at the FPGA. Tests of the hardware layer and end-to-end tests
// build one and drive the module against it.
//
//   sim::Programmer p;  // accelerated FPGA 0xF111 revision 6, four built-in parts
//
//   sim::ProgrammerConfig cfg;
//   cfg.fpga_version = 0x20;  // a standard FPGA
//   sim::Programmer p(cfg);
//
// Construction starts from a clean platform: the bus, the processor, the
// board and the glue object's statics are reset (as a fresh load of the
// module would find them), and a simulated kernel is created when none is
// running, so console output is captured. Destruction takes it all down
// again. One programmer at a time.
//
// Wiring chosen here: the host's socket switching lands in the FPGA's
// socket-control register; the chip enable of die d of every socket is the
// host pin ce_pins[d], active low, and a pin the module never drove reads as
// high (the adapter pulls chip enables up).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fpga/fpga_model.h"
#include "host/sim_host.h"
#include "nand/nand_device.h"

namespace sim {

class Kernel;

struct ProgrammerConfig {
    uint16_t fpga_version = 0xF111;
    uint8_t fpga_revision = 6;
    int board_type = 1;
    uint32_t wait_states = 5;
    NandGeometry geometry = NandGeometry::BuiltInPart();
    // Sockets holding a device (bit s = socket index s); the others are empty.
    uint8_t populated = 0x0F;
    // FPGA pins of the adapter's ALE and CLE, and the host pins of the chip
    // enables, one per die.
    unsigned ale_pin = 188;
    unsigned cle_pin = 189;
    std::vector<uint32_t> ce_pins{8};
    // Registers the host with the glue object (what the module's handshake
    // does), so the hardware layer can be used without the algorithm.
    bool register_glue = true;
};

class Programmer {
public:
    explicit Programmer(const ProgrammerConfig& cfg = ProgrammerConfig());
    ~Programmer();
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    const ProgrammerConfig& Config() const { return cfg_; }
    SimHost& Host() { return *host_; }
    FpgaModel& Fpga() { return *fpga_; }
    // The device of socket index s; throws std::out_of_range for an empty
    // socket.
    NandDevice& Device(unsigned s);
    bool HasDevice(unsigned s) const { return s < 4 && devices_[s] != nullptr; }
    // The running kernel's console (empty when a test runs its own kernel,
    // which holds it then).
    std::vector<std::string> ConsoleLines() const;
    void ClearConsole();

private:
    struct PlatformReset {
        PlatformReset();
        ~PlatformReset();
    };

    ProgrammerConfig cfg_;
    PlatformReset reset_;
    std::unique_ptr<Kernel> kernel_;  // only when none was running
    std::unique_ptr<SimHost> host_;
    std::unique_ptr<FpgaModel> fpga_;
    std::unique_ptr<NandDevice> devices_[4];
};

}  // namespace sim
