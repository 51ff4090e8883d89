// How the simulated host hands the image to the algorithm: in windows of a
// settable number of logical blocks, one window buffer reused for all of
// them, as a host with little memory does. Several windows per image are the
// normal case, so that the algorithm's window boundaries are exercised.
//
//   sim::ImageWindows w(geometry.PageBytes() * geometry.pagesPerBlock, 8);
//   auto run = w.Deliver(image, image_blocks, [&](ImagePageInfo& info) {
//       return alg->Program(info);
//   });
//
// A window covers logical blocks [beg_blk, beg_blk + num_blks); its buffer
// holds the image bytes of exactly those blocks, from image offset
// beg_blk x block bytes, so a page of logical block b lies at
// beg_data_p + (b x pages + p) x page bytes - window offset. Window records
// are of kind 1 (a plain memory window, no mass-storage stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ImagePageInfo.h"

namespace sim {

struct WindowRun {
    int result = 0;            // the first non-zero answer of the operation, else 0
    uint32_t windows = 0;      // windows handed over
    uint32_t blocks_done = 0;  // blocks of the windows that answered 0
    bool stopped = false;      // a window answered non-zero; later windows were not handed over
};

class ImageWindows {
public:
    // The kind the host gives its memory windows.
    static constexpr uint32_t kMemoryWindow = 1;

    // block_bytes: bytes of one logical block of the image (pages x page
    // bytes); window_blocks: blocks per window, at least 1. Throws
    // std::invalid_argument for a zero argument.
    ImageWindows(uint32_t block_bytes, uint32_t window_blocks);

    // Answers non-zero to stop the walk; the answer becomes WindowRun::result.
    using Operation = std::function<int(ImagePageInfo&)>;
    // Called after every window with the blocks handed over so far and the total.
    using Progress = std::function<void(uint32_t done, uint32_t total)>;

    // Program and verify: blocks [0, blocks) of the image, each window filled
    // from `image`. Bytes a short image lacks read as erased (0xFF).
    WindowRun Deliver(const std::vector<uint8_t>& image, uint32_t blocks, const Operation& op,
                      const Progress& progress = nullptr);
    // The same from `bytes` bytes at `image`, read in place: a device-sized
    // walk over a small file fills the windows past its end with 0xFF and
    // keeps no more than one window. With HandInPlace, a window the image
    // holds whole is the image's own bytes, not a copy.
    WindowRun Deliver(const uint8_t* image, uint64_t bytes, uint32_t blocks, const Operation& op,
                      const Progress& progress = nullptr);

    // Read: each window buffer starts erased (0xFF), so pages the algorithm
    // leaves alone read back as erased; after the operation the window's bytes
    // go to `out` at their image offset (`out` grows to blocks x block bytes).
    // A window that answered non-zero is copied too: what it read stays.
    WindowRun Collect(std::vector<uint8_t>& out, uint32_t blocks, const Operation& op,
                      const Progress& progress = nullptr);
    // The same handing each window's bytes to `sink` (with their image
    // offset) instead of one buffer of the whole walk.
    using Sink = std::function<void(const uint8_t* bytes, uint64_t offset, size_t size)>;
    WindowRun Collect(const Sink& sink, uint32_t blocks, const Operation& op, const Progress& progress = nullptr);

    // Program and verify windows that `image` holds whole are handed where
    // they lie (the algorithm only reads them), as a host with the image in
    // its memory does; the others are filled in the one buffer.
    void HandInPlace(bool on) { in_place_ = on; }

    uint32_t BlockBytes() const { return block_bytes_; }
    uint32_t WindowBlocks() const { return window_blocks_; }
    // The record of a window over `count` blocks from `first` whose bytes lie
    // at `data`; exposed for tests that build windows of their own.
    static ImagePageInfo MakeInfo(uint8_t* data, uint64_t bytes, uint32_t first, uint32_t count,
                                  uint64_t offset);

private:
    template <class Fill, class Done>
    WindowRun Walk(uint32_t blocks, const Operation& op, const Progress& progress, Fill fill, Done done);

    uint8_t* Buffer(size_t bytes);  // the window buffer, `bytes` long

    uint32_t block_bytes_;
    uint32_t window_blocks_;
    bool in_place_ = false;
    std::vector<uint8_t> buffer_;
};

}  // namespace sim
