#include "fuzz_job.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "bbm/BadBlockMgr.h"
#include "device_store.h"
#include "job.h"
#include "support/bbm_bench.h"

namespace fuzz {

namespace {

constexpr const char* kSchemeSelector = "Bad block handling type";

// Small parts of the family (the runner takes 16 blocks of 2 pages at least).
constexpr SmallDevice kDevices[] = {{16, 4}, {32, 4}, {17, 2}, {64, 2}, {24, 8}, {16, 2}, {64, 4}, {32, 16}};

// Enough for the longest chain of required features a scheme has.
constexpr int kMaxDiscoveryPasses = 96;

std::string g_scratch;

void RemoveScratch() {
    std::error_code ec;
    if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}

// One bench pass of a scheme with the features named set to `value`: build,
// power-up without bad blocks, the program road. Raises are expected (a
// feature missing or out of range).
void BenchPass(uint32_t number, const std::set<FeatureName>& preset, uint32_t value, std::set<FeatureName>& asked) {
    bbmtest::SchemeBench bench(bbmtest::Geometry::Small(16, 2048, 32, 4, 4));
    for (const FeatureName& f : preset) {
        if (f.text)
            bench.host().SetFeatureText(f.name, std::to_string(value));
        else
            bench.host().SetFeature(f.name, value);
    }
    auto built = bench.host().Call([&] { return bench.Build(int(number)); });
    if (!built.Raised() && bench.scheme()) {
        auto up = bench.host().Call([&] { return bench.PowerUp({}); });
        if (!up.Raised() && !*up.value) bench.host().Call([&] { bench.Program(); });
    }
    for (const sim::FeatureQuery& q : bench.host().FeatureQueries())
        if (q.name != kSchemeSelector) asked.insert({q.name, q.text});
}

// One job of the scheme on a small device, the features named set to
// `value`: the module's own features show here besides the scheme's.
void JobPass(uint32_t number, const std::set<FeatureName>& preset, uint32_t value, std::set<FeatureName>& asked) {
    progsim::JobOptions o;
    o.scheme = number;
    o.verbosity = -1;
    o.geometry_blocks = 32;
    o.geometry_pages = 4;
    o.fpga = progsim::FpgaKind::Standard;
    o.operations = {progsim::Op::Erase, progsim::Op::Program, progsim::Op::Verify};
    for (const FeatureName& f : preset) {
        if (f.text)
            o.text_features.push_back({f.name, std::to_string(value)});
        else
            o.features.push_back({f.name, value});
    }
    progsim::JobResult r;
    try {
        r = progsim::RunJob(o, progsim::JobIo());
    } catch (const std::exception&) {
        return;  // the fuzzing itself reports what goes wrong here
    }
    for (const sim::FeatureQuery& q : r.features_asked)
        if (q.name != kSchemeSelector) asked.insert({q.name, q.text});
}

void Fail(const std::string& what, const std::vector<std::string>& lines) {
    std::fprintf(stderr, "fuzz: the simulation saw %s:\n", what.c_str());
    for (const std::string& l : lines) std::fprintf(stderr, "  %s\n", l.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::string ByteReader::Text(size_t max_len) {
    const size_t n = Byte() % (max_len + 1);
    std::string s;
    for (size_t i = 0; i < n && !AtEnd(); ++i) s.push_back(char(Byte()));
    return s;
}

const std::string& ScratchDir() {
    if (g_scratch.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorv-fuzz-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        g_scratch = buf.data();
        std::atexit(RemoveScratch);
    }
    return g_scratch;
}

const std::vector<uint32_t>& RegisteredSchemes() {
    static const std::vector<uint32_t> numbers = [] {
        BadBlockMgr::ModuleReset();
        std::vector<uint32_t> v;
        for (int n = 0; n < BadBlockMgr::kMaxSchemes; ++n) {
            BadBlockMgr::QueryFn q = nullptr;
            if (BadBlockMgr::GetBBSchemeCallBack(n, &q)) v.push_back(uint32_t(n));
        }
        return v;
    }();
    return numbers;
}

namespace {

// ZORV_FUZZ_NAMES=DIR keeps the names found per scheme in DIR/scheme-N, one
// "N name" or "T name" line each, for the fuzzer's later processes (made by
// the same build: scripts/fuzz.sh empties DIR before each run).
std::string NamesFile(uint32_t number) {
    const char* dir = std::getenv("ZORV_FUZZ_NAMES");
    if (!dir || !*dir) return "";
    return std::string(dir) + "/scheme-" + std::to_string(number);
}

bool ReadNames(const std::string& file, std::vector<FeatureName>& names) {
    std::ifstream f(file);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line))
        if (line.size() > 2) names.push_back({line.substr(2), line[0] == 'T'});
    return true;
}

void WriteNames(const std::string& file, const std::vector<FeatureName>& names) {
    const std::string tmp = file + "." + std::to_string(::getpid());
    {
        std::ofstream f(tmp, std::ios::trunc);
        for (const FeatureName& n : names) f << (n.text ? "T " : "N ") << n.name << "\n";
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
}

std::vector<FeatureName> DiscoverNames(uint32_t number);

}  // namespace

const std::vector<FeatureName>& SchemeFeatureNames(uint32_t number) {
    static std::map<uint32_t, std::vector<FeatureName>> cache;
    auto it = cache.find(number);
    if (it != cache.end()) return it->second;
    const std::string file = NamesFile(number);
    std::vector<FeatureName> names;
    if (file.empty() || !ReadNames(file, names)) {
        names = DiscoverNames(number);
        if (!file.empty()) WriteNames(file, names);
    }
    return cache[number] = names;
}

namespace {

std::vector<FeatureName> DiscoverNames(uint32_t number) {
    // A scheme stops at the first feature it misses or refuses: each pass
    // sets every name found so far, to one value of a round per pass, until
    // a whole round finds no new name.
    static const uint32_t kRound[] = {1, 8, 0, 16, 2, 4};
    constexpr int kRoundLength = int(sizeof kRound / sizeof kRound[0]);
    std::set<FeatureName> known;
    int quiet = 0;
    for (int pass = 0; pass < kMaxDiscoveryPasses && quiet < kRoundLength; ++pass) {
        std::set<FeatureName> asked;
        BenchPass(number, known, kRound[pass % kRoundLength], asked);
        const size_t before = known.size();
        known.insert(asked.begin(), asked.end());
        quiet = known.size() == before ? quiet + 1 : 0;
    }
    std::set<FeatureName> asked;
    JobPass(number, {}, 0, asked);
    JobPass(number, known, 1, asked);
    known.insert(asked.begin(), asked.end());
    return std::vector<FeatureName>(known.begin(), known.end());
}

}  // namespace

progsim::JobOptions DecodeJob(ByteReader& in, uint32_t scheme) {
    progsim::JobOptions o;
    o.scheme = scheme;
    o.verbosity = -1;
    const uint8_t dev = in.Byte();
    const SmallDevice d = kDevices[dev % (sizeof kDevices / sizeof kDevices[0])];
    o.geometry_blocks = d.blocks;
    o.geometry_pages = d.pages;
    const uint8_t road = in.Byte();
    switch (road % 4) {
    case 0: o.fpga = progsim::FpgaKind::Standard; break;
    case 1: o.fpga = progsim::FpgaKind::Quickwave; break;
    default: o.fpga = progsim::FpgaKind::Accelerated; break;
    }
    o.operations = {progsim::Op::Erase};
    if (road & 0x10) o.operations.push_back(progsim::Op::BlankCheck);
    o.operations.push_back(progsim::Op::Program);
    o.operations.push_back(progsim::Op::Verify);
    if (road & 0x20) o.operations.push_back(progsim::Op::Read);
    o.window_blocks = 1u + (road >> 6) * 3u;  // 1, 4, 7, 10

    const uint8_t sockets = in.Byte() & 0x0F;
    o.sockets.clear();
    for (unsigned n = 1; n <= 4; ++n)
        if (!sockets || (sockets & (1u << (n - 1)))) o.sockets.push_back(n);
    o.sample_blocks = in.Byte() % (d.blocks + 1);  // 0: the runner's default

    const uint32_t max_bad = progsim::MaxBadBlocks(progsim::JobGeometry(o));
    const unsigned entries = in.Byte() % 8;
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned socket = 1u + (in.Byte() & 3u);
        const uint8_t b = in.Byte();
        // Mostly the device's first and last blocks, where schemes keep
        // their own blocks.
        uint32_t block = b & 0x7Fu;
        block = (b & 0x80) ? d.blocks - 1u - block % d.blocks : block % d.blocks;
        std::vector<uint32_t>& list = o.bad[socket];
        if (list.size() < max_bad && std::find(list.begin(), list.end(), block) == list.end()) list.push_back(block);
    }
    o.bad_given = true;
    return o;
}

uint8_t DeviceByte(SmallDevice d) {
    for (size_t i = 0; i < sizeof kDevices / sizeof kDevices[0]; ++i)
        if (kDevices[i].blocks == d.blocks && kDevices[i].pages == d.pages) return uint8_t(i);
    return 0;
}

std::vector<uint8_t> FeatureBytes(uint32_t scheme, const std::vector<progsim::NumericFeature>& set) {
    std::vector<uint8_t> out;
    for (const FeatureName& f : SchemeFeatureNames(scheme)) {
        auto it = std::find_if(set.begin(), set.end(),
                               [&](const progsim::NumericFeature& n) { return !f.text && n.name == f.name; });
        if (it == set.end()) {
            out.push_back(0);
            continue;
        }
        out.push_back(9);
        for (int sh = 24; sh >= 0; sh -= 8) out.push_back(uint8_t(it->value >> sh));
    }
    return out;
}

void DecodeFeatures(ByteReader& in, progsim::JobOptions& o) {
    const uint32_t blocks = o.geometry_blocks;
    for (const FeatureName& f : SchemeFeatureNames(o.scheme)) {
        const uint8_t sel = in.Byte();
        if (f.text) {
            if (sel % 4 == 0) continue;
            o.text_features.push_back({f.name, in.Text(32)});
            continue;
        }
        uint32_t v = 0;
        switch (sel % 10) {
        case 0: continue;  // not set
        case 1: v = 0; break;
        case 2: v = 1; break;
        case 3: v = blocks - 1; break;
        case 4: v = blocks; break;
        case 5: v = blocks + 1; break;
        case 6: v = 0xFFFFFFFFu; break;
        case 7: v = in.Byte(); break;
        case 8: v = 0x80000000u | in.Byte(); break;
        default: v = in.Word(); break;
        }
        o.features.push_back({f.name, v});
    }
}

void SetImage(progsim::JobOptions& o, std::vector<uint8_t> bytes) {
    const sim::NandGeometry g = progsim::JobGeometry(o);
    const size_t page = g.PageBytes();
    const size_t most = page * g.pagesPerBlock * g.blocks;
    if (bytes.size() > most) bytes.resize(most);
    if (bytes.empty()) bytes.resize(page, 0xFF);
    bytes.resize((bytes.size() + page - 1) / page * page, 0xFF);
    const std::string path = ScratchDir() + "/image.bin";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    f.close();
    if (!f) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    o.image_file = path;
    o.sample_blocks = 0;
}

namespace {

// Factory bad blocks carry 0x00 over the whole spare area of every page, so
// that a scheme sees them whatever spare word it takes the mark from: the
// job's devices come from a store made here.
void MarkBadBlocksEverywhere(progsim::JobOptions& o) {
    bool any = false;
    for (const auto& [socket, blocks] : o.bad) any = any || !blocks.empty();
    if (!any) return;
    const sim::NandGeometry g = progsim::JobGeometry(o);
    const std::string dir = ScratchDir() + "/devices";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    const size_t page = g.PageBytes(), main = size_t(g.mainWords) * g.BytesPerWord();
    std::vector<uint8_t> marked(page * g.pagesPerBlock, 0xFF);
    for (uint32_t p = 0; p < g.pagesPerBlock; ++p)
        std::fill(marked.begin() + long(p * page + main), marked.begin() + long((p + 1) * page), 0x00);
    for (const auto& [socket, blocks] : o.bad) {
        if (blocks.empty()) continue;
        sim::NandDevice dev(g, blocks);
        for (uint32_t b : blocks) dev.LoadRawBlock(b, marked);
        progsim::SaveStoredDevice(dir, socket, dev);
    }
    o.devices_dir = dir;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void RunAndCheck(const progsim::JobOptions& given) {
    progsim::JobOptions o = given;
    MarkBadBlocksEverywhere(o);
    // ZORV_FUZZ_VERBOSE=1 shows what a job did, to look into an input.
    static const bool verbose = std::getenv("ZORV_FUZZ_VERBOSE") != nullptr;
    // Scheme 0 manages no bad blocks and erases factory-bad blocks like any
    // other by design, and so does scheme 60 when "Bad Block Mark Masks" names
    // no mark code (its descriptor then reads no mark on a 16-bit part);
    // scheme 254 puts logical block 0 on block 0 whether it is bad or not.
    // For every other job such an erase destroys the only record that the
    // block is bad.
    bool erases_bad_by_design = o.scheme == 0;
    if (o.scheme == 60)
        for (const progsim::NumericFeature& f : o.features)
            if (f.name == "Bad Block Mark Masks" && f.value > 2) erases_bad_by_design = true;
    std::vector<std::string> violations;
    progsim::JobHooks hooks;
    hooks.inspect = [&](sim::NandDevice* const devices[4]) {
        for (int i = 0; i < 4; ++i) {
            if (!devices[i]) continue;
            for (const sim::NandViolation& v : devices[i]->Violations()) {
                if (v.kind == sim::NandViolationKind::FactoryBadErase &&
                    (erases_bad_by_design || (o.scheme == 254 && EndsWith(v.text, " factory-bad block 0"))))
                    continue;
                violations.push_back("socket " + std::to_string(4 - i) + ": " + v.text);
            }
        }
    };
    progsim::JobResult r;
    try {
        r = progsim::RunJob(o, progsim::JobIo(), hooks);
    } catch (const progsim::UsageError& e) {
        if (verbose) std::fprintf(stderr, "fuzz: job refused: %s\n", e.what());
        return;
    } catch (const std::exception& e) {
        Fail("an exception leave the job", {e.what()});
    }
    if (verbose) {
        std::fprintf(stderr, "fuzz: scheme %u on %s, %s road, windows of %u, image %s of %u blocks, exit status %d\n",
                     unsigned(o.scheme), r.geometry.c_str(), r.fpga.c_str(), unsigned(o.window_blocks),
                     r.image_source.c_str(), unsigned(r.image_blocks), r.exit_status);
        std::string line = " ";
        for (const std::string& op : r.operations) line += " " + op;
        line += ", sockets";
        for (unsigned s : o.sockets) line += " " + std::to_string(s);
        for (const auto& [socket, blocks] : o.bad)
            for (uint32_t b : blocks) line += ", bad " + std::to_string(socket) + ":" + std::to_string(b);
        std::fprintf(stderr, "%s\n", line.c_str());
        for (const progsim::SocketResult& s : r.sockets)
            std::fprintf(stderr, "  %s\n", progsim::SocketLine(s).c_str());
        for (const progsim::NumericFeature& f : o.features)
            std::fprintf(stderr, "  feature \"%s\"=%u\n", f.name.c_str(), unsigned(f.value));
        for (const progsim::TextFeature& f : o.text_features)
            std::fprintf(stderr, "  feature \"%s\"=\"%s\"\n", f.name.c_str(), f.text.c_str());
        for (const progsim::RaisedError& e : r.errors)
            std::fprintf(stderr, "  %s: error %u (%s line %u) %s\n", e.operation.c_str(), unsigned(e.code),
                         e.file.c_str(), unsigned(e.line), e.message.c_str());
    }
    if (!r.host_faults.empty()) Fail("host faults", r.host_faults);
    if (!violations.empty()) Fail("device violations", violations);
    std::vector<std::string> sim_faults;
    for (const progsim::RaisedError& e : r.errors)
        if (e.simulator) sim_faults.push_back(e.operation + ": " + e.message);
    if (!sim_faults.empty()) Fail("simulator faults", sim_faults);
}

}  // namespace fuzz
