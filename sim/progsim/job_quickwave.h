// The Quickwave programmer's host side of a job: with the Quickwave FPGA
// the host puts the image buffer on the programmer's mass storage, where
// the FPGA's engine streams it from, and hands program and verify their
// windows as stream windows (kind 4), which let the module take its
// Quickwave road. With the special feature "Disable Quickwave" set it hands
// memory windows, as on the other FPGAs. Read and blank check are the
// same on every FPGA (blank check takes no window; read, memory windows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/qw_stream.h"
#include "options.h"

namespace sim {
class Programmer;
}

namespace progsim {

// The kind of the windows of a stream from the mass storage.
constexpr uint32_t kStreamWindowKind = 4;

// "Disable Quickwave" given with a value other than 0.
bool QuickwaveDisabled(const JobOptions& o);

class QuickwaveMedium {
public:
    // The image buffer on the medium: `bytes` bytes at `data` (read in
    // place; they stay unchanged for the object's life), blank beyond.
    // Answers the host's stream queries from now on.
    QuickwaveMedium(sim::Programmer& p, const uint8_t* data, uint64_t bytes);
    ~QuickwaveMedium();
    QuickwaveMedium(const QuickwaveMedium&) = delete;
    QuickwaveMedium& operator=(const QuickwaveMedium&) = delete;

    // The host's faults of the stream (a module's account of its loads that
    // the engine does not match); empty in a good job.
    std::vector<std::string> Faults() const { return stream_.Faults(); }

private:
    sim::Programmer& programmer_;
    sim::QwStream stream_;
};

// The medium when the job's host hands stream windows (the Quickwave FPGA,
// Quickwave not disabled); null otherwise.
std::unique_ptr<QuickwaveMedium> QuickwaveMediumFor(FpgaKind fpga, const JobOptions& o, sim::Programmer& p,
                                                    const uint8_t* data, uint64_t bytes);

}  // namespace progsim
