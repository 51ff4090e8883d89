#include "nand/page_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace sim {

namespace {
constexpr size_t kSlabBytes = size_t(4) << 20;  // two huge pages

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every piece is an allocation of its own, so
// that a run past a page's end is caught.
constexpr bool kPiecePerAllocation = true;
#else
constexpr bool kPiecePerAllocation = false;
#endif

uint8_t* MapSlab() {
    void* p = mmap(nullptr, kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, kSlabBytes, MADV_HUGEPAGE);  // advice only: without huge pages the slab works the same
#endif
    return static_cast<uint8_t*>(p);
}

uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The page hash's sum over the first bytes (a multiple of 64) in 32-byte
// lanes where the processor has them; the sum is the same as word by word.
// Answers the bytes done, `sum` and whether they were all 0xFF.
__attribute__((target("avx2"))) size_t WideSum(const uint8_t* src, const uint32_t* key, size_t n, uint64_t* sum,
                                               bool* all_ones) {
    __m256i acc = _mm256_setzero_si256(), acc2 = _mm256_setzero_si256();
    __m256i ones = _mm256_set1_epi32(-1), ones2 = ones;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i w2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        ones = _mm256_and_si256(ones, w);
        ones2 = _mm256_and_si256(ones2, w2);
        const __m256i x = _mm256_add_epi32(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + i / 4)));
        const __m256i x2 = _mm256_add_epi32(w2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + i / 4 + 8)));
        acc = _mm256_add_epi64(acc, _mm256_mul_epu32(x, _mm256_srli_epi64(x, 32)));
        acc2 = _mm256_add_epi64(acc2, _mm256_mul_epu32(x2, _mm256_srli_epi64(x2, 32)));
    }
    acc = _mm256_add_epi64(acc, acc2);
    ones = _mm256_and_si256(ones, ones2);
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), acc);
    *sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    *all_ones = _mm256_movemask_epi8(_mm256_cmpeq_epi8(ones, _mm256_set1_epi32(-1))) == -1;
    return i;
}

bool HaveWideLanes() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

std::shared_ptr<PagePool> PagePool::For(size_t page_bytes) {
    static std::mutex mu;
    static std::map<size_t, std::weak_ptr<PagePool>> pools;
    std::lock_guard<std::mutex> lock(mu);
    std::weak_ptr<PagePool>& slot = pools[page_bytes];
    std::shared_ptr<PagePool> pool = slot.lock();
    if (!pool) {
        pool = std::make_shared<PagePool>(page_bytes);
        slot = pool;
    }
    return pool;
}

PagePool::PagePool(size_t page_bytes)
    : page_bytes_(page_bytes), piece_(kHeader + (page_bytes + 63) / 64 * 64), slots_(1024) {
    // One key per 32-bit word of the page; any fixed numbers serve.
    keys_.resize(page_bytes / 4 + 4);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint32_t& k : keys_) k = uint32_t(Mix(x += 0x9E3779B97F4A7C15ull));
}

PagePool::~PagePool() {
    if (kPiecePerAllocation) {
        for (Header* h : free_) delete[] reinterpret_cast<uint8_t*>(h);
        for (const Slot& slot : slots_)
            if (slot.piece) delete[] reinterpret_cast<uint8_t*>(slot.piece);
    }
    for (auto& slab : slabs_) munmap(slab.first, slab.second);
}

// A sum of products of word pairs, each word offset by a key of its
// position: two pages of different bytes seldom meet, whatever the pattern.
uint64_t PagePool::Hash(const uint8_t* src, bool* erased) const {
    const size_t n = page_bytes_;
    const uint32_t* key = keys_.data();
    uint64_t sum = 0;
    uint32_t all = ~uint32_t(0);
    size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (n >= 64 && HaveWideLanes()) {
        bool ones = true;
        i = WideSum(src, key, n, &sum, &ones);
        if (!ones) all = 0;
    }
#endif
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128(), acc2 = _mm_setzero_si128();
    __m128i ones = _mm_set1_epi32(-1), ones2 = ones;
    for (; i + 32 <= n; i += 32) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        ones = _mm_and_si128(ones, w);
        ones2 = _mm_and_si128(ones2, w2);
        const __m128i x = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + i / 4)));
        const __m128i x2 = _mm_add_epi32(w2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + i / 4 + 4)));
        acc = _mm_add_epi64(acc, _mm_mul_epu32(x, _mm_srli_epi64(x, 32)));
        acc2 = _mm_add_epi64(acc2, _mm_mul_epu32(x2, _mm_srli_epi64(x2, 32)));
    }
    acc = _mm_add_epi64(acc, acc2);
    ones = _mm_and_si128(ones, ones2);
    for (; i + 16 <= n; i += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        ones = _mm_and_si128(ones, w);
        const __m128i x = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + i / 4)));
        acc = _mm_add_epi64(acc, _mm_mul_epu32(x, _mm_srli_epi64(x, 32)));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    sum += lanes[0] + lanes[1];
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(ones, _mm_set1_epi32(-1))) != 0xFFFF) all = 0;
#endif
    for (; i + 8 <= n; i += 8) {
        const uint32_t a = Load32(src + i), b = Load32(src + i + 4);
        all &= a & b;
        sum += uint64_t(uint32_t(a + key[i / 4])) * uint32_t(b + key[i / 4 + 1]);
    }
    for (; i < n; ++i) {
        all &= 0xFFFFFF00u | src[i];
        sum += uint64_t(src[i] + 1) << (8 * (i % 8));
    }
    *erased = all == ~uint32_t(0);
    return Mix(sum ^ n);
}

