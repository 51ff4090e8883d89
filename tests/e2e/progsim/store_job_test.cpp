// The device store and the job's results as a user meets them: output paths
// refused before power-up, results written whatever happens to the store, a
// store left whole (or refused) by a job killed while saving, and a store a
// job only reads left untouched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <map>

#include "device_store.h"
#include "device_store_format.h"
#include "file_io.h"
#include "e2e/progsim/progsim_test_util.h"
#include "image_source.h"

namespace {

using namespace progsimtest;

// Must describe the same part as the "16x4" that On16x4 passes to the jobs, since the tests load
// the stored devices with this geometry. The page size stays that of the built-in part.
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
    // The rows hold only text, so the files they name can be made after the table. /proc takes no
    // new entries even from root, so those rows do not depend on who runs the tests. With store3
    // the obstacle is at socket 3 while nothing stands in the way of socket 1, so a check that
    // stopped at the first socket would miss it.
    const Row rows[] = {
        {{"--devices", "/proc/x"}, "cannot write the device store in /proc: "},
        {{"--devices", dir / "missing/store"}, "does not exist"},
        {{"--devices", dir / "a_file"}, "not a directory"},
        {{"--report", "/proc/x"}, "cannot write the report /proc/x: "},
        {{"--report", dir / "missing/r.json"}, "cannot write the report " + dir / "missing/r.json" +
                                                   ": No such file or directory"},
        {{"--read-out", dir / "a_directory"}, "it is a directory"},
        // Every socket folder the job writes is checked, not only the store's.
        {{"--devices", dir / "store1"},
         "cannot write the device store " + dir / "store1/socket1" + ": Not a directory"},
        {{"--devices", dir / "store3"},
         "cannot write the device store " + dir / "store3/socket3" + ": Not a directory"},
    };
    WriteText(dir / "a_file", "x");
    for (const char* s : {"store1/socket1", "store3/socket3"}) {
        fs::create_directories(fs::path(dir / s).parent_path());
        WriteText(dir / s, "in the way");
    }
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& a : r.args) line += a + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> args = r.args;
        // The read is included so that a --read-out path is really used by the job, and the erase
        // and program so that there are changed devices to save.
        args.insert(args.end(), {"erase", "program", "read"});
        const InProcess p = RunInProcess(On16x4(args));
        EXPECT_EQ(p.status, 2);
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
        // These jobs run without -q, so that the missing line points to an early refusal and not
        // to a quiet job.
        EXPECT_EQ(p.out.find("power-up"), std::string::npos) << "the job ran:\n" << p.out;
    }
    EXPECT_FALSE(fs::exists(dir / "missing")) << "a missing parent directory is not made";
}

TEST(ProgsimOutputs, AStoreThatCannotBeSavedLeavesTheSocketLinesAndTheReport) {
    ScratchDir dir;
    const std::string store = dir / "store";
    // Once the job is done, socket 1's directory becomes a file: the save fails.
    progsim::JobHooks hooks;
    // The obstacle has to appear this late: had it been there at the start, the check of the
    // output paths would have refused the job before power-up and the save would not be reached.
    hooks.inspect = [&](sim::NandDevice* const*) { WriteText(store + "/socket1", "in the way"); };
    // Made beforehand so that the hook has a folder to put its file in.
    fs::create_directories(store);
    const InProcess p = RunInProcess(
        On16x4({"--sample-blocks", "4", "--devices", store, "--report", dir / "r.json", "erase", "program"}), hooks);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(Tail(p.out, 4),
              (std::vector<std::string>{"Socket 1: PASS", "Socket 2: PASS", "Socket 3: PASS", "Socket 4: PASS"}));
    EXPECT_NE(p.err.find("progsim: the device store was not saved: cannot create device store"), std::string::npos)
        << p.err;
    // The report has to be written after the attempt to save, since it carries both the store's
    // error and the exit status that follows from it.
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_EQ(j["exit_status"], 2);
    EXPECT_TRUE(j["store_error"].is_string()) << j["store_error"].dump();
}

