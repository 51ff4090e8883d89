// Fuzzes the image content of the schemes that read tables or headers from
// the image (through the host's image buffer or out of the image window):
// the input picks one of them, a small device and the features as the
// feature harness does; the rest of the input is the image.
#include <cstddef>
#include <algorithm>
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
// device (two pages a block), its features unset; and some with settings
// that get them through their checks to the image.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
    struct Row {
        uint32_t scheme;
        fuzz::SmallDevice device;
        std::vector<progsim::NumericFeature> features;
    };
    const std::vector<progsim::NumericFeature> gbbm = {
        {"Unlocked area: Start block", 8}, {"RBA area: Start block", 48}, {"RBA area: Number of blocks", 16},
        {"UBA area: Start block", 4},      {"OS: Start block", 0},         {"OS: Number of blocks", 0},
        {"LPCB location in image file", 0}};
    std::vector<Row> rows;
    for (uint32_t n : kImageSchemes) rows.push_back({n, {16, 2}, {}});
    rows.push_back({33, {64, 4}, gbbm});
    rows.push_back({28, {64, 4}, gbbm});
    rows.push_back({178,
                    {64, 4},
                    {{"Feature set", 3},
                     {"Max Partitions", 4},
                     {"MTK Partition 0 Start", 1},
                     {"MTK Partition 0 Size", 2},
                     {"MTK Partition 1 Start", 3},
                     {"MTK Partition 1 Size", 1},
                     {"MTK Partition 2 Start", 4},
                     {"MTK Partition 2 Size", 3},
                     {"MTK Partition 3 Start", 8},
                     {"MTK Partition 3 Size", 2}}});
    rows.push_back({120,
                    {64, 4},
                    {{"SMP Partition Number", 1},
                     {"SMP Partition 1 Start", 0},
                     {"SMP Partition 1 End", 16},
                     {"SMP Partition 1 Length", 3}}});
    // Found: the bad-block lists were sized by an area larger than the device.
    rows.push_back({77, {16, 4}, {{"Unlocked area: Start block", 0}, {"RBA area: Number of blocks", 185273099}}});

    std::vector<std::vector<uint8_t>> seeds;
    for (const Row& r : rows) {
        const size_t index = size_t(std::find(kImageSchemes.begin(), kImageSchemes.end(), r.scheme) -
                                    kImageSchemes.begin());
        // scheme, device, standard road, every socket, no bad blocks
        std::vector<uint8_t> s = {uint8_t(index), fuzz::DeviceByte(r.device), 0, 0, 0, 0};
        const std::vector<uint8_t> f = fuzz::FeatureBytes(r.scheme, r.features);
        s.insert(s.end(), f.begin(), f.end());
        progsim::JobOptions o;
        o.geometry_blocks = r.device.blocks;
        o.geometry_pages = r.device.pages;
        const progsim::JobImage sample = progsim::SampleImage(progsim::JobGeometry(o), 3);
        s.insert(s.end(), sample.bytes.begin(), sample.bytes.end());
        seeds.push_back(s);
    }
    return seeds;
}
