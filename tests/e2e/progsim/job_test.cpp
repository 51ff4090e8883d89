// Whole jobs on the small part: which bytes land on which block of which
// socket, what read gives back, what the report says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <set>

#include "e2e/progsim/progsim_test_util.h"
#include "image_source.h"

namespace {

using namespace progsimtest;

// Far fewer than the part's 64 blocks, so the tests can also see that the blocks behind the image
// stay blank.
constexpr uint32_t kImageBlocks = 10;

// Expected offsets and block sizes are computed from this geometry, so it has to agree with the
// part the jobs run on. Page size and spare layout are those of the built-in part; just the block
// count and the pages per block are cut down.
sim::NandGeometry SmallPart() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 64;
    g.pagesPerBlock = 8;
    return g;
}

// What the devices held at the end of the job, by user socket.
struct Devices {
    // The inner key is the physical block. A socket without data has no entry here, because
    // Capture adds one with the first block it stores.
    std::map<unsigned, std::map<uint32_t, std::vector<uint8_t>>> blocks;
    std::map<unsigned, std::vector<uint32_t>> factory_bad;
};

// The hook keeps a reference to d, so d must outlive the job that gets these hooks. Block contents
// are stored in d, which lets the tests compare them after the job has returned.
progsim::JobHooks Capture(Devices& d) {
    progsim::JobHooks h;
    h.inspect = [&d](sim::NandDevice* const dev[4]) {
        for (unsigned n = 1; n <= 4; ++n) {
            // The device array runs against the user's numbering: socket 1 is dev[3] and socket 4
            // is dev[0].
            const sim::NandDevice& x = *dev[4 - n];
            for (uint32_t b : x.BlocksWithData()) d.blocks[n][b] = x.RawBlock(b);
            // Set for all four sockets, even with an empty list, so ExpectPlacement can look it up
            // with at().
            d.factory_bad[n] = x.FactoryBadBlocks();
        }
    };
    return h;
}

// Skip Bad Blocks: logical block L is the L-th good block of the socket.
uint32_t PhysicalBlock(uint32_t logical, const std::vector<uint32_t>& bad) {
    const std::set<uint32_t> b(bad.begin(), bad.end());
    uint32_t p = 0;
    // p moves on with each turn, good only on a good block. With blocks 1 and 4 bad, logical block
    // 3 passes the good blocks 0, 2 and 3 and ends at physical block 5. The loop has no upper
    // limit of its own: it doesn't know the device's size, so the caller must ask for a block that
    // fits.
    for (uint32_t good = 0;; ++p) {
        if (b.count(p)) continue;
        if (good++ == logical) return p;
    }
}

// The image must hold the block whole, since the range is not checked here.
std::vector<uint8_t> ImageBlock(const std::vector<uint8_t>& image, uint32_t block, size_t bytes) {
    return std::vector<uint8_t>(image.begin() + long(block * bytes), image.begin() + long((block + 1) * bytes));
}

// Every socket taking part holds image block L at its L-th good block and
// nothing else but its factory marks; the others hold nothing.
void ExpectPlacement(const Devices& d, const std::vector<uint8_t>& image, const std::vector<unsigned>& sockets) {
    const sim::NandGeometry g = SmallPart();
    const size_t blockBytes = size_t(g.PageBytes()) * g.pagesPerBlock;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE("socket " + std::to_string(n));
        // A missing entry means that the socket holds no data; it is read as an empty map so that
        // the checks below treat both alike.
        const auto held = d.blocks.count(n) ? d.blocks.at(n) : std::map<uint32_t, std::vector<uint8_t>>();
        const std::vector<uint32_t> bad = d.factory_bad.at(n);
        const bool part = std::find(sockets.begin(), sockets.end(), n) != sockets.end();
        // Factory marks are data too, so a bad block counts as holding data even on a socket
        // outside the job or on one whose image skipped it.
        std::set<uint32_t> expected(bad.begin(), bad.end());
        if (part) {
            for (uint32_t L = 0; L < kImageBlocks; ++L) {
                const uint32_t p = PhysicalBlock(L, bad);
                SCOPED_TRACE("logical block " + std::to_string(L) + " at physical block " + std::to_string(p));
                expected.insert(p);
                // Stops here if the block is missing, because at(p) on the next line would throw.
                ASSERT_TRUE(held.count(p)) << "the block is erased";
                EXPECT_EQ(FirstDifference(held.at(p), ImageBlock(image, L, blockBytes)), "");
            }
        }
        std::set<uint32_t> got;
        for (const auto& kv : held) got.insert(kv.first);
        // Comparing whole sets also finds blocks that were written but shouldn't have been, such
        // as an image block put on a bad block's neighbour twice or data past the image's end.
        EXPECT_EQ(got, expected) << "blocks holding data";
        for (uint32_t b : bad) {
            ASSERT_TRUE(held.count(b));
            // Words are 16 bits wide, so the main area's word count times two is the byte offset
            // at which the spare begins.
            const size_t mark = g.mainWords * 2;  // spare word 0 of page 0
            EXPECT_EQ(held.at(b)[mark], 0x00) << "factory mark of block " << b << " kept";
        }
    }
}

