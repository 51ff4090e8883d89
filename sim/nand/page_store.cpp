#include "nand/page_store.h"

#include <cstring>

#include "nand/page_pool.h"

namespace sim {

static_assert(PageStore::kNoKey == PagePool::kNoKey, "one value for no key");

PageStore::PageStore(size_t page_bytes)
    : page_bytes_(page_bytes), pool_(PagePool::For(page_bytes)), scratch_(page_bytes) {}

PageStore::~PageStore() {
    ForEach([this](uint32_t, const StoredPage& page) {
        if (page.bytes) pool_->Release(page.bytes);
    });
}

void PageStore::SetBytes(StoredPage& page, const uint8_t* src, uint32_t key) {
    // The new piece first: the page may hold those very bytes already.
    const uint8_t* bytes = pool_->Share(src, key);
    if (page.bytes) pool_->Release(page.bytes);
    page.bytes = bytes;
}

void PageStore::AndBytes(StoredPage& page, const uint8_t* src, uint32_t key) {
    if (!page.bytes) {
        SetBytes(page, src, key);
        return;
    }
    uint8_t* out = scratch_.data();
    bool changed = false;
    for (size_t i = 0; i < page_bytes_; ++i) {
        out[i] = uint8_t(page.bytes[i] & src[i]);
        changed |= out[i] != page.bytes[i];
    }
    if (changed) SetBytes(page, out, key);
}

void PageStore::DropBytes(StoredPage& page) {
    if (page.bytes) pool_->Release(page.bytes);
    page.bytes = nullptr;
}

PageLoan::PageLoan(size_t page_bytes, const uint8_t* base, size_t pages, std::shared_ptr<const void> owner)
    : pool_(PagePool::For(page_bytes)), loan_(pool_->Lend(base, pages, std::move(owner))) {}

PageLoan::~PageLoan() { pool_->EndLoan(loan_); }

void PageStore::Reserve(size_t pages) { pool_->Reserve(pages); }

size_t PageStore::PiecesInUse() const { return pool_->InUse(); }

size_t PageStore::PiecesLent() const { return pool_->Lent(); }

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
