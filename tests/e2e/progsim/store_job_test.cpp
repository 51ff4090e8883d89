// The device store and the job's results as a user meets them: output paths
// refused before power-up, results written whatever happens to the store, a
// store left whole (or refused) by a job killed while saving, and a store a
// job only reads left untouched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <map>

#include "device_store.h"
#include "e2e/progsim/progsim_test_util.h"
#include "image_source.h"

namespace {

using namespace progsimtest;

sim::NandGeometry Part16x4() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 16;
    g.pagesPerBlock = 4;
    return g;
}

std::vector<std::string> On16x4(std::vector<std::string> args) {
    args.insert(args.begin(), {"--geometry", "16x4"});
    return args;
}

TEST(ProgsimOutputs, PathsThatCannotBeWrittenAreRefusedBeforePowerUp) {
    ScratchDir dir;
    fs::create_directories(dir / "a_directory");
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{"--devices", "/proc/x"}, "cannot write the device store in /proc: "},
        {{"--devices", dir / "missing/store"}, "does not exist"},
        {{"--devices", dir / "a_file"}, "not a directory"},
        {{"--report", "/proc/x"}, "cannot write the report /proc/x: "},
        {{"--report", dir / "missing/r.json"}, "cannot write the report " + dir / "missing/r.json" +
                                                   ": No such file or directory"},
        {{"--read-out", dir / "a_directory"}, "it is a directory"},
    };
    WriteText(dir / "a_file", "x");
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& a : r.args) line += a + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"erase", "program", "read"});
        const InProcess p = RunInProcess(On16x4(args));
        EXPECT_EQ(p.status, 2);
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
        EXPECT_EQ(p.out.find("power-up"), std::string::npos) << "the job ran:\n" << p.out;
    }
    EXPECT_FALSE(fs::exists(dir / "missing")) << "a missing parent directory is not made";
}

TEST(ProgsimOutputs, AStoreThatCannotBeSavedLeavesTheSocketLinesAndTheReport) {
    ScratchDir dir;
    const std::string store = dir / "store";
    // Once the job is done, socket 1's directory becomes a file: the save fails.
    progsim::JobHooks hooks;
    hooks.inspect = [&](sim::NandDevice* const*) { WriteText(store + "/socket1", "in the way"); };
    fs::create_directories(store);
    const InProcess p = RunInProcess(
        On16x4({"--sample-blocks", "4", "--devices", store, "--report", dir / "r.json", "erase", "program"}), hooks);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(Tail(p.out, 4),
              (std::vector<std::string>{"Socket 1: PASS", "Socket 2: PASS", "Socket 3: PASS", "Socket 4: PASS"}));
    EXPECT_NE(p.err.find("progsim: the device store was not saved: cannot create device store"), std::string::npos)
        << p.err;
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_EQ(j["exit_status"], 2);
    EXPECT_TRUE(j["store_error"].is_string()) << j["store_error"].dump();
}

TEST(ProgsimInputs, OnlyRegularFilesAreRead) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A store whose block file is a device: read whole, it never ends.
    ASSERT_EQ(RunInProcess(On16x4({"-q", "--sample-blocks", "2", "--devices", dir / "store", "erase", "program"})).status,
              0);
    fs::remove(dir / "store/socket2/blocks/00001.bin");
    fs::create_symlink("/dev/zero", dir / "store/socket2/blocks/00001.bin");
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"--image", "/dev/zero"}, "cannot read image /dev/zero: not a regular file"},
        {{"--image", dir / "fifo"}, "cannot read image " + dir / "fifo" + ": not a regular file"},
        {{"--devices", dir / "store"}, "00001.bin: not a regular file"},
    };
    for (const auto& [args, message] : rows) {
        SCOPED_TRACE(message);
        std::vector<std::string> a = args;
        a.insert(a.end(), {"verify"});
        const InProcess p = RunInProcess(On16x4(a));
        EXPECT_EQ(p.status, 2);
        EXPECT_NE(p.err.find(message), std::string::npos) << p.err;
    }
}

