// progsim as a user meets it: bad input gets a clear message and exit 2;
// an error the algorithm raises is printed with its code, file and line,
// ends the job with exit 2 and lands in the report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device_store.h"
#include "e2e/progsim/progsim_test_util.h"

namespace {

using namespace progsimtest;

// Main and spare bytes together. The rows below spell the number out in their messages and in the
// `--flip` address, so a change here has to reach them too.
constexpr size_t kPage = 2112;
constexpr size_t kSmallBlock = kPage * 8;  // the suite's small part: 64 blocks x 8 pages

// Each row has to end with its own message. The exit status alone would not tell the causes apart:
// an error raised by the algorithm also ends with 2, and the `--report` row even asks for scheme
// 9999, which raises one in initialize.
TEST(ProgsimInput, BadInputIsRefusedBeforeTheJobStarts) {
    ScratchDir dir;
    WriteBytes(dir / "empty.bin", {});
    WriteBytes(dir / "ragged.bin", std::vector<uint8_t>(kPage + 5, 0x11));
    // One block more than the part's 64, but in whole pages, so the page check has nothing to
    // object to and the device size is what refuses it.
    WriteBytes(dir / "huge.bin", std::vector<uint8_t>(65 * kSmallBlock, 0x22));
    // A store made for the built-in part does not fit the small part.
    progsim::SaveStoredDevice(dir / "store", 3, sim::NandDevice(sim::NandGeometry::BuiltInPart()));
    // A plain file that the `--report` row uses as a directory, so `notdir/r.json` cannot be
    // created.
    WriteBytes(dir / "notdir", {1});

    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    // The addresses are the first ones out of range: block 64 of 0 to 63, page 8 of 0 to 7, byte
    // 2112 of 0 to 2111. A range check that is off by one would accept them.
    const Row rows[] = {
        {{"--image", dir / "missing.bin"}, "cannot read image"},
        {{"--image", dir / "empty.bin"}, "is empty"},
        {{"--image", dir / "ragged.bin"}, "not a whole number of 2112-byte pages"},
        {{"--image", dir / "huge.bin"}, "larger than the device: 65 blocks"},
        {{"--devices", dir / "store"}, "holds a device of another geometry"},
        {{"--bad", "2:64"}, "socket 2 block 64 is outside the device"},
        {{"--fail-program", "1:3:8"}, "page 8 is outside the block"},
        {{"--flip", "1:3:2:2112:0"}, "byte 2112 is outside the page"},
        {{"--bad", "2:x"}, "--bad 2:x"},
        {{"--feature", "Verify Level"}, "expected NAME=VALUE"},
        {{"--report", dir / "notdir" + "/r.json", "--scheme", "9999"}, "cannot write the report"},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& a : r.args) line += a + " ";
        SCOPED_TRACE(line);
        const InProcess p = RunInProcess(Small(r.args));
        EXPECT_EQ(p.status, 2);
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
    }
}

TEST(ProgsimInput, ABadBlockListForAStoredDeviceIsRefused) {
    ScratchDir dir;
    // The stored device needs the geometry that Small asks for; with another one the job would be
    // refused for the geometry instead, as in the test above.
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 64;
    g.pagesPerBlock = 8;
    progsim::SaveStoredDevice(dir.Path(), 2, sim::NandDevice(g, {4}));
    // Scheme 9999 also ends a job with exit 2, so it is the message that shows the list was
    // refused.
    const InProcess p = RunInProcess(Small({"--devices", dir.Path(), "--bad", "2:5", "--scheme", "9999"}));
    EXPECT_EQ(p.status, 2);
    EXPECT_NE(p.err.find("--bad applies to new devices"), std::string::npos) << p.err;
}

