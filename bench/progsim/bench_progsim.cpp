// bench_progsim [--blocks N] [--road standard|accelerated]
//
// Programs and verifies an image (by default the whole device: 8192 blocks
// x 64 pages x 2112 bytes) on four sockets through the module, the FPGA and
// the devices, on each FPGA road, and sets the time beside copying the same
// bytes into four buffers with memcpy and comparing them with memcmp. Prints
// seconds, MB/s (image bytes per second; every socket gets all of them) and
// the ratio, and the process's peak memory. Goal: within 3x of the
// memcpy/memcmp figure on both roads.
//
// Scheme 0 (no bad-block handling) lets the image cover the whole device.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "image_source.h"
#include "job.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double MBps(uint64_t bytes, double s) { return s > 0 ? double(bytes) / 1e6 / s : 0; }

// Four copies and four compares of the image: what program and verify on
// four sockets amount to with no programmer in between.
double MemoryBaseline(const std::vector<uint8_t>& image) {
    std::vector<std::vector<uint8_t>> sockets(4, std::vector<uint8_t>(image.size()));
    for (auto& s : sockets) std::memset(s.data(), 0xFF, s.size());  // touch the pages first
    const auto start = std::chrono::steady_clock::now();
    int differ = 0;
    for (auto& s : sockets) std::memcpy(s.data(), image.data(), image.size());
    for (auto& s : sockets) differ += std::memcmp(s.data(), image.data(), image.size()) != 0;
    const double t = Seconds(start);
    if (differ) std::printf("memcmp found a difference\n");
    return t;
}

long PeakMemoryMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t blocks = sim::NandGeometry::BuiltInPart().blocks;
    std::vector<progsim::FpgaKind> roads{progsim::FpgaKind::Standard, progsim::FpgaKind::Accelerated};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--blocks" && i + 1 < argc) {
            blocks = uint32_t(std::stoul(argv[++i]));
        } else if (a == "--road" && i + 1 < argc) {
            const std::string r = argv[++i];
            roads = {r == "standard" ? progsim::FpgaKind::Standard : progsim::FpgaKind::Accelerated};
        } else {
            std::fprintf(stderr, "usage: bench_progsim [--blocks N] [--road standard|accelerated]\n");
            return 2;
        }
    }

    const sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    const std::vector<uint8_t> image = progsim::SampleImage(g, blocks).bytes;
    const double base = MemoryBaseline(image);
    std::printf("image: %u blocks x %u pages x %u bytes = %.1f MB, four sockets\n", unsigned(blocks),
                unsigned(g.pagesPerBlock), unsigned(g.PageBytes()), double(image.size()) / 1e6);
    std::printf("%-28s %10.3f s %10.1f MB/s\n", "memcpy+memcmp x4", base, MBps(image.size(), base));

    int status = 0;
    for (progsim::FpgaKind road : roads) {
        progsim::JobOptions o;
        o.operations = {progsim::Op::Program, progsim::Op::Verify};
        o.scheme = 0;
        o.sample_blocks = blocks;
        o.fpga = road;
        o.verbosity = -1;
        std::ostringstream err;
        progsim::JobIo io;
        io.err = &err;
        progsim::JobResult r;
        try {
            r = progsim::RunJob(o, io);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_progsim: %s\n", e.what());
            return 2;
        }
        double t = 0;
        for (const progsim::OperationRecord& op : r.ran)
            if (op.name == "program" || op.name == "verify") {
                t += op.seconds;
                std::printf("  %-26s %10.3f s %10.1f MB/s\n", (std::string(progsim::FpgaName(road)) + " " + op.name).c_str(),
                            op.seconds, MBps(image.size(), op.seconds));
            }
        const std::string label = std::string(progsim::FpgaName(road)) + " program+verify";
        std::printf("%-28s %10.3f s %10.1f MB/s  ratio %.2f (goal 3)%s\n", label.c_str(), t, MBps(image.size(), t),
                    base > 0 ? t / base : 0.0, r.exit_status == 0 ? "" : "  [the job did not pass]");
        if (r.exit_status != 0) {
            status = 1;
            std::fputs(err.str().c_str(), stderr);
            for (const progsim::SocketResult& s : r.sockets) std::fprintf(stderr, "%s\n", progsim::SocketLine(s).c_str());
        }
    }
    std::printf("peak memory: %ld MiB\n", PeakMemoryMiB());
    return status;
}
