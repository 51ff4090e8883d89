// The pages a simulated NAND part holds, by key (a device row, or an OTP page
// index). A lookup is two indexings: keys are grouped in chunks of 64, and an
// untouched chunk costs one null pointer, so a whole 8192-block part starts
// at 64 KB.
//
// A page that holds only 0xFF keeps no bytes. The bytes of the other pages
// are shared by content: every store of one page size (all the sockets of a
// job, say) takes its page bytes from one pool, and pages holding the same
// bytes, in any store, hold one immutable, reference-counted piece. A change
// (a program ANDing data in, an erase) makes the page take another piece;
// the others holding the old one keep it. So four parts programmed with one
// image cost the image's bytes once. Pieces come from large slabs (huge
// pages where the system has them), so filling a part does not take one
// page fault per 4 KB; pieces given back are reused, slabs are given back
// with the last store of their size. While a PageLoan lives, a page taking
// on the bytes of the loan's page at its own key holds them where they lie:
// the parts programmed with an image hold the image's bytes, no copy (such
// bytes are found by their key, so a copy of them at another key is a piece
// of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

struct StoredPage {
    const uint8_t* bytes = nullptr;  // the page's bytes, shared and never changed; null: every byte 0xFF
    uint32_t programs = 0;           // since the last erase
};

class PagePool;

// While it lives, a page of any store of `page_bytes` bytes per page that
// takes on new bytes equal to those of page `key` of the `pages` pages at
// `base` (key: the page's key in its store) holds them there instead of a
// copy. The bytes must not change while `owner` lives; pages holding them
// keep `owner`, past the loan's end.
class PageLoan {
public:
    PageLoan(size_t page_bytes, const uint8_t* base, size_t pages, std::shared_ptr<const void> owner);
    ~PageLoan();
    PageLoan(const PageLoan&) = delete;
    PageLoan& operator=(const PageLoan&) = delete;

private:
    std::shared_ptr<PagePool> pool_;
    const void* loan_;
};

class PageStore {
public:
    explicit PageStore(size_t page_bytes);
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
    // The page's bytes become PageBytes() bytes of `src` (none when they are
    // all 0xFF). `key`, the page's own, lets the store find the bytes other
    // stores hold at that key sooner; any other value only costs time.
    static constexpr uint32_t kNoKey = ~uint32_t(0);
    void SetBytes(StoredPage& page, const uint8_t* src, uint32_t key = kNoKey);
    // The page's bytes ANDed with PageBytes() bytes of `src`, as a program
    // leaves them.
    void AndBytes(StoredPage& page, const uint8_t* src, uint32_t key = kNoKey);
    // The page back to all 0xFF without bytes.
    void DropBytes(StoredPage& page);
    // Lays out (and touches) bytes for at least `pages` pages not yet held by
    // any store of this page size, so that filling them later costs the
    // system no page faults.
    void Reserve(size_t pages);
    size_t Size() const { return count_; }
    // Pieces of page bytes held by all the stores of this page size: what
    // their page bytes cost, each distinct content once.
    size_t PiecesInUse() const;
    // Of those, the pieces whose bytes lie in a loan's pages.
    size_t PiecesLent() const;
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
    std::vector<std::unique_ptr<Chunk>> chunks_;
    size_t count_ = 0;
    size_t page_bytes_;
    std::shared_ptr<PagePool> pool_;
    std::vector<uint8_t> scratch_;  // a program's result, before it is shared
};

}  // namespace sim
