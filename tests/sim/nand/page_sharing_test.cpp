// Parts that hold the same page bytes share them: each distinct content is
// held once, whatever programs, partial programs, erases and raw writes the
// parts go through, and no part sees another's change.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nand/page_store.h"
#include "nand_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A page size no other test uses, so that only these parts share the pool.
sim::NandGeometry Geometry() {
    sim::NandGeometry g = nandtest::Small16();
    g.blocks = 4;
    // 256 main and 12 spare words make a page of 536 bytes.
    g.spareWords = 12;
    return g;
}

enum class Op { Program, Erase, WriteRaw, LoadBlock };
// One operation on one part. An erase uses neither `page` nor `bytes`, and a block load brings the
// bytes of every page in the block.
struct Step {
    const char* what;
    unsigned part;
    Op op;
    uint32_t block, page;
    Bytes bytes;  // what is programmed or written
};

// A page that clears some more bits of `Pattern(seed)`.
Bytes Narrower(const Bytes& b, unsigned every) {
    // Clears the high four bits of every `every`-th byte and sets none, so a program over `b` can
    // reach exactly this result. With 3 it changes bytes 0, 3, 6 and so on, with 1 all of them.
    Bytes out = b;
    for (size_t i = 0; i < out.size(); i += every) out[i] = uint8_t(out[i] & 0x0F);
    return out;
}

