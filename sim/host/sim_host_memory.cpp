// SimHost: host buffers, work space, the loaded image and the per-block flags.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/sim_host.h"

namespace sim {

namespace {
// Freed buffers kept back (non-sanitizer builds) before memory is returned.
constexpr size_t kQuarantineBudget = 16u << 20;
// More than any buffer of this device needs: a request above it is a wrong
// size (a negative count, say), answered as the real host would, with null.
constexpr uint32_t kLargestBuffer = 64u << 20;
}  // namespace

// The aligned form of delete has to match the aligned new in AllocMem; changing the alignment or
// allocator in one means changing it in both.
void SimHost::BufDeleter::operator()(uint8_t* p) const { ::operator delete(p, std::align_val_t(kBufAlign)); }

// The bytes come back uninitialised, so each caller fills them. A failed allocation throws
// std::bad_alloc rather than giving a null Mem.
SimHost::Mem SimHost::AllocMem(size_t bytes) {
    return Mem(static_cast<uint8_t*>(::operator new(bytes, std::align_val_t(kBufAlign))));
}

// ---- Host buffers ----------------------------------------------------------

void SimHost::FailNextAllocations(int n) {
    std::lock_guard<std::mutex> l(mu_);
    // Replaces whatever count was left, so 0 cancels failures still pending.
    fail_allocations_ = n;
}

uint64_t SimHost::AllocationCount() const {
    std::lock_guard<std::mutex> l(mu_);
    // The serial counter doubles as the count because it only advances when a buffer is handed
    // out.
    return alloc_serial_;
}

std::vector<HostBuffer> SimHost::OutstandingBuffers() const {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<HostBuffer> out;
    for (const auto& [p, b] : live_) out.push_back({p, b.size, b.serial});
    // live_ is ordered by address, so sorting by serial restores allocation order.
    std::sort(out.begin(), out.end(), [](const HostBuffer& a, const HostBuffer& b) { return a.serial < b.serial; });
    return out;
}

void* SimHost::HostBufGet(uint32_t size) {
    std::lock_guard<std::mutex> l(mu_);
    // A scripted failure is used up before the size is looked at, so an oversized request answered
    // here records no fault.
    if (fail_allocations_ > 0) {
        --fail_allocations_;
        return nullptr;
    }
    if (size > kLargestBuffer) {
        FaultLocked("HostBufGet: %u bytes asked, more than the host has", unsigned(size));
        return nullptr;
    }
    // A zero-byte request still gets a distinct pointer that can be freed.
    const size_t usable = size ? size : 1;
    Mem mem = AllocMem(usable + kGuardBytes);
    std::memset(mem.get(), kJunk, usable);
    // The guard starts right after the usable bytes: for size 10, bytes 0 to 9 hold 0xCD and bytes
    // 10 to 25 hold 0xFD. With guards disabled the length is 0 and nothing is written.
    std::memset(mem.get() + usable, kGuardByte, kGuardBytes);
    uint8_t* p = mem.get();
    // The allocator may hand out an address again once its old memory is released; dropping the
    // old entry keeps an address from being listed as both live and freed.
    freed_.erase(p);
    live_[p] = LiveBuf{std::move(mem), size, ++alloc_serial_};
    return p;
}

std::string SimHost::DescribeForeignPointer(const void* p) const {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    char text[128];
    // upper_bound finds the first buffer starting after b, so the one before it is the only live
    // buffer that can contain b. With a 32-byte buffer at 0x1000, b = 0x1010 is reported as 16
    // bytes into it.
    auto it = live_.upper_bound(b);
    if (it != live_.begin()) {
        --it;
        if (b < it->first + std::max<uint32_t>(it->second.size, 1)) {
            std::snprintf(text, sizeof text, "a pointer %u bytes into buffer #%llu of %u bytes",
                          unsigned(b - it->first), static_cast<unsigned long long>(it->second.serial),
                          unsigned(it->second.size));
            return text;
        }
    }
    if (work_space_ && b >= work_space_.get() && b < work_space_.get() + work_space_size_) return "the work space";
    for (const auto& t : handed_texts_)
        if (t.get() == p) return "a special-feature text";
    return "a pointer the host never handed out";
}

void SimHost::HostBufFree(void* buf) {
    std::lock_guard<std::mutex> l(mu_);
    // Like free(): nothing to do for null.
    if (!buf) return;
    uint8_t* p = static_cast<uint8_t*>(buf);
    auto it = live_.find(p);
    if (it == live_.end()) {
        // Entries in freed_ outlive the quarantined memory, so a second free is recognised by
        // address alone, without reading through the pointer.
        auto f = freed_.find(p);
        if (f != freed_.end())
            FaultLocked("HostBufFree: buffer %p of %u bytes freed twice", buf, unsigned(f->second));
        else
            FaultLocked("HostBufFree: %p is %s", buf, DescribeForeignPointer(buf).c_str());
        return;
    }
    const uint32_t size = it->second.size;
    const size_t usable = size ? size : 1;
    // Only the first damaged guard byte is reported, and the buffer is still freed afterwards. For
    // a 10-byte buffer, a stray write to p[10] shows up as byte 0 after the end.
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (p[usable + i] != kGuardByte) {
            FaultLocked("HostBufFree: buffer #%llu of %u bytes written past its end (byte %u after it is 0x%02X)",
                        static_cast<unsigned long long>(it->second.serial), unsigned(size), unsigned(i),
                        unsigned(p[usable + i]));
            break;
        }
    }
    // Ownership is taken out before the erase, which would otherwise release the memory while it
    // is still to be filled and quarantined. When guards are disabled, mem releases it on return.
    Mem mem = std::move(it->second.mem);
    live_.erase(it);
    freed_[p] = size;
    if (kGuardsEnabled) {
        std::memset(p, kFreedJunk, usable);
        quarantine_bytes_ += usable;
        quarantine_.push_back({std::move(mem), usable});
        // The oldest buffers go first. One that exceeds the budget alone, say 20 MiB against 16
        // MiB, pushes out everything including itself.
        while (quarantine_bytes_ > kQuarantineBudget && !quarantine_.empty()) {
            quarantine_bytes_ -= quarantine_.front().bytes;
            quarantine_.pop_front();
        }
    }
}