// Opening a FIFO for reading waits for a writer, and /dev/zero has no end. A job that did not look
// at the file type first would hang here or use up memory, not just give a wrong message.
TEST(ProgsimInputs, OnlyRegularFilesAreRead) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A store whose block file is a device: read whole, it never ends.
    ASSERT_EQ(RunInProcess(On16x4({"-q", "--sample-blocks", "2", "--devices", dir / "store", "erase", "program"})).status,
              0);
    // The socket's device.json is left alone, so the block keeps its place in the description and
    // the loader comes upon the link under the expected name.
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
    // The inode shows a file replaced by another of the same name, the modification time a write
    // in place. Folders are listed as well, so entries added or removed show in their times.
    // Reading changes neither value, and a change of permissions touches only the status change
    // time, so the tests can make a store read-only between two listings.
    std::map<std::string, std::pair<ino_t, int64_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // Seconds are widened to 64 bits before they are scaled to nanoseconds, so two writes
        // within one second can still differ.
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
    // The recursive iterator visits what is inside the store but not the store's own folder, which
    // needs this call of its own; otherwise files could still be created directly in it.
    fs::permissions(store, fs::perms::owner_write, fs::perm_options::remove);
    const InProcess verify = RunInProcess(On16x4({"--sample-blocks", "4", "--devices", store, "verify", "read",
                                                  "blankcheck", "idcheck"}));
    // Write permission is given back before the checks, because entries of a read-only folder
    // cannot be deleted when the scratch folder is cleared.
    fs::permissions(store, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(store))
        fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
    // Status 1 stands for an operation that failed on a device. An attempt to save into the
    // read-only store would have ended with 2 instead.
    EXPECT_EQ(verify.status, 1) << verify.err << "\n(blankcheck fails on a programmed device)";
    EXPECT_NE(verify.out.find("device store " + store + ": sockets 1,2,3,4 loaded"), std::string::npos) << verify.out;
    EXPECT_EQ(Files(store), before) << "the store was written";
}

// The listing of each socket's device in the store, or the refusal.
struct StoreView {
    // A socket is in `devices`, in `refused`, or in neither when the store holds nothing for it.
    // Judge relies on this third state for new stores.
    std::map<unsigned, progsim::StoreListing> devices;
    std::map<unsigned, std::string> refused;
};
StoreView Look(const std::string& store, const sim::NandGeometry& g = Part16x4()) {
    StoreView v;
    for (unsigned n = 1; n <= 4; ++n) {
        try {
            // An empty result means no device is stored, while a UsageError is the loader's
            // refusal and is kept as text. Any other exception is not caught and fails the test.
            auto d = progsim::LoadStoredDevice(store, n, g);
            if (d) v.devices[n] = progsim::ListingOf(*d);
        } catch (const progsim::UsageError& e) {
            v.refused[n] = e.what();
        }
    }
    return v;
}

// What a run after a kill finds of socket `s` in `v`: "old", "new" or
// "refused" (with the file named), or "torn" (neither old nor new). No device
// stored is the old state of a new store.
std::string Judge(const StoreView& v, const StoreView& old_view, const StoreView& new_view, unsigned s,
                  const std::string& store) {
    // Both views must agree on whether the socket is there before the listings are compared, as
    // at() throws for a missing key. Absent in both counts as the same.
    auto same = [s](const StoreView& a, const StoreView& b) {
        return a.devices.count(s) == b.devices.count(s) && (!a.devices.count(s) || a.devices.at(s) == b.devices.at(s));
    };
    // Has to come before the comparison: a refused socket has no listing, so against the empty old
    // view of a new store it would pass for "old".
    if (v.refused.count(s)) {
        const std::string& why = v.refused.at(s);
        EXPECT_NE(why.find("a save that did not finish"), std::string::npos) << why;
        EXPECT_NE(why.find(store + "/socket" + std::to_string(s) + "/"), std::string::npos)
            << "the file is named: " << why;
        return "refused";
    }
    // Where the old and new views agree, as for sockets 3 and 4 which the killed job leaves out,
    // the answer is "old".
    if (same(v, old_view)) return "old";
    return same(v, new_view) ? "new" : "torn";
}

// A store as the format without a block list wrote it: every block file a
// whole block, device.json without a list.
void ToFormat1(const std::string& store, const sim::NandGeometry& g = Part16x4()) {
    // The caller's geometry must be the one the store was written with, as it sets the length that
    // the block files are padded to. For 16x4 this is 4 pages of 2112 bytes, 8448 in all.
    const size_t block = size_t(g.PageBytes()) * g.pagesPerBlock;
    for (unsigned n = 1; n <= 4; ++n) {
        const std::string sdir = store + "/socket" + std::to_string(n);
        // A store may hold fewer than four sockets, as in the 256x16 test, which uses socket 1
        // alone.
        if (!fs::exists(sdir)) continue;
        nlohmann::json j = nlohmann::json::parse(ReadText(sdir + "/device.json"));
        for (const nlohmann::json& e : j["blocks"]) {
            const std::string f = sdir + "/blocks/" + progsim::store::BlockFileName(e["block"]);
            std::vector<uint8_t> bytes = ReadBytes(f);
            // A block file of the current format may be shorter than its block; the missing end is
            // filled with 0xFF, the value of erased flash, so the device it describes stays the
            // same.
            bytes.resize(block, 0xFF);
            WriteBytes(f, bytes);
        }
        // The list can go only now, because the loop above walks it to find the files.
        j.erase("blocks");
        j["format"] = "progsim device store 1";
        WriteText(sdir + "/device.json", j.dump(2));
    }
}

