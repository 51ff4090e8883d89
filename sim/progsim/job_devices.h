// The job's devices and the compiled-in device definition they must agree
// with (job_devices.cpp).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/devparms.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "nand/nand_device.h"
#include "options.h"

namespace progsim {

// While it lives, the module's device definition describes `g` instead of
// the built-in part (the test hook's smaller parts: block count, pages per
// block, the block addresses of the sector table). A fresh load of the
// module builds its algorithm from it. Restores the definition when it goes.
class DefinitionPatch {
public:
    explicit DefinitionPatch(const sim::NandGeometry& g);
    ~DefinitionPatch();
    DefinitionPatch(const DefinitionPatch&) = delete;
    DefinitionPatch& operator=(const DefinitionPatch&) = delete;

private:
    DEVPARMS parms_;
    StdNandParamsPins params_;
    std::vector<DEVSECTORS> sectors_;
};

// The four devices by socket index (user socket 4 - index): from the store
// when it holds one, else new with the factory bad blocks asked for; with
// the job's faults injected. Throws UsageError for input that does not fit
// the devices.
struct JobDevices {
    std::array<std::unique_ptr<sim::NandDevice>, 4> dev;
    std::array<bool, 4> from_store{};
    sim::NandDevice* At(unsigned user_socket) { return dev[4 - user_socket].get(); }
};
JobDevices BuildDevices(const JobOptions& o, const sim::NandGeometry& g);
void SaveDevices(const JobOptions& o, JobDevices& d);

}  // namespace progsim
