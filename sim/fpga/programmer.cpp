/*
 * Builds the simulated platform in dependency order and takes it down again. The constructor
 * resets the shared state, creates a kernel if none is current, then the host and the FPGA, and
 * connects the two with callbacks that hold raw pointers. Those callbacks and the glue
 * registration tie the objects together, so the destructor cuts them before releasing the objects.
 */
#include "fpga/programmer.h"

#include <stdexcept>

#include "board/board.h"
#include "board/bus.h"
#include "cpu/cpu_sim.h"
#include "glue/LM_Phapi.h"
#include "os/kernel.h"

namespace sim {

Programmer::PlatformReset::PlatformReset() {
    LM_Phapi::ModuleReset();
    Bus::Instance().Clear();
    Cpu::Reset();
}

Programmer::PlatformReset::~PlatformReset() {
    LM_Phapi::ModuleReset();
    Board::Remove();
    Bus::Instance().Clear();
    Cpu::Reset();
}

namespace {
// Resources the FPGA window holds.
constexpr uint32_t kResources[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 21, 26};
}  // namespace

// reset_ is a member declared before kernel_, so the platform is reset before this body runs, and
// also again if the body throws.
Programmer::Programmer(const ProgrammerConfig& cfg) : cfg_(cfg) {
    if (cfg_.ce_pins.empty()) throw std::invalid_argument("Programmer: at least one chip-enable pin");
    if (!Kernel::Current()) kernel_ = std::make_unique<Kernel>();
    if (kernel_) kernel_->AttachCurrentThread("test");
    host_ = std::make_unique<SimHost>();
    // The FPGA window goes on the bus first: the bus looks windows up in
    // order, and nearly every access of the module is the FPGA's.
    fpga_ = std::make_unique<FpgaModel>();
    Board::Setup(cfg_.board_type, cfg_.wait_states);
    fpga_->SetVersion(cfg_.fpga_version, cfg_.fpga_revision);
    fpga_->SetControlPins(cfg_.ale_pin, cfg_.cle_pin);

    for (unsigned s = 0; s < 4; ++s) {
        // With populated = 0x05, sockets 0 and 2 get a device, and Device(1) throws.
        if (!(cfg_.populated & (1u << s))) continue;
        devices_[s] = std::make_unique<NandDevice>(cfg_.geometry);
        fpga_->AttachSocket(s, devices_[s].get());
    }

    for (uint32_t n : kResources) {
        uint32_t off = 0;
        FpgaMap::ResourceOffset(n, &off);
        host_->SetResource(n, FpgaMap::kBase + off);
    }
    for (int i = 1; i <= 5; ++i) host_->SetHostInfo(i, FpgaMap::kBase + FpgaMap::HostInfoOffset(i));

    FpgaModel* fpga = fpga_.get();
    host_->SetSocketHook([fpga](uint8_t enabled) { fpga->SetActiveSockets(enabled); });
    // The hook reports later switching only, so the mask already in force is passed on here.
    fpga_->SetActiveSockets(host_->EnabledSocketMask());

    SimHost* host = host_.get();
    const std::vector<uint32_t> pins = cfg_.ce_pins;
    // Every socket shares the pin list. With ce_pins {8}, die 0 is selected while pin 8 is driven
    // to 0; an undriven pin, or die 1, gives false.
    fpga_->SetChipEnableSource([host, pins](unsigned, unsigned die) {
        if (die >= pins.size()) return false;
        const std::optional<uint32_t> level = host->PinLevel(pins[die]);
        return level && *level == 0;
    }, host->PinGeneration());

    if (cfg_.register_glue) theLM_Phapi.LMRegisterAPI(host_.get());
}

Programmer::~Programmer() {
    // The hook captured the raw FPGA pointer, so it goes before fpga_ does.
    host_->SetSocketHook(nullptr);
    // The glue object must forget the host before the host goes.
    LM_Phapi::ModuleReset();
    for (auto& d : devices_) d.reset();
    fpga_.reset();
    host_.reset();
    kernel_.reset();
}

NandDevice& Programmer::Device(unsigned s) {
    if (!HasDevice(s)) throw std::out_of_range("Programmer::Device: empty socket");
    return *devices_[s];
}

std::vector<std::string> Programmer::ConsoleLines() const {
    Kernel* k = Kernel::Current();
    return k ? k->ConsoleLines() : std::vector<std::string>();
}

void Programmer::ClearConsole() {
    if (Kernel* k = Kernel::Current()) k->ClearConsole();
}

}  // namespace sim
