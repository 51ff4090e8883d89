#include "read_out.h"

#include <algorithm>
#include <cstring>

#include "image_bound.h"
#include "options.h"

namespace progsim {

ReadOut::ReadOut(const std::string& path, uint64_t block_bytes, const ImageBytes& image, bool compare)
    : block_bytes_(block_bytes), image_(image), compare_(compare) {
    if (path.empty()) return;
    try {
        file_ = std::make_unique<OutputFile>(path, "the read-out");
    } catch (const UsageError& e) {
        error_ = e.what();
    }
}

ReadOut::~ReadOut() { Finish(); }

void ReadOut::Write(const uint8_t* bytes, uint64_t size) {
    try {
        file_->Write(bytes, size_t(size));
    } catch (const UsageError& e) {
        error_ = e.what();
        file_.reset();
    }
}

void ReadOut::Take(const uint8_t* bytes, uint64_t offset, uint64_t size) {
    const uint64_t own = image_.size();
    read_to_ = std::max(read_to_, offset + size);
    for (uint64_t at = 0; at + block_bytes_ <= size; at += block_bytes_) {
        const uint8_t* b = bytes + at;
        const uint64_t off = offset + at;
        const uint32_t block = uint32_t(off / block_bytes_);
        const bool blank = BlankBytes(b, block_bytes_);
        if (off >= own) {
            if (!blank) {
                beyond_.push_back(block);
                differs_ = true;
            }
        } else if (compare_ && !differs_) {
            const uint64_t n = std::min(block_bytes_, own - off);
            differs_ = std::memcmp(b, image_.data() + off, size_t(n)) != 0 || !BlankBytes(b + n, block_bytes_ - n);
        }
        if (blank) continue;
        if (file_) {
            if (written_ < block && blank_.empty()) blank_.assign(size_t(block_bytes_), 0xFF);
            for (; written_ < block && file_; ++written_) Write(blank_.data(), block_bytes_);
            if (file_) Write(b, block_bytes_);
            ++written_;
        }
        blocks_ = block + 1;
    }
}

void ReadOut::Finish() {
    if (!file_) return;
    try {
        file_->Close();
    } catch (const UsageError& e) {
        error_ = e.what();
    }
    file_.reset();
}

std::optional<bool> ReadOut::MatchesImage() const {
    if (!compare_) return std::nullopt;
    return !differs_ && read_to_ >= image_.size();
}

}  // namespace progsim