TEST(ProgsimStore, AJobKilledWhileSavingLeavesEachDeviceOldOrNewOrRefused) {
    // The old store holds a 6-block image; the job saves a 3-block one over
    // it on sockets 1 and 2: three blocks rewritten, three erased, per
    // socket; sockets 3 and 4 stay as they are. Or the store is new, and
    // the job's devices are saved for the first time.
    enum class Old { Current, WithoutList, None };
    // Current is the store as the program writes it today, WithoutList the same store put through
    // ToFormat1, and None no store at all.
    const struct {
        const char* what;
        Old old;
    } rows[] = {
        {"a store of the current format", Old::Current},
        {"a store of the format without a block list", Old::WithoutList},
        {"a new store", Old::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        const std::string base = dir / "base";
        if (row.old != Old::None) {
            ASSERT_EQ(
                RunInProcess(On16x4({"-q", "--sample-blocks", "6", "--devices", base, "erase", "program"})).status, 0);
        }
        if (row.old == Old::WithoutList) ToFormat1(base);
        // The new image: the old one's last three blocks.
        const std::vector<uint8_t> other = [] {
            const std::vector<uint8_t> b = progsim::SampleImage(Part16x4(), 6).bytes.ToVector();
            return std::vector<uint8_t>(b.begin() + long(b.size() / 2), b.end());
        }();
        WriteBytes(dir / "new.bin", other);
        const std::vector<std::string> job = {"-q", "--sockets", "1,2", "--image", dir / "new.bin", "erase", "program"};
        // With no base there is nothing to copy, and the job then finds no folder at the path and
        // has to create the store itself.
        auto copy_base = [&](const std::string& to) {
            if (fs::exists(base)) fs::copy(base, to, fs::copy_options::recursive);
        };
        const StoreView old_view = Look(base);
        copy_base(dir / "full");
        std::vector<std::string> full = job;
        full.insert(full.end(), {"--devices", dir / "full"});
        // This run is not interrupted and gives the state that a finished save leaves. The killed
        // runs are measured against it and against the old view.
        ASSERT_EQ(RunInProcess(On16x4(full)).status, 0);
        const StoreView new_view = Look(dir / "full");
        ASSERT_TRUE(old_view.refused.empty() && new_view.refused.empty());
        ASSERT_EQ(old_view.devices.size(), row.old == Old::None ? 0u : 4u);
        ASSERT_EQ(new_view.devices.size(), row.old == Old::None ? 2u : 4u)
            << "only the devices the job changed are saved";
        // If both views were equal, every outcome would be judged "old" and the loop below would
        // prove nothing. An empty listing takes the place of the missing old device of a new
        // store.
        ASSERT_NE(old_view.devices.count(1) ? old_view.devices.at(1) : progsim::StoreListing(),
                  new_view.devices.at(1));

        std::map<std::string, int> seen;
        // Each round starts from a fresh copy and allows one more store file than the last, so the
        // kill moves through the save step by step. There is no limit in the loop's head: it ends
        // when a run finishes by itself.
        for (uint32_t n = 1;; ++n) {
            SCOPED_TRACE("killed after " + std::to_string(n) + " store files");
            const std::string store = dir / ("k" + std::to_string(n));
            copy_base(store);
            std::vector<std::string> args = job;
            args.insert(args.end(), {"--devices", store, "--kill-after-store-writes", std::to_string(n)});
            // A process of its own is needed, as SIGKILL in an in-process run would end the test
            // program too.
            const Subprocess p = RunProgsim(On16x4(args));
            // The store is judged before the exit status is looked at, so the last round, which
            // was not killed, is counted as well and must not be torn either.
            const StoreView v = Look(store);
            for (unsigned s = 1; s <= 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                const std::string found = Judge(v, old_view, new_view, s, store);
                EXPECT_NE(found, "torn") << "part old, part new";
                ++seen[found];
            }
            fs::remove_all(store);
            if (p.status == 0) break;  // the save finished before the limit
            // Killed by SIGKILL: the shell that ran it answers 128 + 9.
            ASSERT_TRUE(p.status == -1 || p.status == 128 + 9) << "not killed: status " << p.status << " " << p.err;
            // Stops the test should the save never finish within its limit. Three blocks rewritten
            // and three erased on two sockets need far fewer than 100 files.
            ASSERT_LT(n, 100u);
        }
        EXPECT_GT(seen["old"], 0);
        EXPECT_GT(seen["new"], 0);
        if (row.old == Old::None) {
            // For a new device a kill may leave no folder or a complete one. A refusal would mean
            // that a half-written device could be seen under its final name.
            EXPECT_EQ(seen["refused"], 0) << "a new device's folder appears whole";
        }
    }
}

// The case as it was found: a store of the format without a block list on a
// 256x16 part, 200 blocks rewritten with 50, killed after 60, 120 and 150
// store files (while socket 1's erased blocks are being removed); socket 1
// alone keeps it quick.
TEST(ProgsimStore, AConversionOfTheFormatWithoutAListKilledWhileSavingIsNeverTorn) {
    ScratchDir dir;
    // Kept in step with the "256x16" of the arguments below; Look and ToFormat1 get this geometry,
    // the jobs get the text.
    sim::NandGeometry g = Part16x4();
    g.blocks = 256;
    g.pagesPerBlock = 16;
    const std::string base = dir / "base";
    const std::vector<std::string> geometry = {"-q", "--geometry", "256x16", "--sockets", "1"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), geometry.begin(), geometry.end());
        return args;
    };
    ASSERT_EQ(RunInProcess(with({"--sample-blocks", "200", "--devices", base, "erase", "program"})).status, 0);
    ToFormat1(base, g);
    const StoreView old_view = Look(base, g);
    // Ends with --devices on purpose: the next argument appended must be the store's path, as both
    // users of this list do.
    const std::vector<std::string> job = {"--sample-blocks", "50", "erase", "program", "--devices"};
    fs::copy(base, dir / "full", fs::copy_options::recursive);
    std::vector<std::string> full = job;
    full.push_back(dir / "full");
    ASSERT_EQ(RunInProcess(with(full)).status, 0);
    const StoreView new_view = Look(dir / "full", g);
    ASSERT_EQ(old_view.devices.size(), 1u);
    ASSERT_EQ(new_view.devices.size(), 1u);
    // The new image rewrites 50 of the 200 blocks and leaves 150 files to remove. That long
    // removal is the stretch these limits aim at.
    for (const char* n : {"60", "120", "150"}) {
        SCOPED_TRACE(std::string("killed after ") + n + " store files");
        const std::string store = dir / (std::string("k") + n);
        fs::copy(base, store, fs::copy_options::recursive);
        std::vector<std::string> args = job;
        args.insert(args.end(), {store, "--kill-after-store-writes", n});
        const Subprocess p = RunProgsim(with(args));
        // If the job finished, the limit no longer falls inside the save and the check below would
        // say nothing about a kill, so the test stops here.
        ASSERT_TRUE(p.status == -1 || p.status == 128 + 9) << "not killed: status " << p.status << " " << p.err;
        // Old, new and refused are all accepted, since which one appears depends on how far the
        // save had come.
        EXPECT_NE(Judge(Look(store, g), old_view, new_view, 1, store), "torn");
        fs::remove_all(store);
    }
}

