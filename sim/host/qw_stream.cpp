/*
 * Answers the module's stream queries for the host and serves image bytes to the engine that reads
 * them. A seek or hand-over arrives through the host's handler, goes on to the engine callbacks,
 * and these may come back through ReadMedium for data. mu_ guards the image, position and records,
 * and is released around each engine call.
 */
#include "host/qw_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/crc32.h"
#include "host/sim_host.h"

namespace sim {


QwStream::QwStream(SimHost& host, Engine engine) : host_(host), engine_(std::move(engine)) {
    host_.SetQWHandler([this](uint32_t query, QWInfo* info) { return Answer(query, info); });
}

// The handler captured this, so it must be removed before the object ends.
QwStream::~QwStream() { host_.SetQWHandler(nullptr); }

void QwStream::SetImage(std::vector<uint8_t> image) {
    std::lock_guard<std::mutex> l(mu_);
    image_ = std::move(image);
    data_ = image_.data();
    size_ = image_.size();
}

void QwStream::SetImageView(const uint8_t* data, uint64_t bytes) {
    std::lock_guard<std::mutex> l(mu_);
    image_.clear();
    image_.shrink_to_fit();
    data_ = data;
    size_ = data ? bytes : 0;
}

std::function<bool(uint64_t, uint8_t*, uint32_t)> QwStream::Medium() {
    return [this](uint64_t offset, uint8_t* dst, uint32_t len) { return ReadMedium(offset, dst, len); };
}

bool QwStream::ReadMedium(uint64_t offset, uint8_t* dst, uint32_t len) {
    std::lock_guard<std::mutex> l(mu_);
    // Subtracting avoids overflow in offset + len. For offset 1024 and len 512, a fail_at_ of 1535
    // gives 511 and fails; 1536 gives 512 and passes.
    if (fail_at_ >= offset && fail_at_ - offset < len) return false;
    // Past the image end the medium reads erased.
    size_t n = 0;
    if (offset < size_) {
        n = size_t(std::min<uint64_t>(len, size_ - offset));
        std::memcpy(dst, data_ + offset, n);
    }
    std::memset(dst + n, 0xFF, len - n);
    return true;
}

int QwStream::Answer(uint32_t query, QWInfo* info) {
    std::unique_lock<std::mutex> l(mu_);
    switch (query) {
    case 1:
        info->state[0] = not_ready_ ? 1 : 0;
        info->state[1] = not_ready_ ? 0 : 1;
        info->position = position_;
        info->aux[0] = info->aux[1] = 0;
        return 1;
    case 3: {
        const uint64_t pos = info->position;
        // A scripted refusal is used up even if the position would have been refused anyway.
        if (refuse_seeks_ > 0) {
            --refuse_seeks_;
            return 0;
        }
        // The image end itself is allowed: with 1024 bytes, 1024 passes, while 1000 and 1536 are
        // refused.
        if (pos % kUnit != 0 || pos > size_) return 0;
        l.unlock();
        // The engine reads the medium through this object: outside the lock.
        const uint32_t ahead = engine_.read_ahead(pos);
        l.lock();
        if (ahead == 0) return 0;
        // Set only after the engine succeeded, so a failed seek keeps the old position and count.
        position_ = pos;
        read_ahead_bytes_ = ahead;
        ++seeks_;
        return 1;
    }
    case 2: {
        // If the module's loads ended at 4096 and 1024 bytes were read ahead, the read pointer
        // should stand at 5120.
        const uint64_t expected = info->position + read_ahead_bytes_;
        l.unlock();
        const uint64_t at = engine_.read_pointer();
        l.lock();
        if (at != expected) {
            char text[128];
            std::snprintf(text, sizeof text, "hand-over at 0x%llX: the engine's read pointer is 0x%llX, not 0x%llX",
                          static_cast<unsigned long long>(info->position), static_cast<unsigned long long>(at),
                          static_cast<unsigned long long>(expected));
            // A mismatch is recorded but does not fail the query; the stream goes on from where
            // the engine really stands.
            faults_.push_back(text);
        }
        l.unlock();
        const uint32_t ahead = engine_.read_ahead(at);
        l.lock();
        position_ = at;
        read_ahead_bytes_ = ahead;
        ++hand_overs_;
        // A failed read-ahead answers 0, yet the hand-over is counted and the position moved.
        return ahead != 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

// The image stays attached; only position, scripting and records are cleared.
void QwStream::Reset() {
    std::lock_guard<std::mutex> l(mu_);
    position_ = ~uint64_t(0);
    read_ahead_bytes_ = 0;
    refuse_seeks_ = 0;
    not_ready_ = false;
    fail_at_ = ~uint64_t(0);
    seeks_ = hand_overs_ = 0;
    faults_.clear();
}

uint64_t QwStream::Position() const {
    std::lock_guard<std::mutex> l(mu_);
    return position_;
}

int QwStream::Seeks() const {
    std::lock_guard<std::mutex> l(mu_);
    return seeks_;
}

int QwStream::HandOvers() const {
    std::lock_guard<std::mutex> l(mu_);
    return hand_overs_;
}

std::vector<std::string> QwStream::Faults() const {
    std::lock_guard<std::mutex> l(mu_);
    return faults_;
}

uint32_t QwStream::ImageCrc(uint64_t offset, uint64_t n) const {
    std::lock_guard<std::mutex> l(mu_);
    // Starts as 0xFF so bytes past the image enter the CRC just as ReadMedium would deliver them.
    std::vector<uint8_t> bytes(size_t(n), 0xFF);
    if (offset < size_) {
        const size_t have = size_t(std::min<uint64_t>(n, size_ - offset));
        std::memcpy(bytes.data(), data_ + offset, have);
    }
    return Crc32(bytes.data(), bytes.size(), 0);
}

}  // namespace sim
