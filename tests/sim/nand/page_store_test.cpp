// The two-level page store behind the simulated part, against a plain map,
// and the promise of NandDevice::ReserveStorage: it changes no answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nand/page_store.h"
#include "nand_driver.h"

namespace {

using sim::PageStore;
using sim::StoredPage;

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) { return nandtest::Pattern(n, seed); }

// What the store must hold: per key, its bytes (empty: all 0xFF, none of its
// own) and its program count.
struct Model {
    // Ordered by key, so Compare can walk it in step with ForEach, and a range erase can be
    // mirrored with two lower_bound calls.
    std::map<uint32_t, std::pair<std::vector<uint8_t>, uint32_t>> pages;
};

// Empty when the store holds what the model says, in ascending key order.
std::string Compare(const PageStore& store, const Model& model) {
    // Differing sizes are reported before the walk, so the walk below starts from equal counts and
    // has to find which key or content differs.
    if (store.Size() != model.pages.size())
        return "size " + std::to_string(store.Size()) + ", want " + std::to_string(model.pages.size());
    std::string out;
    auto want = model.pages.begin();
    store.ForEach([&](uint32_t key, const StoredPage& page) {
        // The callback cannot stop ForEach, so once a difference is noted the remaining calls
        // return at once. That keeps the first bad key in the message instead of the last.
        if (!out.empty()) return;
        // The end test must come first, because the store may give more keys than the model has
        // and want would then be dereferenced past its end.
        if (want == model.pages.end() || key != want->first) {
            out = "ForEach gave key " + std::to_string(key);
            return;
        }
        const std::vector<uint8_t>& bytes = want->second.first;
        // An empty vector in the model must match a null pointer in the store, and the other way
        // round. This also guards the memcmp below, which is reached only when both sides have
        // bytes.
        if (bytes.empty() != (page.bytes == nullptr)) out = "key " + std::to_string(key) + ": bytes of its own?";
        else if (!bytes.empty() && std::memcmp(page.bytes, bytes.data(), bytes.size()) != 0)
            out = "key " + std::to_string(key) + ": other bytes";
        else if (page.programs != want->second.second)
            out = "key " + std::to_string(key) + ": programs " + std::to_string(page.programs);
        // Compares addresses, not contents: Find must lead to the very object ForEach visits, or a
        // change made through one would be missed through the other.
        if (store.Find(key) != &page) out = "key " + std::to_string(key) + ": Find disagrees with ForEach";
        ++want;
    });
    // Catches a walk that ended early: every key given was right, but the model still has keys
    // left.
    if (out.empty() && want != model.pages.end()) out = "ForEach missed key " + std::to_string(want->first);
    return out;
}

