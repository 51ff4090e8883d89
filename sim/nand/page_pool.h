// The pieces of page bytes that the page stores of one page size share: an
// immutable piece per distinct content, found by a hash of its bytes and
// counted by the pages holding it. A piece's bytes lie in the pool's own
// slabs, or where a loan (Lend) has them: a run of whole pages that does not
// change, whose page i is what key i most likely takes on (a job's image,
// laid out row by row), held without a copy. A lent piece is found by its
// key alone (no hash), so the same bytes may be held lent at one key and in
// a piece of the pool's own beside it; it costs no memory. Safe to use from
// several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

class PagePool {
public:
    // The pool of that page size, made when no store of it is alive.
    static std::shared_ptr<PagePool> For(size_t page_bytes);

    explicit PagePool(size_t page_bytes);
    ~PagePool();
    PagePool(const PagePool&) = delete;
    PagePool& operator=(const PagePool&) = delete;

    // A piece holding the page bytes of `src`, shared with those already
    // holding the same bytes, counting one more holder; null (and nothing
    // counted) when every byte is 0xFF. `key`, the page's key in its store
    // (kNoKey: none), is a hint: the sockets of a job program the same bytes
    // at the same rows, so a compare with the piece shared last at that key
    // mostly spares the hash.
    static constexpr uint32_t kNoKey = ~uint32_t(0);
    const uint8_t* Share(const uint8_t* src, uint32_t key = kNoKey);
    // One holder fewer; the last one gives the piece back.
    void Release(const uint8_t* bytes);
    // At least `pieces` pieces laid out, touched and free.
    void Reserve(size_t pieces);
    size_t InUse() const;
    size_t Lent() const;  // of those, pieces lying in a loan's pages

    // From now on a piece for bytes that page `key` of the `pages` pages at
    // `base` holds as well is those bytes where they lie. `owner` keeps
    // them there; the pool holds it while a piece lies in them, past the
    // loan's end. Answers the loan, for EndLoan (null, lending nothing, for
    // pages that overlap another loan's without being the same).
    const void* Lend(const uint8_t* base, size_t pages, std::shared_ptr<const void> owner);
    // No more pieces from the loan; those taken keep its bytes.
    void EndLoan(const void* loan);

private:
    struct Header {
        uint64_t hash;
        uint32_t refs;
        const uint8_t* bytes;
    };
    static constexpr size_t kHeader = 64;  // the bytes follow, on a cache line of their own
    struct Loan {
        const uint8_t* base;
        size_t pages;
        std::shared_ptr<const void> owner;
        std::vector<Header> headers;  // by page
        size_t held = 0;              // pieces with holders
        unsigned opens = 1;           // Lend calls not ended yet
    };
    // The header of a piece by its bytes: before them, or in their loan.
    Header* HeaderOf(const uint8_t* bytes, Loan** loan);
    static uint8_t* OwnBytes(Header* h) { return reinterpret_cast<uint8_t*>(h) + kHeader; }
    // The bytes of an open loan's page `key` when they are those of `src`.
    Header* FromLoan(const uint8_t* src, uint32_t key);
    void DropLoan(Loan* loan);
    // A hash of a page's bytes, and whether every one is 0xFF, in one pass.
    uint64_t Hash(const uint8_t* src, bool* erased) const;
    Header* TakePiece();  // a free one, or a new one
    Header* NewPiece();
    void Grow();

    const size_t page_bytes_;
    const size_t piece_;  // header and bytes rounded up to 64
    std::vector<uint32_t> keys_;
    mutable std::mutex mu_;
    struct Slot {
        uint64_t hash = 0;
        Header* piece = nullptr;  // null: empty
    };
    std::vector<Slot> slots_;  // a power of two of them, at most half used
    // By key, the piece shared last at that key; a piece given back stays
    // here (with no holders) until the key is shared again.
    std::vector<Header*> hints_;
    size_t live_ = 0;  // pieces of our own with holders (in the slots)
    size_t lent_ = 0;  // lent pieces with holders
    std::vector<Header*> free_;
    std::vector<std::pair<uint8_t*, size_t>> slabs_;
    std::vector<std::unique_ptr<Loan>> loans_;
    size_t slab_used_ = 0;  // bytes of the last slab handed out
};

}  // namespace sim
