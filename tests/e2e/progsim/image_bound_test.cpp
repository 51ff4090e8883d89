// A job whose image holds data past the logical blocks the scheme programs
// would pass with that data never programmed or verified: the host refuses
// it before any device is changed. The image's size reaches the module as
// the host's job parameter, so a scheme that checks it refuses the image
// itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/progsim/progsim_test_util.h"
#include "image_bound.h"

namespace {

using namespace progsimtest;

TEST(ProgsimImageBound, ImageDataPastTheSchemesBlocksIsRefusedBeforeAnyDeviceIsProgrammed) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message;  // in the error stream; empty for none
    };
    // 1024 blocks less 128 allowed bad blocks: "Skip Bad Blocks" programs 896.
    const Row rows[] = {
        {"past the bound", {"--sample-blocks", "1000", "erase", "program", "verify"}, 2,
         "image blocks 896 to 999 hold data past the 896 blocks the scheme programs (blocks 0 to 895)"},
        {"one block past it, verify only", {"--sample-blocks", "897", "verify"}, 2,
         "image block 896 holds data past the 896 blocks"},
        {"bounded buffer", {"--sample-blocks", "900", "--image-blocks-only", "program"}, 2,
         "image blocks 896 to 899 hold data"},
        {"up to the bound", {"--sample-blocks", "896", "erase", "program", "verify"}, 0, ""},
        {"no image operation", {"--sample-blocks", "1000", "erase", "blankcheck"}, 0, ""},
        {"scheme None programs every block", {"--scheme", "0", "--sample-blocks", "1000", "program"}, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> args = {"--geometry", "1024x4", "--sockets", "1"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        std::vector<uint32_t> written;
        progsim::JobHooks hooks;
        hooks.inspect = [&](sim::NandDevice* const dev[4]) { written = dev[3]->BlocksWithData(); };
        const InProcess p = RunInProcess(args, hooks);
        EXPECT_EQ(p.status, r.status) << p.out << p.err;
        if (r.message.empty()) continue;
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
        EXPECT_NE(p.out.find("Socket 1: FAIL image check (image data past the scheme's 896 blocks)"),
                  std::string::npos)
            << p.out;
        EXPECT_EQ(p.out.find("program "), std::string::npos) << "no operation ran:\n" << p.out;
        EXPECT_TRUE(written.empty()) << "the device was changed";
    }
}

TEST(ProgsimImageBound, TheReportNamesTheRefusal) {
    ScratchDir dir;
    const InProcess p = RunInProcess({"--geometry", "1024x4", "--sockets", "1", "--sample-blocks", "900", "--report",
                                      dir / "r.json", "program"});
    ASSERT_EQ(p.status, 2) << p.out << p.err;
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_EQ(j["exit_status"], 2);
    EXPECT_EQ(j["operation_results"][2]["operation"], "image check") << j["operation_results"].dump();
    EXPECT_EQ(j["operation_results"][2]["refusal"], "image data past the scheme's 896 blocks");
    EXPECT_EQ(j["sockets"][0]["failed_reason"], "image data past the scheme's 896 blocks");
    EXPECT_EQ(j["errors"][0]["operation"], "image check");
}

TEST(ProgsimImageBound, DataBlocksPastTheBoundAreNamedAsRanges) {
    const uint64_t kBlock = 4;
    std::vector<uint8_t> image(10 * kBlock, 0xFF);
    for (uint32_t b : {1u, 5u, 6u, 7u, 9u}) image[b * kBlock + 3] = 0;
    struct Row {
        uint32_t bound;
        std::string blocks;
    };
    const Row rows[] = {{0, "1, 5 to 7, 9"}, {2, "5 to 7, 9"}, {6, "6 to 7, 9"}, {9, "9"}, {10, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE("bound " + std::to_string(r.bound));
        EXPECT_EQ(progsim::DescribeBlocks(progsim::DataPastBound(image.data(), image.size(), kBlock, r.bound)),
                  r.blocks);
    }
    // A last block cut short is looked at as far as the image goes.
    image.resize(9 * kBlock + 2);
    EXPECT_EQ(progsim::DescribeBlocks(progsim::DataPastBound(image.data(), image.size(), kBlock, 8)), "");
}

TEST(ProgsimImageBound, AnImageLargerThanTheFileSystemSchemeHoldsRaisesError41) {
    // "File System style" keeps 8 of 64 blocks in reserve: 56 blocks of
    // 4 pages of 2112 bytes, 473088 bytes, hold the image.
    struct Row {
        const char* blocks;
        int status;
    };
    for (const Row& r : {Row{"56", 0}, Row{"57", 2}}) {
        SCOPED_TRACE(std::string(r.blocks) + " image blocks");
        const InProcess p =
            RunInProcess({"--geometry", "64x4", "--scheme", "11", "--sample-blocks", r.blocks, "--sockets", "1",
                          "erase", "program", "verify"});
        EXPECT_EQ(p.status, r.status) << p.out << p.err;
        if (r.status == 0) continue;
        EXPECT_NE(p.err.find("raised error 41"), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("User data image size exceeds maximum available size (481536 bytes provided, "
                             "473088 bytes max)"),
                  std::string::npos)
            << p.err;
    }
}

TEST(ProgsimImageBound, TheWindowsCeSchemeProgramsAnImageBoundedBuffer) {
    // Its last page of a block carries the next block's first image page:
    // the image's last block has none to carry, whatever the buffer covers.
    const std::vector<std::string> rows[] = {{"--image-blocks-only"},
                                             {"--image-blocks-only", "--window-blocks", "3"},
                                             {"--window-blocks", "3"}};
    for (const std::vector<std::string>& extra : rows) {
        SCOPED_TRACE(extra.back());
        std::vector<std::string> args = {"--geometry", "16x4", "--scheme", "16", "--sample-blocks", "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"erase", "program", "verify"});
        const InProcess p = RunInProcess(args);
        EXPECT_EQ(p.status, 0) << p.out << p.err;
        EXPECT_EQ(p.out.find("FAIL"), std::string::npos) << p.out;
    }
}

}  // namespace
