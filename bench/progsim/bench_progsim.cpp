// bench_progsim [--blocks N] [--road standard|accelerated|quickwave]
//
// Programs and verifies an image (by default the whole device: 8192 blocks
// x 64 pages x 2112 bytes) on four sockets through the module, the FPGA and
// the devices, on each road, and sets the time beside copying the same
// bytes into four buffers with memcpy and comparing them with memcmp (the
// best of three runs). Prints seconds, MB/s (image bytes per second; every
// socket gets all of them) and the ratio, and the process's peak memory.
// Goal: within 3x of the memcpy/memcmp figure on the FPGA's two roads, the
// sequencer's (accelerated) and the Quickwave stream; the processor road
// (standard) is measured beside them.
//
// Scheme 0 (no bad-block handling) lets the image cover the whole device.
// The simulated devices lay out their storage before the job, as a real
// part's cells are there before it is programmed: the times are the stack's,
// not the host system's page zeroing.
//
// The Quickwave road streams the image through the FPGA's mass-storage
// engine. progsim's job runner hands the module memory windows only, so that
// road runs here on a rig of its own: the module's algorithm from its device
// definition on the Quickwave FPGA, the host's stream over the image, and
// stream windows of the same size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "fpga/programmer.h"
#include "host/image_windows.h"
#include "host/qw_stream.h"
#include "image_source.h"
#include "job.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double MBps(uint64_t bytes, double s) { return s > 0 ? double(bytes) / 1e6 / s : 0; }

// Four copies and four compares of the image: what program and verify on
// four sockets amount to with no programmer in between. The best of three
// runs, so that a disturbance of the machine does not flatter the ratio.
double MemoryBaseline(const std::vector<uint8_t>& image) {
    std::vector<std::vector<uint8_t>> sockets(4, std::vector<uint8_t>(image.size()));
    for (auto& s : sockets) std::memset(s.data(), 0xFF, s.size());  // touch the pages first
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        int differ = 0;
        for (auto& s : sockets) std::memcpy(s.data(), image.data(), image.size());
        for (auto& s : sockets) differ += std::memcmp(s.data(), image.data(), image.size()) != 0;
        const double t = Seconds(start);
        if (differ) std::printf("memcmp found a difference\n");
        if (run == 0 || t < best) best = t;
    }
    return best;
}

long PeakMemoryMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;  // kilobytes on Linux
}

struct QuickwaveTimes {
    double program = 0, verify = 0;
    bool verified = false;  // the module has the verify road
    bool passed = false;
    std::string problem;
};

