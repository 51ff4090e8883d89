// The image of a job: read from a file or generated, in the layout the host
// hands to the algorithm (raw pages of main then spare bytes, block after
// block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nand/nand_device.h"

namespace progsim {

// An image's bytes: made once, then never changed, and kept for as long as
// anyone holds them (the job, the devices' pages programmed with them:
// Owner()). Read like a vector of bytes.
class ImageBytes {
public:
    ImageBytes() = default;
    // `n` bytes, not initialised: their maker writes them through Fill()
    // before anyone else sees them.
    explicit ImageBytes(size_t n);
    explicit ImageBytes(const std::vector<uint8_t>& bytes);  // a copy
    // `size` bytes at `data`, which `owner` keeps there unchanged.
    ImageBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t size)
        : owner_(std::move(owner)), data_(const_cast<uint8_t*>(data)), size_(size) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }
    uint8_t operator[](size_t i) const { return data_[i]; }
    // A copy of the bytes (never made behind the caller's back).
    std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(begin(), end()); }
    // For the maker of bytes it laid out (ImageBytes(n)) only, before they
    // are handed on.
    uint8_t* Fill() { return data_; }
    // Keeps the bytes where they are while it lives.
    const std::shared_ptr<const void>& Owner() const { return owner_; }

private:
    std::shared_ptr<const void> owner_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct JobImage {
    ImageBytes bytes;  // whole blocks: a last partial block is padded with 0xFF
    uint32_t blocks = 0;
    uint64_t file_bytes = 0;     // as read, before padding (0 for a generated image)
    std::string source;          // the file name, or "generated"
};

// Reads an image file: a file of whole blocks is mapped, not copied (it
// must not change while the image lives). Throws UsageError for an unreadable or empty file, a
// size that is not a whole number of pages, or more blocks than the device
// has.
JobImage LoadImageFile(const std::string& path, const sim::NandGeometry& g);

// The sample image: every page starts with a readable header naming its
// block and page ("progsim sample block 00012 page 07"), the rest of the main
// area and the spare area after the bad-block mark word hold pseudo-random
// bytes that differ from page to page; the mark words stay 0xFF so the image
// never looks like it carries a bad-block mark.
JobImage SampleImage(const sim::NandGeometry& g, uint32_t blocks);

}  // namespace progsim
