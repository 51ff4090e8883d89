// Every registered scheme, a whole job each time, with each special feature
// it asks for at the values where bounds break (0, 1, around the device's
// block count, all ones) and with factory bad blocks at the device's first
// and last blocks. A scheme may refuse a setting or fail a socket; it may
// never address outside the device, erase a factory-bad block, crash or
// allocate without bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "support/bbm_bench.h"
#include "sweep_job.h"

namespace {

using sweep::BadLists;
using sweep::Job;
using sweep::Outcome;
using sweep::Setting;

constexpr uint32_t kBlocks = 16;
const char kMissing[] = "Missing parameter: ";

// Read by the algorithm for every scheme and handed to the schemes through
// their parameters: they are swept with each scheme's own.
const std::vector<std::string> kHandedToSchemes = {"BB: max allowed", "BB: mark position"};

std::vector<int> RegisteredSchemes() {
    BadBlockMgr::ModuleReset();
    std::vector<int> out;
    for (int n = 0; n < 0x1000; ++n) {
        BadBlockMgr::QueryFn q = nullptr;
        if (BadBlockMgr::GetBBSchemeCallBack(n, &q)) out.push_back(n);
    }
    EXPECT_EQ(int(out.size()), BadBlockMgr::RegisteredSchemeCount()) << "a scheme numbered 0x1000 or above";
    return out;
}

// A scheme's features: a base setting that gets the job as far as it can
// (Discover) and the features to sweep, the base's and those the scheme
// asked for, with at most two of each numbered family.
struct SchemeFeatures {
    std::vector<Setting> base;
    std::vector<std::string> swept;
    bool initialized = false;  // the base gets past Initialize
};

// The feature an error names as missing, in the forms the schemes use:
// "Missing parameter: X", "Missed Special Feature 'X'", "Missed X'".
std::string MissingName(const Outcome& o) {
    if (!o.error) return "";
    std::string m = o.error->message;
    if (m.compare(0, sizeof kMissing - 1, kMissing) == 0) return m.substr(sizeof kMissing - 1);
    const std::string missed = "Missed ", special = "Special Feature '";
    if (m.compare(0, missed.size(), missed) != 0 || m.back() != '\'') return "";
    m = m.substr(missed.size(), m.size() - missed.size() - 1);
    return m.compare(0, special.size(), special) == 0 ? m.substr(special.size()) : m;
}

// The devices of a sweep: the built-in page on fewer, shorter blocks; then,
// for the schemes that refuse it, a large page on an 8-bit bus (the 8-bit
// and large-spare schemes).
struct Geometry {
    unsigned width;
    uint32_t pages;
    uint32_t blocks = kBlocks;
};
const Geometry kGeometries[] = {{16, 4}, {8, 8}};

Job MakeJob(const Geometry& g, int scheme, std::vector<Setting> features = {}, BadLists bad = {}) {
    Job j;
    j.scheme = scheme;
    j.features = std::move(features);
    j.bad = std::move(bad);
    j.blocks = g.blocks;
    j.pages = g.pages;
    j.width = g.width;
    return j;
}

// The name with each run of digits as '#'.
std::string Family(const std::string& name) {
    std::string out;
    for (char c : name)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    return out;
}

// How far a job got: 0 an error in Initialize, 1 an error later, 2 none.
int Reach(const Outcome& o) { return !o.initialized ? 0 : o.error ? 1 : 2; }

// The number a numbered name carries (partition 2 of "QMP Partition 2
// Start"), 0 for none.
uint32_t NumberIn(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(name[i])))
            return uint32_t(std::strtoul(name.c_str() + i, nullptr, 10));
    return 0;
}