TEST(PageStore, HoldsWhatAPlainMapHoldsAcrossChunkBoundaries) {
    constexpr size_t kBytes = 100;  // not a multiple of the 64-byte piece
    PageStore store(kBytes);
    Model model;
    uint32_t x = 12345;
    auto next = [&](uint32_t n) {
        // A linear congruential generator with a fixed seed, wrapping at 32 bits, so a failing op
        // number fails again on the next run. The shift drops the low bits, which repeat with
        // short periods in such a generator.
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    // Keys near chunk edges (multiples of 64) and a far one now and then.
    auto key = [&]() {
        // Gives keys from two below to two above 0, 64, 128 and so on up to 320, for example 62 to
        // 66 around 64. One draw in ten goes to 5000..5199, far from the others.
        const uint32_t k = next(10) == 0 ? 5000 + next(200) : 64 * next(6) + next(5) - 2;
        // The subtraction is unsigned: 64 * 0 + 1 - 2 wraps to 0xFFFFFFFF. Such keys become 0,
        // which keeps k + next(150) below from overflowing.
        return k > 0x7FFFFFFFu ? 0u : k;
    };
    for (int op = 0; op < 3000; ++op) {
        const uint32_t k = key();
        std::string what;
        switch (next(6)) {
        case 0:
            what = "Insert " + std::to_string(k);
            store.Insert(k);
            // emplace leaves an existing entry alone, so the model demands that Insert on a key
            // already present keeps its bytes and its program count.
            model.pages.emplace(k, std::make_pair(std::vector<uint8_t>(), 0u));
            break;
        case 1: {
            what = "SetBytes " + std::to_string(k);
            // The op number is the seed, so a later write to the same key brings other contents
            // and stale bytes show up in Compare.
            const std::vector<uint8_t> b = Bytes(kBytes, uint32_t(op));
            StoredPage& p = store.Insert(k);
            store.SetBytes(p, b.data());
            // The count is raised here, through the reference, and not by the store. Compare
            // therefore also fails if SetBytes touches the count or if the reference no longer
            // leads to the stored page.
            p.programs += 1;
            auto& m = model.pages[k];
            m.first = b;
            m.second += 1;
            break;
        }
        case 2:
            what = "Erase " + std::to_string(k);
            store.Erase(k);
            model.pages.erase(k);
            break;
        case 3: {
            // The range excludes last. With k = 62 and last = 130 the keys 62 to 129 go, across
            // the edges at 64 and 128, and 130 stays. next(150) may be 0, which makes the range
            // empty and must erase nothing.
            const uint32_t last = k + next(150);
            what = "EraseRange " + std::to_string(k) + ".." + std::to_string(last);
            store.EraseRange(k, last);
            model.pages.erase(model.pages.lower_bound(k), model.pages.lower_bound(last));
            break;
        }
        case 4: {
            what = "DropBytes " + std::to_string(k);
            auto it = model.pages.find(k);
            // Insert is used below just to get at the page. For an absent key it would create one
            // that the model lacks, so the op is skipped.
            if (it == model.pages.end()) break;
            store.DropBytes(store.Insert(k));
            // Only the bytes go: the entry and its program count stay, and Compare then expects a
            // null pointer with the old count.
            it->second.first.clear();
            break;
        }
        default:
            what = "Find " + std::to_string(k);
            EXPECT_EQ(store.Find(k) != nullptr, model.pages.count(k) != 0) << what;
            break;
        }
        // The whole store is compared after each op, so a failure names the op that caused it and
        // not a later one that tripped over it.
        const std::string diff = Compare(store, model);
        ASSERT_EQ(diff, "") << "after op " << op << ": " << what;
    }
    // The widest range there is, over a store that has pages near 0 and near 5000 and nothing
    // between; it must leave no page behind.
    store.EraseRange(0, 0xFFFFFFFFu);
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(store.Find(5000), nullptr);
}

TEST(PageStore, BytesGivenBackAreReusedWithTheirNewContents) {
    PageStore store(2112);
    const std::vector<uint8_t> a = Bytes(2112, 1), b = Bytes(2112, 2), c = Bytes(2112, 3);
    StoredPage& first = store.Insert(7);
    store.SetBytes(first, a.data());
    // The address is kept here because DropBytes clears first.bytes; it is compared with what
    // later pages get.
    const uint8_t* piece = first.bytes;
    store.DropBytes(first);
    EXPECT_EQ(first.bytes, nullptr);
    ASSERT_NE(store.Find(7), nullptr) << "dropping the bytes keeps the page";
    // Keys 7, 200 and 64 lie in different groups of 64, so a piece given back under one chunk has
    // to be usable under another.
    StoredPage& second = store.Insert(200);
    store.SetBytes(second, b.data());
    EXPECT_EQ(second.bytes, piece) << "the piece given back is taken again";
    EXPECT_TRUE(nandtest::SameBytes(std::vector<uint8_t>(second.bytes, second.bytes + 2112), b));

    // An erased page gives its piece back too.
    store.Erase(200);
    StoredPage& third = store.Insert(64);
    store.SetBytes(third, c.data());
    EXPECT_EQ(third.bytes, piece);
    EXPECT_TRUE(nandtest::SameBytes(std::vector<uint8_t>(third.bytes, third.bytes + 2112), c));
    // Page 7 still counts although it has no bytes, and page 64 is the other one; page 200 was
    // erased.
    EXPECT_EQ(store.Size(), 2u);
}

TEST(PageStore, ReservedBytesServeDistinctPagesPastASlab) {
    // 17000-byte pages: a few hundred of them fill more than one slab.
    constexpr size_t kBytes = 17000;
    constexpr uint32_t kPages = 300;
    // A page of its key's byte, its first and last bytes the key's number.
    auto page_of = [](uint32_t k) {
        // The fill byte alone repeats every 256 keys: pages 1 and 257 are both filled with 8.
        // Their first bytes, 0 and 1, tell them apart. For the keys used here the first byte is
        // never 0xFF, so no page counts as blank and each one gets bytes of its own.
        std::vector<uint8_t> b(kBytes, uint8_t(k * 7 + 1));
        b.front() = uint8_t(k >> 8);
        b.back() = uint8_t(k);
        return b;
    };
    PageStore store(kBytes);
    StoredPage& early = store.Insert(0);
    store.SetBytes(early, page_of(999).data());
    store.DropBytes(early);  // a piece already given back before the reserve
    store.Reserve(kPages);
    EXPECT_EQ(store.Size(), 1u) << "reserving makes no page";
    std::vector<const uint8_t*> pieces;
    // Goes five pages past the reserve, so the store must also find room for pages nobody
    // announced. Key 0 already exists from the early page and is filled again.
    for (uint32_t k = 0; k < kPages + 5; ++k) {
        StoredPage& p = store.Insert(k);
        store.SetBytes(p, page_of(k).data());
        pieces.push_back(p.bytes);
    }
    // Read back in a second pass, after all pages are written; checking each page right after its
    // own write would miss a later page overwriting it.
    for (uint32_t k = 0; k < kPages + 5; ++k) {
        const StoredPage* p = store.Find(k);
        ASSERT_NE(p, nullptr) << k;
        ASSERT_EQ(std::memcmp(p->bytes, page_of(k).data(), kBytes), 0) << "page " << k << " lost its bytes";
    }
    // Once sorted, comparing neighbours is enough: if each piece starts at least kBytes after the
    // one before, no two overlap. A piece handed out twice gives a distance of 0 and fails too.
    std::sort(pieces.begin(), pieces.end());
    for (size_t i = 1; i < pieces.size(); ++i)
        ASSERT_GE(size_t(pieces[i] - pieces[i - 1]), kBytes) << "pieces " << i - 1 << " and " << i << " overlap";
}

// The pages of a loan, owned by a shared vector: a page size no other test
// uses, so that only these stores share the pool.
constexpr size_t kLoanPage = 1000;
struct LoanImage {
    // Shared, so that a loan can be given part of the ownership and a test can watch through a
    // weak_ptr when the last holder lets go.
    std::shared_ptr<std::vector<uint8_t>> bytes = std::make_shared<std::vector<uint8_t>>();
    explicit LoanImage(const std::vector<std::vector<uint8_t>>& pages) {
        for (const auto& p : pages) bytes->insert(bytes->end(), p.begin(), p.end());
    }
    const uint8_t* Page(size_t i) const { return bytes->data() + i * kLoanPage; }
    size_t Pages() const { return bytes->size() / kLoanPage; }
    bool Holds(const uint8_t* p) const { return p >= bytes->data() && p < bytes->data() + bytes->size(); }
};

TEST(PageLoan, APageTakingTheLoansBytesAtItsKeyHoldsThemWhereTheyLie) {
    const std::vector<uint8_t> p0 = Bytes(kLoanPage, 10), p1 = Bytes(kLoanPage, 11), blank(kLoanPage, 0xFF),
                               p3 = Bytes(kLoanPage, 13), other = Bytes(kLoanPage, 99);
    std::vector<uint8_t> narrower = p0;
    // Clears the high bits of every fifth byte and sets none, so ANDing this into p0 gives exactly
    // this vector, which is what the row using it expects to read back.
    for (size_t i = 0; i < narrower.size(); i += 5) narrower[i] &= 0x0F;
    const LoanImage image({p0, p1, blank, p3});
    PageStore a(kLoanPage), b(kLoanPage);
    const sim::PageLoan loan(kLoanPage, image.Page(0), image.Pages(), image.bytes);
    enum Held { InPlace, Copy, None };
    struct Row {
        const char* what;
        PageStore* store;
        uint32_t key;
        const std::vector<uint8_t>* bytes;
        bool and_in;  // a program ANDing the bytes in, else the bytes set
        Held held;
        size_t pieces;  // in use afterwards
    };
    // The rows build on each other and must stay in this order. The count covers both stores: page
    // 0 of the image, held by a and b, is one piece; copies at a's keys 1 and 3 make 3; the blank
    // page adds none; key 9 makes 4. When b's page 0 turns into a copy, a still holds the lent
    // one, giving 5, and b's page 3 makes 6.
    const Row rows[] = {
        {"the loan's page at its key", &a, 0, &p0, false, InPlace, 1},
        {"another store, the same key", &b, 0, &p0, true, InPlace, 1},
        {"other bytes at a lent key", &a, 1, &other, false, Copy, 2},
        {"a lent page's bytes at another key", &a, 3, &p0, false, Copy, 3},
        {"an erased page of the loan", &a, 2, &blank, false, None, 3},
        {"a key past the loan", &a, 9, &p1, false, Copy, 4},
        {"a program clearing bits of a lent page", &b, 0, &narrower, true, Copy, 5},
        {"the page at the key the loan has", &b, 3, &p3, true, InPlace, 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        StoredPage& page = r.store->Insert(r.key);
        // On a page just inserted, ANDing leaves the given bytes as they are, since a page without
        // bytes reads as all 0xFF. That is how a program can still end up in place.
        if (r.and_in)
            r.store->AndBytes(page, r.bytes->data(), r.key);
        else
            r.store->SetBytes(page, r.bytes->data(), r.key);
        if (r.held == None) {
            EXPECT_EQ(page.bytes, nullptr);
        } else {
            ASSERT_NE(page.bytes, nullptr);
            EXPECT_EQ(std::memcmp(page.bytes, r.bytes->data(), kLoanPage), 0);
            if (r.held == InPlace) {
                EXPECT_EQ(page.bytes, image.Page(r.key));
            } else {
                EXPECT_FALSE(image.Holds(page.bytes));
            }
        }
        EXPECT_EQ(a.PiecesInUse(), r.pieces);
    }
    EXPECT_EQ(a.Find(0)->bytes, image.Page(0)) << "the other store's change left it alone";
}

TEST(PageLoan, LentBytesStayWhileAPageHoldsThemPastTheLoanAndItsOwner) {
    const std::vector<uint8_t> p0 = Bytes(kLoanPage, 20), p1 = Bytes(kLoanPage, 21);
    PageStore store(kLoanPage);
    std::weak_ptr<std::vector<uint8_t>> watch;
    {
        LoanImage image({p0, p1});
        watch = image.bytes;
        const sim::PageLoan loan(kLoanPage, image.Page(0), image.Pages(), image.bytes);
        // The source is the test's own p0 and not the image, so a pointer into the image can come
        // only from equal contents at the lent key.
        store.SetBytes(store.Insert(0), p0.data(), 0);
        ASSERT_EQ(store.Find(0)->bytes, image.Page(0));
    }
    EXPECT_FALSE(watch.expired()) << "the page holds the bytes";
    EXPECT_EQ(std::memcmp(store.Find(0)->bytes, p0.data(), kLoanPage), 0);
    // After the loan a new page is a copy.
    store.SetBytes(store.Insert(1), p1.data(), 1);
    EXPECT_EQ(std::memcmp(store.Find(1)->bytes, p1.data(), kLoanPage), 0);
    EXPECT_EQ(store.PiecesInUse(), 2u);
    store.Erase(0);
    // This also shows that page 1 is a copy: had it pointed into the image, the image would still
    // be alive.
    EXPECT_TRUE(watch.expired()) << "the last page holding them went";
    // The key's hint went with the loan: the same bytes again are a copy.
    store.SetBytes(store.Insert(0), p0.data(), 0);
    EXPECT_EQ(std::memcmp(store.Find(0)->bytes, p0.data(), kLoanPage), 0);
    EXPECT_EQ(store.PiecesInUse(), 2u);

    // A loan no page took anything from lets its owner go at its end.
    {
        LoanImage image({p1});
        watch = image.bytes;
        const sim::PageLoan loan(kLoanPage, image.Page(0), image.Pages(), image.bytes);
    }
    EXPECT_TRUE(watch.expired());
}

TEST(PageLoan, TheSamePagesLentTwiceAreOneLoanAndPagesOverlappingALoanAreNotLent) {
    const std::vector<uint8_t> p0 = Bytes(kLoanPage, 30), p1 = Bytes(kLoanPage, 31);
    const LoanImage image({p0, p1});
    PageStore a(kLoanPage), b(kLoanPage);
    // Held by pointer so that this loan can be ended by reset below while pages still hold its
    // bytes.
    auto first = std::make_unique<sim::PageLoan>(kLoanPage, image.Page(0), 2, image.bytes);
    {
        const sim::PageLoan again(kLoanPage, image.Page(0), 2, image.bytes);
        const sim::PageLoan overlapping(kLoanPage, image.Page(1), 1, image.bytes);
        a.SetBytes(a.Insert(0), p0.data(), 0);
        // p1 is what the overlapping loan would offer at key 0, while the first loan has p0 there.
        // If the overlapping one were accepted, this page would lie inside the image.
        b.SetBytes(b.Insert(0), p1.data(), 0);
        EXPECT_FALSE(image.Holds(b.Find(0)->bytes)) << "page 0 of the overlapping pages is not lent";
    }
    EXPECT_EQ(a.Find(0)->bytes, image.Page(0));
    b.SetBytes(b.Insert(1), p1.data(), 1);
    EXPECT_EQ(b.Find(1)->bytes, image.Page(1)) << "the loan lent twice is open while one lends it";
    EXPECT_EQ(a.PiecesLent(), 2u);
    // The loan ends before the pages are erased, so the pieces must be given back correctly
    // without an open loan.
    first.reset();
    a.Erase(0);
    b.Erase(0);
    b.Erase(1);
    EXPECT_EQ(a.PiecesInUse(), 0u);
}

// Everything the inspection functions answer but the page bytes, as text.
std::vector<std::string> Inspect(const sim::NandDevice& d) {
    std::vector<std::string> out;
    const sim::NandGeometry& g = d.Geometry();
    out.push_back("stored pages " + std::to_string(d.StoredPages()));
    std::string blocks = "blocks with data";
    for (uint32_t b : d.BlocksWithData()) blocks += " " + std::to_string(b);
    out.push_back(blocks);
    for (uint32_t b = 0; b < g.blocks; ++b) {
        out.push_back("block " + std::to_string(b) + " erases " + std::to_string(d.EraseCount(b)));
        const std::vector<uint8_t> raw = d.RawBlock(b);
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
            std::string line = "block " + std::to_string(b) + " page " + std::to_string(p) + " programs " +
                               std::to_string(d.ProgramCount(b, p)) + " erased " + std::to_string(d.PageErased(b, p));
            const std::vector<uint8_t> page = d.RawPage(b, p);
            // RawBlock must hold page p at offset p * PageBytes(), so both ways of reading the
            // same page are checked against each other on each device.
            if (!std::equal(page.begin(), page.end(), raw.begin() + std::ptrdiff_t(p * g.PageBytes())))
                line += " RawBlock disagrees";
            out.push_back(line);
        }
    }
    for (const sim::NandViolation& v : d.Violations()) out.push_back("violation " + v.text);
    return out;
}

TEST(NandReserveStorage, ChangesNoAnswerOfTheInspectionFunctions) {
    sim::NandGeometry g = nandtest::Small16();
    g.blocks = 8;
    // 0 asks for no room at all, while 3 is fewer than the pages written below, so the device has
    // to grow past its reserve.
    for (uint32_t reserve : {0u, 3u, 1000u}) {
        SCOPED_TRACE(reserve);
        sim::NandDevice plain(g, {5}), reserved(g, {5});
        reserved.ReserveStorage(reserve);
        EXPECT_EQ(Inspect(reserved), Inspect(plain)) << "right after the reserve";
        for (sim::NandDevice* d : {&plain, &reserved}) {
            nandtest::Driver bus(*d);
            bus.Program(1, 0, nandtest::Pattern(g.PageBytes(), 1));
            // Programs the same page again with other data and no erase between, so the combined
            // bytes and the count are compared as well.
            bus.Program(1, 0, nandtest::Pattern(g.PageBytes(), 2));
            bus.Program(2, 3, std::vector<uint8_t>(g.PageBytes(), 0xFF));
            bus.Program(3, 31, nandtest::Pattern(g.PageBytes(), 3));
            d->WriteRawPage(4, 7, nandtest::Pattern(g.PageBytes(), 4));
            // Erases what was just programmed; the program of block 3 further down then works on
            // storage that had been in use.
            bus.Erase(3);
            bus.Erase(5);  // factory bad
            bus.Program(3, 1, nandtest::Pattern(g.PageBytes(), 5));
            d->LoadRawBlock(6, nandtest::Pattern(size_t(g.pagesPerBlock) * g.PageBytes(), 6));
        }
        const std::vector<std::string> want = Inspect(plain), got = Inspect(reserved);
        ASSERT_EQ(got.size(), want.size());
        // Compared line by line, so a failure shows the one answer that differs and not two whole
        // listings. The size check above keeps the index valid for both.
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i;
        for (uint32_t b = 0; b < g.blocks; ++b)
            for (uint32_t p = 0; p < g.pagesPerBlock; ++p)
                ASSERT_TRUE(nandtest::SameBytes(reserved.RawPage(b, p), plain.RawPage(b, p)))
                    << "block " << b << " page " << p;
    }
}

}  // namespace
