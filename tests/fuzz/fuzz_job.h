// What the fuzz harnesses share: a reader over the fuzzer's bytes, the
// special features a scheme asks the host for, a job decoded from the bytes
// and run on a small simulated device, and the check that the simulation
// saw nothing go wrong.
//
// A harness decodes its input with these helpers and runs the job; anything
// the simulator recorded as wrong (a host fault, a device violation, a fault
// of the simulated platform) ends the process with the record printed, so
// that the fuzzer keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace fuzz {

// Reads the fuzzer's bytes front to back; past the end every read answers 0.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    uint32_t Word() {  // big-endian
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    std::string Text(size_t max_len);  // a length byte, then that many bytes
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> r(p_, end_);
        p_ = end_;
        return r;
    }
    bool AtEnd() const { return p_ >= end_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// The numbers of every registered scheme, in registration order.
const std::vector<uint32_t>& RegisteredSchemes();

struct FeatureName {
    std::string name;
    bool text;
    bool operator<(const FeatureName& o) const { return name != o.name ? name < o.name : text < o.text; }
};

// The special features scheme `number` asks the host for while it is built,
// powered up and fed the image on a small device: first with no feature set,
// then again with every feature found so far set (to a few values in turn),
// until no new one shows; and those the module asks for in a whole job.
// Sorted; the scheme selector itself is left out. Worked out once per scheme
// and process.
const std::vector<FeatureName>& SchemeFeatureNames(uint32_t number);

// The device of a fuzzed job: a small part of the built-in family.
struct SmallDevice {
    uint32_t blocks;
    uint32_t pages;
};

// Decodes the scheme-independent part of a job: device size, road, sockets,
// window size, extra operations, factory bad blocks. Operations are always
// erase, program and verify, with blank check and read when the bytes ask.
progsim::JobOptions DecodeJob(ByteReader& in, uint32_t scheme);

// The device byte of DecodeJob that picks `d`; 0 for a size not offered.
uint8_t DeviceByte(SmallDevice d);

// The feature bytes of DecodeFeatures that set the numeric features named
// (each as a whole word) and leave the others unset.
std::vector<uint8_t> FeatureBytes(uint32_t scheme, const std::vector<progsim::NumericFeature>& set);

// Decodes a value for every feature of the scheme (numeric ones from a
// selector byte: unset, 0, 1, around the device's block count, all ones, a
// small number or a whole word; text ones unset or a short text).
void DecodeFeatures(ByteReader& in, progsim::JobOptions& o);

// Writes `bytes` as the job's image file (in a directory of this process
// that goes when it ends), padded with 0xFF to whole pages.
void SetImage(progsim::JobOptions& o, std::vector<uint8_t> bytes);

// Runs the job; aborts with the record printed when the simulation saw a
// fault. A job the runner refuses as a usage error is simply skipped.
void RunAndCheck(const progsim::JobOptions& o);

// The process's scratch directory (created on first use, removed at exit).
const std::string& ScratchDir();

}  // namespace fuzz

// Each harness also names a few inputs that make its seed corpus.
std::vector<std::vector<uint8_t>> FuzzSeeds();