TEST(ProgsimStore, ASocketFolderWithoutItsDescriptionStopsOnlyTheJobsItTakesPartIn) {
    ScratchDir dir;
    const std::string store = dir / "st";
    ASSERT_EQ(
        RunInProcess(On16x4({"-q", "--sample-blocks", "4", "--devices", store, "erase", "program", "verify"})).status,
        0);
    fs::remove(store + "/socket2/device.json");
    // The files (a check that the folder can be written may change the
    // folder's own time).
    auto files = [&] {
        auto all = Files(store + "/socket2");
        // The loop has no step in its head: erase already returns the next entry, and advancing
        // again would skip one.
        for (auto it = all.begin(); it != all.end();)
            it = fs::is_directory(store + "/socket2/" + it->first) ? all.erase(it) : std::next(it);
        return all;
    };
    const auto kept = files();
    // Two empty listings would compare equal, so without files to watch the checks in the loop
    // could not fail.
    ASSERT_FALSE(kept.empty());
    // The rows share one store and their order matters little to socket 2: the first two jobs are
    // refused, and the third may change sockets 1 and 3 but must leave socket 2's files as they
    // were.
    const struct {
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {{"verify"}, 2},
        {{"erase", "program", "verify"}, 2},
        {{"--sockets", "1,3", "erase", "program", "verify"}, 0},
    };
    for (const auto& r : rows) {
        std::string line;
        for (const std::string& a : r.args) line += a + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> args = {"--sample-blocks", "4", "--devices", store};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const InProcess p = RunInProcess(On16x4(args));
        EXPECT_EQ(p.status, r.status) << p.err;
        const std::string refusal = "device store " + store + "/socket2 holds files but no device.json";
        if (r.status == 2) {
            EXPECT_NE(p.err.find(refusal), std::string::npos) << p.err;
            EXPECT_NE(p.err.find("put its device.json back, or move the folder away"), std::string::npos) << p.err;
            EXPECT_EQ(p.out.find("power-up"), std::string::npos) << "the job ran:\n" << p.out;
        } else {
            // The same refusal text turns up here in the normal output, as a remark, because the
            // socket is not part of the job and its folder does not have to be loaded.
            EXPECT_NE(p.out.find("socket 2 takes no part and its store is left as it is: " + refusal),
                      std::string::npos)
                << p.out;
        }
        EXPECT_EQ(files(), kept) << "socket 2's files were touched";
    }
}