TEST(PageSharing, PartsHoldEachDistinctContentOnceAndSeeOnlyTheirOwnChanges) {
    const sim::NandGeometry g = Geometry();
    const size_t n = g.PageBytes();
    const Bytes a = nandtest::Pattern(n, 1), b = nandtest::Pattern(n, 2), blank(n, 0xFF);
    const Bytes aNarrow = Narrower(a, 3), aNarrower = Narrower(a, 1);
    Bytes block(size_t(g.pagesPerBlock) * n, 0xFF);
    std::copy(a.begin(), a.end(), block.begin() + std::ptrdiff_t(5 * n));  // one page of the block holds a
    // The steps build on each other, so their order matters. After "a program clearing more",
    // block 1, page 0 holds aNarrower on part 0, aNarrow on part 1 and a on part 2, which makes
    // three distinct contents. The erases then free everything before the last programs reuse the
    // same page.
    const std::vector<Step> steps = {
        {"a on every part", 0, Op::Program, 1, 0, a},
        {"", 1, Op::Program, 1, 0, a},
        {"", 2, Op::Program, 1, 0, a},
        {"a again elsewhere, as a part with another bad block would", 2, Op::Program, 2, 7, a},
        {"a blank program counts but keeps no bytes", 1, Op::Program, 1, 1, blank},
        {"a partial program gives one part new bytes", 1, Op::Program, 1, 0, aNarrow},
        {"another part reaches the same bytes", 0, Op::Program, 1, 0, aNarrow},
        {"a program that changes nothing", 0, Op::Program, 1, 0, a},
        {"a program clearing more", 0, Op::Program, 1, 0, aNarrower},
        {"other bytes", 2, Op::Program, 3, 2, b},
        {"an erase takes one part's bytes only", 2, Op::Erase, 1, 0, {}},
        {"a raw write of shared bytes", 1, Op::WriteRaw, 3, 2, b},
        {"a raw write of blank bytes", 1, Op::WriteRaw, 3, 2, blank},
        {"a loaded block", 0, Op::LoadBlock, 2, 0, block},
        {"erases of everything", 0, Op::Erase, 1, 0, {}},
        {"", 0, Op::Erase, 2, 0, {}},
        {"", 1, Op::Erase, 1, 0, {}},
        {"", 2, Op::Erase, 2, 0, {}},
        {"", 2, Op::Erase, 3, 0, {}},
        {"pieces given back, then taken for other bytes at the same page", 1, Op::Program, 1, 0, b},
        {"", 2, Op::Program, 1, 0, a},
        {"", 0, Op::Program, 1, 0, b},
    };

    std::vector<std::unique_ptr<sim::NandDevice>> parts;
    for (int i = 0; i < 3; ++i) parts.push_back(std::make_unique<sim::NandDevice>(g));
    sim::PageStore probe(n);  // a store of the same page size, to ask the pool
    // What each part holds (absent: erased) and its program counts.
    std::vector<std::map<uint32_t, Bytes>> want(parts.size());
    std::vector<std::map<uint32_t, uint32_t>> programs(parts.size());
    // The key of both models: block 2, page 7 is 2 * pagesPerBlock + 7.
    auto row = [&](uint32_t bl, uint32_t pg) { return bl * g.pagesPerBlock + pg; };

    // Part 0 reads the first half of a page it shares before part 1 changes
    // it, and the rest after.
    nandtest::Driver reader(*parts[0]);
    const uint32_t half = g.PageWords() / 2;
    Bytes read;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " (part " + std::to_string(s.part) + ")");
        // True for a single step, the partial program on part 1. Part 0 shares that page at this
        // point and is halfway through reading it.
        const bool change_under_read = s.part == 1 && s.op == Op::Program && s.bytes == aNarrow;
        if (change_under_read) read = reader.Read(1, 0, half);
        sim::NandDevice& d = *parts[s.part];
        auto& held = want[s.part];
        const uint32_t r = row(s.block, s.page);
        switch (s.op) {
        case Op::Program: {
            nandtest::Driver bus(d);
            EXPECT_EQ(bus.Program(s.block, s.page, s.bytes) & 0x01, 0) << "program failed";
            // A page missing from the model is erased, so a program starts from 0xFF bytes.
            Bytes now = held.count(r) ? held[r] : blank;
            // Programming can clear bits but not set them, so the result is the AND of old and
            // new: 0xAB with 0x0F gives 0x0B. This is why programming a over aNarrow changes
            // nothing.
            for (size_t i = 0; i < n; ++i) now[i] &= s.bytes[i];
            held[r] = now;
            // Counts each program, even a blank one that leaves the bytes as they were.
            ++programs[s.part][r];
            break;
        }
        case Op::Erase: {
            nandtest::Driver bus(d);
            bus.Erase(s.block);
            // An erase takes the whole block, whichever page the step names, and resets the
            // program counts with the bytes.
            for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
                held.erase(row(s.block, p));
                programs[s.part].erase(row(s.block, p));
            }
            break;
        }
        case Op::WriteRaw:
            d.WriteRawPage(s.block, s.page, s.bytes);
            held[r] = s.bytes;
            // A raw write sets the count instead of adding to it: 1 for data, 0 for a blank page.
            programs[s.part][r] = s.bytes == blank ? 0 : 1;
            break;
        case Op::LoadBlock:
            d.LoadRawBlock(s.block, s.bytes);
            // The load replaces every page, so pages that are blank in the image lose their former
            // bytes and count.
            for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
                held[row(s.block, p)] = Bytes(s.bytes.begin() + std::ptrdiff_t(p * n),
                                              s.bytes.begin() + std::ptrdiff_t((p + 1) * n));
                programs[s.part][row(s.block, p)] = held[row(s.block, p)] == blank ? 0 : 1;
            }
            break;
        }

        // Built anew from the model after each step. Blank pages are left out, because they must
        // not hold any bytes in the pool.
        std::set<Bytes> distinct;
        for (size_t i = 0; i < parts.size(); ++i)
            for (uint32_t bl = 0; bl < g.blocks; ++bl)
                for (uint32_t pg = 0; pg < g.pagesPerBlock; ++pg) {
                    auto it = want[i].find(row(bl, pg));
                    const Bytes& expect = it == want[i].end() ? blank : it->second;
                    if (expect != blank) distinct.insert(expect);
                    // Every page of all parts is checked after every step, so a change that leaks
                    // into a part the step did not touch is caught at once.
                    ASSERT_TRUE(nandtest::SameBytes(parts[i]->RawPage(bl, pg), expect))
                        << "part " << i << " block " << bl << " page " << pg;
                    auto pc = programs[i].find(row(bl, pg));
                    ASSERT_EQ(parts[i]->ProgramCount(bl, pg), pc == programs[i].end() ? 0u : pc->second)
                        << "part " << i << " block " << bl << " page " << pg;
                }
        // Too many pieces would mean a content held twice or not given back, too few that one in
        // use was dropped.
        EXPECT_EQ(probe.PiecesInUse(), distinct.size()) << "pieces of page bytes held";
        if (change_under_read) {
            // Part 0 is still giving out its page, as the checks above send it no bus commands.
            // These words follow the first 134 and must still come from a, although part 1 has
            // changed its own page.
            const Bytes rest = reader.ReadBytes(g.PageWords() - half);
            read.insert(read.end(), rest.begin(), rest.end());
            EXPECT_TRUE(nandtest::SameBytes(read, a)) << "part 0's read of the page part 1 changed";
        }
    }
    // Destroys the parts, which must give back all their pieces. `reader` still refers to the
    // first part, so it may not be used after this.
    parts.clear();
    EXPECT_EQ(probe.PiecesInUse(), 0u);
}

