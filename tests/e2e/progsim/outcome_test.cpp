// From what the algorithm reported to the host to the per-socket lines.
#include <gtest/gtest.h>

#include "outcome.h"

namespace {

using progsim::OperationFailures;
using progsim::OperationRecord;

// Checks how failure reports and operation records are folded into one result per socket, and how
// each result is printed as a line. Done, Raised and Dut build the inputs by hand, so no job has
// to run. BuildSocketResults takes the sockets, the reports grouped by operation, the records and
// optionally the posted log; SocketLine then words the first failure of each result.
OperationRecord Done(const std::string& name, int answer = 0, bool ok = true) {
    OperationRecord r;
    r.name = name;
    r.answer = answer;
    r.ok = ok;
    return r;
}

// Sets only the error and leaves answer and ok at their defaults. A code of 0 still counts as
// raised: it is worded as a simulator fault.
OperationRecord Raised(const std::string& name, uint32_t code) {
    OperationRecord r;
    r.name = name;
    r.error = code;
    return r;
}

// The mask has one bit per socket, from 0x08 for socket 1 down to 0x01 for socket 4. The address
// carries the block above bit 12 and the page below it.
sim::DutError Dut(uint32_t code, uint8_t mask, uint32_t addr, bool accepted = true) {
    return {code, mask, addr, 0, accepted};
}

TEST(SocketResults, LinesNameTheOperationBlockPageAndAddressOfTheFirstFailure) {
    struct Row {
        const char* what;
        std::vector<unsigned> sockets;
        std::vector<OperationFailures> reports;
        std::vector<OperationRecord> ops;
        std::vector<std::string> lines;
    };
    // Mask 0x02 is bit 1, so socket 4 - 1 = 3, and (17 << 12) | 5 is 0x00011005. Mask 0x09 has
    // bits 3 and 0, so it fails sockets 1 and 4 together; the later verify report on socket 4 does
    // not displace the erase. A bad answer or a raised error has no mask: the answer is charged to
    // all sockets only if no report did so, the error to those still passing.
    const Row rows[] = {
        {"all pass", {1, 2, 3, 4}, {}, {Done("erase"), Done("program")},
         {"Socket 1: PASS", "Socket 2: PASS", "Socket 3: PASS", "Socket 4: PASS"}},
        {"mask bit i is socket 4 - i", {1, 2, 3, 4}, {{"program", {Dut(3, 0x02, (17u << 12) | 5)}}},
         {Done("program")},
         {"Socket 1: PASS", "Socket 2: PASS", "Socket 3: FAIL program at block 17 page 5 (0x00011005)",
          "Socket 4: PASS"}},
        {"one report, two sockets; the first failure stands", {4, 1},
         {{"erase", {Dut(2, 0x09, 7u << 12)}}, {"verify", {Dut(5, 0x01, 0x3002)}}},
         {Done("erase"), Done("verify")},
         {"Socket 4: FAIL erase at block 7 page 0 (0x00007000)",
          "Socket 1: FAIL erase at block 7 page 0 (0x00007000)"}},
        {"a refused report fails nothing", {2}, {{"verify", {Dut(5, 0x04, 0x1001, false)}}}, {Done("verify")},
         {"Socket 2: PASS"}},
        {"sockets not taking part are not listed", {3}, {{"program", {Dut(3, 0x08, 0x1000)}}}, {Done("program")},
         {"Socket 3: PASS"}},
        {"a failure answer that failed no socket fails them all", {1, 2}, {},
         {Done("erase"), Done("program", 6, false)}, {"Socket 1: FAIL program (answer 6)", "Socket 2: FAIL program (answer 6)"}},
        {"a failure answer with its own socket failure blames that one only", {1, 2},
         {{"verify", {Dut(5, 0x08, 0x2003)}}}, {Done("verify", 11, false)},
         {"Socket 1: FAIL verify at block 2 page 3 (0x00002003)", "Socket 2: PASS"}},
        {"a raised error ends the job for every socket still passing", {1, 2},
         {{"erase", {Dut(2, 0x04, 0x5000)}}}, {Done("erase"), Raised("program", 40)},
         {"Socket 1: FAIL program (error 40)", "Socket 2: FAIL erase at block 5 page 0 (0x00005000)"}},
        {"a simulator fault", {4}, {}, {Raised("power-up", 0)}, {"Socket 4: FAIL power-up (simulator fault)"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Results come back in the order of the sockets passed in, so the row with sockets 4 and 1
        // expects socket 4 first.
        const auto results = progsim::BuildSocketResults(r.sockets, r.reports, r.ops);
        std::vector<std::string> lines;
        for (const auto& s : results) lines.push_back(progsim::SocketLine(s));
        EXPECT_EQ(lines, r.lines);
    }
}

TEST(SocketResults, EveryFailureOfASocketIsKept) {
    // The verify report counts although no verify record is passed. The line shows just the first
    // failure, but the result must hold both.
    const auto results = progsim::BuildSocketResults(
        {2}, {{"blankcheck", {Dut(1, 0x04, 0x1000)}}, {"verify", {Dut(5, 0x04, 0x2001)}}}, {Done("blankcheck")});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].failures.size(), 2u);
    EXPECT_EQ(results[0].failures[1].operation, "verify");
    EXPECT_EQ(results[0].failures[1].code, 5u);
    // Address 0x2001 splits into 0x2001 >> 12 = 2 for the block and the low 12 bits = 1 for the
    // page.
    EXPECT_EQ(results[0].failures[1].Block(), 2u);
    EXPECT_EQ(results[0].failures[1].Page(), 1u);
}

}  // namespace

