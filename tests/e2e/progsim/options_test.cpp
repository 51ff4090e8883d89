// The command line as users and scripts write it.
#include <gtest/gtest.h>

#include "e2e/progsim/parse_util.h"
#include "options.h"

namespace {

using progsim::JobOptions;
using progsim::Op;

using progsimtest::Parse;
using progsimtest::Parsed;

// Runs argument lists through Parse, which hands back the exit status, the filled JobOptions and
// the text of both output streams. A status without a value means the job may run; a status with
// one ends the program there, 2 for a refused command line and 0 for help or version. Accepted
// lines are checked by the fields they set, refused ones by a fragment of the error text. Each
// Parse call starts from a fresh JobOptions, so no case depends on an earlier one.
TEST(Options, NoArgumentsIsTheSampleJob) {
    Parsed p = Parse({});
    ASSERT_FALSE(p.status);
    EXPECT_TRUE(p.o.sample);
    EXPECT_EQ(p.o.operations, (std::vector<Op>{Op::Erase, Op::BlankCheck, Op::Program, Op::Verify}))
        << "the default operations, the same as with arguments";
    // The container is keyed by socket, so its size counts sockets and not blocks.
    EXPECT_EQ(p.o.bad.size(), 2u) << "factory bad blocks on two sockets";
    // Stays false although bad is filled: the flag tells blocks the user gave with --bad from
    // those of the sample job.
    EXPECT_FALSE(p.o.bad_given);
    EXPECT_EQ(p.o.scheme, 1u);
    EXPECT_TRUE(p.o.image_file.empty());
}

TEST(Options, AnyArgumentKeepsTheDocumentedDefaults) {
    // A lone -q names no operation, yet it is enough to leave the sample job: the factory bad
    // blocks disappear while the default operations stay.
    Parsed p = Parse({"-q"});
    ASSERT_FALSE(p.status);
    EXPECT_FALSE(p.o.sample);
    EXPECT_EQ(p.o.operations, (std::vector<Op>{Op::Erase, Op::BlankCheck, Op::Program, Op::Verify}));
    EXPECT_TRUE(p.o.bad.empty());
    EXPECT_EQ(p.o.sockets, (std::vector<unsigned>{1, 2, 3, 4}));
    // One -q takes the level below zero, whereas -vv gives 2 in the next test.
    EXPECT_EQ(p.o.verbosity, -1);
    EXPECT_FALSE(p.o.fpga);
    // The default itself is left open; it only must not be 0, a value that --window-blocks
    // refuses.
    EXPECT_GT(p.o.window_blocks, 0u);
}

TEST(Options, EveryOptionLandsInTheJob) {
    // The operations stand first and last with all the options between them, so this also checks
    // that positional words are collected from anywhere on the line.
    Parsed p = Parse({"read", "--image", "a.bin", "--scheme", "0x1", "--feature", "Error bits allowed in one page=0x2",
                      "--feature", "Verify Level=50", "--feature-text", "Part=A=B", "--sockets", "3,1,3,4,2",
                      "--bad", "2:5,20", "--bad", "2:7", "--bad", "4:0x10", "--devices", "d", "--read-out", "r.bin",
                      "--fpga", "standard", "--fail-program", "1:2:3", "--fail-erase", "3:9", "--flip",
                      "4:1:2:100:7", "--wrong-id", "2", "--stuck-busy", "3", "--window-blocks", "3", "--report",
                      "j.json", "-vv", "idcheck"});
    // Fatal, because the checks below index into containers that a refused line may have left
    // empty.
    ASSERT_FALSE(p.status) << p.err;
    const JobOptions& o = p.o;
    EXPECT_EQ(o.operations, (std::vector<Op>{Op::Read, Op::IdCheck})) << "in the order given";
    EXPECT_EQ(o.image_file, "a.bin");
    EXPECT_EQ(o.scheme, 1u);
    ASSERT_EQ(o.features.size(), 2u);
    EXPECT_EQ(o.features[0].name, "Error bits allowed in one page");
    // Numbers are read as hexadecimal with a 0x prefix and as decimal otherwise: 0x2 gives 2 here
    // and 50 gives 50 below.
    EXPECT_EQ(o.features[0].value, 2u);
    EXPECT_EQ(o.features[1].value, 50u);
    ASSERT_EQ(o.text_features.size(), 1u);
    EXPECT_EQ(o.text_features[0].name, "Part");
    EXPECT_EQ(o.text_features[0].text, "A=B") << "the name ends at the first '='";
    // The list 3,1,3,4,2 loses its second 3 and keeps the order of first appearance; it is neither
    // sorted nor refused.
    EXPECT_EQ(o.sockets, (std::vector<unsigned>{3, 1, 4, 2}));
    // Repeated --bad options for one socket add up: 2:5,20 followed by 2:7 gives 5, 20, 7 in the
    // order given.
    EXPECT_EQ(o.bad.at(2), (std::vector<uint32_t>{5, 20, 7}));
    EXPECT_EQ(o.bad.at(4), (std::vector<uint32_t>{16}));
    EXPECT_TRUE(o.bad_given);
    EXPECT_EQ(o.devices_dir, "d");
    EXPECT_EQ(o.read_out, "r.bin");
    EXPECT_EQ(o.fpga, progsim::FpgaKind::Standard);
    ASSERT_EQ(o.fail_program.size(), 1u);
    // The fields of 1:2:3 are socket, block and page; --fail-erase has no page, so 3:9 is socket
    // 3, block 9.
    EXPECT_EQ(o.fail_program[0].socket, 1u);
    EXPECT_EQ(o.fail_program[0].block, 2u);
    EXPECT_EQ(o.fail_program[0].page, 3u);
    ASSERT_EQ(o.fail_erase.size(), 1u);
    EXPECT_EQ(o.fail_erase[0].block, 9u);
    ASSERT_EQ(o.flips.size(), 1u);
    // In 4:1:2:100:7 the byte and the bit come after socket, block and page.
    EXPECT_EQ(o.flips[0].byte, 100u);
    EXPECT_EQ(o.flips[0].bit, 7u);
    EXPECT_EQ(o.wrong_id, (std::vector<unsigned>{2}));
    EXPECT_EQ(o.stuck_busy, (std::vector<unsigned>{3}));
    EXPECT_EQ(o.window_blocks, 3u);
    EXPECT_EQ(o.report_file, "j.json");
    EXPECT_EQ(o.verbosity, 2);
}

TEST(Options, OperationsAfterRepeatableOptionsStayOperations) {
    // Each repeatable option must take exactly one value per occurrence. If --bad went on
    // collecting words after 2:5, it would swallow erase and the job would silently lose an
    // operation.
    Parsed p = Parse({"--bad", "2:5", "erase", "--feature", "Verify Level=50", "program", "--flip", "1:2:3:4:5",
                      "verify", "--wrong-id", "3", "read"});
    ASSERT_FALSE(p.status) << p.err;
    EXPECT_EQ(p.o.operations, (std::vector<Op>{Op::Erase, Op::Program, Op::Verify, Op::Read}));
    EXPECT_EQ(p.o.bad.at(2), (std::vector<uint32_t>{5}));
    EXPECT_EQ(p.o.features.size(), 1u);
    EXPECT_EQ(p.o.flips.size(), 1u);
    EXPECT_EQ(p.o.wrong_id, (std::vector<unsigned>{3}));
}

TEST(Options, MalformedInputIsAUsageErrorNamingTheOption) {
    struct Row {
        std::vector<std::string> args;
        // A fragment that the error text must contain, not the whole message.
        std::string names;
    };
    // The rows cover fields missing (1:2 for a page failure), fields too many (1:2:3 for an erase
    // failure) and values just out of range: socket 5 of 4, bit 8 where 7 is the highest, and
    // 0x1FFFFFFFF, which needs 33 bits. The last row has an option at the end of the line with no
    // value after it.
    const Row rows[] = {
        {{"--bad", "2"}, "--bad"},
        {{"--bad", "5:1"}, "socket 5"},
        {{"--bad", "2:x"}, "--bad"},
        {{"--bad", "2:1,,3"}, "--bad"},
        {{"--feature", "Verify Level"}, "NAME=VALUE"},
        {{"--feature", "=3"}, "NAME=VALUE"},
        {{"--feature", "Verify Level=ten"}, "--feature Verify Level"},
        {{"--feature", "Verify Level=0x1FFFFFFFF"}, "32 bits"},
        {{"--scheme", "-1"}, "--scheme"},
        {{"--sockets", "0,1"}, "--sockets"},
        {{"--sockets", "1;2"}, "--sockets"},
        {{"--fail-program", "1:2"}, "--fail-program"},
        {{"--fail-erase", "1:2:3"}, "--fail-erase"},
        {{"--flip", "1:2:3:4:8"}, "bit 8"},
        {{"--wrong-id", "9"}, "--wrong-id"},
        {{"--window-blocks", "0"}, "--window-blocks"},
        {{"--fpga", "fastest"}, "--fpga"},
        {{"format"}, "format"},
        {{"--no-such-option"}, "no-such-option"},
        {{"--image"}, "--image"},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& a : r.args) line += a + " ";
        SCOPED_TRACE(line);
        Parsed p = Parse(r.args);
        // Fatal, since the next line dereferences the status; a failure here also ends the test
        // before the remaining rows.
        ASSERT_TRUE(p.status);
        EXPECT_EQ(*p.status, 2);
        EXPECT_NE(p.err.find(r.names), std::string::npos) << p.err;
    }
}

