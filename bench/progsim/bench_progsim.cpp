// bench_progsim [--blocks N] [--runs N] [--road standard|accelerated|quickwave] [--image FILE]
//
// Times the job a user runs: `progsim --scheme 0 --fpga ROAD --image FILE
// --report R erase program verify` on four sockets, by default on the whole device
// (8192 blocks x 64 pages x 2112 bytes; with --blocks N on a part of N
// blocks, `--geometry N`), each run a fresh process reading the image file
// and programming new devices. Program+verify seconds are the report's, as
// the job timed them; the processor time, page faults and peak memory are
// the whole process's. Beside every run of a road the same bytes are copied
// into four buffers with memcpy and compared back with memcmp in this
// process (the copy limit), so that each ratio sets two figures of one
// moment of the machine side by side. Shown per road: the median of --runs
// runs (3 by default), the ratio's median and its range over the runs.
// Goals: at most 2.2x the copy on the processor road (standard), 1.4x on
// the sequencer's (accelerated), 1.5x on the Quickwave stream; peak memory
// at most 1.5 image sizes.
//
// The image is the sample image over the whole part, written to a
// temporary file unless --image names one; the scheme is None (scheme 0),
// which programs every block. On the Quickwave FPGA the job streams the
// image through the engine's mass storage, as a Quickwave programmer's host
// does; the report says which road each operation took, and a run whose
// program or verify did not take it does not count as passed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_io.h"
#include "image_source.h"
#include "job.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double MBps(uint64_t bytes, double s) { return s > 0 ? double(bytes) / 1e6 / s : 0; }

// Processor time and page faults (of this process, or of a child).
struct Usage {
    double user = 0, sys = 0;
    uint64_t faults = 0;
    long peak_kib = 0;
    static Usage Of(const rusage& u) {
        auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return {secs(u.ru_utime), secs(u.ru_stime), uint64_t(u.ru_minflt), u.ru_maxrss};
    }
    static Usage Now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return Of(u);
    }
    Usage operator-(const Usage& o) const { return {user - o.user, sys - o.sys, faults - o.faults, peak_kib}; }
};

// One run of program and verify (or of the copy).
struct RunTimes {
    double program = 0, verify = 0;
    Usage use;
    bool passed = true;
    double ratio = 0;  // to the copy beside it
    double Total() const { return program + verify; }
};

// The copy limit: four copies and four compares of the image, what program
// and verify on four sockets amount to with no programmer in between. The
// four buffers take the image a piece at a time (each piece far larger
// than the caches), so that they cost 256 MB whatever the image.
RunTimes CopyRun(const progsim::ImageBytes& image) {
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

// Runs `args` as a fresh process, its output thrown away; answers its
// exit status and what it used.
int RunProcess(const std::vector<std::string>& args, Usage* use) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid) return -1;
    *use = Usage::Of(u);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

nlohmann::json ReadJson(const std::string& path) {
    std::ifstream in(path);
    nlohmann::json j;
    try {
        in >> j;
    } catch (const std::exception&) {
        return nlohmann::json();
    }
    return j;
}

// One job of a road in a fresh process, timed by its report.
RunTimes RoadRun(progsim::FpgaKind road, const std::string& image_file, uint32_t blocks, const std::string& report) {
    RunTimes t;
    std::remove(report.c_str());
    std::vector<std::string> args{ZORV_PROGSIM_PATH, "--scheme",  "0",       "--fpga", progsim::FpgaName(road),
                                  "--image",         image_file, "--report", report};
    if (blocks != sim::NandGeometry::BuiltInPart().blocks) {
        args.push_back("--geometry");
        args.push_back(std::to_string(blocks));
    }
    for (const char* op : {"erase", "program", "verify"}) args.push_back(op);
    const int status = RunProcess(args, &t.use);
    const nlohmann::json j = ReadJson(report);
    t.passed = status == 0 && j.is_object();
    if (!j.is_object()) return t;
    for (const nlohmann::json& op : j["operation_results"]) {
        const std::string name = op.value("operation", std::string());
        if (name != "program" && name != "verify") continue;
        (name == "program" ? t.program : t.verify) = op.value("seconds", 0.0);
        if (road == progsim::FpgaKind::Quickwave && !op.value("quickwave_road", false)) {
            std::fprintf(stderr, "bench_progsim: %s did not take the Quickwave road\n", name.c_str());
            t.passed = false;
        }
    }
    return t;
}

double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The run of median total time.
RunTimes Median(std::vector<RunTimes> runs) {
    std::sort(runs.begin(), runs.end(), [](const RunTimes& a, const RunTimes& b) { return a.Total() < b.Total(); });
    return runs[runs.size() / 2];
}

