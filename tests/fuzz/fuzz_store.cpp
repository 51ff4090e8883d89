// Fuzzes the device store progsim loads: the input is a device description
// (up to the first zero byte), then up to four files of the blocks folder,
// each a block number (two bytes), a mode byte and a length (two bytes)
// before its bytes. A store that loads is saved again, into a new store and
// over itself, and each must load back to the same device.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device_store.h"
#include "fuzz_job.h"
#include "job.h"
#include "options.h"

namespace {

namespace fs = std::filesystem;

sim::NandGeometry StoreGeometry() {
    progsim::JobOptions o;
    o.geometry_blocks = 16;
    o.geometry_pages = 2;
    return progsim::JobGeometry(o);
}

void WriteFile(const fs::path& p, const uint8_t* data, size_t size) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void Same(const sim::NandDevice& a, const sim::NandDevice& b) {
    bool same = a.Geometry().identity == b.Geometry().identity && a.FactoryBadBlocks() == b.FactoryBadBlocks() &&
                a.BlocksWithData() == b.BlocksWithData();
    for (uint32_t blk = 0; same && blk < a.Geometry().blocks; ++blk) same = a.RawBlock(blk) == b.RawBlock(blk);
    if (!same) {
        std::fprintf(stderr, "fuzz: a saved store loads back as another device\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sim::NandGeometry g = StoreGeometry();
    const fs::path root = fs::path(fuzz::ScratchDir()) / "store";
    std::error_code ec;
    fs::remove_all(root, ec);
    const fs::path sdir = root / "in" / "socket1";
    fs::create_directories(sdir / "blocks");

    size_t json_len = 0;
    while (json_len < size && data[json_len] != 0) ++json_len;
    WriteFile(sdir / "device.json", data, json_len);
    fuzz::ByteReader in(data + json_len, size - json_len);
    in.Byte();  // the zero byte
    const size_t block_bytes = size_t(g.PageBytes()) * g.pagesPerBlock;
    for (int n = 0; n < 4 && !in.AtEnd(); ++n) {
        const uint32_t block = (uint32_t(in.Byte()) << 8) | in.Byte();
        const uint8_t mode = in.Byte();
        size_t len = (size_t(in.Byte()) << 8) | in.Byte();
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < len && !in.AtEnd(); ++i) bytes.push_back(in.Byte());
        if (mode & 1) bytes.resize(block_bytes, 0xFF);  // a block file of the right size
        char name[32];
        std::snprintf(name, sizeof name, (mode & 2) ? "%04ux.bin" : "%05u.bin", unsigned(block % 100000u));
        WriteFile(sdir / "blocks" / name, bytes.data(), bytes.size());
    }

    std::unique_ptr<sim::NandDevice> dev;
    progsim::StoreState state;
    try {
        dev = progsim::LoadStoredDevice((root / "in").string(), 1, g, &state);
    } catch (const progsim::UsageError&) {
        return 0;
    }
    if (!dev) return 0;
    progsim::SaveStoredDevice((root / "out").string(), 1, *dev);
    progsim::SaveStoredDevice((root / "in").string(), 1, *dev, &state);
    for (const char* where : {"out", "in"}) {
        std::unique_ptr<sim::NandDevice> again = progsim::LoadStoredDevice((root / where).string(), 1, g);
        if (!again) {
            std::fprintf(stderr, "fuzz: a saved store does not load\n");
            std::abort();
        }
        Same(*dev, *again);
    }
    return 0;
}

// A store as progsim saves it: identity, two factory bad blocks, two blocks
// with data; and the same description without block files.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
    const sim::NandGeometry g = StoreGeometry();
    sim::NandDevice dev(g, {3, 15});
    const size_t block_bytes = size_t(g.PageBytes()) * g.pagesPerBlock;
    std::vector<uint8_t> b0(block_bytes, 0xFF), b7(block_bytes, 0xFF);
    for (size_t i = 0; i < 64; ++i) b0[i] = uint8_t(i);
    b7[g.PageBytes()] = 0x00;  // page 1 starts with a zero byte
    dev.LoadRawBlock(0, b0);
    dev.LoadRawBlock(7, b7);
    const fs::path root = fs::path(fuzz::ScratchDir()) / "seed";
    progsim::SaveStoredDevice(root.string(), 1, dev);
    std::ifstream f(root / "socket1" / "device.json", std::ios::binary);
    const std::vector<uint8_t> json((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());

    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(json);
    std::vector<uint8_t> with = json;
    with.push_back(0);
    for (uint32_t blk : {0u, 7u}) {
        const std::vector<uint8_t>& b = blk == 0 ? b0 : b7;
        // Only the bytes up to the last non-erased one; mode 1 pads the rest.
        size_t used = b.size();
        while (used > 0 && b[used - 1] == 0xFF) --used;
        with.insert(with.end(), {uint8_t(blk >> 8), uint8_t(blk), 1, uint8_t(used >> 8), uint8_t(used)});
        with.insert(with.end(), b.begin(), b.begin() + long(used));
    }
    seeds.push_back(with);
    return seeds;
}
