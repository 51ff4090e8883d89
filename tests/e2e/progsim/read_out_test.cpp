// The read-out: written as the read's windows come back, it holds the device
// up to its last block that is not blank, whatever image the job had; the
// read line names the socket read and the file's blocks, and compares only
// with an image the user gave.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/progsim/progsim_test_util.h"
#include "image_source.h"
#include "read_out.h"

namespace {

using namespace progsimtest;

// --- The writer, on blocks of 4 bytes -------------------------------------------

constexpr uint64_t kBlock = 4;

// One block per letter: '.' blank, a letter: that byte four times.
std::vector<uint8_t> Blocks(const std::string& s) {
    // One character makes one block, so "ab." gives 12 bytes: four of 0x61, four of 0x62 and four
    // of 0xFF. The rows below can therefore use string lengths as block counts.
    std::vector<uint8_t> v;
    for (char c : s) v.insert(v.end(), kBlock, c == '.' ? uint8_t(0xFF) : uint8_t(c));
    return v;
}

TEST(ReadOutWriter, HoldsBackBlankBlocksUntilABlockWithDataFollows) {
    struct Row {
        const char* what;
        std::vector<std::string> windows;  // the read, window after window
        std::string image;                 // the job's
        bool compare;                      // the user gave it
        std::string file;
        // Indexes of blocks with data at or past the image's end. Blank blocks there are not
        // listed: "a....c" against a two-block image gives 5, not 2, 3 and 4.
        std::vector<uint32_t> beyond;
        // Stays nullopt when the user gave no image, although the list in `beyond` is still worked
        // out against the job's own image.
        std::optional<bool> matches;
    };
    // Traced for "held across windows": blocks 1 to 4 are blank and cannot be dropped or written
    // until "c" arrives as block 5 in the second window. They then go out before it, which makes a
    // file of 6 blocks, while the three blanks of the last window have no data behind them and
    // stay out.
    const Row rows[] = {
        {"a blank device", {"...", "..."}, "ab", false, "", {}, std::nullopt},
        {"blank blocks inside kept, the blank end left off", {"a.b", "..."}, "ab", false, "a.b", {2}, std::nullopt},
        {"blank blocks held across windows", {"a..", "..c", "..."}, "ab", false, "a....c", {5}, std::nullopt},
        {"the image read back", {"ab.", "..."}, "ab", true, "ab", {}, true},
        {"the image's own blank end", {"a..", "..."}, "a..", true, "a", {}, true},
        {"a device blank where the image is not", {"...", "..."}, "ab", true, "", {}, false},
        {"data past the image", {"ab.", ".e."}, "ab", true, "ab..e", {4}, false},
        {"a byte of the image differs", {"ax.", "..."}, "ab", true, "ax", {}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        const progsim::ImageBytes image(Blocks(r.image));
        progsim::ReadOut out(dir / "out.bin", kBlock, image, r.compare);
        // Take gets the byte offset of its window in the whole read: windows of three blocks start
        // at 0, 12 and 24.
        uint64_t offset = 0;
        for (const std::string& w : r.windows) {
            const std::vector<uint8_t> bytes = Blocks(w);
            out.Take(bytes.data(), offset, bytes.size());
            offset += bytes.size();
        }
        // The results are read while `out` is still alive, so Finish, not the destructor, must
        // have brought the file to its final state.
        out.Finish();
        EXPECT_EQ(out.Error(), "");
        EXPECT_EQ(FirstDifference(ReadBytes(dir / "out.bin"), Blocks(r.file)), "");
        EXPECT_EQ(out.Blocks(), r.file.size());
        EXPECT_EQ(out.BeyondImage(), r.beyond);
        EXPECT_EQ(out.MatchesImage(), r.matches);
    }
}

TEST(ReadOutWriter, AReadCutShortDoesNotMatchAndAFileThatCannotBeWrittenSaysWhy) {
    ScratchDir dir;
    const progsim::ImageBytes image(Blocks("abcd"));
    {
        // Both blocks delivered equal the image's first two. The mismatch comes from blocks 2 and
        // 3 alone, which were never handed to Take.
        progsim::ReadOut out(dir / "short.bin", kBlock, image, true);
        const std::vector<uint8_t> first = Blocks("ab");
        out.Take(first.data(), 0, first.size());
        out.Finish();
        EXPECT_EQ(out.MatchesImage(), false) << "the image's last blocks were not read";
        EXPECT_EQ(ReadBytes(dir / "short.bin"), first);
    }
    // A directory's path cannot be opened as a file for writing. Take and Finish are still called,
    // because the block count must go on after the error.
    progsim::ReadOut out(dir.Path(), kBlock, image, false);
    const std::vector<uint8_t> bytes = Blocks("a");
    out.Take(bytes.data(), 0, bytes.size());
    out.Finish();
    // Searching backwards from position 0 tests for a prefix. The system's own reason after the
    // colon is left open.
    EXPECT_EQ(out.Error().rfind("cannot write the read-out " + dir.Path() + ": ", 0), 0u) << out.Error();
    EXPECT_EQ(out.Blocks(), 1u) << "the read is still accounted for";
}

// --- Jobs ------------------------------------------------------------------------

TEST(ProgsimReadOut, HoldsTheDeviceUpToItsLastBlockWithDataWhateverTheImage) {
    const sim::NandGeometry g = SmallGeometry();
    // Bytes in one block, used to cut the expected file and to turn file sizes into the block
    // counts of the report.
    const size_t block = size_t(g.PageBytes()) * g.pagesPerBlock;
    // 10 blocks, block 3 and the last two blank: the device past block 7 is blank.
    std::vector<uint8_t> gapped = progsim::SampleImage(g, 10).bytes.ToVector();
    for (uint32_t b : {3u, 8u, 9u})
        std::fill(gapped.begin() + long(b * block), gapped.begin() + long((b + 1) * block), 0xFF);
    const std::vector<uint8_t> sample12 = progsim::SampleImage(g, 12).bytes.ToVector();
    const std::vector<uint8_t> sample4 = progsim::SampleImage(g, 4).bytes.ToVector();
    const std::vector<uint8_t> sampleDefault = progsim::SampleImage(g, 28).bytes.ToVector();

    struct Row {
        const char* what;
        std::vector<std::string> before;  // a job run first on the same store; empty: none
        std::vector<std::string> job;     // IMG: the user's image file
        std::vector<uint8_t> file;
        // Holds OUT in place of the read-out's path, which is known only once the row has its
        // scratch folder.
        std::string line;  // after "read: "
    };
    const std::vector<uint8_t> none;
    const Row rows[] = {
        {"a blank device, the generated image", {}, {"erase", "read"}, none, "socket 1, 0 blocks to OUT"},
        {"a blank device, the user's image", {}, {"--image", "IMG", "erase", "read"}, none,
         "socket 1, 0 blocks to OUT, differs from the image"},
        {"the generated image programmed", {}, {"erase", "program", "read"}, sampleDefault,
         "socket 1, 28 blocks to OUT"},
        {"the user's image programmed, its blank blocks read too", {}, {"--image", "IMG", "erase", "program", "read"},
         std::vector<uint8_t>(gapped.begin(), gapped.begin() + long(8 * block)),
         "socket 1, 8 blocks to OUT, same as the image"},
        {"more on the device than the user's image", {"--sample-blocks", "12", "erase", "program"},
         {"--image", "SMALL", "read"}, sample12, "socket 1, 12 blocks to OUT, differs from the image"},
        {"the first socket taking part", {}, {"--sockets", "3,4", "erase", "program", "read"}, sampleDefault,
         "socket 3, 28 blocks to OUT"},
        {"the first socket that did not fail", {}, {"--bad", "1:0", "erase", "program", "read"}, sampleDefault,
         "socket 2, 28 blocks to OUT"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        WriteBytes(dir / "img.bin", gapped);
        WriteBytes(dir / "small.bin", sample4);
        // Takes the arguments by value, so the placeholders are replaced in a copy and the shared
        // rows stay as they are. Both jobs of a row get the same store path, which is how what
        // `before` programs reaches the read.
        auto args = [&](std::vector<std::string> a) {
            for (std::string& s : a) {
                if (s == "IMG") s = dir / "img.bin";
                if (s == "SMALL") s = dir / "small.bin";
            }
            a.insert(a.begin(), {"--devices", dir / "store"});
            return Small(a);
        };
        if (!r.before.empty()) {
            ASSERT_EQ(RunInProcess(args(r.before)).status, 0);
        }
        std::vector<std::string> job = r.job;
        job.insert(job.end(), {"--read-out", dir / "out.bin", "--report", dir / "r.json"});
        const InProcess p = RunInProcess(args(job));
        std::string line = "read: " + r.line;
        // Every row's line must contain OUT: without it find gives npos and replace throws.
        line.replace(line.find("OUT"), 3, dir / "out.bin");
        // The newline is part of the search, so a line that goes on with an unexpected remark
        // about the image does not pass.
        EXPECT_NE(p.out.find(line + "\n"), std::string::npos) << p.out << p.err;
        EXPECT_EQ(FirstDifference(ReadBytes(dir / "out.bin"), r.file), "");
        const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
        EXPECT_EQ(j["read"]["blocks"], r.file.size() / block);
        EXPECT_EQ(j["read"]["bytes"], r.file.size());
        // The expected line serves as the rule here too: the report's field is null exactly in the
        // rows whose line says nothing of the image.
        EXPECT_EQ(j["read"]["matches_image"].is_null(), line.find("image") == std::string::npos);
    }
}

TEST(ProgsimReadOut, AReadOutThatCannotBeWrittenEndsWithStatus2AndTheSocketLines) {
    // On Linux /dev/full can be opened but fails writes with "no space left", so this reaches the
    // failure while writing, which the directory in the writer's test does not.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const InProcess p = RunInProcess(Small({"--read-out", "/dev/full", "erase", "program", "read"}));
    EXPECT_EQ(p.status, 2) << p.out << p.err;
    EXPECT_NE(p.err.find("cannot write the read-out /dev/full: "), std::string::npos) << p.err;
    // The sockets did their work, so they still pass and their lines still end the output; the
    // exit status alone carries the failed file.
    EXPECT_EQ(Tail(p.out, 4),
              (std::vector<std::string>{"Socket 1: PASS", "Socket 2: PASS", "Socket 3: PASS", "Socket 4: PASS"}));
}

}  // namespace
