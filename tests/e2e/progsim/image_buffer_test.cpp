// The host's image buffer covers the device: a small image lies at its
// start and the rest is blank, so a scheme writes everything it places past
// the image's end; --image-blocks-only bounds the job to the image's blocks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>

#include "e2e/progsim/progsim_test_util.h"
#include "image_source.h"

namespace {

using namespace progsimtest;

// Per socket 1's device after the job: blocks holding data, and how many
// times each page of one block was programmed.
struct Seen {
    std::vector<uint32_t> with_data;
    std::vector<uint8_t> block0;
    std::vector<uint32_t> programs;  // of every page of `probe`
};

progsim::JobHooks Look(Seen& s, uint32_t probe) {
    progsim::JobHooks h;
    h.inspect = [&s, probe](sim::NandDevice* const dev[4]) {
        const sim::NandDevice& d = *dev[3];  // user socket 1
        s.with_data = d.BlocksWithData();
        s.block0 = d.RawBlock(0);
        for (uint32_t p = 0; p < d.Geometry().pagesPerBlock; ++p) s.programs.push_back(d.ProgramCount(probe, p));
    };
    return h;
}

TEST(ProgsimImageBuffer, ASchemeWritesItsTablePastTheImageOnlyWhenTheBufferCoversTheDevice) {
    // Techsonic Mode4 keeps its table in a block past an 8-block image.
    struct Row {
        const char* what;
        std::vector<std::string> extra;
        bool table;
        uint32_t windows;
        std::string header;
    };
    const Row rows[] = {
        {"device-sized buffer", {}, true, 8, "device-sized image buffer of 64 blocks"},
        {"bounded to the image", {"--image-blocks-only"}, false, 1, "bounded to the image's 8 blocks"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        std::vector<std::string> args = {"--geometry", "64x8", "--sample-blocks", "8", "--scheme", "53",
                                         "--report", dir / "r.json"};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        args.insert(args.end(), {"erase", "program", "verify"});
        Seen s;
        const InProcess p = RunInProcess(args, Look(s, 20));
        ASSERT_EQ(p.status, 0) << p.out << p.err;
        EXPECT_NE(p.out.find(r.header), std::string::npos) << p.out;
        const char kSignature[] = "NAND128MMODE4";
        const bool table = std::memcmp(s.block0.data(), kSignature, sizeof kSignature - 1) == 0;
        EXPECT_EQ(table, r.table) << "the scheme's table in block 0";
        const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
        EXPECT_EQ(j["operation_results"][3]["windows"], r.windows) << j["operation_results"].dump();
        EXPECT_EQ(j["image"]["image_blocks_only"], !r.table);
    }
}

TEST(ProgsimImageBuffer, ImagePagesPastTheFileReadBlankAtTheEndOfEachWindow) {
    // Scheme 16's last page of a block is the next block's first image page,
    // so the end of a 7-block image's last window reads past the file.
    for (const char* blocks : {"7", "8", "15"}) {
        SCOPED_TRACE(std::string(blocks) + " image blocks");
        const InProcess p = RunInProcess(
            {"--geometry", "16x4", "--scheme", "16", "--sample-blocks", blocks, "-q", "erase", "program", "verify"});
        EXPECT_EQ(p.status, 0) << p.out << p.err;
    }
}

TEST(ProgsimImageBuffer, BlankPagesPastTheImageAreProgrammedUnlessSkipFreePagesIsOn) {
    struct Row {
        const char* what;
        std::vector<std::string> extra;
        uint32_t programs;  // of each page of a block past the image
    };
    const Row rows[] = {
        {"programmed and verified like any other", {}, 1},
        {"skipped with Skip Free Pages", {"--feature", "Skip Free Pages=1"}, 0},
        {"not handed over when bounded", {"--image-blocks-only"}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> args = {"--geometry", "32x4", "--sample-blocks", "4", "-q"};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        args.insert(args.end(), {"erase", "program", "verify", "read"});
        Seen s;
        const InProcess p = RunInProcess(args, Look(s, 20));
        ASSERT_EQ(p.status, 0) << p.out << p.err;
        EXPECT_EQ(s.programs, std::vector<uint32_t>(4, r.programs));
        EXPECT_EQ(s.with_data, (std::vector<uint32_t>{0, 1, 2, 3})) << "blank pages hold no data";
    }
}

// "Skip Free Pages" leaves blank pages out of programming only: verify
// still reads them, so a bit that reads wrong in one fails the socket there.
TEST(ProgsimImageBuffer, VerifyReadsTheBlankPagesThatSkipFreePagesLeavesUnprogrammed) {
    struct Row {
        const char* what;
        std::vector<std::string> extra;
        uint32_t programs;  // of each page of block 20, past the image
    };
    const Row rows[] = {
        {"programmed and verified", {}, 1},
        {"left unprogrammed, verified", {"--feature", "Skip Free Pages=1"}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> args = {"--geometry", "32x4", "--sample-blocks", "4", "--sockets", "1", "-q",
                                         "--flip", "1:20:1:100:3"};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        args.insert(args.end(), {"erase", "program", "verify"});
        Seen s;
        const InProcess p = RunInProcess(args, Look(s, 20));
        EXPECT_EQ(p.status, 1) << p.out << p.err;
        EXPECT_EQ(p.out, "Socket 1: FAIL verify at block 20 page 1 (0x00014001)\n");
        EXPECT_EQ(s.programs, std::vector<uint32_t>(4, r.programs));
    }
}

TEST(ProgsimImageBuffer, ReadOutHoldsTheDeviceUpToItsLastBlockWithData) {
    // A 12-block image programmed first, then a 4-block image's job reads:
    // the device's blocks 4 to 11 are past the image and not blank.
    ScratchDir dir;
    const std::vector<std::string> small = {"--geometry", "64x8", "--devices", dir / "store", "-q"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), small.begin(), small.end());
        return more;
    };
    ASSERT_EQ(RunInProcess(with({"--sample-blocks", "12", "erase", "program"})).status, 0);
    const InProcess p = RunInProcess(
        with({"--sample-blocks", "4", "--read-out", dir / "out.bin", "--report", dir / "r.json", "read"}));
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_EQ(j["read"]["blocks"], 64);
    EXPECT_EQ(j["read"]["blocks_beyond_image"], nlohmann::json({4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_FALSE(j["read"]["matches_image"].get<bool>());
    const sim::NandGeometry g = [] {
        sim::NandGeometry x = sim::NandGeometry::BuiltInPart();
        x.blocks = 64;
        x.pagesPerBlock = 8;
        return x;
    }();
    EXPECT_EQ(FirstDifference(ReadBytes(dir / "out.bin"), progsim::SampleImage(g, 12).bytes), "")
        << "the read-out ends with the last block holding data";
}

}  // namespace
