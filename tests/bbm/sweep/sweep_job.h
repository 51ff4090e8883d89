// One whole job of a scheme on a small simulated programmer, for sweeps of
// special-feature values and factory bad blocks: Initialize, the power-up,
// erase, program (and, when asked, verify) and read window by window, the
// power-down and the destruction, as the host
// runs them (the throwing host: an error ends the operation; once power-up
// began, the power-down always comes).
//
// What it gathers is what no setting may cause: a host call outside the
// device or its image (the host's faults), an address outside the part or
// the erase of a factory-bad block (the devices' violations), a fault of
// the simulated platform, and an allocation larger than any the device
// could need (this test program's operator new refuses it and reports it).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/sim_host.h"

namespace sweep {

struct Setting {
    std::string name;
    uint32_t value;
};

using BadLists = std::array<std::vector<uint32_t>, 4>;  // factory bad blocks by socket index

struct Job {
    int scheme = 1;
    std::vector<Setting> features;
    // Each block listed is factory bad: it refuses to be erased and every
    // byte of the spare area of each of its pages is 0x00.
    BadLists bad;
    uint32_t blocks = 16;
    uint32_t pages = 4;
    // 16: the built-in page, 1024 + 32 words; 8: 2048 + 64 bytes on an 8-bit bus.
    unsigned width = 16;
    // Bus words of a page's main and spare areas; 0 leaves the width's.
    uint32_t main_words = 0;
    uint32_t spare_words = 0;
    // Verify after program, before the read.
    bool verify = false;
    // The host's buffer and flags cover the device, the image at its start
    // and blank beyond, as the programmer's do; otherwise they are bounded
    // to the image's blocks.
    bool whole_device = false;
    // The image's spare areas erased, so that it carries no byte a scheme
    // could take for a bad-block mark in the data file.
    bool blank_spare = false;
    // Blocks of the image; 0: half the device less the bad-block allowance.
    uint32_t image_blocks = 0;
    // Bytes written over the image, by image offset: the pages of a layout
    // the scheme reads from the image.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> image_bytes;
    // With whole_device: ranges of blocks [first, second) the host's program
    // flags leave out, as an image that leaves them unused.
    std::vector<std::pair<uint32_t, uint32_t>> unused;
    // The host's work space in bytes; 0 leaves the host's own size.
    uint32_t work_space = 0;
};

struct Outcome {
    std::vector<std::string> faults;  // empty when the job kept within the device
    // Erases of factory-bad blocks, by socket index (what the devices refused).
    std::array<std::vector<uint32_t>, 4> bad_erased;
    std::vector<std::string> asked;           // numeric features the module asked for, first-asked order
    std::optional<sim::HostException> error;  // the first error raised
    std::string raised_in;                    // the operation that raised it
    std::vector<sim::DutError> failures;      // sockets failed, in order
    std::vector<std::string> event_log;
    bool initialized = false;
};

Outcome RunJob(const Job& job);

// The largest allocation the module may ask of the language heap.
constexpr size_t kAllocationLimit = size_t(64) << 20;

}  // namespace sweep