class ProgsimJob : public ::testing::Test {
protected:
    // The same bytes are kept in memory for the comparisons and written to the file that the jobs
    // load with --image. gtest builds a new fixture for each test, so no test sees another's
    // files.
    void SetUp() override {
        image = progsim::SampleImage(SmallPart(), kImageBlocks).bytes.ToVector();
        WriteBytes(dir / "image.bin", image);
    }
    ScratchDir dir;
    std::vector<uint8_t> image;
};

TEST_F(ProgsimJob, TheImageLandsOnTheGoodBlocksOfEverySocketTakingPart) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::vector<unsigned> sockets;
    };
    // Window size and FPGA kind must not change where a block lands, so these rows share one rule
    // for the expected placement. For "--bad 2:1,4", socket 2 holds logical block 1 at block 2 and
    // logical block 3 at block 5, while socket 1 holds them at 1 and 3.
    const Row rows[] = {
        {"no bad blocks", {}, {1, 2, 3, 4}},
        {"bad blocks skipped per socket", {"--bad", "2:1,4", "--bad", "3:0x9"}, {1, 2, 3, 4}},
        {"one block per window", {"--window-blocks", "1", "--bad", "1:3"}, {1, 2, 3, 4}},
        {"one window for the whole image", {"--window-blocks", "100", "--bad", "1:3"}, {1, 2, 3, 4}},
        {"standard FPGA", {"--fpga", "standard", "--bad", "4:2,3"}, {1, 2, 3, 4}},
        {"accelerated FPGA", {"--fpga", "accelerated", "--bad", "4:2,3"}, {1, 2, 3, 4}},
        {"quickwave FPGA", {"--fpga", "quickwave", "--bad", "4:2,3"}, {1, 2, 3, 4}},
        {"two sockets take part", {"--sockets", "1,3", "--bad", "3:0x1"}, {1, 3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Devices d;
        std::vector<std::string> args = {"--image", dir / "image.bin", "--read-out", dir / "out.bin"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        // The operations come last and in working order: blankcheck needs the erase before it,
        // verify and read need the programmed data.
        args.insert(args.end(), {"erase", "blankcheck", "program", "verify", "read"});
        const InProcess p = RunInProcess(Small(args), Capture(d));
        // A failed job ends the test here: if the inspect hook never ran, d has no factory_bad
        // entries and ExpectPlacement would throw.
        ASSERT_EQ(p.status, 0) << p.out << p.err;
        std::vector<std::string> want;
        for (unsigned n : r.sockets) want.push_back("Socket " + std::to_string(n) + ": PASS");
        EXPECT_EQ(Tail(p.out, want.size()), want);
        ExpectPlacement(d, image, r.sockets);
        // The read-out has the image's length although the device is larger, as blank blocks after
        // the last one with data are left out.
        EXPECT_EQ(FirstDifference(ReadBytes(dir / "out.bin"), image), "") << "read gives the image back";
    }
}

TEST_F(ProgsimJob, TheReportHoldsTheSchemeOperationsSocketsAndLogs) {
    const InProcess p = RunInProcess(Small({"--image", dir / "image.bin", "--bad", "2:5", "--report",
                                            dir / "r.json", "--window-blocks", "4", "erase", "program", "verify",
                                            "read"}));
    ASSERT_EQ(p.status, 0) << p.err;
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_EQ(j["exit_status"], 0);
    EXPECT_EQ(j["scheme"], nlohmann::json({{"number", 1}, {"name", "Skip Bad Blocks"}}));
    EXPECT_EQ(j["operations"], nlohmann::json({"erase", "program", "verify", "read"}));
    // The operations are collected in report order, so the comparison after the loop also proves
    // that initialize and power-up come before the requested four and power-down after them.
    std::vector<std::string> ran;
    for (const auto& op : j["operation_results"]) {
        ran.push_back(op["operation"]);
        EXPECT_TRUE(op["ok"].get<bool>()) << op.dump();
        if (op["operation"] == "program") {
            EXPECT_EQ(op["windows"], 16) << "the device's 64 blocks in windows of 4";
        }
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"initialize", "power-up", "erase", "program", "verify", "read",
                                             "power-down"}));
    // Fixes the count before the loop, which would pass without a check on an empty list.
    ASSERT_EQ(j["sockets"].size(), 4u);
    for (const auto& s : j["sockets"]) {
        EXPECT_EQ(s["result"], "PASS") << s.dump();
        EXPECT_TRUE(s["failures"].empty());
    }
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    EXPECT_TRUE(j["host_faults"].empty()) << j["host_faults"].dump();
    EXPECT_TRUE(j["device_violations"].empty()) << j["device_violations"].dump();
    EXPECT_FALSE(j["event_log"].empty());
    EXPECT_FALSE(j["console"].empty());
    // Without --image-blocks-only the buffer spans the whole device, 64 blocks for an image of 10.
    // That is also why programming took 64 / 4 = 16 windows and not 3.
    EXPECT_EQ(j["image"]["buffer_blocks"], 64);
    EXPECT_EQ(j["image"]["image_blocks_only"], false);
    EXPECT_EQ(j["read"]["socket"], 1);
    EXPECT_EQ(j["read"]["blocks_read"], 64);
    EXPECT_EQ(j["read"]["blocks"], 10) << "the device up to its last block that is not blank";
    EXPECT_TRUE(j["read"]["matches_image"].get<bool>());
}