// `message` empty: the command line is taken; otherwise it is refused with
// exit status 2 and says `message`.
void ExpectAcceptedOrRefused(const Parsed& p, const std::string& message) {
    if (message.empty()) {
        EXPECT_FALSE(p.status) << p.err;
        return;
    }
    // A fatal assertion leaves only this helper, so the caller's loop still goes on to its next
    // row.
    ASSERT_TRUE(p.status);
    EXPECT_EQ(*p.status, 2);
    EXPECT_NE(p.err.find(message), std::string::npos) << p.err;
}

// A misspelt option is named itself; its value is not judged as an
// operation. Values that look like options stay the options' values.
TEST(Options, AnUnknownOptionIsNamedNotItsValue) {
    struct Row {
        std::vector<std::string> args;
        std::string message;  // empty: accepted
    };
    // The line feed closing the expected text pins where the name ends: --imag=img.bin must be
    // reported without its value. A cluster such as -qx is named whole although q alone is valid,
    // and --imag is not taken as short for --image.
    const Row rows[] = {
        {{"--imag", "img.bin", "verify"}, "progsim: unknown option --imag\n"},
        {{"verify", "--imag=img.bin"}, "progsim: unknown option --imag\n"},
        {{"-x", "verify"}, "progsim: unknown option -x\n"},
        {{"-qx", "verify"}, "progsim: unknown option -qx\n"},
        {{"--image", "a.bin", "--sockets", "1", "--repot", "r.json", "idcheck"}, "progsim: unknown option --repot\n"},
        {{"--image", "a.bin", "verfy"}, "operation: verfy not in"},
        {{"-vq", "--feature-text", "Part=-x", "idcheck"}, ""},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const std::string& a : r.args) line += a + " ";
        SCOPED_TRACE(line);
        const Parsed p = Parse(r.args);
        ExpectAcceptedOrRefused(p, r.message);
        // Limited to the unknown-option rows, because the misspelt operation verfy is rightly
        // reported with "not in".
        if (r.message.find("unknown") != std::string::npos) {
            EXPECT_EQ(p.err.find("not in"), std::string::npos) << "the value is not blamed\n" << p.err;
        }
    }
}