// Every file under `dir` with its inode and modification time.
std::map<std::string, std::pair<ino_t, int64_t>> Files(const std::string& dir) {
    std::map<std::string, std::pair<ino_t, int64_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out[fs::relative(e.path(), dir).string()] = {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

TEST(ProgsimStore, ANewStoreIsSaidSoAndAJobThatOnlyReadsLeavesItUntouched) {
    ScratchDir dir;
    const std::string store = dir / "store";
    const InProcess first = RunInProcess(On16x4({"--sample-blocks", "4", "--devices", store, "erase", "program"}));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("progsim: device store " + store + ": new, the devices are new"), std::string::npos)
        << first.out;

    const auto before = Files(store);
    // A golden store: nobody may write it (the owner included, unless root).
    for (const auto& e : fs::recursive_directory_iterator(store))
        fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    fs::permissions(store, fs::perms::owner_write, fs::perm_options::remove);
    const InProcess verify = RunInProcess(On16x4({"--sample-blocks", "4", "--devices", store, "verify", "read",
                                                  "blankcheck", "idcheck"}));
    fs::permissions(store, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(store))
        fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(verify.status, 1) << verify.err << "\n(blankcheck fails on a programmed device)";
    EXPECT_NE(verify.out.find("device store " + store + ": sockets 1,2,3,4 loaded"), std::string::npos) << verify.out;
    EXPECT_EQ(Files(store), before) << "the store was written";
}

// The listing of each socket's device in the store, or the refusal.
struct StoreView {
    std::map<unsigned, progsim::StoreListing> devices;
    std::map<unsigned, std::string> refused;
};
StoreView Look(const std::string& store) {
    StoreView v;
    for (unsigned n = 1; n <= 4; ++n) {
        try {
            auto d = progsim::LoadStoredDevice(store, n, Part16x4());
            if (d) v.devices[n] = progsim::ListingOf(*d);
        } catch (const progsim::UsageError& e) {
            v.refused[n] = e.what();
        }
    }
    return v;
}

TEST(ProgsimStore, AJobKilledWhileSavingLeavesEachDeviceOldOrNewOrRefused) {
    ScratchDir dir;
    const std::string base = dir / "base";
    // The old store holds a 6-block image; the job saves a 3-block one over
    // it on sockets 1 and 2: three blocks rewritten, three removed,
    // device.json, per socket; sockets 3 and 4 stay as they are.
    ASSERT_EQ(RunInProcess(On16x4({"-q", "--sample-blocks", "6", "--devices", base, "erase", "program"})).status, 0);
    // The new image: the old one's last three blocks.
    const std::vector<uint8_t> other = [] {
        const std::vector<uint8_t> b = progsim::SampleImage(Part16x4(), 6).bytes.ToVector();
        return std::vector<uint8_t>(b.begin() + long(b.size() / 2), b.end());
    }();
    WriteBytes(dir / "new.bin", other);
    const std::vector<std::string> job = {"-q", "--sockets", "1,2", "--image", dir / "new.bin", "erase", "program"};
    const StoreView old_view = Look(base);
    fs::copy(base, dir / "full", fs::copy_options::recursive);
    std::vector<std::string> full = job;
    full.insert(full.end(), {"--devices", dir / "full"});
    ASSERT_EQ(RunInProcess(On16x4(full)).status, 0);
    const StoreView new_view = Look(dir / "full");
    ASSERT_EQ(old_view.devices.size(), 4u);
    ASSERT_EQ(new_view.devices.size(), 4u);
    ASSERT_NE(old_view.devices.at(1), new_view.devices.at(1));

    std::map<std::string, int> seen;
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE("killed after " + std::to_string(n) + " store files");
        const std::string store = dir / ("k" + std::to_string(n));
        fs::copy(base, store, fs::copy_options::recursive);
        std::vector<std::string> args = job;
        args.insert(args.end(), {"--devices", store, "--kill-after-store-writes", std::to_string(n)});
        const Subprocess p = RunProgsim(On16x4(args));
        const StoreView v = Look(store);
        for (unsigned s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            if (v.refused.count(s)) {
                EXPECT_NE(v.refused.at(s).find("a save that did not finish"), std::string::npos) << v.refused.at(s);
                ++seen["refused"];
            } else if (v.devices.at(s) == old_view.devices.at(s)) {
                ++seen["old"];
            } else {
                EXPECT_EQ(v.devices.at(s), new_view.devices.at(s)) << "part old, part new";
                ++seen["new"];
            }
        }
        fs::remove_all(store);
        if (p.status == 0) break;  // the save finished before the limit
        // Killed by SIGKILL: the shell that ran it answers 128 + 9.
        ASSERT_TRUE(p.status == -1 || p.status == 128 + 9) << "not killed: status " << p.status << " " << p.err;
        ASSERT_LT(n, 100u);
    }
    EXPECT_GT(seen["refused"], 0);
    EXPECT_GT(seen["old"], 0);
    EXPECT_GT(seen["new"], 0);
}

}  // namespace
