// The pages a simulated NAND part holds, by key (a device row, or an OTP page
// index). A lookup is two indexings: keys are grouped in chunks of 64, and an
// untouched chunk costs one null pointer, so a whole 8192-block part starts
// at 64 KB and a page holding data costs its bytes. Page bytes come from
// large slabs (huge pages where the system has them), so filling a part does
// not take one page fault per 4 KB; freed pages are reused, slabs are given
// back with the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

struct StoredPage {
    uint8_t* bytes = nullptr;  // the page's bytes; null: every byte 0xFF
    uint32_t programs = 0;     // since the last erase
};

class PageStore {
public:
    explicit PageStore(size_t page_bytes) : page_bytes_(page_bytes), piece_((page_bytes + 63) / 64 * 64) {}
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    size_t PageBytes() const { return page_bytes_; }
    // Null when the key holds no page.
    const StoredPage* Find(uint32_t key) const {
        const Chunk* c = ChunkOf(key);
        return c && c->present[key % kChunk] ? &c->pages[key % kChunk] : nullptr;
    }
    // The page of the key, made (erased, never programmed) when it has none.
    StoredPage& Insert(uint32_t key);
    void Erase(uint32_t key);
    // Every key of [first, last).
    void EraseRange(uint32_t first, uint32_t last);
    // Gives the page bytes of its own (when it has none) and copies
    // PageBytes() bytes of `src` there.
    void SetBytes(StoredPage& page, const uint8_t* src);
    // The page back to all 0xFF without bytes of its own.
    void DropBytes(StoredPage& page);
    // Lays out (and touches) bytes for `pages` more pages up front, so that
    // filling them later costs the system no page faults.
    void Reserve(size_t pages);
    size_t Size() const { return count_; }
    // f(key, page) for every page held, in ascending key order.
    template <typename F>
    void ForEach(F&& f) const {
        for (size_t c = 0; c < chunks_.size(); ++c) {
            if (!chunks_[c]) continue;
            for (uint32_t i = 0; i < kChunk; ++i)
                if (chunks_[c]->present[i]) f(uint32_t(c * kChunk + i), chunks_[c]->pages[i]);
        }
    }

private:
    static constexpr uint32_t kChunk = 64;
    struct Chunk {
        StoredPage pages[kChunk];
        bool present[kChunk] = {};
        uint32_t used = 0;
    };
    const Chunk* ChunkOf(uint32_t key) const {
        const size_t c = key / kChunk;
        return c < chunks_.size() ? chunks_[c].get() : nullptr;
    }
    uint8_t* TakePiece();
    std::vector<std::unique_ptr<Chunk>> chunks_;
    size_t count_ = 0;
    size_t page_bytes_;
    size_t piece_;                  // page bytes rounded up to 64
    std::vector<uint8_t*> free_;    // pieces given back
    std::vector<std::pair<uint8_t*, size_t>> slabs_;
    size_t slab_used_ = 0;          // bytes of the last slab handed out
};

}  // namespace sim
