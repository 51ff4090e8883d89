// The job's devices and the compiled-in device definition they must agree
// with (job_devices.cpp).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/devparms.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "device_store.h"
#include "file_io.h"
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
// the job's faults injected. A socket whose store is refused fails the job
// only when the socket takes part; otherwise it gets a new device that is
// never saved, and its store is left as it is. Throws UsageError for input
// that does not fit the devices.
struct JobDevices {
    std::array<std::unique_ptr<sim::NandDevice>, 4> dev;
    std::array<bool, 4> from_store{};
    // What the store held of each socket when the job began.
    std::array<StoreState, 4> stored;
    // Each block's erases and programs when the job began: a block whose
    // count did not move since holds what it held.
    std::array<std::vector<uint64_t>, 4> marks;
    // Why the store of a socket that takes no part was refused.
    std::array<std::string, 4> refused;
    sim::NandDevice* At(unsigned user_socket) { return dev[4 - user_socket].get(); }
};
JobDevices BuildDevices(const JobOptions& o, const sim::NandGeometry& g);
// Saves the devices the job changed (new ones included), each only in the
// blocks it changed; a device the job did not change is not written, so a
// job that changed nothing leaves the store untouched. Throws UsageError.
void SaveDevices(const JobOptions& o, JobDevices& d);

// Before the job, first of all: holds the store for the whole job (while
// the lock lives), taken before anything of it is read, so that a second
// job on the same store is refused at once and touches nothing; then checks
// that the output paths (store, report, read-out) can be written: for a job
// that erases or programs, the store directory and the folders of the
// sockets taking part (a store that does not exist yet needs an existing
// parent directory, and is made and locked here). A job that only reads
// writes nothing, so its store need not be writable. Throws UsageError
// with the system's reason.
DirectoryLock LockStoreAndCheckOutputPaths(const JobOptions& o);
// The header line about the store: "device store DIR: ..." (empty without
// --devices).
std::string DescribeStore(const JobOptions& o, const JobDevices& d);

}  // namespace progsim