void PrintRow(const std::string& label, const std::vector<RunTimes>& runs, uint64_t bytes, double goal) {
    const RunTimes t = Median(runs);
    std::printf("%-28s %8.3f s %8.1f MB/s", label.c_str(), t.Total(), MBps(bytes, t.Total()));
    if (goal > 0) {
        std::vector<double> ratios;
        for (const RunTimes& r : runs) ratios.push_back(r.ratio);
        std::printf("  ratio %.2f (%.2f to %.2f, goal %.1f)", MedianOf(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    goal);
    }
    std::printf("  user %.3f s sys %.3f s, %llu page faults%s\n", t.use.user, t.use.sys,
                static_cast<unsigned long long>(t.use.faults), t.passed ? "" : "  [the job did not pass]");
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t blocks = sim::NandGeometry::BuiltInPart().blocks;
    int runs = 3;
    std::string image_file;
    const std::vector<progsim::FpgaKind> all_roads{progsim::FpgaKind::Standard, progsim::FpgaKind::Accelerated,
                                                   progsim::FpgaKind::Quickwave};
    std::vector<progsim::FpgaKind> roads = all_roads;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--blocks" && i + 1 < argc) {
            blocks = uint32_t(std::stoul(argv[++i]));
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (a == "--image" && i + 1 < argc) {
            image_file = argv[++i];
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
                         "usage: bench_progsim [--blocks N] [--runs N] [--road standard|accelerated|quickwave] "
                         "[--image FILE]\n");
            return 2;
        }
    }

    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    const bool made = image_file.empty();
    const std::string scratch = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                "/bench_progsim_" + std::to_string(getpid());
    const std::string report = scratch + ".json";
    try {
        if (made) {
            image_file = scratch + ".bin";
            const progsim::JobImage sample = progsim::SampleImage(g, blocks);
            progsim::ReplaceFile(image_file, sample.bytes.data(), sample.bytes.size(), "image");
        }
        if (blocks != g.blocks) g.blocks = blocks;
        const progsim::JobImage image = progsim::LoadImageFile(image_file, g);
        const uint64_t bytes = image.bytes.size();
        std::printf("image: %u blocks x %u pages x %u bytes = %.1f MB, four sockets; median of %d runs\n",
                    unsigned(image.blocks), unsigned(g.pagesPerBlock), unsigned(g.PageBytes()), double(bytes) / 1e6,
                    runs);

        // Round by round: the copy, then each road beside it.
        std::vector<RunTimes> copies;
        std::vector<std::vector<RunTimes>> times(roads.size());
        for (int run = 0; run < runs; ++run) {
            for (size_t r = 0; r < roads.size(); ++r) {
                const RunTimes copy = CopyRun(image.bytes);
                copies.push_back(copy);
                RunTimes t = RoadRun(roads[r], image_file, image.blocks, report);
                t.ratio = copy.Total() > 0 ? t.Total() / copy.Total() : 0;
                times[r].push_back(t);
            }
        }
        std::remove(report.c_str());
        if (made) std::remove(image_file.c_str());

        PrintRow("memcpy+memcmp x4", copies, bytes, 0);
        int status = 0;
        for (size_t r = 0; r < roads.size(); ++r) {
            const bool qw = roads[r] == progsim::FpgaKind::Quickwave;
            const double goal = roads[r] == progsim::FpgaKind::Standard ? 2.2 : qw ? 1.5 : 1.4;
            const std::string name = qw ? "quickwave" : progsim::FpgaName(roads[r]);
            const RunTimes t = Median(times[r]);
            std::printf("  %-26s %8.3f s %8.1f MB/s\n", (name + " program").c_str(), t.program, MBps(bytes, t.program));
            std::printf("  %-26s %8.3f s %8.1f MB/s\n", (name + " verify").c_str(), t.verify, MBps(bytes, t.verify));
            PrintRow(name + " program+verify", times[r], bytes, goal);
            long peak = 0;
            for (const RunTimes& x : times[r]) peak = std::max(peak, x.use.peak_kib);
            std::printf("  %-26s %8ld MiB, %.2f image sizes (goal 1.5)\n", "peak memory of the process", peak / 1024,
                        double(peak) * 1024 / double(bytes));
            for (const RunTimes& x : times[r])
                if (!x.passed) status = 1;
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_progsim: %s\n", e.what());
        std::remove(report.c_str());
        if (made) std::remove(image_file.c_str());
        return 2;
    }
}
