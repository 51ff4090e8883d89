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

#include "image_source.h"
#include "nand/nand_device.h"
#include "options.h"
#include "outcome.h"

namespace sim {
class Programmer;
struct ProgrammerConfig;
class SimHost;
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
    // Called once the host is set up for the job, before the module loads:
    // a test scripts the host's answers here.
    std::function<void(sim::SimHost& host)> host;
};

struct JobResult {
    // 0 all passed, 1 a socket failed, 2 an error was raised, the
    // simulation recorded a host fault or a device violation, or the store
    // could not be saved
    int exit_status = 0;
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
    // Features given for the job (--feature, --feature-text) that the module
    // never asked for.
    std::vector<std::string> unasked_features;
    std::vector<std::string> unasked_text_features;
    std::vector<sim::FeatureQuery> features_asked;  // every special feature the module asked for, in order
    std::map<unsigned, std::vector<std::string>> violations;  // by user socket
    std::string image_source;
    uint32_t image_blocks = 0;
    uint64_t image_bytes = 0;
    uint32_t window_blocks = 0;
    uint32_t buffer_blocks = 0;           // blocks of the host's image buffer the windows cover
    bool image_blocks_only = false;       // the buffer was bounded to the image's blocks
    std::optional<unsigned> read_socket;  // the user socket read
    uint32_t read_blocks = 0;             // blocks read in all (the image buffer's)
    // The device's blocks up to its last that is not blank: what the
    // read-out holds (its bytes: these blocks' bytes).
    uint32_t read_out_blocks = 0;
    uint64_t read_out_bytes = 0;
    // Blocks past the image's that read delivered with a non-erased byte.
    std::vector<uint32_t> read_beyond;
    // The read against the image the user gave (the image over its length,
    // the device blank past it); none when the job's image was generated.
    std::optional<bool> read_matches_image;
    std::string store_error;              // why the device store was not saved; empty when it was
    std::vector<std::string> output_errors;  // outputs not written whole (the read-out, the report)
};

// The geometry of the job's devices: the built-in part, or the smaller part
// of the test hook. Throws UsageError for a hook outside what the part's
// family allows.
sim::NandGeometry JobGeometry(const JobOptions& o);
// Most bad blocks a device of that geometry may have (the device
// definition's value, scaled down for the test hook's small parts).
uint32_t MaxBadBlocks(const sim::NandGeometry& g);
// A programmer with this road's FPGA (version and revision) and devices of
// this geometry; the other fields keep the programmer's defaults, which
// the caller sets to its own needs (sockets populated, glue registered).
sim::ProgrammerConfig ProgrammerConfigFor(FpgaKind kind, const sim::NandGeometry& g);

// Runs the job. Throws UsageError for input it cannot run (files, ranges,
// store); the algorithm's errors and socket failures are in the result.
// `image`, when given, is the job's image (the caller's, used in place, as
// made by SampleImage or LoadImageFile for this geometry) instead of the
// one the options name.
JobResult RunJob(const JobOptions& o, const JobIo& io, const JobHooks& hooks = JobHooks(),
                 const JobImage* image = nullptr);

}  // namespace progsim
