// What progsim tells the user: the help, the reasons that come with an error
// or a refused socket, warnings for settings nobody read, refusals of options
// that name sockets outside the job or would have no effect, outputs that
// cannot be written, and the scheme list as the module gives it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "bbm/BadBlockMgr.h"
#include "e2e/progsim/progsim_test_util.h"
#include "file_io.h"
#include "os/kernel.h"
#include "scheme_list.h"

namespace {

using namespace progsimtest;

constexpr size_t kPage = 2112;
// 2112 * 8 = 16896 bytes, spare areas included.
constexpr size_t kSmallBlock = kPage * 8;  // the suite's small part: 64 blocks x 8 pages

// The search resumes one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ProgsimMessages, EachCaseExitsWithItsStatusAndSaysWhy) {
    ScratchDir dir;
    // Block 3 page 0 carries a bad-block mark in its spare's mark word.
    std::vector<uint8_t> marked(8 * kSmallBlock, 0xFF);
    // 3 * 16896 + 2048 = 52736 is the first spare byte of block 3, page 0. Together with the byte
    // after it this forms the mark word; all else stays 0xFF, so nothing but the mark can cause
    // the error the rows expect.
    marked[3 * kSmallBlock + 2048] = 0x00;
    marked[3 * kSmallBlock + 2049] = 0x00;
    WriteBytes(dir / "marked.bin", marked);
    // A store of a format this progsim does not know.
    fs::create_directories(dir / "foreign/socket1");
    // The row that opens this store expects the message to quote this format next to the one
    // progsim reads.
    WriteText(dir / "foreign/socket1/device.json", R"({"format": "progsim device store 9"})");