// Program and verify of the image through the stream windows of the
// Quickwave road.
QuickwaveTimes QuickwaveRun(const sim::NandGeometry& g, const std::vector<uint8_t>& image, uint32_t blocks,
                            uint32_t window_blocks) {
    QuickwaveTimes t;
    sim::ProgrammerConfig cfg;
    cfg.fpga_version = 0xF112;
    cfg.fpga_revision = 2;
    cfg.geometry = g;
    sim::Programmer programmer(cfg);
    for (unsigned s = 0; s < 4; ++s) programmer.Device(s).ReserveStorage(blocks);
    sim::SimHost& host = programmer.Host();
    sim::FpgaModel& fpga = programmer.Fpga();
    sim::QwStream stream(host, sim::QwStream::Engine{[&fpga](uint64_t pos) { return fpga.MassStorageReadAhead(pos); },
                                                     [&fpga] { return fpga.MassStorageReadPointer(); }});
    fpga.AttachMassStorage(stream.Medium());
    stream.SetImage(image);
    host.SetImage(image);
    host.SetFeature("Bad block handling type", 0);
    BadBlockMgr::ModuleReset();
    StdNand::ModuleReset();
    ZorvAlgorithm* alg = AlgoCreate();
    if (!alg) {
        t.problem = "no algorithm";
        return t;
    }
    StdNand* nand = static_cast<StdNand*>(static_cast<FlashAlg*>(alg));
    nand->ProgApiPtrSet(&host);
    auto step = [&](const char* what, auto&& f) {
        auto r = host.Call(f);
        if (r.Raised()) {
            if (t.problem.empty()) t.problem = std::string(what) + ": " + r.exception->what();
            return -1;
        }
        return int(*r.value);
    };
    int status = step("initialize", [&] { return nand->Initialize(); });
    if (status == 0) status = step("power-up", [&] { return nand->PowerUp(); });
    sim::ImageWindows windows(g.PageBytes() * g.pagesPerBlock, window_blocks);
    auto pass = [&](int (StdNand::*op)(ImagePageInfo&), const char* what) {
        const auto start = std::chrono::steady_clock::now();
        const sim::WindowRun run = windows.Deliver(image, blocks, [&](ImagePageInfo& w) {
            w.window_kind = 4;  // a stream window
            return step(what, [&] { return (nand->*op)(w); });
        });
        return std::make_pair(run.result, Seconds(start));
    };
    if (status == 0) {
        const auto p = pass(&StdNand::Program, "program");
        t.program = p.second;
        status = p.first;
    }
    if (status == 0) {
        const auto v = pass(&StdNand::Verify, "verify");
        t.verified = t.problem.find("verify: host exception 33") == std::string::npos;
        if (!t.verified) t.problem.clear();
        t.verify = v.second;
        status = t.verified ? v.first : 0;
    }
    step("power-down", [&] { return nand->PowerDown(); });
    t.passed = status == 0 && t.problem.empty() && host.DutErrors().empty() && !host.QWCalls().empty();
    if (host.QWCalls().empty() && t.problem.empty()) t.problem = "the job did not take the stream";
    ZorvAlgorithm::AlgorithmDestruct(alg);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t blocks = sim::NandGeometry::BuiltInPart().blocks;
    std::vector<progsim::FpgaKind> roads{progsim::FpgaKind::Standard, progsim::FpgaKind::Accelerated,
                                         progsim::FpgaKind::Quickwave};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--blocks" && i + 1 < argc) {
            blocks = uint32_t(std::stoul(argv[++i]));
        } else if (a == "--road" && i + 1 < argc) {
            const std::string r = argv[++i];
            roads = {r == "standard"    ? progsim::FpgaKind::Standard
                     : r == "quickwave" ? progsim::FpgaKind::Quickwave
                                        : progsim::FpgaKind::Accelerated};
        } else {
            std::fprintf(stderr, "usage: bench_progsim [--blocks N] [--road standard|accelerated|quickwave]\n");
            return 2;
        }
    }

    const sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    const progsim::JobImage job_image = progsim::SampleImage(g, blocks);
    const std::vector<uint8_t>& image = job_image.bytes;
    const double base = MemoryBaseline(image);
    std::printf("image: %u blocks x %u pages x %u bytes = %.1f MB, four sockets\n", unsigned(blocks),
                unsigned(g.pagesPerBlock), unsigned(g.PageBytes()), double(image.size()) / 1e6);
    std::printf("%-28s %10.3f s %10.1f MB/s\n", "memcpy+memcmp x4", base, MBps(image.size(), base));

    int status = 0;
    for (progsim::FpgaKind road : roads) {
        if (road == progsim::FpgaKind::Quickwave) {
            const QuickwaveTimes q = QuickwaveRun(g, image, blocks, progsim::JobOptions().window_blocks);
            std::printf("  %-26s %10.3f s %10.1f MB/s\n", "quickwave program", q.program, MBps(image.size(), q.program));
            if (q.verified)
                std::printf("  %-26s %10.3f s %10.1f MB/s\n", "quickwave verify", q.verify, MBps(image.size(), q.verify));
            else
                std::printf("  %-26s %s\n", "quickwave verify", "(not in this build)");
            const double t = q.program + q.verify;
            std::printf("%-28s %10.3f s %10.1f MB/s  ratio %.2f (goal 3)%s\n",
                        q.verified ? "quickwave program+verify" : "quickwave program", t, MBps(image.size(), t),
                        base > 0 ? t / base : 0.0, q.passed ? "" : "  [the job did not pass]");
            if (!q.passed) {
                status = 1;
                if (!q.problem.empty()) std::fprintf(stderr, "quickwave: %s\n", q.problem.c_str());
            }
            continue;
        }
        progsim::JobOptions o;
        o.operations = {progsim::Op::Program, progsim::Op::Verify};
        o.scheme = 0;
        o.sample_blocks = blocks;
        o.fpga = road;
        o.verbosity = -1;
        o.reserve_blocks = blocks;
        o.image_blocks_only = true;  // the times are those of the image's bytes
        std::ostringstream err;
        progsim::JobIo io;
        io.err = &err;
        progsim::JobResult r;
        try {
            r = progsim::RunJob(o, io, progsim::JobHooks(), &job_image);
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
