// What a read delivers, taken block by block as the windows come back: the
// read-out file is written as it is read, so a read of the whole device
// keeps no more than one window in memory. The file holds the device up to
// its last block that is not blank: blank blocks are held back and written
// only when a block with data follows them. The read is compared with the
// user's image when the job has one: the image over its length, and the
// device blank beyond it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "image_source.h"

namespace progsim {

class ReadOut {
public:
    // path: the read-out file, truncated now; empty: no file. image: the
    // job's image; compare: whether it is the user's, to compare with.
    // Throws nothing: a file that cannot be written is an Error().
    ReadOut(const std::string& path, uint64_t block_bytes, const ImageBytes& image, bool compare);
    ~ReadOut();
    ReadOut(const ReadOut&) = delete;
    ReadOut& operator=(const ReadOut&) = delete;

    // The read's bytes [offset, offset + size): whole blocks, each window
    // after the one before.
    void Take(const uint8_t* bytes, uint64_t offset, uint64_t size);
    // Closes the file.
    void Finish();

    // Blocks up to the last that is not blank: what the file holds.
    uint32_t Blocks() const { return blocks_; }
    // Blocks past the image's that are not blank.
    const std::vector<uint32_t>& BeyondImage() const { return beyond_; }
    // The read against the user's image (all of it read, the same, the
    // device blank beyond it); none without one.
    std::optional<bool> MatchesImage() const;
    // Why the file was not written whole; empty when it was (or there is none).
    const std::string& Error() const { return error_; }

private:
    void Write(const uint8_t* bytes, uint64_t size);

    uint64_t block_bytes_;
    const ImageBytes& image_;
    bool compare_;
    std::unique_ptr<OutputFile> file_;  // null: none, or it failed
    uint32_t blocks_ = 0;       // blocks up to the last not blank
    uint32_t written_ = 0;      // blocks in the file
    uint64_t read_to_ = 0;      // the end of the bytes taken
    bool differs_ = false;
    std::vector<uint32_t> beyond_;
    std::vector<uint8_t> blank_;  // one blank block, made when first needed
    std::string error_;
};

}  // namespace progsim