// ---- Work space and image ------------------------------------------------------

void SimHost::SetWorkSpaceSize(uint32_t bytes) {
    std::lock_guard<std::mutex> l(mu_);
    // The assignment releases the old work space, so pointers obtained earlier become invalid.
    // Size 0 still allocates one byte, giving a non-null pointer with a reported size of 0.
    work_space_ = AllocMem(bytes ? bytes : 1);
    std::memset(work_space_.get(), kJunk, bytes ? bytes : 1);
    work_space_size_ = bytes;
}

uint8_t* SimHost::WorkSpace() {
    std::lock_guard<std::mutex> l(mu_);
    return work_space_.get();
}

uint32_t SimHost::WorkSpaceGet(void** p) {
    std::lock_guard<std::mutex> l(mu_);
    if (!p) {
        FaultLocked("WorkSpaceGet: null pointer for the work space");
        return 0;
    }
    *p = work_space_.get();
    return work_space_size_;
}

void SimHost::SetImage(std::vector<uint8_t> image) {
    std::lock_guard<std::mutex> l(mu_);
    image_ = std::move(image);
    // Must follow the move, since the pointer refers to image_'s own storage; any later change to
    // image_ has to refresh it.
    image_data_ = image_.data();
    image_bytes_ = image_buffer_bytes_ = image_.size();
    image_size_text_ = std::to_string(image_bytes_);
}

void SimHost::SetImageView(const uint8_t* data, uint64_t bytes, uint64_t buffer_bytes) {
    std::lock_guard<std::mutex> l(mu_);
    image_.clear();
    image_.shrink_to_fit();
    image_data_ = data;
    // Null data counts as an empty image, so the whole buffer then reads as 0xFF.
    image_bytes_ = data ? bytes : 0;
    image_buffer_bytes_ = std::max(image_bytes_, buffer_bytes);
    image_size_text_ = std::to_string(image_bytes_);
}