// The base: each required feature at 1, found by running the scheme until
// none is missing; where the scheme refuses that, numbered families from the
// second on unused, then single values changed while the job gets further.
SchemeFeatures Discover(const Geometry& g, int scheme, const std::set<std::string>& general,
                        std::vector<std::string>* faults) {
    SchemeFeatures f;
    auto run = [&](const std::vector<Setting>& base) {
        Outcome o = sweep::RunJob(MakeJob(g, scheme, base));
        for (const std::string& fault : o.faults)
            faults->push_back("scheme " + std::to_string(scheme) + " base: " + fault);
        return o;
    };
    // Every required feature at 1, until none is missing.
    auto complete = [&](std::vector<Setting>& base) {
        Outcome o = run(base);
        for (std::string name = MissingName(o); !name.empty(); name = MissingName(o)) {
            bool known = false;
            for (const Setting& s : base) known = known || s.name == name;
            if (known) break;
            base.push_back({name, 1});
            o = run(base);
        }
        return o;
    };
    Outcome o = complete(f.base);
    // A base the scheme refuses: numbered sets (partitions) from the second
    // on left unused, then each value in turn, as long as the job gets further.
    auto attempt = [&](std::vector<Setting> trial) {
        Outcome t = complete(trial);
        if (Reach(t) <= Reach(o) || !MissingName(t).empty()) return;
        f.base = std::move(trial);
        o = std::move(t);
    };
    for (uint32_t unused : {0xFFFFFFFFu, 0u}) {
        if (Reach(o) > 0) break;
        std::vector<Setting> trial = f.base;
        for (Setting& s : trial)
            if (NumberIn(s.name) >= 2) s.value = unused;
        attempt(trial);
    }
    for (size_t i = 0; i < f.base.size() && Reach(o) == 0; ++i)
        for (uint32_t v : {0u, 0xFFFFFFFFu, 2u, g.blocks / 2}) {
            std::vector<Setting> trial = f.base;
            trial[i].value = v;
            attempt(trial);
        }
    f.initialized = Reach(o) > 0;

    std::set<std::string> seen;
    std::map<std::string, int> family;  // numbered names (partition 1, 2, ...): the first two of each
    auto sweep = [&](const std::string& n) {
        if (!general.count(n) && ++family[Family(n)] <= 2 && seen.insert(n).second) f.swept.push_back(n);
    };
    for (const std::string& n : o.asked) sweep(n);
    for (const Setting& s : f.base) sweep(s.name);
    for (const std::string& n : kHandedToSchemes)
        if (seen.insert(n).second) f.swept.push_back(n);
    return f;
}

// Discover's answer, found once per test program for a geometry and scheme
// (the sweeps below share it); the base's faults go to the first caller.
const SchemeFeatures& Base(const Geometry& g, int scheme, const std::set<std::string>& general,
                           std::vector<std::string>* faults) {
    static std::map<std::tuple<unsigned, uint32_t, uint32_t, int>, SchemeFeatures> known;
    const auto key = std::make_tuple(g.width, g.pages, g.blocks, scheme);
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(key, Discover(g, scheme, general, faults)).first;
    return it->second;
}

// What the algorithm asks for whatever the scheme: the features of the
// scheme without settings of its own.
std::set<std::string> GeneralFeatures(const Geometry& g) {
    std::set<std::string> general = {"Bad block handling type"};
    for (const std::string& n : sweep::RunJob(MakeJob(g, 0)).asked) general.insert(n);
    return general;
}

// "scheme 152, \"ICERA: Filesystem Start Block\"=17" or the bad blocks.
std::string Describe(int scheme, const Setting* varied, const BadLists& bad) {
    std::string d = "scheme " + std::to_string(scheme);
    if (varied) d += ", \"" + varied->name + "\"=" + std::to_string(varied->value);
    for (unsigned i = 0; i < 4; ++i)
        if (!bad[i].empty()) {
            d += ", bad on index " + std::to_string(i) + ":";
            for (uint32_t b : bad[i]) d += " " + std::to_string(b);
        }
    return d;
}

// Schemes that erase factory-bad blocks on purpose: "None" manages no bad
// blocks and erases the whole device; "Skip with Check image ECC" programs
// its logical block 0 on block 0 whether that is bad or not.
bool ErasedByDesign(int scheme, uint32_t block) { return scheme == 0 || (scheme == 254 && block == 0); }

