// The job's devices and the compiled-in device definition they must agree
// with (job_devices.cpp).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/devparms.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "device_store.h"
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
    // What the store listed for a device loaded from it: a device that
    // still matches it is not written back.
    std::array<StoreListing, 4> loaded;
    sim::NandDevice* At(unsigned user_socket) { return dev[4 - user_socket].get(); }
};
JobDevices BuildDevices(const JobOptions& o, const sim::NandGeometry& g);
// Saves the devices that are new or changed since they were loaded; a job
// that changed nothing leaves the store untouched. Throws UsageError.
void SaveDevices(const JobOptions& o, JobDevices& d);

// Before the job: the output paths (store, report, read-out) can be
// written; a store that does not exist yet needs an existing parent
// directory. A store the job only reads (no erase, no program, every
// socket stored) need not be writable. Throws UsageError with the
// system's reason.
void CheckOutputPaths(const JobOptions& o);
// The header line about the store: "device store DIR: ..." (empty without
// --devices).
std::string DescribeStore(const JobOptions& o, const JobDevices& d);

}  // namespace progsim