PagePool::Header* PagePool::TakePiece() {
    if (!free_.empty()) {
        Header* h = free_.back();
        free_.pop_back();
        return h;
    }
    return NewPiece();
}

PagePool::Header* PagePool::NewPiece() {
    Header* h;
    if (kPiecePerAllocation) {
        h = reinterpret_cast<Header*>(new uint8_t[kHeader + page_bytes_]);
    } else {
        if (slabs_.empty() || slab_used_ + piece_ > slabs_.back().second) {
            slabs_.emplace_back(MapSlab(), kSlabBytes);
            slab_used_ = 0;
        }
        h = reinterpret_cast<Header*>(slabs_.back().first + slab_used_);
        slab_used_ += piece_;
    }
    h->bytes = OwnBytes(h);
    return h;
}

void PagePool::Grow() {
    std::vector<Slot> wider(slots_.size() * 2);
    const size_t mask = wider.size() - 1;
    for (const Slot& slot : slots_) {
        if (!slot.piece) continue;
        size_t at = slot.hash & mask;
        while (wider[at].piece) at = (at + 1) & mask;
        wider[at] = slot;
    }
    slots_.swap(wider);
}

PagePool::Header* PagePool::HeaderOf(const uint8_t* bytes, Loan** loan) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    for (const std::unique_ptr<Loan>& l : loans_) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(l->base);
        if (at >= base && at - base < l->pages * page_bytes_) {
            *loan = l.get();
            return &l->headers[(at - base) / page_bytes_];
        }
    }
    *loan = nullptr;
    return reinterpret_cast<Header*>(const_cast<uint8_t*>(bytes) - kHeader);
}

PagePool::Header* PagePool::FromLoan(const uint8_t* src, uint32_t key) {
    for (const std::unique_ptr<Loan>& l : loans_) {
        if (l->opens == 0 || key >= l->pages) continue;
        const uint8_t* own = l->base + size_t(key) * page_bytes_;
        if (std::memcmp(own, src, page_bytes_) != 0) continue;
        Header* h = &l->headers[key];
        if (h->refs++ == 0) {
            // An erased page keeps no bytes, lent or not.
            if (std::all_of(own, own + page_bytes_, [](uint8_t b) { return b == 0xFF; })) {
                h->refs = 0;
                return nullptr;
            }
            h->bytes = own;
            ++l->held;
            ++lent_;
        }
        return h;
    }
    return nullptr;
}

const uint8_t* PagePool::Share(const uint8_t* src, uint32_t key) {
    // Rows of a whole part, not more: a larger key goes without a hint.
    constexpr uint32_t kMaxHints = uint32_t(1) << 22;
    std::lock_guard<std::mutex> lock(mu_);
    Header** hint = nullptr;
    if (key < kMaxHints) {
        if (key >= hints_.size()) hints_.resize(std::max<size_t>(key + 1, hints_.size() * 2), nullptr);
        hint = &hints_[key];
        // A piece given back holds no bytes of anyone's: it does not count.
        Header* h = *hint;
        if (h && h->refs != 0 && std::memcmp(h->bytes, src, page_bytes_) == 0) {
            ++h->refs;
            return h->bytes;
        }
    }
    // Bytes a loan has at the key: held there, with no hash and no slot.
    if (key != kNoKey)
        if (Header* h = FromLoan(src, key)) {
            if (hint) *hint = h;
            return h->bytes;
        }
    bool erased = false;
    const uint64_t hash = Hash(src, &erased);
    if (erased) return nullptr;
    // Open addressing: the slots hold the hashes, so a lookup reads one run
    // of slots and the bytes of real candidates only.
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    for (; slots_[at].piece; at = (at + 1) & mask) {
        Header* h = slots_[at].piece;
        if (slots_[at].hash == hash && std::memcmp(h->bytes, src, page_bytes_) == 0) {
            ++h->refs;
            if (hint) *hint = h;
            return h->bytes;
        }
    }
    Header* h = TakePiece();
    std::memcpy(OwnBytes(h), src, page_bytes_);
    h->hash = hash;
    h->refs = 1;
    slots_[at] = {hash, h};
    if (hint) *hint = h;
    if (2 * ++live_ > slots_.size()) Grow();
    return h->bytes;
}

