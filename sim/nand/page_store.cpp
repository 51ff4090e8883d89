#include "nand/page_store.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sim {

namespace {
constexpr size_t kSlabBytes = size_t(4) << 20;  // two huge pages

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every page has an allocation of its own, so
// that a run past a page's end is caught.
constexpr bool kPagePerAllocation = true;
#else
constexpr bool kPagePerAllocation = false;
#endif

uint8_t* MapSlab() {
    void* p = mmap(nullptr, kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, kSlabBytes, MADV_HUGEPAGE);  // advice only: without huge pages the slab works the same
#endif
    return static_cast<uint8_t*>(p);
}
}  // namespace

PageStore::~PageStore() {
    if (kPagePerAllocation) {
        ForEach([](uint32_t, const StoredPage& page) { delete[] page.bytes; });
        for (uint8_t* p : free_) delete[] p;
    }
    chunks_.clear();
    for (auto& slab : slabs_) munmap(slab.first, slab.second);
}

uint8_t* PageStore::TakePiece() {
    if (!free_.empty()) {
        uint8_t* p = free_.back();
        free_.pop_back();
        return p;
    }
    if (kPagePerAllocation) return new uint8_t[page_bytes_];
    if (slabs_.empty() || slab_used_ + piece_ > slabs_.back().second) {
        slabs_.emplace_back(MapSlab(), kSlabBytes);
        slab_used_ = 0;
    }
    uint8_t* p = slabs_.back().first + slab_used_;
    slab_used_ += piece_;
    return p;
}

void PageStore::Reserve(size_t pages) {
    std::vector<uint8_t*> taken;
    taken.reserve(pages);
    for (size_t i = 0; i < pages; ++i) {
        uint8_t* p = TakePiece();
        std::memset(p, 0xFF, kPagePerAllocation ? page_bytes_ : piece_);
        taken.push_back(p);
    }
    // Handed out again in address order.
    free_.insert(free_.end(), taken.rbegin(), taken.rend());
}

void PageStore::SetBytes(StoredPage& page, const uint8_t* src) {
    if (!page.bytes) page.bytes = TakePiece();
#if defined(__SSE2__)
    // Streaming stores: a plain copy would first read every line of the
    // page from memory, and a stored page is seldom read soon.
    if (reinterpret_cast<uintptr_t>(page.bytes) % 16 != 0) {
        std::memcpy(page.bytes, src, page_bytes_);
        return;
    }
    const size_t whole = page_bytes_ / 16 * 16;
    for (size_t i = 0; i < whole; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(page.bytes + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    // No fence: another thread sees the page only after a hand-over under a
    // lock, and a locked instruction drains the write-combining buffers.
    std::memcpy(page.bytes + whole, src + whole, page_bytes_ - whole);
#else
    std::memcpy(page.bytes, src, page_bytes_);
#endif
}

void PageStore::DropBytes(StoredPage& page) {
    if (page.bytes) free_.push_back(page.bytes);
    page.bytes = nullptr;
}

StoredPage& PageStore::Insert(uint32_t key) {
    const size_t c = key / kChunk;
    if (c >= chunks_.size()) chunks_.resize(c + 1);
    if (!chunks_[c]) chunks_[c] = std::make_unique<Chunk>();
    Chunk& chunk = *chunks_[c];
    const uint32_t i = key % kChunk;
    if (!chunk.present[i]) {
        chunk.present[i] = true;
        chunk.pages[i] = StoredPage{};
        ++chunk.used;
        ++count_;
    }
    return chunk.pages[i];
}

void PageStore::Erase(uint32_t key) {
    const size_t c = key / kChunk;
    if (c >= chunks_.size() || !chunks_[c]) return;
    Chunk& chunk = *chunks_[c];
    const uint32_t i = key % kChunk;
    if (!chunk.present[i]) return;
    chunk.present[i] = false;
    DropBytes(chunk.pages[i]);
    chunk.pages[i] = StoredPage{};
    --count_;
    if (--chunk.used == 0) chunks_[c].reset();
}

void PageStore::EraseRange(uint32_t first, uint32_t last) {
    for (uint32_t key = first; key < last;) {
        const size_t c = key / kChunk;
        if (c >= chunks_.size()) return;
        if (!chunks_[c]) {
            key = uint32_t((c + 1) * kChunk);
            continue;
        }
        Erase(key++);
    }
}

}  // namespace sim
