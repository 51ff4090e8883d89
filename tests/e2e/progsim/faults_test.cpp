// Each injected fault fails only its own socket, in the operation and at the
// address where it lies; the other sockets pass and the exit status is 1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/progsim/progsim_test_util.h"

namespace {

using namespace progsimtest;

// One job with one fault in it, and what the socket line and the report must say. The address in a
// line is the block times 0x1000 plus the page: block 3 page 5 gives 0x00003005.
struct FaultRow {
    const char* what;
    std::vector<std::string> args;  // the fault and the operations
    unsigned socket;
    std::string line;     // the failing socket's line; a prefix when `prefix`
    bool prefix = false;
    std::string operation;
    uint32_t code = 0;    // the device operation reported; with `prefix` not checked
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name with it
// when a test fails, instead of the struct's raw bytes.
void PrintTo(const FaultRow& r, std::ostream* os) { *os << r.what; }

class ProgsimFault : public ::testing::TestWithParam<FaultRow> {};

TEST_P(ProgsimFault, FailsOnlyItsSocketWithTheRightOperationAndAddress) {
    const FaultRow& r = GetParam();
    ScratchDir dir;
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"--report", dir / "r.json"});
    const InProcess p = RunInProcess(Small(args));
    EXPECT_EQ(p.status, 1) << p.out << p.err;

    // The jobs run without -q, so the socket lines are taken from the end of the output. They come
    // in socket order, which lets socket n be looked up at index n - 1, here and in the report.
    std::vector<std::string> lines = Tail(p.out, 4);
    ASSERT_EQ(lines.size(), 4u);
    for (unsigned n = 1; n <= 4; ++n) {
        const std::string& l = lines[n - 1];
        if (n != r.socket) {
            EXPECT_EQ(l, "Socket " + std::to_string(n) + ": PASS");
        } else if (r.prefix) {
            EXPECT_EQ(l.compare(0, r.line.size(), r.line), 0) << l;
        } else {
            EXPECT_EQ(l, r.line);
        }
    }

    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    // A device that fails is not an error raised by the algorithm: the list stays empty and the
    // exit status is 1, not 2.
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    const nlohmann::json& s = j["sockets"][r.socket - 1];
    EXPECT_EQ(s["socket"], r.socket);
    EXPECT_EQ(s["result"], "FAIL");
    ASSERT_FALSE(s["failures"].empty());
    EXPECT_EQ(s["failures"][0]["operation"], r.operation);
    if (!r.prefix) {
        EXPECT_EQ(s["failures"][0]["code"], r.code);
    }
}

// A flip is reported by the operation that reads the page: verify after programming, or blankcheck
// after an erase. The two power-up rows ask for an erase but fail before it, so their lines carry
// no block or page.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProgsimFault,
    ::testing::Values(
        FaultRow{"program", {"--fail-program", "2:3:5", "erase", "program", "verify"}, 2,
                 "Socket 2: FAIL program at block 3 page 5 (0x00003005)", false, "program", 3},
        FaultRow{"program, standard road",
                 {"--fpga", "standard", "--fail-program", "1:6:0", "erase", "program", "verify"}, 1,
                 "Socket 1: FAIL program at block 6 page 0 (0x00006000)", false, "program", 3},
        FaultRow{"erase", {"--fail-erase", "3:7", "erase", "blankcheck"}, 3,
                 "Socket 3: FAIL erase at block 7 page 0 (0x00007000)", false, "erase", 2},
        FaultRow{"bit flip seen by verify", {"--flip", "4:2:1:100:3", "erase", "program", "verify"}, 4,
                 "Socket 4: FAIL verify at block 2 page 1 (0x00002001)", false, "verify", 5},
        FaultRow{"bit flip seen by blank check", {"--flip", "1:2:1:100:3", "erase", "blankcheck"}, 1,
                 "Socket 1: FAIL blankcheck at block 2 page 1 (0x00002001)", false, "blankcheck", 1},
        FaultRow{"wrong identity", {"--wrong-id", "2", "erase"}, 2,
                 "Socket 2: FAIL power-up (identity check failed)", false, "power-up", 0},
        FaultRow{"never ready", {"--stuck-busy", "3", "erase"}, 3, "Socket 3: FAIL power-up (device not ready)", false,
                 "power-up", 6}),
    [](const ::testing::TestParamInfo<FaultRow>& i) {
        // GoogleTest allows only letters, digits and underscores here and needs each name to be
        // unique: "program, standard road" becomes "program__standard_road". A new row's text must
        // still differ from the others after this replacement.
        std::string n = i.param.what;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(ProgsimFaultProgram, AFailedSocketGivesExitStatusOne) {
    const Subprocess p = RunProgsim(Small({"-q", "--fail-erase", "4:1", "erase"}));
    EXPECT_EQ(p.status, 1) << p.err;
    EXPECT_EQ(Lines(p.out), (std::vector<std::string>{"Socket 1: PASS", "Socket 2: PASS", "Socket 3: PASS",
                                                      "Socket 4: FAIL erase at block 1 page 0 (0x00001000)"}));
}

}  // namespace
