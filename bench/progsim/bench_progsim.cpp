// bench_progsim [--blocks N] [--runs N] [--road standard|accelerated|quickwave]
//
// Programs and verifies an image (by default the whole device: 8192 blocks
// x 64 pages x 2112 bytes) on four sockets through the module, the FPGA and
// the devices, on each road, and sets the time beside copying the same
// bytes into four buffers with memcpy and comparing them with memcmp. Each
// road and the copy are run alike (--runs times, 3 by default) and the
// median run is shown: seconds, MB/s (image bytes per second; every socket
// gets all of them), the ratio, the processor time (user and system) and
// the page faults of program and verify, and the process's peak memory.
// Goals: at most 2.5x the memcpy/memcmp figure on the processor road
// (standard), 1.5x on the sequencer's (accelerated), 2x on the Quickwave
// stream.
//
// Scheme 0 (no bad-block handling) lets the image cover the whole device.
// The simulated devices lay out their storage before the job, as a real
// part's cells are there before it is programmed: the times are the stack's,
// not the host system's page zeroing. The devices of the four sockets share
// the bytes of the pages they hold alike, so they cost the image's bytes
// once; the copy's four buffers are reused over the image in pieces, so that
// it does not set the peak.
//
// The Quickwave road streams the image through the FPGA's mass-storage
// engine. progsim's job runner hands the module memory windows only, so that
// road runs here on a rig of its own: the module's algorithm from its device
// definition on the Quickwave FPGA, the host's stream over the image, and
// stream windows of the same size.
#include <sys/resource.h>

#include <algorithm>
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
#include "nand/page_store.h"
#include "image_source.h"
#include "job.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double MBps(uint64_t bytes, double s) { return s > 0 ? double(bytes) / 1e6 / s : 0; }

// Processor time and page faults of the process.
struct Usage {
    double user = 0, sys = 0;
    uint64_t faults = 0;
    static Usage Now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return {secs(u.ru_utime), secs(u.ru_stime), uint64_t(u.ru_minflt)};
    }
    Usage operator-(const Usage& o) const { return {user - o.user, sys - o.sys, faults - o.faults}; }
    Usage operator+(const Usage& o) const { return {user + o.user, sys + o.sys, faults + o.faults}; }
};

// One run of program and verify (or of the copy).
struct RunTimes {
    double program = 0, verify = 0;
    Usage use;
    bool passed = true;
    double Total() const { return program + verify; }
};

// The run of median total time.
RunTimes Median(std::vector<RunTimes> runs) {
    std::sort(runs.begin(), runs.end(), [](const RunTimes& a, const RunTimes& b) { return a.Total() < b.Total(); });
    return runs[runs.size() / 2];
}

// Four copies and four compares of the image: what program and verify on
// four sockets amount to with no programmer in between. The four buffers
// take the image a piece at a time (each piece far larger than the caches),
// so that they cost 256 MB whatever the image.
RunTimes MemoryBaselineRun(const std::vector<uint8_t>& image) {
    constexpr size_t kPiece = size_t(64) << 20;
    const size_t piece = std::min(kPiece, image.size());
    std::vector<std::vector<uint8_t>> sockets(4, std::vector<uint8_t>(piece, 0xFF));  // touched before the clock
    RunTimes t;
    const Usage before = Usage::Now();
    const auto start = std::chrono::steady_clock::now();
    int differ = 0;
    for (size_t at = 0; at < image.size(); at += piece) {
        const size_t n = std::min(piece, image.size() - at);
        for (auto& s : sockets) std::memcpy(s.data(), image.data() + at, n);
        for (auto& s : sockets) differ += std::memcmp(s.data(), image.data() + at, n) != 0;
    }
    t.program = Seconds(start);
    t.use = Usage::Now() - before;
    if (differ) std::printf("memcmp found a difference\n");
    return t;
}

long PeakMemoryMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;  // kilobytes on Linux
}

// What the sockets' devices hold in page bytes now, each distinct content once.
double DeviceMiB(const sim::NandGeometry& g) {
    const sim::PageStore probe(g.PageBytes());
    return double(probe.PiecesInUse()) * g.PageBytes() / (1024.0 * 1024.0);
}

struct QuickwaveTimes {
    RunTimes run;
    bool verified = false;  // the module has the verify road
    std::string problem;
    double device_mib = 0;
};

// Program and verify of the image through the stream windows of the
// Quickwave road.
QuickwaveTimes QuickwaveRun(const sim::NandGeometry& g, const std::vector<uint8_t>& image, uint32_t blocks,
                            uint32_t window_blocks) {
    QuickwaveTimes t;
    t.run.passed = false;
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
    stream.SetImageView(image.data(), image.size());
    host.SetImageView(image.data(), image.size(), image.size());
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
    auto pass = [&](int (StdNand::*op)(ImagePageInfo&), const char* what, double* seconds) {
        const Usage before = Usage::Now();
        const auto start = std::chrono::steady_clock::now();
        const sim::WindowRun run = windows.Deliver(image, blocks, [&](ImagePageInfo& w) {
            w.window_kind = 4;  // a stream window
            return step(what, [&] { return (nand->*op)(w); });
        });
        *seconds = Seconds(start);
        t.run.use = t.run.use + (Usage::Now() - before);
        return run.result;
    };
    if (status == 0) status = pass(&StdNand::Program, "program", &t.run.program);
    if (status == 0) {
        const int v = pass(&StdNand::Verify, "verify", &t.run.verify);
        t.verified = t.problem.find("verify: host exception 33") == std::string::npos;
        if (!t.verified) t.problem.clear();
        status = t.verified ? v : 0;
    }
    step("power-down", [&] { return nand->PowerDown(); });
    t.device_mib = DeviceMiB(g);
    t.run.passed = status == 0 && t.problem.empty() && host.DutErrors().empty() && !host.QWCalls().empty();
    if (host.QWCalls().empty() && t.problem.empty()) t.problem = "the job did not take the stream";
    ZorvAlgorithm::AlgorithmDestruct(alg);
    return t;
}

