// progsim on the Quickwave FPGA as its host runs a job: program and verify
// get stream windows from the engine's mass storage and the module takes
// its Quickwave road, unless the special feature "Disable Quickwave" is
// set; blank check takes no window and stays the sequencer's. The road is
// asserted from what ran (the module's console lines, the host's stream
// queries), not only from the bytes the devices end with.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e/progsim/parse_util.h"
#include "e2e/progsim/progsim_test_util.h"
#include "host/sim_host.h"
#include "image_source.h"
#include "job.h"

namespace {

using namespace progsimtest;

// Runs whole jobs in-process on the small part and checks which road program and verify took, that
// both roads report the same socket failures, and that a refused seek leaves the next job
// unharmed. RunJob parses the arguments, runs the job and returns a Job with the result and both
// texts. The fixture writes a sample image to a scratch directory and keeps its bytes for
// comparison. Evidence of the road comes from the operation records, the module's console lines
// and the printed summary, which must agree.
struct Job {
    progsim::JobResult r;
    std::string out, err;

    // Gives the first record of that name, pointing into this Job's own result, so it must not
    // outlive the Job. It is null for an operation that did not run; the tests dereference it
    // directly and so may ask only for operations they put on the command line.
    const progsim::OperationRecord* Op(const std::string& name) const {
        for (const progsim::OperationRecord& op : r.ran)
            if (op.name == name) return &op;
        return nullptr;
    }
    size_t ConsoleLines(const std::string& start) const {
        size_t n = 0;
        // Finding the text at position 0 is a prefix test, and its boolean adds 0 or 1 to the
        // count.
        for (const std::string& l : r.console) n += l.rfind(start, 0) == 0;
        return n;
    }
};

Job RunJob(const std::vector<std::string>& args, const progsim::JobHooks& hooks = progsim::JobHooks()) {
    Parsed p = Parse(Small(args));
    // Not a fatal assertion, because those can be used only in functions returning void.
    EXPECT_FALSE(p.status) << p.err;
    Job j;
    std::ostringstream out, err;
    progsim::JobIo io;
    // The job gets pointers to these local streams, so their text is copied into the Job before
    // they go out of scope.
    io.out = &out;
    io.err = &err;
    j.r = progsim::RunJob(p.o, io, hooks);
    j.out = out.str();
    j.err = err.str();
    return j;
}

class QuickwaveJob : public ::testing::Test {
protected:
    // Runs before each test, so every test has its own directory and image file.
    void SetUp() override {
        // 10 blocks of a 64-block device: windows past the file's end are
        // streamed from the blank rest of the buffer.
        image = progsim::SampleImage(SmallGeometry(), 10).bytes.ToVector();
        WriteBytes(dir / "image.bin", image);
    }
    ScratchDir dir;
    std::vector<uint8_t> image;
};

TEST_F(QuickwaveJob, ProgramAndVerifyTakeTheRoadTheHostOffersAndBlankCheckTheSequencers) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        bool quickwave;      // program and verify ran PV_QW
        std::string header;  // a header line holds it; empty: no Quickwave line
        std::string line;    // the program line ends with it
    };
    const std::string offered = "program and verify get stream windows (kind 4)";
    // An offer and the road taken are separate facts. With Skip Free Pages the host still
    // announces windows, so the header is the same as for a streamed job, but the module declines
    // and the program line says so. With the feature disabled the header gives the reason and the
    // program line ends without a remark.
    const Row rows[] = {
        {"Quickwave FPGA", {"--fpga", "quickwave"}, true, offered, ", Quickwave road"},
        {"bounded to the image", {"--fpga", "quickwave", "--image-blocks-only"}, true, offered, ", Quickwave road"},
        {"Disable Quickwave=0 keeps the road", {"--fpga", "quickwave", "--feature", "Disable Quickwave=0"}, true,
         offered, ", Quickwave road"},
        {"disabled by the special feature",
         {"--fpga", "quickwave", "--feature", "Disable Quickwave=1"},
         false,
         "Quickwave disabled by the special feature \"Disable Quickwave\"",
         ""},
        {"the module declines it with Skip Free Pages",
         {"--fpga", "quickwave", "--feature", "Skip Free Pages=1"},
         false,
         offered,
         ", not on the Quickwave road (the module declined it; -v shows why)"},
        {"accelerated FPGA", {"--fpga", "accelerated"}, false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--image", dir / "image.bin", "--read-out", dir / "out.bin", "erase", "blankcheck",
                                 "program", "verify", "read"});
        const Job j = RunJob(args);
        ASSERT_EQ(j.r.exit_status, 0) << j.out << j.err;
        // The indexed fault is evaluated only when the expectation fails, and then the list has at
        // least one entry.
        EXPECT_TRUE(j.r.host_faults.empty()) << j.r.host_faults[0];
        // Both sides are booleans: neither form of header may appear exactly when the row expects
        // none. This catches a stray header on the accelerated FPGA, which the search below would
        // not.
        EXPECT_EQ(j.out.find("progsim: Quickwave") == std::string::npos &&
                      j.out.find("progsim: program and verify") == std::string::npos,
                  row.header.empty())
            << j.out;
        if (!row.header.empty()) {
            EXPECT_NE(j.out.find("progsim: " + row.header), std::string::npos) << j.out;
        }

        // The window count of program serves for verify as well, since both must go through the
        // same windows.
        const uint32_t windows = j.Op("program")->windows;
        for (const char* name : {"program", "verify"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(j.Op(name)->streamed, row.quickwave);
        }
        // One console line is expected per window on the road taken and none on the other, so a
        // job that changed roads midway would fail. The prefixes must match the module's text
        // exactly, including the blank before _QW in the verify line.
        EXPECT_EQ(j.ConsoleLines("StdNand::Program_QW() blk "), row.quickwave ? windows : 0);
        EXPECT_EQ(j.ConsoleLines("StdNand::Verify _QW() blk "), row.quickwave ? windows : 0);
        EXPECT_EQ(j.ConsoleLines("StdNand::Program_SM() blk "), row.quickwave ? 0 : windows);
        EXPECT_EQ(j.ConsoleLines("StdNand::Verify_SM() blk "), row.quickwave ? 0 : windows);
        const std::string program = "program     done, " + std::to_string(windows) + " windows";
        // The closing line feed makes this cover the end of the line: with an empty row.line, any
        // remark about the road would fail it.
        EXPECT_NE(j.out.find(program + row.line + "\n"), std::string::npos) << j.out;

        EXPECT_FALSE(j.Op("blankcheck")->streamed);
        // Blank check posts a single line for the whole operation, not one per window.
        EXPECT_EQ(j.ConsoleLines("StdNand::BlankCheck_SM()"), 1u);
        EXPECT_EQ(j.ConsoleLines("StdNand::Blank  _QW()"), 0u);
        EXPECT_FALSE(j.Op("read")->streamed);

        // The comparison includes the sizes, so the read-out must be as long as the 10-block image
        // and not the 64-block device.
        EXPECT_EQ(FirstDifference(ReadBytes(dir / "out.bin"), image), "") << "read gives the image back";
    }
}

