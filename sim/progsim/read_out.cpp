#include "read_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace progsim {

namespace {

bool Blank(const uint8_t* p, uint64_t n) {
    // A word at a time; the tail bytewise.
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w != ~uint64_t(0)) return false;
    }
    for (; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

}  // namespace

ReadOut::ReadOut(const std::string& path, uint64_t block_bytes, const ImageBytes& image, bool compare)
    : path_(path), block_bytes_(block_bytes), image_(image), compare_(compare) {
    if (path_.empty()) return;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Failed(std::strerror(errno));
}

ReadOut::~ReadOut() { Finish(); }

void ReadOut::Failed(const std::string& what) {
    if (error_.empty()) error_ = "cannot write the read-out " + path_ + ": " + what;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ReadOut::Write(const uint8_t* bytes, uint64_t size) {
    while (size > 0 && fd_ >= 0) {
        const ssize_t n = ::write(fd_, bytes, size_t(std::min<uint64_t>(size, uint64_t(1) << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Failed(n < 0 ? std::strerror(errno) : "nothing written");
            return;
        }
        bytes += n;
        size -= uint64_t(n);
    }
}

void ReadOut::Take(const uint8_t* bytes, uint64_t offset, uint64_t size) {
    const uint64_t own = image_.size();
    read_to_ = std::max(read_to_, offset + size);
    for (uint64_t at = 0; at + block_bytes_ <= size; at += block_bytes_) {
        const uint8_t* b = bytes + at;
        const uint64_t off = offset + at;
        const uint32_t block = uint32_t(off / block_bytes_);
        const bool blank = Blank(b, block_bytes_);
        if (off >= own) {
            if (!blank) {
                beyond_.push_back(block);
                differs_ = true;
            }
        } else if (compare_ && !differs_) {
            const uint64_t n = std::min(block_bytes_, own - off);
            differs_ = std::memcmp(b, image_.data() + off, size_t(n)) != 0 || !Blank(b + n, block_bytes_ - n);
        }
        if (blank) continue;
        if (fd_ >= 0) {
            if (written_ < block && blank_.empty()) blank_.assign(size_t(block_bytes_), 0xFF);
            for (; written_ < block && fd_ >= 0; ++written_) Write(blank_.data(), block_bytes_);
            Write(b, block_bytes_);
            ++written_;
        }
        blocks_ = block + 1;
    }
}

void ReadOut::Finish() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Failed(std::strerror(errno));
}

std::optional<bool> ReadOut::MatchesImage() const {
    if (!compare_) return std::nullopt;
    return !differs_ && read_to_ >= image_.size();
}

}  // namespace progsim
