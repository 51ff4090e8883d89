// Runs a harness over its corpus without the fuzzer: every file named, or
// every file in the folders named. With --write-seeds DIR it writes the
// harness's seed inputs there instead (seed-00, seed-01, ...).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_job.h"

// The harness linked into this program supplies this function, as it does FuzzSeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// Gives 1 only for a file that cannot be opened; the harness's own return value is not looked at.
int Replay(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Printed before the run, so that if the harness ends the process the last line of output
    // already names the input.
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.string().c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int WriteSeeds(const fs::path& dir) {
    std::error_code ec;
    // The error code is not looked at here: if the folder is missing, opening the first seed file
    // fails and the check below reports it.
    fs::create_directories(dir, ec);
    const std::vector<std::vector<uint8_t>> seeds = FuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%02zu", i);
        std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
        // A failed open is caught here as well, since a write to a stream that did not open leaves
        // it failed.
        if (!f) {
            std::fprintf(stderr, "replay: cannot write %s\n", (dir / name).string().c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "replay: %zu seeds in %s\n", seeds.size(), dir.string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) return WriteSeeds(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|DIR...  |  --write-seeds DIR\n", argv[0]);
        return 2;
    }
    int failed = 0;
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        if (fs::is_directory(p)) {
            std::vector<fs::path> files;
            // Does not go down into subfolders; entries that are not regular files are skipped.
            for (const fs::directory_entry& e : fs::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            // A directory iterator promises no order, so sorting keeps the run order the same each
            // time.
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) {
                // Or-ing keeps an earlier failure while the remaining files still run.
                failed |= Replay(f);
                ++runs;
            }
        } else {
            failed |= Replay(p);
            ++runs;
        }
    }
    if (!failed) std::fprintf(stderr, "replay: %zu inputs, no fault\n", runs);
    return failed;
}
