// Fuzzes the image content of the schemes that read tables or headers from
// the image (through the host's image buffer or out of the image window):
// the input picks one of them, a small device and the features as the
// feature harness does; the rest of the input is the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_job.h"
#include "image_source.h"
#include "job.h"

namespace {

// The schemes that read the image for their own tables, headers or page
// copies.
const std::vector<uint32_t> kImageSchemes = {16,  28,  33,  51,  77,  84,  95,  99,  120, 134, 140,
                                             156, 177, 178, 185, 206, 208, 210, 232, 236};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ByteReader in(data, size);
    const uint32_t scheme = kImageSchemes[in.Byte() % kImageSchemes.size()];
    progsim::JobOptions o = fuzz::DecodeJob(in, scheme);
    fuzz::DecodeFeatures(in, o);
    fuzz::SetImage(o, in.Rest());
    fuzz::RunAndCheck(o);
    return 0;
}

// Each scheme once with a few pages of the generated image on the smallest
// device (two pages a block), its features unset.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    progsim::JobOptions o;
    o.geometry_blocks = 16;
    o.geometry_pages = 2;
    const progsim::JobImage sample = progsim::SampleImage(progsim::JobGeometry(o), 3);
    for (size_t i = 0; i < kImageSchemes.size(); ++i) {
        // scheme, 16x2, standard road, every socket, no bad blocks
        std::vector<uint8_t> s = {uint8_t(i), 5, 0, 0, 0, 0};
        s.resize(s.size() + fuzz::SchemeFeatureNames(kImageSchemes[i]).size(), 0);
        s.insert(s.end(), sample.bytes.begin(), sample.bytes.end());
        seeds.push_back(s);
    }
    return seeds;
}