TEST_F(QuickwaveJob, SocketFailuresAreThoseOfTheSequencerRoad) {
    struct Row {
        const char* what;
        std::vector<std::string> faults;
        unsigned socket;     // the one that fails
        std::string failed;  // its line starts with it
    };
    // The fault 2:3:1 is socket 2, block 3, page 1. The flip 3:4:2:100:5 adds byte 100 and bit 5,
    // which the expected text leaves out because it stops at the page.
    const Row rows[] = {
        {"a page program fails", {"--fail-program", "2:3:1"}, 2, "Socket 2: FAIL program at block 3 page 1"},
        {"a bit reads back inverted", {"--flip", "3:4:2:100:5"}, 3, "Socket 3: FAIL verify at block 4 page 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Holds the lines of the accelerated run, which comes first in the loop; the Quickwave run
        // is then compared with them in full, including what follows the page number.
        std::vector<std::string> first;
        for (const char* fpga : {"accelerated", "quickwave"}) {
            SCOPED_TRACE(fpga);
            std::vector<std::string> args = {"--fpga", fpga, "--image", dir / "image.bin"};
            args.insert(args.end(), row.faults.begin(), row.faults.end());
            args.insert(args.end(), {"erase", "program", "verify"});
            const Job j = RunJob(args);
            // A failing device gives exit status 1; status 2 is what a raised error gives in the
            // seek test below.
            EXPECT_EQ(j.r.exit_status, 1) << j.out << j.err;
            EXPECT_EQ(j.Op("program")->streamed, std::string(fpga) == "quickwave");
            std::vector<std::string> lines;
            for (const progsim::SocketResult& s : j.r.sockets) lines.push_back(progsim::SocketLine(s));
            // Fatal, because the loop below indexes four lines; it also ensures that first is no
            // longer empty on the second pass.
            ASSERT_EQ(lines.size(), 4u);
            for (unsigned n = 1; n <= 4; ++n)
                if (n == row.socket)
                    EXPECT_EQ(lines[n - 1].rfind(row.failed, 0), 0u) << lines[n - 1];
                else
                    EXPECT_EQ(lines[n - 1], "Socket " + std::to_string(n) + ": PASS");
            if (first.empty())
                first = lines;
            else
                EXPECT_EQ(lines, first) << "against the sequencer road";
        }
    }
}

TEST_F(QuickwaveJob, ARefusedSeekRaisesAndThePowerDownAndTheNextJobRunClean) {
    progsim::JobHooks refuse;
    // The handler captures nothing, so it can still be called after this hook has returned.
    refuse.host = [](sim::SimHost& h) {
        // The stream is ready but every seek is refused.
        h.SetQWHandler([](uint32_t query, QWInfo* info) {
            // Only query 1 is answered; for the others info is left untouched.
            if (query != 1) return 0;
            info->state[0] = 0;
            info->state[1] = 1;
            info->position = ~uint64_t(0);
            info->aux[0] = info->aux[1] = 0;
            return 1;
        });
    };
    // Both runs use the same arguments, so the hook is the only difference between them.
    const std::vector<std::string> args = {"--fpga", "quickwave", "--image", dir / "image.bin", "erase", "program"};
    const Job bad = RunJob(args, refuse);
    EXPECT_EQ(bad.r.exit_status, 2) << bad.out << bad.err;
    // Exactly one error: the power-down that follows the failed program must not add a second.
    ASSERT_EQ(bad.r.errors.size(), 1u) << bad.err;
    EXPECT_EQ(bad.r.errors[0].operation, "program");
    EXPECT_EQ(bad.r.errors[0].code, 689u);
    ASSERT_FALSE(bad.r.ran.empty());
    // The raised error cuts the operations short but not the power-down, which must be the last
    // record and succeed.
    EXPECT_EQ(bad.r.ran.back().name, "power-down");
    EXPECT_TRUE(bad.r.ran.back().ok);
    EXPECT_TRUE(bad.r.host_faults.empty()) << bad.r.host_faults[0];
    EXPECT_TRUE(bad.r.violations.empty());

    // No hook this time. Program has to stream again, so anything the failed job left behind in
    // shared state would show up here.
    const Job next = RunJob(args);
    EXPECT_EQ(next.r.exit_status, 0) << next.out << next.err;
    EXPECT_TRUE(next.Op("program")->streamed);
}

}  // namespace
