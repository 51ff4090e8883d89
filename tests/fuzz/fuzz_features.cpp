// Fuzzes the special features of every registered scheme: the input picks
// the scheme, a small device, the road, sockets and factory bad blocks, then
// a value for each feature the scheme asks the host for. The job runs on the
// generated image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ByteReader in(data, size);
    const std::vector<uint32_t>& schemes = fuzz::RegisteredSchemes();
    const uint32_t scheme = schemes[in.Byte() % schemes.size()];
    progsim::JobOptions o = fuzz::DecodeJob(in, scheme);
    fuzz::DecodeFeatures(in, o);
    fuzz::RunAndCheck(o);
    return 0;
}

// A scheme of each family with nothing set, and with a few edge values.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const std::vector<uint32_t>& schemes = fuzz::RegisteredSchemes();
    for (size_t i = 0; i < schemes.size(); i += 9) {
        // scheme, 16x4, accelerated road, every socket, default image, no bad blocks
        seeds.push_back({uint8_t(i), 0, 2, 0, 0, 0});
        std::vector<uint8_t> edge = {uint8_t(i), 1, 0x72, 0, 5, 2, 0x01, 0x80};
        for (int f = 0; f < 12; ++f) edge.push_back(uint8_t(1 + f % 7));
        seeds.push_back(edge);
    }
    return seeds;
}