    // One command line with its exit status and the texts that must and must not appear.
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;     // each somewhere in the output or the errors
        // Absent from both streams. "Socket" stands here for jobs that must be refused before any
        // socket gets a result line. "event log:\n", with its line break, is the heading of the
        // full log; a single quoted line such as "event log: Datafile has ..." doesn't match it.
        std::vector<std::string> not_said;
    };
    // Statuses follow the help text: 0 all sockets passed, 1 a socket failed, 2 a usage or system
    // error. A setting that nobody read is just a warning and leaves status 0, whereas a fault
    // aimed at a socket outside the job is refused with 2. Numbers may be given in hex (0xB5 is
    // scheme 181), and the module's own message shows them in hex (9999 is 0x270F).
    const Row rows[] = {
        {"help: the device's sizes, the image layout, the mark rule and the exit statuses",
         {"--help"},
         0,
         {"a page is 2112 bytes (2048 main + 64 spare, 16-bit words), a block 135168 bytes",
          "each page is its\nmain bytes followed by its spare bytes",
          "Pages 0 and 1 of each block must carry 0xFFFF in the spare's bad-block mark word",
          "word 0, bytes 2048 and 2049 of the page", "\"Check BB Marker In DataFile\" is 0",
          "Exit status: 0 every socket taking part passed, 1 a socket failed, 2 a usage or system",
          "--list-schemes"},
         {"verify read"}},
        {"a scheme number in hex", {"--scheme", "0xB5", "idcheck"}, 0,
         {"progsim: scheme 181 (Skip with Atmel BBM Largepage)", "Socket 1: PASS"}, {"--list-schemes"}},
        {"an unknown scheme says how to list them", {"--scheme", "9999", "idcheck"}, 2,
         {"Unsupported Bad block handling type ID=0x270F",
          "no scheme of the module has the number 9999 (\"Bad block handling type\"); progsim --list-schemes lists "
          "them"},
         {}},
        {"a raised error brings the event-log lines that explain it",
         {"-q", "--image", dir / "marked.bin", "--sockets", "1", "program"},
         2,
         {"progsim: program: the algorithm raised error 553 (stdnand line ",
          "progsim:   event log: Datafile has invalid bad block mark: blk=3, page=0\n",
          "progsim:   console: StdNand::Program", "Socket 1: FAIL program (error 553)"},
         {"event log:\n"}},
        {"the mark check switched off",
         {"--image", dir / "marked.bin", "--sockets", "1", "--feature", "Check BB Marker In DataFile=0", "program"},
         0,
         {"Socket 1: PASS"},
         {"warning", "Datafile has invalid bad block mark"}},
        {"a misspelt feature is a warning after the job",
         {"--feature", "Verify Levle=3", "--sockets", "2", "idcheck"},
         0,
         {"Socket 2: PASS\n",
          "progsim: warning: --feature \"Verify Levle\": the module never asked for it; it had no effect"},
         {}},
        {"so is a text feature nobody reads",
         {"--feature-text", "Part name=XY", "--sockets", "2", "idcheck"},
         0,
         {"progsim: warning: --feature-text \"Part name\": the module never asked for it; it had no effect"},
         {}},
        {"an empty socket list", {"--sockets", "", "idcheck"}, 2, {"progsim: --sockets: no socket given"}, {}},
        {"factory bad blocks for a socket outside the job",
         {"--sockets", "1,2", "--bad", "4:3", "idcheck"},
         2,
         {"progsim: --bad: socket 4 takes no part in the job (sockets 1,2)"},
         {"Socket"}},
        {"a page fault for a socket outside the job",
         {"--sockets", "3", "--flip", "1:2:1:100:3", "idcheck"},
         2,
         {"progsim: --flip: socket 1 takes no part in the job (sockets 3)"},
         {"Socket"}},
        {"a device fault for a socket outside the job",
         {"--sockets", "2,4", "--stuck-busy", "3", "idcheck"},
         2,
         {"progsim: --stuck-busy: socket 3 takes no part in the job (sockets 2,4)"},
         {"Socket"}},
        {"the sample job's own bad blocks are no such fault", {"--sample", "--sockets", "1", "-q"}, 0,
         {"Socket 1: PASS"}, {"takes no part"}},
        {"a socket the scheme refuses says why on its line, without -v",
         {"--sockets", "3", "--bad", "3:0", "idcheck"},
         1,
         {"Socket 3: FAIL power-up (refused by the bad-block scheme: Block 0 is bad on Skt3)\n"},
         {"event log:\n"}},
        {"each refused socket with its own reason",
         {"-q", "--sockets", "1,2,3", "--bad", "2:0", "--bad", "3:0", "idcheck"},
         1,
         {"Socket 1: PASS\n", "Socket 2: FAIL power-up (refused by the bad-block scheme: Block 0 is bad on Skt2)\n",
          "Socket 3: FAIL power-up (refused by the bad-block scheme: Block 0 is bad on Skt3)\n"},
         {}},
        {"a misspelt option is named, not its value", {"--imag", "img.bin", "verify"}, 2,
         {"progsim: unknown option --imag\n"}, {"not in", "Socket"}},
        {"a store of another format quotes what it holds and what is expected",
         {"--devices", dir / "foreign", "idcheck"},
         2,
         {"not a progsim device description (\"format\": \"progsim device store 9\", expected \"format\": "
          "\"progsim device store 3\")"},
         {"Socket"}},
        {"the scheme is set once: the header and the module could not disagree",
         {"--scheme", "6", "--feature", "Bad block handling type=1", "idcheck"},
         2,
         {"progsim: --feature \"Bad block handling type\": the scheme is chosen with --scheme\n"},
         {"Socket", "progsim: scheme"}},
        {"an empty image is no generated image", {"--image", "", "idcheck"}, 2, {"progsim: --image: empty value\n"},
         {"Socket", "generated image"}},
        {"a read-out without read", {"--read-out", dir / "r.bin", "verify"}, 2,
         {"progsim: --read-out: the job has no read operation\n"}, {"Socket"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const InProcess p = RunInProcess(Small(r.args));
        // Both streams are searched as one text, so the rows don't fix which of the two carries a
        // message. The order matters only for a text that would span the seam.
        const std::string all = p.out + p.err;
        EXPECT_EQ(p.status, r.status) << all;
        for (const std::string& s : r.said) EXPECT_NE(all.find(s), std::string::npos) << s << "\n---\n" << all;
        for (const std::string& s : r.not_said) EXPECT_EQ(all.find(s), std::string::npos) << s << "\n---\n" << all;
    }
}

// A FIFO nobody reads would hang the job at its end, socket lines unprinted:
// it is refused before power-up, and the next job runs.
TEST(ProgsimMessages, AnOutputFifoWithoutAReaderIsRefusedBeforePowerUp) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    // Opening a FIFO for writing normally blocks until somebody opens it for reading, and nobody
    // does in this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    // The report and the read-out are separate outputs, each with its own name in the message, so
    // both are tried.
    const Row rows[] = {
        {{"--report", fifo, "idcheck"}, "progsim: cannot write the report " + fifo + ": a FIFO without a reader\n"},
        {{"--read-out", fifo, "read"}, "progsim: cannot write the read-out " + fifo + ": a FIFO without a reader\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[0]);
        // Runs inside the test process, so a blocking open would hang the whole test program and
        // not just one job.
        const InProcess p = RunInProcess(Small(r.args));
        EXPECT_EQ(p.status, 2);
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
        // The refusal must come before the devices are touched; a line about power-up would mean
        // that the job had already started.
        EXPECT_EQ(p.out.find("power-up"), std::string::npos) << p.out;
        // The next job runs in the same process, so it also shows that the refused one left
        // nothing behind that blocks a later run. With -q the socket line is the entire output,
        // which allows an exact comparison.
        const InProcess next = RunInProcess(Small({"-q", "--sockets", "2", "idcheck"}));
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.out, "Socket 2: PASS\n");
    }
}

