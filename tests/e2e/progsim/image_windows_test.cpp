// The host's window delivery: which blocks each window covers, which image
// bytes it holds, and what read windows give back.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "e2e/progsim/progsim_test_util.h"
#include "host/image_windows.h"

namespace {

using progsimtest::FirstDifference;

constexpr uint32_t kBlockBytes = 48;  // small blocks: 3 pages of 16 bytes

// Byte i is i * 7 + i / 256 + 1, cut to eight bits. Blocks of 48 bytes therefore differ at each
// position (byte 0 is 1, byte 48 is 337 - 256 = 81), so a window filled from the neighbouring
// block can't pass a comparison. The i >> 8 term keeps the sequence from repeating after 256
// bytes.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 8) + 1);
    return v;
}

struct Window {
    uint32_t first, count;
    bool operator==(const Window& o) const { return first == o.first && count == o.count; }
};
// gtest prints mismatching windows through this operator, so a failure reads [4+1] for one block
// starting at block 4.
std::ostream& operator<<(std::ostream& os, const Window& w) { return os << "[" << w.first << "+" << w.count << "]"; }

// One way of cutting an image: its length, the most blocks a window may cover, and the windows
// expected, in order of delivery.
struct SplitCase {
    uint32_t blocks;
    uint32_t per_window;
    std::vector<Window> windows;
};

TEST(ImageWindows, EachWindowHoldsExactlyTheImageBytesOfItsBlocks) {
    // Five blocks in twos leave a last window of one block, three blocks under a limit of eight
    // give one window clipped to three, and an image of no blocks gives no window at all.
    const SplitCase cases[] = {
        {5, 2, {{0, 2}, {2, 2}, {4, 1}}},
        {4, 4, {{0, 4}}},
        {3, 8, {{0, 3}}},
        {3, 1, {{0, 1}, {1, 1}, {2, 1}}},
        {0, 2, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, " + std::to_string(c.per_window) + " per window");
        const std::vector<uint8_t> image = Pattern(size_t(c.blocks) * kBlockBytes);
        sim::ImageWindows w(kBlockBytes, c.per_window);
        std::vector<Window> seen;
        std::vector<uint32_t> progress;
        const sim::WindowRun run = w.Deliver(
            image, c.blocks,
            [&](ImagePageInfo& info) {
                seen.push_back({info.beg_blk, info.num_blks});
                // Widened before the multiplication, so the product is formed in 64 bits, the
                // width the offsets are compared in.
                const uint64_t off = uint64_t(info.beg_blk) * kBlockBytes;
                EXPECT_EQ(info.WindowOffset(), off);
                EXPECT_EQ(info.CurOffset(), off);
                EXPECT_EQ(info.window_kind, sim::ImageWindows::kMemoryWindow);
                EXPECT_EQ(info.WindowBytes(), uint64_t(info.num_blks) * kBlockBytes);
                // end_data_p points at the last byte of the window, not past it, hence the + 1.
                // For the window [4+1] the range is 48 bytes long.
                std::vector<uint8_t> got(info.beg_data_p, info.end_data_p + 1);
                std::vector<uint8_t> want(image.begin() + long(off), image.begin() + long(off + got.size()));
                EXPECT_EQ(FirstDifference(got, want, size_t(off)), "");
                return 0;
            },
            [&](uint32_t done, uint32_t total) {
                // Progress is reported once per window. With 5 blocks in twos there must be three
                // reports, the last one naming all 5 blocks.
                EXPECT_EQ(total, c.blocks);
                progress.push_back(done);
            });
        EXPECT_EQ(seen, c.windows);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.windows, c.windows.size());
        EXPECT_EQ(run.blocks_done, c.blocks);
        EXPECT_FALSE(run.stopped);
        ASSERT_EQ(progress.size(), c.windows.size());
        // The case of no blocks leaves the list empty, and back() on an empty vector is undefined.
        if (!progress.empty()) {
            EXPECT_EQ(progress.back(), c.blocks);
        }
    }
}

