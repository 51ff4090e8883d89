/*
 * Cuts a run of logical blocks into windows and passes each to an operation as an ImagePageInfo
 * record. Walk holds the one loop; Deliver and Collect differ only in the fill step before the
 * operation and the done step after it. One buffer serves successive windows, so its bytes last
 * only until the next fill.
 */
#include "host/image_windows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim {

ImageWindows::ImageWindows(uint32_t block_bytes, uint32_t window_blocks)
    : block_bytes_(block_bytes), window_blocks_(window_blocks) {
    if (block_bytes == 0) throw std::invalid_argument("ImageWindows: zero block size");
    if (window_blocks == 0) throw std::invalid_argument("ImageWindows: zero blocks per window");
}

ImagePageInfo ImageWindows::MakeInfo(uint8_t* data, uint64_t bytes, uint32_t first, uint32_t count,
                                     uint64_t offset) {
    ImagePageInfo info{};
    info.beg_data_p = data;
    // The end pointer is inclusive: 512 bytes end at data + 511. An empty window ends where it
    // begins.
    info.end_data_p = bytes ? data + (bytes - 1) : data;
    info.beg_offset = uint32_t(offset);
    info.beg_offset_hi = uint32_t(offset >> 32);
    info.beg_blk = first;
    info.num_blks = count;
    info.window_kind = kMemoryWindow;
    info.SetCurOffset(offset);
    return info;
}

// resize keeps old bytes, so each fill must overwrite the whole length.
uint8_t* ImageWindows::Buffer(size_t bytes) {
    buffer_.resize(bytes);
    return buffer_.data();
}

template <class Fill, class Done>
WindowRun ImageWindows::Walk(uint32_t blocks, const Operation& op, const Progress& progress, Fill fill,
                             Done done) {
    WindowRun run;
    for (uint32_t first = 0; first < blocks;) {
        // The last window may be short: 10 blocks in windows of 4 give 4, 4 and 2.
        const uint32_t count = std::min(window_blocks_, blocks - first);
        // Widened before multiplying, so offsets past 4 GiB do not wrap.
        const uint64_t offset = uint64_t(first) * block_bytes_;
        const size_t bytes = size_t(uint64_t(count) * block_bytes_);
        uint8_t* data = fill(offset, bytes);
        // The record is the host's and made anew for every window: what the
        // algorithm might leave in it does not reach the next one.
        ImagePageInfo info = MakeInfo(data, bytes, first, count, offset);
        const int answer = op ? op(info) : 0;
        ++run.windows;
        // Runs before the answer is checked, so a failing window's bytes still reach the sink.
        done(data, offset, bytes);
        if (answer != 0) {
            run.result = answer;
            // Tells whether blocks were left over. With 10 blocks in windows of 4, a failure in
            // the second window gives 8 < 10, true; one in the last gives 10 < 10, false.
            run.stopped = first + count < blocks;
            break;
        }
        first += count;
        run.blocks_done = first;
        if (progress) progress(first, blocks);
    }
    return run;
}

WindowRun ImageWindows::Deliver(const std::vector<uint8_t>& image, uint32_t blocks, const Operation& op,
                                const Progress& progress) {
    return Deliver(image.data(), image.size(), blocks, op, progress);
}

WindowRun ImageWindows::Deliver(const uint8_t* image, uint64_t size, uint32_t blocks, const Operation& op,
                                const Progress& progress) {
    return Walk(
        blocks, op, progress,
        [this, image, size](uint64_t offset, size_t bytes) {
            size_t have = 0;
            // A 1000-byte image and a 512-byte window at offset 512 give have = 488; the other 24
            // bytes become 0xFF.
            if (image && offset < size) have = size_t(std::min<uint64_t>(bytes, size - offset));
            if (in_place_ && have == bytes) return const_cast<uint8_t*>(image + size_t(offset));
            uint8_t* dst = Buffer(bytes);
            if (have) std::memcpy(dst, image + size_t(offset), have);
            if (have < bytes) std::memset(dst + have, 0xFF, bytes - have);
            return dst;
        },
        [](uint8_t*, uint64_t, size_t) {});
}

WindowRun ImageWindows::Collect(std::vector<uint8_t>& out, uint32_t blocks, const Operation& op,
                                const Progress& progress) {
    // Sized for the whole walk up front, so the copies below stay in range and blocks after a stop
    // remain 0xFF.
    out.assign(size_t(uint64_t(blocks) * block_bytes_), 0xFF);
    return Collect(
        [&out](const uint8_t* src, uint64_t offset, size_t bytes) {
            std::memcpy(out.data() + size_t(offset), src, bytes);
        },
        blocks, op, progress);
}

WindowRun ImageWindows::Collect(const Sink& sink, uint32_t blocks, const Operation& op, const Progress& progress) {
    return Walk(
        blocks, op, progress,
        [this](uint64_t, size_t bytes) {
            uint8_t* dst = Buffer(bytes);
            std::memset(dst, 0xFF, bytes);
            return dst;
        },
        [&sink](uint8_t* src, uint64_t offset, size_t bytes) {
            if (sink) sink(src, offset, bytes);
        });
}

}  // namespace sim