uint64_t SimHost::ImageBufferBytes() const {
    std::lock_guard<std::mutex> l(mu_);
    return image_buffer_bytes_;
}

std::vector<ImageRead> SimHost::ImageReads() const {
    std::lock_guard<std::mutex> l(mu_);
    return image_reads_;
}

uint32_t SimHost::ImageBufGet(uint64_t offset, void* dest, uint32_t len) {
    std::lock_guard<std::mutex> l(mu_);
    uint32_t given = 0;
    if (!dest && len) {
        FaultLocked("ImageBufGet: null destination for %u bytes", unsigned(len));
    } else if (offset < image_buffer_bytes_) {
        given = uint32_t(std::min<uint64_t>(len, image_buffer_bytes_ - offset));
        uint8_t* d = static_cast<uint8_t*>(dest);
        // Splits the read into image bytes and blank rest. With a 100-byte image in a 256-byte
        // buffer, offset 90 and len 200 give 166 bytes: 10 copied, then 156 of 0xFF.
        const uint64_t own = offset < image_bytes_ ? std::min<uint64_t>(given, image_bytes_ - offset) : 0;
        if (own) std::memcpy(d, image_data_ + size_t(offset), size_t(own));
        if (own < given) std::memset(d + own, 0xFF, size_t(given - own));
    }
    // Refused reads and those starting past the buffer are recorded too, with given = 0.
    image_reads_.push_back({offset, len, given});
    return given;
}

// ---- Per-block flags ------------------------------------------------------------

void SimHost::SetBlockCount(uint32_t n) {
    std::lock_guard<std::mutex> l(mu_);
    block_count_ = n;
    // The vectors must stay as long as block_count_, because BlockInRange checks only the count
    // before they are indexed.
    for (auto& m : block_usage_) m.assign(n, 1);
}

uint32_t SimHost::BlockCount() const {
    std::lock_guard<std::mutex> l(mu_);
    return block_count_;
}

bool SimHost::BlockInRange(const char* op, uint32_t map, uint32_t block) {
    if (map > 1) {
        FaultLocked("%s: no flag map %u (block %u)", op, unsigned(map), unsigned(block));
        return false;
    }
    if (block >= block_count_) {
        FaultLocked("%s: block %u of map %u outside the %u blocks", op, unsigned(block), unsigned(map),
                    unsigned(block_count_));
        return false;
    }
    return true;
}

bool SimHost::BlockUsage(uint32_t map, uint32_t block) const {
    std::lock_guard<std::mutex> l(mu_);
    // Unlike BlockUsageGet, an out-of-range query here is simply false and records no fault.
    return map <= 1 && block < block_count_ && block_usage_[map][block] != 0;
}

void SimHost::SetBlockUsageFlag(uint32_t map, uint32_t block, bool flag) {
    std::lock_guard<std::mutex> l(mu_);
    if (BlockInRange("SetBlockUsageFlag", map, block)) block_usage_[map][block] = flag;
}

int SimHost::BlockUsageGet(uint32_t map, uint32_t block) {
    std::lock_guard<std::mutex> l(mu_);
    // The answer 0 also means a clear flag; only the recorded fault tells the two apart.
    if (!BlockInRange("BlockUsageGet", map, block)) return 0;
    return block_usage_[map][block];
}

int SimHost::BlockUsageSet(uint32_t map, uint32_t block, uint32_t flag) {
    std::lock_guard<std::mutex> l(mu_);
    if (!BlockInRange("BlockUsageSet", map, block)) return 0;
    // Comparing with 0 keeps a value such as 0x100 from being cut to 0 in the 8-bit entry.
    block_usage_[map][block] = flag != 0;
    return 1;
}

int SimHost::BlockUsageCommit() {
    std::lock_guard<std::mutex> l(mu_);
    // Only counts the call; BlockUsageSet has already changed the flags.
    ++block_commits_;
    return 1;
}

int SimHost::BlockUsageCommits() const {
    std::lock_guard<std::mutex> l(mu_);
    return block_commits_;
}

}  // namespace sim