// An empty value is no option left out: the job would quietly run with the
// default (a generated image, no store, no report, no read-out).
TEST(Options, AnEmptyValueIsAUsageErrorNamingTheOption) {
    const char* options[] = {"--image",    "--devices", "--report", "--read-out", "--scheme",     "--feature",
                             "--bad-mark", "--bad",     "--geometry", "--window-blocks", "--feature-text"};
    for (const char* option : options) {
        SCOPED_TRACE(option);
        // The read operation is there so that --read-out cannot be refused for lacking one; the
        // empty value has to be the reason.
        Parsed p = Parse({option, "", "read"});
        ASSERT_TRUE(p.status);
        EXPECT_EQ(*p.status, 2);
        EXPECT_NE(p.err.find(std::string("progsim: ") + option + ": empty value\n"), std::string::npos) << p.err;
    }
    // The option's value is "Part name=", which is not empty; only the part after the equals sign
    // is.
    Parsed text = Parse({"--feature-text", "Part name=", "idcheck"});
    ASSERT_FALSE(text.status) << "an empty text is a text: " << text.err;
    ASSERT_EQ(text.o.text_features.size(), 1u);
    EXPECT_EQ(text.o.text_features[0].text, "");
}

// What would be ignored or overridden is refused, naming the option.
TEST(Options, SettingsWithoutEffectOrGivenTwiceAreRefused) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string message;  // empty: accepted
    };
    // Duplicates are judged by name within one option, so equal values are still refused while
    // --feature and --feature-text may share a name. The default operations contain no read, hence
    // the second row. --sample brings its own bad blocks, which gives --bad-mark something to act
    // on.
    const Row rows[] = {
        {"a read-out without read", {"--read-out", "r.bin", "verify"}, "--read-out: the job has no read operation"},
        {"a read-out of the default operations", {"--read-out", "r.bin"}, "--read-out: the job has no read operation"},
        {"a read-out with read", {"--read-out", "r.bin", "read"}, ""},
        {"a mark form without bad blocks", {"--bad-mark", "0,5", "idcheck"}, "--bad-mark: no factory bad blocks"},
        {"a mark form for --bad blocks", {"--bad", "2:3", "--bad-mark", "0,5", "idcheck"}, ""},
        {"a mark form for the sample job's bad blocks", {"--sample", "--bad-mark", "spare:all"}, ""},
        {"a feature twice", {"--feature", "Verify Level=1", "--feature", "Verify Level=2"},
         "--feature \"Verify Level\" is given twice"},
        {"the same value twice", {"--feature", "Verify Level=1", "--feature", "Verify Level=1"},
         "--feature \"Verify Level\" is given twice"},
        {"a text feature twice", {"--feature-text", "Part=A", "--feature-text", "Part=B"},
         "--feature-text \"Part\" is given twice"},
        {"a numeric and a text feature of one name", {"--feature", "Part=1", "--feature-text", "Part=B"}, ""},
        {"the scheme as a feature beside --scheme", {"--scheme", "6", "--feature", "Bad block handling type=1"},
         "--feature \"Bad block handling type\": the scheme is chosen with --scheme"},
        {"the scheme as a feature alone", {"--feature", "Bad block handling type=6"},
         "--feature \"Bad block handling type\": the scheme is chosen with --scheme"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The prefix is added only to a real message, because an empty one is what tells the
        // helper to expect acceptance.
        ExpectAcceptedOrRefused(Parse(r.args), r.message.empty() ? "" : "progsim: " + r.message);
    }
}

TEST(Options, HelpAndVersionAnswerZero) {
    // Help sets a status although nothing is wrong, so the caller stops without running a job; its
    // text goes to the output stream, not the error stream.
    Parsed h = Parse({"--help"});
    ASSERT_TRUE(h.status);
    EXPECT_EQ(*h.status, 0);
    for (const char* name : {"--image", "--scheme", "--feature", "--feature-text", "--sockets", "--bad", "--devices",
                             "--read-out", "--fpga", "--fail-program", "--fail-erase", "--flip", "--wrong-id",
                             "--stuck-busy", "--window-blocks", "--report", "-q", "-v", "--version"})
        EXPECT_NE(h.out.find(name), std::string::npos) << name;
    Parsed v = Parse({"--version"});
    ASSERT_TRUE(v.status);
    EXPECT_EQ(*v.status, 0);
    EXPECT_NE(v.out.find(progsim::kVersion), std::string::npos);
}

}  // namespace
