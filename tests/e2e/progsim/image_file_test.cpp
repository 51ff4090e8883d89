// The job's image: a file read as it is, a last partial block padded
// erased, and the devices programmed with it holding its bytes where they
// lie rather than a copy.
#include <gtest/gtest.h>

#include "e2e/progsim/progsim_test_util.h"
#include "image_source.h"
#include "nand/page_store.h"

namespace {

using namespace progsimtest;

// A part of 64 blocks of 8 pages ("--geometry 64x8") and the sample image
// of its first blocks.
class ProgsimImageFile : public ::testing::Test {
protected:
    static sim::NandGeometry Part() {
        sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
        g.blocks = 64;
        g.pagesPerBlock = 8;
        return g;
    }
    // The first `bytes` bytes of the sample image.
    std::vector<uint8_t> Sample(size_t bytes) const {
        const std::vector<uint8_t> all = progsim::SampleImage(g, 4).bytes.ToVector();
        return std::vector<uint8_t>(all.begin(), all.begin() + std::ptrdiff_t(bytes));
    }
    const sim::NandGeometry g = Part();
    const size_t page = g.PageBytes(), block = page * g.pagesPerBlock;
};

TEST_F(ProgsimImageFile, AFileOfWholeBlocksReadsAsItIsAndAPartialBlockIsPaddedErased) {
    struct Row {
        const char* what;
        size_t bytes;
        uint32_t blocks;
    };
    const Row rows[] = {
        {"whole blocks", 3 * block, 3},
        {"a last block of three pages", 2 * block + 3 * page, 3},
        {"one page", page, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        const std::vector<uint8_t> file = Sample(r.bytes);
        WriteBytes(dir / "img.bin", file);
        const progsim::JobImage img = progsim::LoadImageFile(dir / "img.bin", g);
        EXPECT_EQ(img.blocks, r.blocks);
        EXPECT_EQ(img.file_bytes, r.bytes);
        std::vector<uint8_t> want = file;
        want.resize(r.blocks * block, 0xFF);
        EXPECT_EQ(FirstDifference(img.bytes.ToVector(), want), "");
    }
}

TEST_F(ProgsimImageFile, TheDevicesHoldTheImagesOwnBytes) {
    struct Row {
        const char* what;
        size_t file_bytes;  // 0: the generated image
        size_t lent;        // pages the four devices hold in the image's bytes
    };
    const Row rows[] = {
        {"the generated image", 0, 4 * 8},
        {"a file of whole blocks", 4 * block, 4 * 8},
        {"a file ending in a partial block", 3 * block + 5 * page, 3 * 8 + 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        std::vector<std::string> args = {"--geometry", "64x8", "--scheme", "0", "--image-blocks-only"};
        if (r.file_bytes) {
            WriteBytes(dir / "img.bin", Sample(r.file_bytes));
            args.insert(args.end(), {"--image", dir / "img.bin"});
        } else {
            args.insert(args.end(), {"--sample-blocks", "4"});
        }
        args.insert(args.end(), {"erase", "program", "verify"});
        size_t lent = 0, in_use = 0;
        progsim::JobHooks hooks;
        hooks.inspect = [&](sim::NandDevice* const*) {
            const sim::PageStore probe(page);
            lent = probe.PiecesLent();
            in_use = probe.PiecesInUse();
        };
        const InProcess p = RunInProcess(args, hooks);
        ASSERT_EQ(p.status, 0) << p.out << p.err;
        EXPECT_EQ(lent, r.lent) << "one piece per page, shared by the four devices";
        EXPECT_EQ(in_use, r.lent) << "and no copy beside them";
    }
}

}  // namespace