TEST(ProgsimStore, AJobWritesOnlyTheDevicesItChanged) {
    ScratchDir dir;
    const std::string store = dir / "st";
    ASSERT_EQ(
        RunInProcess(On16x4({"-q", "--sample-blocks", "4", "--sockets", "1", "--devices", store, "erase", "program"}))
            .status,
        0);
    EXPECT_TRUE(fs::exists(store + "/socket1/device.json"));
    // Sockets that took no part get no folder at all, not even an empty one; the read-only part
    // below needs them to be missing.
    for (const char* s : {"socket2", "socket3", "socket4"}) EXPECT_FALSE(fs::exists(store + "/" + s)) << s;

    // A read-only copy, holding socket 1 only.
    const auto before = Files(store);
    for (const auto& e : fs::recursive_directory_iterator(store))
        fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    fs::permissions(store, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Sockets 2 to 4 have nothing in the store, so this job starts them as blank devices. They are
    // new but unchanged by a verify, so nothing may be saved for them; an attempt would fail on
    // the read-only store and print "not saved".
    const InProcess all = RunInProcess(On16x4({"-q", "--sample-blocks", "4", "--devices", store, "verify"}));
    const InProcess one =
        RunInProcess(On16x4({"-q", "--sample-blocks", "4", "--sockets", "1", "--devices", store, "verify"}));
    // Restored before the checks, so that a failing expectation does not leave a folder behind
    // whose entries cannot be deleted.
    fs::permissions(store, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(store))
        fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(all.status, 1) << all.err << "(the blank new devices of sockets 2 to 4 fail verify)";
    EXPECT_EQ(all.err.find("not saved"), std::string::npos) << all.err;
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Files(store), before) << "the store was written";
}

TEST(ProgsimStore, ASecondJobOnAStoreInUseIsRefusedAtOnce) {
    ScratchDir dir;
    const std::string store = dir / "st";
    const std::vector<std::string> verify = {"-q", "--sample-blocks", "2", "--devices", store, "verify"};
    ASSERT_EQ(RunInProcess(On16x4({"-q", "--sample-blocks", "2", "--devices", store, "erase", "program"})).status, 0);
    // Taken after the first job has ended, so it shows the store at rest; the lock and the refused
    // jobs must add nothing to it, not even a file of their own.
    const auto before = Files(store);
    {
        // Another open of the store, as another job holds it.
        progsim::DirectoryLock held;
        // The lock lasts until the end of this inner block, which is what lets the last verify of
        // the test run.
        ASSERT_TRUE(held.Take(store, "the store"));
        const std::string message = "device store " + store + " is in use";
        // The holder and this job are in one process, so the lock has to work between two opens of
        // the store. A lock that belongs to the process, such as a POSIX record lock, would let
        // this job through.
        const InProcess same_process = RunInProcess(On16x4(verify));
        EXPECT_EQ(same_process.status, 2);
        EXPECT_NE(same_process.err.find(message), std::string::npos) << same_process.err;
        // The second try would change the devices, and it runs without -q so that the check for
        // "power-up" has output to look at.
        const Subprocess other_process = RunProgsim(On16x4({"--sample-blocks", "2", "--devices", store, "erase",
                                                            "program"}));
        EXPECT_EQ(other_process.status, 2);
        EXPECT_NE(other_process.err.find(message), std::string::npos) << other_process.err;
        EXPECT_EQ(other_process.out.find("power-up"), std::string::npos) << other_process.out;
    }
    EXPECT_EQ(Files(store), before);
    const InProcess after = RunInProcess(On16x4(verify));
    EXPECT_EQ(after.status, 0) << "the lock goes with the job that held it: " << after.err;
}