TEST(PageSharing, StoresOfOtherPageSizesShareNothing) {
    const Bytes a = nandtest::Pattern(600, 1);
    sim::PageStore small(300), large(600);
    // The small store takes the first 300 of the same 600 bytes. Each store must still count a
    // single piece, its own.
    small.SetBytes(small.Insert(0), a.data());
    large.SetBytes(large.Insert(0), a.data());
    EXPECT_EQ(small.PiecesInUse(), 1u);
    EXPECT_EQ(large.PiecesInUse(), 1u);
    EXPECT_EQ(std::memcmp(small.Find(0)->bytes, a.data(), 300), 0);
    EXPECT_EQ(std::memcmp(large.Find(0)->bytes, a.data(), 600), 0);
}

}  // namespace

namespace {

TEST(PageSharing, ContentsStayFoundThroughManyGivenBack) {
    // Enough pieces to grow the pool's table several times; every other
    // one given back, in a scattered order, before a second store asks for
    // all of them by content alone (no key in common).
    constexpr size_t kBytes = 200;  // a size of its own
    constexpr uint32_t kPages = 3000;
    // Puts the number k into the pattern so that contents differ. For k = 2999 (0xBB7), byte 199
    // becomes 0xB7 and byte 14 is XORed with 0x0B.
    auto bytes = [](uint32_t k) {
        Bytes b = nandtest::Pattern(kBytes, k);
        b[k % kBytes] = uint8_t(k);
        b[(k / kBytes) % kBytes] ^= uint8_t(k >> 8);
        return b;
    };
    std::set<Bytes> distinct;
    for (uint32_t k = 0; k < kPages; ++k) distinct.insert(bytes(k));
    // The piece counts below equal page counts only if no two contents are the same.
    ASSERT_EQ(distinct.size(), kPages) << "the contents must differ";

    sim::PageStore first(kBytes), second(kBytes);
    for (uint32_t k = 0; k < kPages; ++k) first.SetBytes(first.Insert(k), bytes(k).data(), k);
    ASSERT_EQ(first.PiecesInUse(), kPages);
    for (uint32_t i = 0; i < kPages; ++i) {
        // 7919 shares no factor with 3000, so the steps visit each k exactly once, starting 0,
        // 1919, 838. The largest product, about 23.7 million, fits 32 bits.
        const uint32_t k = (i * 7919u) % kPages;
        // Odd keys go and even keys stay, which leaves 1500 pieces.
        if (k % 2) first.Erase(k);
    }
    EXPECT_EQ(first.PiecesInUse(), kPages / 2);
    for (uint32_t k = 0; k < kPages; ++k) second.SetBytes(second.Insert(k + 100000), bytes(k).data());
    // Both stores use one pool: 1500 contents are still held and 1500 are added again. A held
    // content that was not found would be stored twice and push the count above 3000.
    EXPECT_EQ(second.PiecesInUse(), kPages) << "a content still held was not found";
    // Compares addresses, not contents: equal pointers prove that both stores use the same piece.
    for (uint32_t k = 0; k < kPages; k += 2)
        ASSERT_EQ(first.Find(k)->bytes, second.Find(k + 100000)->bytes) << "page " << k << " not shared";
    // Covers the odd pages as well, whose bytes were given back and had to be stored anew.
    for (uint32_t k = 0; k < kPages; ++k)
        ASSERT_EQ(std::memcmp(second.Find(k + 100000)->bytes, bytes(k).data(), kBytes), 0) << k;
}

}  // namespace