// The output is opened without waiting, however long after the check: a
// reader that went away meanwhile is an error, one that is there gets the
// bytes.
TEST(ProgsimMessages, AnOutputIsOpenedWithoutWaitingForAReader) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        // Goes straight to the output class, without the check a job makes earlier. This stands
        // for a reader that left between the check and the opening.
        progsim::OutputFile f(fifo, "the report");
        ADD_FAILURE() << "opened a FIFO without a reader";
    } catch (const progsim::UsageError& e) {
        // The exception carries the bare message; the "progsim: " in front of it, seen in the test
        // above, is added where the job reports the error.
        EXPECT_EQ(std::string(e.what()), "cannot write the report " + fifo + ": a FIFO without a reader");
    }
    // The reader must not block either: without O_NONBLOCK this open would wait for a writer that
    // the same thread creates only afterwards.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        // With a reader in place the same constructor succeeds. The three bytes fit in the pipe's
        // buffer, so writing and then reading on one thread can't deadlock.
        progsim::OutputFile f(fifo, "the report");
        f.Write("{}\n", 3);
        f.Close();
    }
    // Zero-filled and larger than the text, so the three bytes read are followed by a terminator
    // and the buffer can be turned into a string.
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 3);
    EXPECT_EQ(std::string(got), "{}\n");
    ::close(reader);
}

// A path or a feature name of bytes that are not UTF-8 reaches the report
// with U+FFFD in their place; the report is written and the job's status
// stands.
TEST(ProgsimMessages, TextThatIsNotUtf8ReachesTheReportReplaced) {
    ScratchDir dir;
    // The byte 0xFF never occurs in UTF-8, yet a Linux file name may hold it. The escape ends at
    // the dot because a dot is no hex digit; in the feature name below, the m ends \xfe in the
    // same way.
    const std::string image = dir / "img\xff.bin";
    // One block of erased bytes is enough: its mark words read 0xFFFF, so the image is accepted
    // and the job can pass.
    WriteBytes(image, std::vector<uint8_t>(kSmallBlock, 0xFF));
    const InProcess p = RunInProcess(Small({"--image", image, "--feature", "Na\xfeme=1", "--report", dir / "r.json",
                                            "--sockets", "1", "program", "verify"}));
    EXPECT_EQ(p.status, 0) << p.err;
    // nlohmann::json throws when it has to write text that isn't UTF-8, and its messages contain
    // "json". None may show up here, which means that the text was replaced before it was written
    // out.
    EXPECT_EQ(p.err.find("json"), std::string::npos) << p.err;
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_EQ(j["exit_status"], 0);
    // EF BF BD is U+FFFD in UTF-8: one replacement character for the one bad byte, with the text
    // around it unchanged.
    EXPECT_EQ(j["image"]["source"], dir / "img\xEF\xBF\xBD.bin");
    // The module never asks for a feature of this name, so it is listed as unasked, in its
    // replaced form.
    EXPECT_EQ(j["unasked_features"], nlohmann::json({"Na\xEF\xBF\xBDme"}));
    EXPECT_EQ(j["sockets"][0]["result"], "PASS");
}

TEST(ProgsimMessages, HelpNamesOneDefaultOperationList) {
    const InProcess p = RunInProcess({"--help"});
    // Exactly two: one mention for the default and one for the sample job. Should one list change
    // without the other, the count drops.
    EXPECT_EQ(Count(p.out, "erase blankcheck program verify"), 2u)
        << "the operations' default and the sample job's are one list\n"
        << p.out;
}