TEST(ProgsimAlgorithmError, AnErrorTheAlgorithmRaisesEndsTheJobWithItsCodeFileAndMessage) {
    ScratchDir dir;
    const InProcess p = RunInProcess(Small({"--scheme", "9999", "--report", dir / "r.json"}));
    EXPECT_EQ(p.status, 2);
    EXPECT_NE(p.err.find("initialize: the algorithm raised error 553 (BadBlockMgr line "), std::string::npos)
        << p.err;
    // The message gives the scheme number in hexadecimal: 9999 is 0x270F.
    EXPECT_NE(p.err.find("Unsupported Bad block handling type ID=0x270F"), std::string::npos) << p.err;
    // Without -q other output may come first, so only the last four lines are compared. The error
    // belongs to the job and not to one device, which is why all four sockets fail with it.
    EXPECT_EQ(Tail(p.out, 4), (std::vector<std::string>{
                                  "Socket 1: FAIL initialize (error 553)", "Socket 2: FAIL initialize (error 553)",
                                  "Socket 3: FAIL initialize (error 553)", "Socket 4: FAIL initialize (error 553)"}));

    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_EQ(j["exit_status"], 2);
    EXPECT_EQ(j["scheme"]["number"], 9999);
    EXPECT_EQ(j["scheme"]["name"], "") << "no registered scheme has the number";
    // The command line names no operation, so these four are the default list; the report keeps it
    // even though the job ended in initialize.
    EXPECT_EQ(j["operations"], nlohmann::json({"erase", "blankcheck", "program", "verify"}));
    // One raised error gives one entry, though four sockets fail.
    ASSERT_EQ(j["errors"].size(), 1u);
    EXPECT_EQ(j["errors"][0]["code"], 553);
    EXPECT_EQ(j["errors"][0]["file"], "BadBlockMgr");
    EXPECT_EQ(j["errors"][0]["operation"], "initialize");
    // Only checked to be above zero, so edits that move the raising line do not break the test.
    EXPECT_GT(j["errors"][0]["line"].get<int>(), 0);
    ASSERT_EQ(j["sockets"].size(), 4u);
    EXPECT_EQ(j["sockets"][0]["result"], "FAIL");
    EXPECT_FALSE(j["console"].empty()) << "the module's console lines";
    EXPECT_TRUE(j["host_faults"].empty()) << j["host_faults"].dump();
    // The module was destroyed cleanly after the error.
    bool destroyed = false;
    for (const auto& l : j["console"]) destroyed = destroyed || l == "ZorvAlg Destruct: manual delete from LM_Phapi buffer";
    EXPECT_TRUE(destroyed);
}

TEST(ProgsimAlgorithmError, VerbosePrintsTheEventLogAndTheReportKeepsIt) {
    // Initialize announces the scheme in the event log, whatever the
    // operations after it do.
    ScratchDir dir;
    const InProcess p = RunInProcess(Small({"-v", "--report", dir / "r.json", "idcheck"}));
    const std::string line = "Bad blocking scheme = Skip Bad Blocks";
    EXPECT_NE(p.out.find("event log:\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("  " + line + "\n"), std::string::npos) << p.out;
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    bool logged = false;
    for (const auto& l : j["event_log"]) logged = logged || l == line;
    EXPECT_TRUE(logged) << j["event_log"].dump();
    EXPECT_EQ(j["scheme"]["name"], "Skip Bad Blocks");
    EXPECT_EQ(j["operations"], nlohmann::json({"idcheck"}));

    const InProcess quiet = RunInProcess(Small({"idcheck"}));
    EXPECT_EQ(quiet.out.find(line), std::string::npos) << "the event log only with -v";
}

TEST(ProgsimProgram, ExitStatusesAndTheSocketLinesAsAUserSeesThem) {
    const Subprocess help = RunProgsim({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--window-blocks"), std::string::npos) << help.out;

    const Subprocess version = RunProgsim({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("progsim"), std::string::npos);

    const Subprocess usage = RunProgsim({"--sockets", "7"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("--sockets"), std::string::npos) << usage.err;

    // Only the chosen sockets get a line: with 2,3 there is none for 1 and 4. The raised error
    // still reaches the error stream under -q.
    const Subprocess raised = RunProgsim(Small({"-q", "--scheme", "9999", "--sockets", "2,3"}));
    EXPECT_EQ(raised.status, 2);
    EXPECT_EQ(Lines(raised.out), (std::vector<std::string>{"Socket 2: FAIL initialize (error 553)",
                                                           "Socket 3: FAIL initialize (error 553)"}))
        << "-q prints only the socket lines";
    EXPECT_NE(raised.err.find("error 553"), std::string::npos) << raised.err;
}

}  // namespace
