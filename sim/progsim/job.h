// progsim's job runner: the programmer's host software on the simulated
// programmer. It builds the programmer and its four devices (new, or from
// the device store), injects the faults asked for, loads the module, does
// the signal-3 handshake, sets the special features, then drives the
// algorithm through its host interface: Initialize, PowerUp, the operations
// in order (the image operations window by window), PowerDown; destroys the
// algorithm with signal 4 and saves the store.
//
// One job at a time per process: the job owns the simulated kernel, the
// platform and the module's globals while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nand/nand_device.h"
#include "options.h"
#include "outcome.h"

namespace sim {
class Programmer;
}

namespace progsim {

struct JobIo {
    std::ostream* out = nullptr;  // the per-operation lines (not with -q); may be null
    std::ostream* err = nullptr;  // errors and the progress bar; may be null
    bool progress = false;        // draw the progress bar on `err`
};

struct JobHooks {
    // Called after power-down and destruction, before the store is saved:
    // the devices by socket index (user socket 4 - index).
    std::function<void(sim::NandDevice* const devices[4])> inspect;
};

struct JobResult {
    int exit_status = 0;  // 0 all passed, 1 a socket failed, 2 an error was raised
    uint32_t scheme = 0;
    std::string scheme_name;  // empty when no registered scheme has the number
    std::string fpga;
    std::string geometry;
    std::vector<std::string> operations;  // as asked
    std::vector<OperationRecord> ran;     // initialize, power-up, ..., power-down, as run
    std::vector<OperationFailures> reports;
    std::vector<SocketResult> sockets;
    std::vector<RaisedError> errors;
    std::vector<std::string> event_log;
    std::vector<std::string> console;
    std::vector<std::string> host_faults;
    std::vector<sim::FeatureQuery> features_asked;  // every special feature the module asked for, in order
    std::map<unsigned, std::vector<std::string>> violations;  // by user socket
    std::string image_source;
    uint32_t image_blocks = 0;
    uint64_t image_bytes = 0;
    uint32_t window_blocks = 0;
    std::optional<unsigned> read_socket;  // the user socket read
    std::vector<uint8_t> read_back;       // what read delivered (image blocks x block bytes)
    bool read_matches_image = false;
};

// The geometry of the job's devices: the built-in part, or the smaller part
// of the test hook. Throws UsageError for a hook outside what the part's
// family allows.
sim::NandGeometry JobGeometry(const JobOptions& o);
// Most bad blocks a device of that geometry may have (the device
// definition's value, scaled down for the test hook's small parts).
uint32_t MaxBadBlocks(const sim::NandGeometry& g);

// Runs the job. Throws UsageError for input it cannot run (files, ranges,
// store); the algorithm's errors and socket failures are in the result.
JobResult RunJob(const JobOptions& o, const JobIo& io, const JobHooks& hooks = JobHooks());

}  // namespace progsim
