// The image of a job: read from a file or generated, in the layout the host
// hands to the algorithm (raw pages of main then spare bytes, block after
// block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nand/nand_device.h"

namespace progsim {

struct JobImage {
    std::vector<uint8_t> bytes;  // whole blocks: a last partial block is padded with 0xFF
    uint32_t blocks = 0;
    uint64_t file_bytes = 0;     // as read, before padding (0 for a generated image)
    std::string source;          // the file name, or "generated"
};

// Reads an image file. Throws UsageError for an unreadable or empty file, a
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