// The listing is the module's registry: the same count, the same order, and
// per number the name and file name the registry answers.
TEST(ProgsimMessages, TheSchemeListIsTheModulesRegistry) {
    const Subprocess p = RunProgsim({"--list-schemes"});
    ASSERT_EQ(p.status, 0) << p.err;
    std::vector<std::string> lines = Lines(p.out);
    // Two heading lines and the closing count are required. With fewer lines the iterators taken
    // for rows below would leave the vector.
    ASSERT_GE(lines.size(), 3u);
    // The total counts the rows alone: eight lines, for example, must end in "5 schemes".
    EXPECT_EQ(lines.back(), std::to_string(lines.size() - 3) + " schemes");
    const std::vector<std::string> rows(lines.begin() + 2, lines.end() - 1);

    // The registry in its own order, from the module's console listing.
    std::vector<int> order;
    {
        // The registry is asked within this process under a kernel of its own, which collects the
        // module's console lines. Clearing the console after the reset leaves the listing as the
        // text to search, and the kernel is shut down once the order has been copied.
        sim::Kernel kernel;
        kernel.AttachCurrentThread("test");
        BadBlockMgr::ModuleReset();
        kernel.ClearConsole();
        BadBlockMgr::GetAllBBSchemes();
        for (const std::string& l : kernel.ConsoleLines()) {
            const size_t at = l.find("ID=0x");
            // The number starts right after the five characters of "ID=0x". Small numbers are
            // padded with a blank, as in "ID=0x 1"; strtol skips the blank and reads 1.
            if (at != std::string::npos) order.push_back(int(std::strtol(l.c_str() + at + 5, nullptr, 16)));
        }
        kernel.Shutdown();
    }
    // Confirms that the console search found each registered scheme before its order is used as
    // the reference.
    ASSERT_EQ(int(order.size()), BadBlockMgr::RegisteredSchemeCount());
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(rows.size(), order.size());

    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        // "NUMBER  0xHEX  NAME<blanks>  FILE"
        const int number = std::atoi(rows[i].c_str());
        // The number is the first column, and atoi stops at the blank behind it.
        EXPECT_EQ(number, order[i]) << "registration order";
        BadBlockMgr::QueryFn query = nullptr;
        // Fills in the scheme's query function, which the checks below call. ASSERT ends the test
        // if there is none, so the null pointer is never called.
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(number, &query));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(query, &name));
        void* file = nullptr;
        // The answer comes back through an untyped pointer; for this query it is a C string, hence
        // the cast further down.
        ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_FILENAME, &file));
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", unsigned(number));
        // The blank after the number closes the column: without it 0x1 would also be found in a
        // row that shows 0x10.
        EXPECT_NE(rows[i].find(std::string("  ") + hex + " "), std::string::npos);
        EXPECT_NE(rows[i].find(std::string("  ") + name + " "), std::string::npos) << name;
        const std::string f = static_cast<const char*>(file);
        // The file name is the last column, so it is compared with the end of the row and no
        // blanks may follow it.
        EXPECT_EQ(rows[i].substr(rows[i].size() - f.size()), f);
    }
}

// The console listing as the module prints it, around other console output.
TEST(ProgsimMessages, TheListingIsReadFromTheConsoleAsPrinted) {
    // The entries are surrounded by what must be left out: a line before the heading, another
    // module message after the last entry, and behind that a line shaped like an entry, which must
    // be ignored because the listing has already ended. The error line in the middle does not end
    // it.
    const std::vector<std::string> console = {
        "StdNand CtorInit",
        "Registered Bad Blocking schemes are:",
        "    Skip Bad Blocks               \tID=0x 1  FileName=..\\BBMgr_Skip.cpp   ",
        "    Multi bad block scheme multi partition style\tID=0xF3  FileName=..\\BBMgr_MBBS_MPF.cpp",
        "Error querying BadBlocking Scheme",
        "    MPF IECC                      \tID=0x101  FileName=..\\BBMgr_MPF_IECC.cpp",
        "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled",
        "    Not an entry\tID=0x12  FileName=x",
    };
    const auto list = progsim::ParseSchemeListing(console);
    // Stops here without a listing, since the result is dereferenced from the next check on.
    ASSERT_TRUE(list);
    struct Want {
        uint32_t number;
        const char* name;
        const char* file;
        bool readable;
    };
    // Names lose their padding and file names their trailing blanks. "0x 1" reads as 1 and 0x101
    // as 257. The scheme that could not be queried keeps its place as an unreadable entry with
    // number 0 and empty texts, so the entries after it don't move up.
    const Want want[] = {{1, "Skip Bad Blocks", "..\\BBMgr_Skip.cpp", true},
                         {0xF3, "Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF.cpp", true},
                         {0, "", "", false},
                         {257, "MPF IECC", "..\\BBMgr_MPF_IECC.cpp", true}};
    ASSERT_EQ(list->size(), std::size(want)) << "the listing ends at the first line that is not an entry";
    for (size_t i = 0; i < list->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*list)[i].number, want[i].number);
        EXPECT_EQ((*list)[i].name, want[i].name);
        EXPECT_EQ((*list)[i].file, want[i].file);
        EXPECT_EQ((*list)[i].readable, want[i].readable);
    }
    // A console without the heading gives no result at all, which a caller can tell from a listing
    // that has no entries.
    EXPECT_FALSE(progsim::ParseSchemeListing({"StdNand CtorInit"})) << "no heading, no listing";
}

}  // namespace