TEST(ProgsimStore, FilesAJobDidNotWriteAreLeftAlone) {
    ScratchDir dir;
    const std::string store = dir / "st";
    ASSERT_EQ(RunInProcess(On16x4({"-q", "--sample-blocks", "6", "--devices", store, "erase", "program"})).status, 0);
    // What earlier jobs killed while saving left, under the names of their
    // temporary files and folders, and a file of the user's.
    const std::vector<std::string> planted = {
        "socket1/blocks/.progsim-tmp-00001.bin",     "socket1/.progsim-tmp-device.json",
        "socket1/blocks/.progsim-tmp-1-0-00002.bin", ".progsim-tmp-1-0-socket2/device.json",
        "socket1/blocks/notes.txt"};
    // Each file's text contains its own name, so a file that was overwritten or swapped with
    // another is noticed, not just one that was removed.
    for (const std::string& f : planted) {
        fs::create_directories(fs::path(store + "/" + f).parent_path());
        WriteText(store + "/" + f, "not the job's: " + f);
    }
    // Going from 6 blocks to 3 makes the job remove block files from the very folders that hold
    // the planted ones, so a clean-up by pattern or by whole folder would be caught.
    const InProcess p =
        RunInProcess(On16x4({"-q", "--sample-blocks", "3", "--devices", store, "erase", "program", "verify"}));
    EXPECT_EQ(p.status, 0) << p.err;
    for (const std::string& f : planted) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(store + "/" + f));
        EXPECT_EQ(ReadText(store + "/" + f), "not the job's: " + f);
    }
    // The counterpart to the checks above: block 4 was in the 6-block store and is erased by the
    // 3-block job, so its file has to go.
    EXPECT_FALSE(fs::exists(store + "/socket1/blocks/00004.bin")) << "the job's own erased block keeps its file";
}

// Every block file of the store, in bytes.
uint64_t StoredBytes(const std::string& store) {
    // Counts files ending in .bin and so leaves out device.json. It works for a whole store or for
    // one socket's folder.
    uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(store))
        if (e.path().extension() == ".bin") n += e.file_size();
    return n;
}

TEST(ProgsimStore, AJobChecksumsEachBlockFileOnceAndBlocksItDidNotChangeNever) {
    ScratchDir dir;
    const std::string store = dir / "st";
    ASSERT_EQ(RunInProcess(On16x4({"-q", "--sample-blocks", "6", "--devices", store, "erase", "program"})).status, 0);
    const uint64_t stored = StoredBytes(store);
    ASSERT_GT(stored, 0u);

    // The counter runs on for the whole process, so only differences are used, and the jobs
    // measured must run in-process for their work to be counted here.
    uint64_t start = progsim::store::ChecksummedBytes();
    ASSERT_EQ(RunInProcess(On16x4({"-q", "--sample-blocks", "6", "--devices", store, "verify"})).status, 0);
    // Equality checks both sides: a file read without its checksum would make the number smaller,
    // one checked twice or a needless save would make it larger.
    EXPECT_EQ(progsim::store::ChecksummedBytes() - start, stored) << "a verify checksums each file as it loads it";

    // Socket 1 programmed anew: its blocks once more for the save, no other.
    start = progsim::store::ChecksummedBytes();
    ASSERT_EQ(RunInProcess(On16x4({"-q", "--sample-blocks", "6", "--sockets", "1", "--devices", store, "erase",
                                   "program"}))
                  .status,
              0);
    // All four sockets' files are checked on loading, though only socket 1 takes part, and socket
    // 1's new files once more on saving. With S bytes per socket that is 4S + S = 5S.
    EXPECT_EQ(progsim::store::ChecksummedBytes() - start, stored + StoredBytes(store + "/socket1"));
}

}  // namespace