// One run of a road through progsim's job runner.
RunTimes JobRun(progsim::FpgaKind road, const progsim::JobImage& image, uint32_t blocks, double* device_mib) {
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
    progsim::JobHooks hooks;
    const sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    hooks.inspect = [&](sim::NandDevice* const*) { *device_mib = DeviceMiB(g); };
    const progsim::JobResult r = progsim::RunJob(o, io, hooks, &image);
    RunTimes t;
    for (const progsim::OperationRecord& op : r.ran) {
        if (op.name != "program" && op.name != "verify") continue;
        (op.name == "program" ? t.program : t.verify) = op.seconds;
        t.use = t.use + Usage{op.user_seconds, op.system_seconds, op.minor_faults};
    }
    t.passed = r.exit_status == 0;
    if (!t.passed) {
        std::fputs(err.str().c_str(), stderr);
        for (const progsim::SocketResult& s : r.sockets) std::fprintf(stderr, "%s\n", progsim::SocketLine(s).c_str());
    }
    return t;
}

void PrintRow(const std::string& label, const RunTimes& t, uint64_t bytes, double base, double goal) {
    std::printf("%-28s %8.3f s %8.1f MB/s", label.c_str(), t.Total(), MBps(bytes, t.Total()));
    if (goal > 0) std::printf("  ratio %.2f (goal %.1f)", base > 0 ? t.Total() / base : 0.0, goal);
    std::printf("  user %.3f s sys %.3f s, %llu page faults%s\n", t.use.user, t.use.sys,
                static_cast<unsigned long long>(t.use.faults), t.passed ? "" : "  [the job did not pass]");
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t blocks = sim::NandGeometry::BuiltInPart().blocks;
    int runs = 3;
    const std::vector<progsim::FpgaKind> all_roads{progsim::FpgaKind::Standard, progsim::FpgaKind::Accelerated,
                                                   progsim::FpgaKind::Quickwave};
    std::vector<progsim::FpgaKind> roads = all_roads;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--blocks" && i + 1 < argc) {
            blocks = uint32_t(std::stoul(argv[++i]));
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (a == "--road" && i + 1 < argc) {
            const std::string r = argv[++i];
            roads.clear();
            for (progsim::FpgaKind k : all_roads)
                if (r == progsim::FpgaName(k)) roads = {k};
            if (roads.empty()) {
                std::fprintf(stderr, "bench_progsim: --road %s: not one of standard, accelerated, quickwave\n",
                             r.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: bench_progsim [--blocks N] [--runs N] [--road standard|accelerated|quickwave]\n");
            return 2;
        }
    }

    const sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    const progsim::JobImage job_image = progsim::SampleImage(g, blocks);
    const std::vector<uint8_t>& image = job_image.bytes;
    std::vector<RunTimes> base_runs;
    for (int run = 0; run < runs; ++run) base_runs.push_back(MemoryBaselineRun(image));
    const RunTimes base = Median(base_runs);
    std::printf("image: %u blocks x %u pages x %u bytes = %.1f MB, four sockets; median of %d runs\n",
                unsigned(blocks), unsigned(g.pagesPerBlock), unsigned(g.PageBytes()), double(image.size()) / 1e6,
                runs);
    PrintRow("memcpy+memcmp x4", base, image.size(), 0, 0);

    int status = 0;
    for (progsim::FpgaKind road : roads) {
        const bool qw = road == progsim::FpgaKind::Quickwave;
        const double goal = road == progsim::FpgaKind::Standard ? 2.5 : qw ? 2.0 : 1.5;
        std::vector<RunTimes> times;
        double device_mib = 0;
        bool verified = true;
        for (int run = 0; run < runs; ++run) {
            if (qw) {
                const QuickwaveTimes q = QuickwaveRun(g, image, blocks, progsim::JobOptions().window_blocks);
                times.push_back(q.run);
                device_mib = q.device_mib;
                verified = q.verified;
                if (!q.problem.empty()) std::fprintf(stderr, "quickwave: %s\n", q.problem.c_str());
            } else {
                try {
                    times.push_back(JobRun(road, job_image, blocks, &device_mib));
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "bench_progsim: %s\n", e.what());
                    return 2;
                }
            }
        }
        const RunTimes t = Median(times);
        const std::string name = qw ? "quickwave" : progsim::FpgaName(road);
        std::printf("  %-26s %8.3f s %8.1f MB/s\n", (name + " program").c_str(), t.program, MBps(image.size(), t.program));
        if (verified)
            std::printf("  %-26s %8.3f s %8.1f MB/s\n", (name + " verify").c_str(), t.verify, MBps(image.size(), t.verify));
        else
            std::printf("  %-26s %s\n", (name + " verify").c_str(), "(not in this build)");
        PrintRow(name + (verified ? " program+verify" : " program"), t, image.size(), base.Total(), goal);
        std::printf("  %-26s %8.1f MiB held by the four devices, peak memory so far %ld MiB\n", "memory",
                    device_mib, PeakMemoryMiB());
        for (const RunTimes& r : times)
            if (!r.passed) status = 1;
    }
    std::printf("peak memory: %ld MiB\n", PeakMemoryMiB());
    return status;
}