TEST(ImageWindows, BytesAShortImageLacksReadErased) {
    // 72 bytes for a window of 96: the last 24 must come out as 0xFF, the value of erased flash.
    const std::vector<uint8_t> image = Pattern(kBlockBytes + kBlockBytes / 2);
    sim::ImageWindows w(kBlockBytes, 2);
    w.Deliver(image, 2, [&](ImagePageInfo& info) {
        std::vector<uint8_t> got(info.beg_data_p, info.end_data_p + 1);
        std::vector<uint8_t> want = image;
        want.resize(2 * kBlockBytes, 0xFF);
        EXPECT_EQ(FirstDifference(got, want), "");
        return 0;
    });
}

TEST(ImageWindows, HandedInPlaceAWindowTheImageHoldsWholeIsTheImagesOwnBytes) {
    // Two and a half blocks in windows of two: the first lies in the image,
    // the second runs past its end and is filled.
    const std::vector<uint8_t> image = Pattern(2 * kBlockBytes + kBlockBytes / 2);
    sim::ImageWindows w(kBlockBytes, 2);
    w.HandInPlace(true);
    // Keeps the addresses and not the bytes: equal contents can't tell a copy from the image's own
    // memory.
    std::vector<const uint8_t*> at;
    w.Deliver(image.data(), image.size(), 4, [&](ImagePageInfo& info) {
        at.push_back(info.beg_data_p);
        // The image has 120 bytes. The window from block 2 starts at byte 96, so the end is
        // clipped from 192 to 120 and the resize below adds 72 bytes of 0xFF.
        std::vector<uint8_t> want(image.begin() + std::ptrdiff_t(info.beg_blk * kBlockBytes),
                                  image.begin() + std::ptrdiff_t(std::min<size_t>(image.size(),
                                                                                 (info.beg_blk + 2) * kBlockBytes)));
        want.resize(2 * kBlockBytes, 0xFF);
        EXPECT_EQ(FirstDifference(std::vector<uint8_t>(info.beg_data_p, info.end_data_p + 1), want), "")
            << "window from block " << info.beg_blk;
        return 0;
    });
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0], image.data()) << "the image's own bytes";
    EXPECT_TRUE(at[1] < image.data() || at[1] >= image.data() + image.size()) << "a buffer of the host's";
}

TEST(ImageWindows, ANonZeroAnswerStopsTheWalkAndIsTheResult) {
    const std::vector<uint8_t> image = Pattern(6 * kBlockBytes);
    sim::ImageWindows w(kBlockBytes, 2);
    int calls = 0;
    // The second window answers 11, so the third is never handed out. That window still counts
    // among the windows, but its blocks don't count as done: windows is 2 while blocks_done stays
    // at 2 instead of 4.
    const sim::WindowRun run = w.Deliver(image, 6, [&](ImagePageInfo&) { return ++calls == 2 ? 11 : 0; });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(run.result, 11);
    EXPECT_EQ(run.windows, 2u);
    EXPECT_EQ(run.blocks_done, 2u);
    EXPECT_TRUE(run.stopped);
}

TEST(ImageWindows, ReadWindowsStartErasedAndLandAtTheirImageOffset) {
    sim::ImageWindows w(kBlockBytes, 2);
    std::vector<uint8_t> out{1, 2, 3};  // replaced, whatever it held
    const sim::WindowRun run = w.Collect(out, 5, [&](ImagePageInfo& info) {
        // Checked on each window, before this callback writes to it: marks left in one window must
        // not show up in the next.
        for (const uint8_t* p = info.beg_data_p; p <= info.end_data_p; ++p) EXPECT_EQ(*p, 0xFF);
        // The "device" fills the first byte of each block with its number
        // and leaves the rest alone.
        for (uint32_t b = 0; b < info.num_blks; ++b) info.beg_data_p[b * kBlockBytes] = uint8_t(0xA0 + info.beg_blk + b);
        return 0;
    });
    EXPECT_EQ(run.windows, 3u);
    // Bytes the callback left alone stay 0xFF in the result. Block 4, alone in the third window,
    // puts 0xA4 at byte 4 * 48 = 192, which shows that a short last window also lands at its
    // offset.
    std::vector<uint8_t> want(5 * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < 5; ++b) want[b * kBlockBytes] = uint8_t(0xA0 + b);
    EXPECT_EQ(FirstDifference(out, want), "");
}

TEST(ImageWindows, ZeroSizesAreRefused) {
    EXPECT_THROW(sim::ImageWindows(0, 4), std::invalid_argument);
    EXPECT_THROW(sim::ImageWindows(kBlockBytes, 0), std::invalid_argument);
}

}  // namespace