void PagePool::Release(const uint8_t* bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    Loan* loan = nullptr;
    Header* h = HeaderOf(bytes, &loan);
    if (--h->refs != 0) return;
    if (loan) {
        --lent_;
        if (--loan->held == 0 && loan->opens == 0) DropLoan(loan);
        return;
    }
    const size_t mask = slots_.size() - 1;
    size_t hole = h->hash & mask;
    while (slots_[hole].piece != h) hole = (hole + 1) & mask;
    // Later slots of the run move up into the hole unless their hash puts
    // them after it, so that every lookup still finds them.
    for (size_t next = (hole + 1) & mask; slots_[next].piece; next = (next + 1) & mask) {
        const size_t home = slots_[next].hash & mask;
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = Slot{};
    --live_;
    free_.push_back(h);
}

const void* PagePool::Lend(const uint8_t* base, size_t pages, std::shared_ptr<const void> owner) {
    std::lock_guard<std::mutex> lock(mu_);
    // A piece names one loan by its bytes: the same pages lent again are
    // that loan once more, and pages overlapping another loan's are not lent.
    const uintptr_t first = reinterpret_cast<uintptr_t>(base), bytes = pages * page_bytes_;
    for (const std::unique_ptr<Loan>& l : loans_) {
        if (l->base == base && l->pages == pages) {
            ++l->opens;
            return l.get();
        }
        const uintptr_t other = reinterpret_cast<uintptr_t>(l->base);
        if (first < other + l->pages * page_bytes_ && other < first + bytes) return nullptr;
    }
    auto loan = std::make_unique<Loan>();
    loan->base = base;
    loan->pages = pages;
    loan->owner = std::move(owner);
    loan->headers.resize(pages);
    loans_.push_back(std::move(loan));
    // The hints sized for the pages the loan may serve, so that taking them
    // grows nothing.
    const size_t hints = std::min(pages, size_t(1) << 22);  // as Share takes them
    if (hints_.size() < hints) hints_.resize(hints, nullptr);
    return loans_.back().get();
}

void PagePool::EndLoan(const void* id) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::unique_ptr<Loan>& l : loans_) {
        if (l.get() != id) continue;
        if (--l->opens == 0 && l->held == 0) DropLoan(l.get());
        return;
    }
}

void PagePool::DropLoan(Loan* loan) {
    // The hints at its pages go with it.
    const uintptr_t first = reinterpret_cast<uintptr_t>(loan->headers.data());
    const uintptr_t bytes = loan->headers.size() * sizeof(Header);
    for (Header*& h : hints_)
        if (reinterpret_cast<uintptr_t>(h) - first < bytes) h = nullptr;
    for (auto it = loans_.begin(); it != loans_.end(); ++it)
        if (it->get() == loan) {
            loans_.erase(it);
            return;
        }
}

void PagePool::Reserve(size_t pieces) {
    std::lock_guard<std::mutex> lock(mu_);
    // The table and the hints sized for them too, so that taking them grows
    // nothing.
    while (slots_.size() < 2 * (live_ + pieces)) Grow();
    const size_t hints = std::min(pieces, size_t(1) << 22);  // as Share takes them
    if (hints_.size() < hints) hints_.resize(hints, nullptr);
    if (free_.size() >= pieces) return;
    std::vector<Header*> taken;
    taken.reserve(pieces - free_.size());
    while (free_.size() + taken.size() < pieces) {
        Header* h = NewPiece();
        std::memset(OwnBytes(h), 0xFF, kPiecePerAllocation ? page_bytes_ : piece_ - kHeader);
        taken.push_back(h);
    }
    // Handed out again in address order.
    free_.insert(free_.end(), taken.rbegin(), taken.rend());
}

size_t PagePool::InUse() const {
    std::lock_guard<std::mutex> lock(mu_);
    return live_ + lent_;
}

size_t PagePool::Lent() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lent_;
}

}  // namespace sim