TEST(SchemeSettingsSweep, NoSettingOrBadBlockTakesASchemeOutsideTheDevice) {
    std::vector<int> schemes = RegisteredSchemes();
    ASSERT_FALSE(schemes.empty());
    const uint32_t values[] = {0, 1, kBlocks - 1, kBlocks, kBlocks + 1, 0xFFFFFFFFu};
    const uint32_t last = kBlocks - 1;
    const BadLists layouts[] = {
        {{{0}, {1}, {last - 1}, {last}}},
        {{{0, 1, last - 1, last}, {0, 1}, {last - 1, last}, {}}},
    };

    std::vector<std::string> faults;
    for (const Geometry& g : kGeometries) {
        const std::set<std::string> general = GeneralFeatures(g);
        std::vector<int> refused;
        for (int scheme : schemes) {
            const SchemeFeatures& f = Base(g, scheme, general, &faults);
            if (!f.initialized) refused.push_back(scheme);
            auto run = [&](const std::vector<Setting>& features, const Setting* varied, const BadLists& bad) {
                const Outcome o = sweep::RunJob(MakeJob(g, scheme, features, bad));
                const std::string what = "x" + std::to_string(g.width) + " " + Describe(scheme, varied, bad) + ": ";
                for (const std::string& fault : o.faults) faults.push_back(what + fault);
                for (unsigned s = 0; s < 4; ++s)
                    for (uint32_t b : o.bad_erased[s])
                        if (!ErasedByDesign(scheme, b))
                            faults.push_back(what + "erase of factory-bad block " + std::to_string(b) +
                                             " on socket index " + std::to_string(s));
            };
            // One feature at a time, the others at the base setting.
            for (const std::string& name : f.swept)
                for (uint32_t v : values) {
                    std::vector<Setting> features;
                    for (const Setting& s : f.base)
                        if (s.name != name) features.push_back(s);
                    features.push_back({name, v});
                    run(features, &features.back(), {});
                }
            for (const BadLists& bad : layouts) run(f.base, nullptr, bad);
        }
        schemes = refused;
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << bbmtest::Join(faults);
}

// Each scheme on the first geometry it accepts with its base setting: erase,
// program, verify and read over a buffer that covers the device, as the
// programmer's host runs them, without and with factory-bad blocks. A read
// raises nothing: the blocks a scheme leaves out of the image are left out
// of the read too.
TEST(SchemeReadSweep, EverySchemeReadsBackOnItsSmallestDevice) {
    std::vector<std::string> faults;
    std::vector<std::string> stopped;  // schemes that raised before the read
    // Runs the job; false when the device is too small for the scheme (it
    // refused it before programming).
    auto check = [&](Job j) {
        j.verify = j.whole_device = j.blank_spare = true;
        // The mark check of the data file is left out: the sweep's image is
        // no scheme's own format.
        j.features.push_back({"Check BB Marker In DataFile", 0});
        const Outcome o = sweep::RunJob(j);
        if (!o.initialized || (o.error && o.raised_in == "power-up")) return false;
        // Again with a factory-bad block on two sockets: skip translations
        // then run past the device's end.
        Job withBad = j;
        withBad.bad = {{{1}, {j.blocks - 1}, {}, {}}};
        const Outcome ob = sweep::RunJob(withBad);
        for (const auto* run : {&o, &ob}) {
            const std::string what = "x" + std::to_string(j.width) + " " + std::to_string(j.blocks) + "x" +
                                     std::to_string(j.pages) + " " +
                                     Describe(j.scheme, nullptr, run == &o ? BadLists{} : withBad.bad) + ": ";
            for (const std::string& fault : run->faults) faults.push_back(what + fault);
            if (!run->error) continue;
            if (run->raised_in != "read") {
                if (run == &o) stopped.push_back(std::to_string(j.scheme) + " in " + run->raised_in);
                continue;
            }
            faults.push_back(what + "read raised " + std::to_string(run->error->code) + " (" + run->error->file +
                             " line " + std::to_string(run->error->line) + ") \"" + run->error->message + "\"");
        }
        return true;
    };

    // The schemes whose layout the sweep's base cannot set up, each on the
    // smallest device it takes, with the settings its layout needs.
    using ImageBytes = std::vector<std::pair<uint64_t, std::vector<uint8_t>>>;  // by image offset
    struct Device {
        int scheme;
        Geometry g;
        std::vector<Setting> features;
        uint32_t main_words = 0, spare_words = 0;  // 0: the width's page
        uint32_t work_space = 0;                   // 0: the host's own
        std::vector<std::pair<uint32_t, uint32_t>> unused = {};
        uint32_t image_blocks = 0;  // 0: the sweep's
        ImageBytes image_bytes = {};
    };
    // A DPS page of `bytes` at the start of the fourth block from the end,
    // its entries zero (each names block 0).
    auto dps = [](uint32_t blocks, uint64_t blockBytes, uint32_t bytes) {
        std::vector<uint8_t> page(bytes, 0x00);
        const uint8_t signature[] = {0xB1, 0xB1, 0x0D, 0x40};
        std::copy(std::begin(signature), std::end(signature), page.begin());
        return ImageBytes{{(blocks - 4) * blockBytes, page}};
    };
    // Page 0 of four blocks from `first` a DPS page of records: its logical
    // block and records 0, its last record `last` (it moves downward past
    // bad blocks).
    auto dpsRecords = [](uint32_t first, uint64_t blockBytes, uint32_t pageBytes, uint8_t last) {
        ImageBytes pages;
        std::vector<uint8_t> page(pageBytes, 0x00);
        page[120 + 48 * 15] = last;
        for (uint64_t b = first; b < first + 4; ++b) pages.push_back({b * blockBytes, page});
        return pages;
    };
    const std::vector<Setting> gbbm = {{"UBA area: Start block", 0},
                                       {"Unlocked area: Start block", 1},
                                       {"RBA area: Start block", 8},
                                       {"RBA area: Number of blocks", 8},
                                       {"OS: Start block", 0},
                                       {"OS: Number of blocks", 1},
                                       {"LPCB location in image file", 1},
                                       {"Partition Table Format start size", 1}};
    std::vector<Setting> gbbm22 = gbbm;
    gbbm22.insert(gbbm22.end(), {{"NumOfPartEntry", 1},
                                 {"Partition 1 ID", 1},
                                 {"Partition 1 Attribute", 1},
                                 {"Partition 1 Start", 0},
                                 {"Partition 1 Length", 8},
                                 {"EPIAID", 1},
                                 {"EPIASize", 1}});
    const std::vector<Setting> mtk = {
        {"Feature set", 1}, {"Max Partitions", 1}, {"MTK Partition 0 Start", 0}, {"MTK Partition 0 Size", 4}};
    const Device devices[] = {
        // Zones of 1024 blocks.
        {21, {16, 2, 1024}, {}},
        {54, {16, 2, 1024}, {}},
        // A reserved block area at the device's end holds the PCB blocks.
        {28, {16, 4, 16}, gbbm},
        {33, {16, 4, 16}, gbbm},
        {77, {16, 4, 16}, gbbm},
        {95, {16, 4, 16}, gbbm22},
        {112, {16, 4, 16}, gbbm22},
        // Eight boot blocks below the unlocked area, the reserve above it.
        {172,
         {16, 4, 24},
         {{"Unlocked area: Start block", 8},
          {"RBA area: Start block", 16},
          {"RBA area: Number of blocks", 8},
          {"BootCode SizeBlock", 1},
          {"Partition Table Format start size", 1}}},
        // Fixed areas up to block 513 below three, four or five language
        // regions of 398 blocks; the address tables in the host's work space.
        // The image leaves unused the blocks the layout folds onto one
        // (82 to 191 onto 192; 88 to 127 onto 128).
        {51, {16, 2, 2048}, {}, 0, 0, 1u << 20, {{82, 192}}},
        {65, {16, 2, 2112}, {{"Voicemate2 - language cnt", 4}}, 0, 0, 1u << 20, {{88, 128}}},
        // Code partitions only.
        {178, {16, 4, 16}, mtk},
        {185, {16, 4, 16}, mtk},
        // Pairs of blocks on 4096-byte pages with 224 spare bytes.
        {183,
         {16, 2, 32},
         {{"SPWT:Table Partition Start Block", 2},
          {"SPWT:Table Partition Block Number", 26},
          {"SPWT:Data Partition Start Block", 10},
          {"SPWT:Free Block Numer", 4}},
         2048,
         112},
        // The image's DPS page, its copies on the four end blocks: 0x4200
        // bytes on pages of 2048 + 64, 0x4380 on pages of 4096 + 224.
        {134, {8, 8, 16}, {}, 0, 0, 0, {}, 16, dps(16, 8 * 2112, 0x4200)},
        {177, {8, 4, 16}, {}, 4096, 224, 0, {}, 16, dps(16, 4 * 4320, 0x4380)},
        // DPS pages on the image's last four blocks (the device less the two
        // blocks bad blocks may take), the last record the device's end.
        {84, {8, 8, 16}, {}, 0, 0, 0, {}, 14, dpsRecords(10, 8 * 2112, 2112, 15)},
        // The table page sits on blocks of 64 pages.
        {222, {16, 64, 16}, {{"Lex: Manufactory ID", 1}, {"Lex: Device ID", 1}, {"Lex: Number of Reserved blocks", 2}}},
        // The Pantech layout places its data areas at fixed blocks up to
        // 2047, on pages of 8 and more.
        {118,
         {16, 8, 2048},
         {{"Pantech_Skip: Boot and DMSS Size (in blocks)", 6},
          {"Pantech_Skip: Data 1 Size (in blocks)", 3},
          {"Pantech_Skip: Data 2 Size (in blocks)", 3}}},
    };
    std::vector<int> schemes = RegisteredSchemes();
    for (const Device& d : devices) schemes.erase(std::remove(schemes.begin(), schemes.end(), d.scheme), schemes.end());
    // The sweep's geometries, then larger devices for the schemes whose
    // layout needs more blocks or pages.
    const Geometry geometries[] = {kGeometries[0], kGeometries[1], {16, 16, 64}, {16, 4, 256}};
    for (const Geometry& g : geometries) {
        const std::set<std::string> general = GeneralFeatures(g);
        std::vector<int> refused;
        for (int scheme : schemes) {
            const SchemeFeatures& f = Base(g, scheme, general, &faults);
            if (!f.initialized || !check(MakeJob(g, scheme, f.base))) refused.push_back(scheme);
        }
        schemes = refused;
    }
    for (const Device& d : devices) {
        Job j = MakeJob(d.g, d.scheme, d.features);
        j.main_words = d.main_words;
        j.spare_words = d.spare_words;
        j.work_space = d.work_space;
        j.unused = d.unused;
        j.image_blocks = d.image_blocks;
        j.image_bytes = d.image_bytes;
        EXPECT_TRUE(check(j)) << "scheme " << d.scheme << " refused its device";
    }

    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << bbmtest::Join(faults);
    EXPECT_EQ(bbmtest::Join(stopped), "") << "schemes that raised before the read";
    // Those the sweep leaves out:
    // 127, 169: the smallest boot area they know is 1024 blocks of 32 pages,
    //   a device that costs the sweep seconds;
    // 232: it takes its layout from an image map file at the image's start,
    //   with tables of the image's blocks, that the sweep's image is not.
    std::string left;
    for (int s : schemes) left += (left.empty() ? "" : " ") + std::to_string(s);
    EXPECT_EQ(left, "127 169 232") << "schemes accepted on no geometry of the sweep";
}

}  // namespace