// A scheme posts why it refuses a device, then reports the socket (read
// code, no address, flag 1): the line just before each report is that
// socket's reason, and a report with no line since the one before has none.
TEST(SocketResults, ARefusedSocketCarriesTheLineItsSchemePostedBeforeTheReport) {
    // The last field is how many log entries had been posted when the report was made, which is
    // what ties a report to its reason.
    auto refusal = [](uint8_t mask, size_t posted, uint32_t flag = 1) {
        return sim::DutError{6, mask, 0, flag, true, posted};
    };
    // The third entry holds two lines and a closing line feed, so the reason must be taken from
    // its last line of text, not from the entire entry.
    const std::vector<std::string> log = {"Bad blocking scheme = Skip Bad Blocks", "Block 0 is bad on Skt2",
                                          "Skt3 bad blocks= < 1>\nBlock 0 is bad on Skt3\n"};
    struct Row {
        const char* what;
        std::vector<sim::DutError> errors;
        std::vector<std::string> lines;
    };
    // With counts 2 and 3, the first report finds entry 2 just before it and the second finds
    // entry 3. With 2 and 2 nothing lies between the reports, so the second gets no reason instead
    // of repeating its neighbour's. Flag 0 marks a device that is not ready, and the log is
    // ignored even though entries precede it.
    const Row rows[] = {
        {"each socket its own line", {refusal(0x04, 2), refusal(0x02, 3)},
         {"Socket 1: PASS", "Socket 2: FAIL power-up (refused by the bad-block scheme: Block 0 is bad on Skt2)",
          "Socket 3: FAIL power-up (refused by the bad-block scheme: Block 0 is bad on Skt3)"}},
        {"nothing posted since the report before", {refusal(0x04, 2), refusal(0x02, 2)},
         {"Socket 1: PASS", "Socket 2: FAIL power-up (refused by the bad-block scheme: Block 0 is bad on Skt2)",
          "Socket 3: FAIL power-up (refused by the bad-block scheme)"}},
        {"a device not ready takes no line", {refusal(0x04, 2, 0)},
         {"Socket 1: PASS", "Socket 2: FAIL power-up (device not ready)", "Socket 3: PASS"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto results = progsim::BuildSocketResults({1, 2, 3}, {{"power-up", r.errors}}, {Done("power-up")}, log);
        std::vector<std::string> lines;
        for (const auto& s : results) lines.push_back(progsim::SocketLine(s));
        EXPECT_EQ(lines, r.lines);
    }
}