TEST_F(ProgsimJob, TheStoreCarriesTheDevicesFromOneRunToTheNext) {
    const std::string store = dir / "store";
    const size_t blockBytes = size_t(SmallPart().PageBytes()) * SmallPart().pagesPerBlock;
    // Bad blocks are named in this run alone. The runs after it have to learn them from the store.
    const InProcess first = RunInProcess(
        Small({"--image", dir / "image.bin", "--devices", store, "--bad", "2:3", "erase", "program"}));
    ASSERT_EQ(first.status, 0) << first.err;
    // Logical block 3 of socket 2 went to block 4, past its bad block.
    EXPECT_EQ(FirstDifference(ReadBytes(store + "/socket2/blocks/00004.bin"), ImageBlock(image, 3, blockBytes)), "");
    // Socket 1 has no bad block, so there logical and physical block 3 are the same.
    EXPECT_EQ(FirstDifference(ReadBytes(store + "/socket1/blocks/00003.bin"), ImageBlock(image, 3, blockBytes)), "");
    EXPECT_TRUE(fs::exists(store + "/socket2/blocks/00003.bin")) << "the factory mark";
    // The image fills blocks 0 to 9 here, and a blank block has no file in the store.
    EXPECT_FALSE(fs::exists(store + "/socket1/blocks/00010.bin"));

    // No --bad this time: if the mark on socket 2 were lost between runs, verify would look for
    // logical block 3 at block 3 instead of 4 and fail.
    const InProcess second = RunInProcess(
        Small({"--image", dir / "image.bin", "--devices", store, "verify", "read", "--read-out", dir / "back.bin"}));
    ASSERT_EQ(second.status, 0) << second.err << second.out;
    EXPECT_EQ(FirstDifference(ReadBytes(dir / "back.bin"), image), "");

    const InProcess erase = RunInProcess(Small({"--devices", store, "erase"}));
    ASSERT_EQ(erase.status, 0) << erase.err;
    EXPECT_FALSE(fs::exists(store + "/socket1/blocks/00003.bin")) << "erased blocks leave the store";
    EXPECT_TRUE(fs::exists(store + "/socket2/blocks/00003.bin")) << "a factory bad block is never erased";

    const InProcess verify = RunInProcess(Small({"--image", dir / "image.bin", "--devices", store, "verify"}));
    // Status 1 stands for a socket that failed, as opposed to 2 for a job that could not run.
    EXPECT_EQ(verify.status, 1) << "the erased devices no longer hold the image";
    // The mismatch shows at the very first page, and on each of the four sockets.
    for (const std::string& l : Tail(verify.out, 4)) EXPECT_NE(l.find(": FAIL verify at block 0 page 0"), std::string::npos) << l;
}

TEST_F(ProgsimJob, TheSampleJobPassesAsAUserRunsIt) {
    // Runs the program as a process of its own, so its argument handling, output and exit status
    // are tested without the in-process harness.
    const Subprocess p = RunProgsim(Small({"--sample"}));
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(Tail(p.out, 4),
              (std::vector<std::string>{"Socket 1: PASS", "Socket 2: PASS", "Socket 3: PASS", "Socket 4: PASS"}));
}

// The sample job on the full-size part, bounded to its image to stay quick.
TEST_F(ProgsimJob, TheSampleJobOnTheFullSizePart) {
    // The arguments don't pass through Small(), which leaves the part at its full size.
    const Subprocess p = RunProgsim({"--sample", "--image-blocks-only"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(Tail(p.out, 4),
              (std::vector<std::string>{"Socket 1: PASS", "Socket 2: PASS", "Socket 3: PASS", "Socket 4: PASS"}));
}

}  // namespace
