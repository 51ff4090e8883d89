// The two-level page store behind the simulated part, against a plain map,
// and the promise of NandDevice::ReserveStorage: it changes no answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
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
    std::map<uint32_t, std::pair<std::vector<uint8_t>, uint32_t>> pages;
};

// Empty when the store holds what the model says, in ascending key order.
std::string Compare(const PageStore& store, const Model& model) {
    if (store.Size() != model.pages.size())
        return "size " + std::to_string(store.Size()) + ", want " + std::to_string(model.pages.size());
    std::string out;
    auto want = model.pages.begin();
    store.ForEach([&](uint32_t key, const StoredPage& page) {
        if (!out.empty()) return;
        if (want == model.pages.end() || key != want->first) {
            out = "ForEach gave key " + std::to_string(key);
            return;
        }
        const std::vector<uint8_t>& bytes = want->second.first;
        if (bytes.empty() != (page.bytes == nullptr)) out = "key " + std::to_string(key) + ": bytes of its own?";
        else if (!bytes.empty() && std::memcmp(page.bytes, bytes.data(), bytes.size()) != 0)
            out = "key " + std::to_string(key) + ": other bytes";
        else if (page.programs != want->second.second)
            out = "key " + std::to_string(key) + ": programs " + std::to_string(page.programs);
        if (store.Find(key) != &page) out = "key " + std::to_string(key) + ": Find disagrees with ForEach";
        ++want;
    });
    if (out.empty() && want != model.pages.end()) out = "ForEach missed key " + std::to_string(want->first);
    return out;
}

TEST(PageStore, HoldsWhatAPlainMapHoldsAcrossChunkBoundaries) {
    constexpr size_t kBytes = 100;  // not a multiple of the 64-byte piece
    PageStore store(kBytes);
    Model model;
    uint32_t x = 12345;
    auto next = [&](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    // Keys near chunk edges (multiples of 64) and a far one now and then.
    auto key = [&]() {
        const uint32_t k = next(10) == 0 ? 5000 + next(200) : 64 * next(6) + next(5) - 2;
        return k > 0x7FFFFFFFu ? 0u : k;
    };
    for (int op = 0; op < 3000; ++op) {
        const uint32_t k = key();
        std::string what;
        switch (next(6)) {
        case 0:
            what = "Insert " + std::to_string(k);
            store.Insert(k);
            model.pages.emplace(k, std::make_pair(std::vector<uint8_t>(), 0u));
            break;
        case 1: {
            what = "SetBytes " + std::to_string(k);
            const std::vector<uint8_t> b = Bytes(kBytes, uint32_t(op));
            StoredPage& p = store.Insert(k);
            store.SetBytes(p, b.data());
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
            const uint32_t last = k + next(150);
            what = "EraseRange " + std::to_string(k) + ".." + std::to_string(last);
            store.EraseRange(k, last);
            model.pages.erase(model.pages.lower_bound(k), model.pages.lower_bound(last));
            break;
        }
        case 4: {
            what = "DropBytes " + std::to_string(k);
            auto it = model.pages.find(k);
            if (it == model.pages.end()) break;
            store.DropBytes(store.Insert(k));
            it->second.first.clear();
            break;
        }
        default:
            what = "Find " + std::to_string(k);
            EXPECT_EQ(store.Find(k) != nullptr, model.pages.count(k) != 0) << what;
            break;
        }
        const std::string diff = Compare(store, model);
        ASSERT_EQ(diff, "") << "after op " << op << ": " << what;
    }
    store.EraseRange(0, 0xFFFFFFFFu);
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(store.Find(5000), nullptr);
}

TEST(PageStore, BytesGivenBackAreReusedWithTheirNewContents) {
    PageStore store(2112);
    const std::vector<uint8_t> a = Bytes(2112, 1), b = Bytes(2112, 2), c = Bytes(2112, 3);
    StoredPage& first = store.Insert(7);
    store.SetBytes(first, a.data());
    const uint8_t* piece = first.bytes;
    store.DropBytes(first);
    EXPECT_EQ(first.bytes, nullptr);
    ASSERT_NE(store.Find(7), nullptr) << "dropping the bytes keeps the page";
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
    EXPECT_EQ(store.Size(), 2u);
}

TEST(PageStore, ReservedBytesServeDistinctPagesPastASlab) {
    // 17000-byte pages: a few hundred of them fill more than one slab.
    constexpr size_t kBytes = 17000;
    constexpr uint32_t kPages = 300;
    // A page of its key's byte, its first and last bytes the key's number.
    auto page_of = [](uint32_t k) {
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
    for (uint32_t k = 0; k < kPages + 5; ++k) {
        StoredPage& p = store.Insert(k);
        store.SetBytes(p, page_of(k).data());
        pieces.push_back(p.bytes);
    }
    for (uint32_t k = 0; k < kPages + 5; ++k) {
        const StoredPage* p = store.Find(k);
        ASSERT_NE(p, nullptr) << k;
        ASSERT_EQ(std::memcmp(p->bytes, page_of(k).data(), kBytes), 0) << "page " << k << " lost its bytes";
    }
    std::sort(pieces.begin(), pieces.end());
    for (size_t i = 1; i < pieces.size(); ++i)
        ASSERT_GE(size_t(pieces[i] - pieces[i - 1]), kBytes) << "pieces " << i - 1 << " and " << i << " overlap";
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
    for (uint32_t reserve : {0u, 3u, 1000u}) {
        SCOPED_TRACE(reserve);
        sim::NandDevice plain(g, {5}), reserved(g, {5});
        reserved.ReserveStorage(reserve);
        EXPECT_EQ(Inspect(reserved), Inspect(plain)) << "right after the reserve";
        for (sim::NandDevice* d : {&plain, &reserved}) {
            nandtest::Driver bus(*d);
            bus.Program(1, 0, nandtest::Pattern(g.PageBytes(), 1));
            bus.Program(1, 0, nandtest::Pattern(g.PageBytes(), 2));
            bus.Program(2, 3, std::vector<uint8_t>(g.PageBytes(), 0xFF));
            bus.Program(3, 31, nandtest::Pattern(g.PageBytes(), 3));
            d->WriteRawPage(4, 7, nandtest::Pattern(g.PageBytes(), 4));
            bus.Erase(3);
            bus.Erase(5);  // factory bad
            bus.Program(3, 1, nandtest::Pattern(g.PageBytes(), 5));
            d->LoadRawBlock(6, nandtest::Pattern(size_t(g.pagesPerBlock) * g.PageBytes(), 6));
        }
        const std::vector<std::string> want = Inspect(plain), got = Inspect(reserved);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i;
        for (uint32_t b = 0; b < g.blocks; ++b)
            for (uint32_t p = 0; p < g.pagesPerBlock; ++p)
                ASSERT_TRUE(nandtest::SameBytes(reserved.RawPage(b, p), plain.RawPage(b, p)))
                    << "block " << b << " page " << p;
    }
}

}  // namespace
