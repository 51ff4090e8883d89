// Schemes 134 "Skip_MX31" and 177 "Skip_MX51": the user area, the four end
// blocks with the per-socket DPS copies, the i.MX51 table page and mark
// descriptor, and their settings and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "skiptables_util.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::HexDiff;
using bbmtest::SchemeBench;
using namespace skiptables;

// What differs between the two table formats: bytes is the size of one DPS copy, gap the spare
// bytes a sector adds after its 512 main bytes, and copy_pages the pages of an end block that hold
// the copy. The product of copy_pages and the page size with spare must equal bytes.
struct DpsFormat {
    const char* name;
    int scheme;
    uint32_t bytes;
    uint32_t gap;
    uint32_t copy_pages;
    Geometry geo;
};

Geometry Mx51Geometry(uint32_t blocks = 20, uint32_t badMax = 3) {
    Geometry g = Geometry::Small(8, 4096, blocks, 4, badMax);
    // Scheme 177 accepts only pages of 4096 + 224 bytes, so the spare size that Small chose is
    // replaced.
    g.spare_words = 224;
    return g;
}

// 8 pages of 2112 bytes make 0x4200. A sector takes 528 bytes, 16 more than its main part, hence
// the gap.
const DpsFormat kMx31 = {"Skip_MX31", 134, 0x4200, 16, 8, Geometry::Small(8, 2048, 24, 8, 4)};
const DpsFormat kMx31x16 = {"Skip_MX31 x16", 134, 0x4200, 16, 8, Geometry::Small(16, 2048, 24, 8, 4)};
// 4 pages of 4320 bytes make 0x4380, and a sector of 538 bytes gives the gap of 26.
const DpsFormat kMx51 = {"Skip_MX51", 177, 0x4380, 26, 4, Mx51Geometry()};

// Entries are 0x30 bytes apart from 0x60 on, but the copy has spare bytes between its sectors.
// Entry 8 is at 0x1E0 and stays; entry 9 would be at 0x210, so it moves behind the first sector's
// spare bytes, to 0x220 or 0x22A.
uint32_t EntryOffset(const DpsFormat& f, int e) {
    const uint32_t off = 0x60u + 0x30u * uint32_t(e);
    return off <= 0x200u ? off : off + f.gap;
}

using Entries = std::array<std::pair<uint32_t, uint32_t>, 16>;  // (Flag, Block)

// Entries naming blocks of the user area, the reserve, an end block, an
// empty entry, and the i.MX51 table block 5 (the last used one before a 0).
Entries DefaultEntries(const Geometry& g) {
    // Entries not set below stay flag 0, block 0, which is a used entry naming block 0. Entry 13
    // is thus the zero that ends the search for the table block after entry 12.
    Entries e{};
    e[0] = {0, 1};
    e[1] = {0, 3};
    e[2] = {0, 6};
    // On the 24-block device 16 is the first reserve block, on the 20-block i.MX51 device the
    // lowest end block, so the same entry tests two branches of Expected.
    e[8] = {0, 16};                 // the last entry before the gap
    e[9] = {0, 7};                  // the first entry after it
    e[10] = {0, g.dev_blocks - 1};  // an end block
    e[11] = {0xFF, 4};              // empty: keeps 4
    e[12] = {0, 5};
    e[15] = {0, 0xFFFFFFF0u};  // outside the device: keeps its value
    return e;
}

// Prepares the image a scheme needs: signature and entries in the first of the four end blocks,
// and for scheme 177 the "BADT" signature in block 5. It has to run before Build, which checks the
// DPS signature.
void WriteDps(SchemeBench& bench, const DpsFormat& f, const Entries& entries) {
    uint8_t* dps = ImagePageAt(bench, bench.geometry().dev_blocks - 4, 0);
    le::Store32(dps, 0x400DB1B1u);
    // In each entry the flag is the word at +4 and the block number the word at +8.
    for (int e = 0; e < 16; ++e) {
        le::Store32(dps + EntryOffset(f, e) + 4, entries[size_t(e)].first);
        le::Store32(dps + EntryOffset(f, e) + 8, entries[size_t(e)].second);
    }
    if (f.scheme == 177) std::memcpy(ImagePageAt(bench, 5, 0), "BADT", 4);
    // A test that edits the image after this call has to publish it again.
    Publish(bench);
}

// Where logical block `logical` lands on a socket: the user area by the skip
// walk from block 0, the four end blocks downward from the last block.
uint32_t Expected(const Geometry& g, const std::vector<uint32_t>& bad, uint32_t logical) {
    const uint32_t n = g.dev_blocks, m = g.blk_bad_max;
    // The last logical block is index 0 of the downward walk and the lowest end block index 3.
    // With 20 and 21 bad on 24 blocks the walk goes 23, 22, 19, 18, so logical 20 lands on 18.
    if (logical >= n - 4) return NthGoodDown(bad, n - 1 - logical, n - 1);
    // The bound is n - m, not the end of the programmed user area: reserve blocks are not
    // programmed but still translate, and the DPS words name them.
    if (logical < n - m) return NthGood(bad, logical);
    // Reached only when m is above 4. With 150 blocks and m = 135, logical 15 to 145 have no
    // place.
    return 0xFFFFFFFFu;
}

// The copy a socket received: the copy pages of one end block joined.
Bytes CopyOn(const bbmtest::ProgramRun& run, const DpsFormat& f, int s, uint32_t phys) {
    Bytes copy;
    for (uint32_t p = 0; p < f.copy_pages; ++p) {
        const Bytes page = Got(run, f.geo, s, phys, p);
        // An empty result makes the caller's size check fail instead of comparing a partial copy.
        if (page.empty()) return Bytes();
        copy.insert(copy.end(), page.begin(), page.end());
    }
    copy.resize(f.bytes);
    return copy;
}

// Offsets of the copy the scheme may change, with the value they must hold
// (ECC ranges are checked apart).
std::vector<std::pair<uint32_t, Bytes>> ExpectedWords(const DpsFormat& f, const std::vector<uint32_t>& bad,
                                                     uint32_t listed, const Entries& entries) {
    // The word at 0x34 holds where the first reserve block lands on this socket, and 0x44 the
    // length of its bad block list. Both differ from socket to socket, which is why each one needs
    // its own copy.
    const Geometry& g = f.geo;
    std::vector<std::pair<uint32_t, Bytes>> w = {
        {0x34, Le32(Expected(g, bad, g.dev_blocks - g.blk_bad_max - 4))},
        {0x44, Le32(listed)},
    };
    if (f.scheme == 177) {
        w.push_back({0x28, {0x02, 0x00, 0x00, 0xCB}});
        w.push_back({0x38, Le32(1)});
        w.push_back({0x3C, Le32(1)});
    }
    for (int e = 0; e < 16; ++e) {
        const auto [flag, block] = entries[size_t(e)];
        // An empty entry or a block outside the device is not listed here, so the later comparison
        // with the image demands that its bytes stay untouched.
        if (flag == 0xFF || block >= g.dev_blocks) continue;
        w.push_back({EntryOffset(f, e) + 8, Le32(Expected(g, bad, block))});
    }
    return w;
}

// The ECC bytes of the copy, from the formats' definitions.
std::vector<std::pair<uint32_t, Bytes>> ExpectedEcc(const DpsFormat& f, const Bytes& copy) {
    std::vector<std::pair<uint32_t, Bytes>> out;
    if (f.scheme == 134) {
        // Twelve sectors of 528 bytes, the first three pages, carry ECC. Bytes 518 to 520 hold the
        // code over the 512 main bytes, 521 and 522 the 10-bit code over the first three spare
        // bytes.
        for (uint32_t s = 0; s < 12; ++s) {
            const uint32_t at = s * f.geo.PageBytes() / 4;
            const uint32_t main = RefMx31Hamming(copy.data() + at, 512, 9);
            const uint32_t spare = RefMx31Hamming(copy.data() + at + 512, 3, 2);
            out.push_back({at + 518, {uint8_t(main), uint8_t(main >> 8), uint8_t(main >> 16), uint8_t(spare),
                                      uint8_t(spare >> 8)}});
        }
    } else {
        // Two units of 538 bytes are covered. Each protects 524 bytes, the 512 main bytes and 12
        // spare ones, and keeps 14 ECC bytes from 524 to 537.
        for (uint32_t u = 0; u < 2; ++u) {
            const Bytes ecc = RefMx51Bch(copy.data() + 538 * u, 524, kMx51Gen8, 8, 16);
            out.push_back({538 * u + 524, Slice(ecc, 0, 14)});
        }
    }
    return out;
}

struct DpsRow {
    const char* name;
    const DpsFormat* format;
    BadBlocks bad;
};

TEST(SkipMxDps, EndBlocksCarryEachSocketsPatchedDpsCopy) {
    const BadBlocks none = {};
    // In the last row the first reserve block is logical 13. With 1, 2 and 3 bad it translates to
    // 16, where logical 16, an end block, is also placed; leaving the reserve unprogrammed avoids
    // the clash.
    const std::vector<DpsRow> rows = {
        {"no bad blocks", &kMx31, none},
        {"bad blocks in the user area and at the end", &kMx31, {{{2, 5}, {23}, {}, {21, 20}}}},
        {"x16 bus", &kMx31x16, {{{1}, {}, {22, 23}, {}}}},
        {"no bad blocks", &kMx51, none},
        {"bad blocks in the user area and at the end", &kMx51, {{{2, 5}, {19}, {}, {17, 18}}}},
        // The first reserve block would land on the lowest end block.
        {"all allowed bad blocks below the reserve", &kMx51, {{{1, 2, 3}, {}, {}, {}}}},
    };
    for (const DpsRow& row : rows) {
        const DpsFormat& f = *row.format;
        const Geometry& g = f.geo;
        const uint32_t n = g.dev_blocks, m = g.blk_bad_max;
        SCOPED_TRACE(std::string(f.name) + ": " + row.name);
        SchemeBench bench(g);
        const Entries entries = DefaultEntries(g);
        WriteDps(bench, f, entries);
        // The unpatched table as it was before Build, kept to show that bytes the scheme has no
        // reason to change are unchanged.
        const Bytes image = Slice(bench.image(), size_t(uint64_t(n - 4) * g.BlockBytes()), f.bytes);
        ASSERT_NE(bench.Build(f.scheme), nullptr);
        ASSERT_FALSE(bench.PowerUp(row.bad));
        const bbmtest::ProgramRun run = bench.Program();
        EXPECT_TRUE(bbmtest::LayoutViolations(g, bench.bad_blocks(), run).empty())
            << bbmtest::Join(bbmtest::LayoutViolations(g, bench.bad_blocks(), run));

        // The reserve between the user area and the end blocks is left out.
        for (uint32_t b = n - m - 4; b < n - 4; ++b) EXPECT_FALSE(bench.host().BlockUsage(1, b)) << b;
        // On 24 blocks the flags are clear for 16 to 19 and set for 20 to 23; on the 20-block
        // device they are clear for 13 to 15 and set for 16 to 19.
        for (uint32_t b = n - 4; b < n; ++b) EXPECT_TRUE(bench.host().BlockUsage(1, b)) << b;

        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket index " + std::to_string(s));
            const std::vector<uint32_t>& bad = row.bad[size_t(s)];
            for (const auto& [logical, phys] : run.sockets[size_t(s)].placed)
                EXPECT_EQ(phys, Expected(g, bad, logical)) << "logical block " << logical;
            EXPECT_EQ(run.sockets[size_t(s)].placed.count(n - m - 4), 0u) << "first reserve block";

            // The copy in the lowest end block is the reference; the other three must equal it
            // byte for byte, so the detailed checks below run once per socket.
            const Bytes first = CopyOn(run, f, s, Expected(g, bad, n - 4));
            ASSERT_EQ(first.size(), f.bytes);
            for (uint32_t i = n - 3; i < n; ++i)
                EXPECT_EQ(HexDiff(CopyOn(run, f, s, Expected(g, bad, i)), first), "") << "copy in logical " << i;

            // Entry 9 (logical block 7) stands after the first sector's spare bytes.
            const uint32_t entry9 = f.scheme == 134 ? 0x220 + 8 : 0x22A + 8;
            EXPECT_EQ(HexDiff(Slice(first, entry9, 4), Le32(Expected(g, bad, 7))), "") << "entry 9";
            // Collects each offset that may differ from the image. Both loops below must fill it
            // before the byte comparison, or patched words and ECC would be reported as damage.
            std::set<uint32_t> changed;
            for (const auto& [at, want] : ExpectedWords(f, bad, uint32_t(bad.size()), entries)) {
                EXPECT_EQ(HexDiff(Slice(first, at, want.size()), want), "") << "DPS word at 0x" << std::hex << at;
                for (uint32_t k = 0; k < want.size(); ++k) changed.insert(at + k);
            }
            // The expected ECC is computed from the copy read back, patched words included. It
            // shows that the ECC was made after patching; wrong words are caught by the loop
            // above.
            for (const auto& [at, want] : ExpectedEcc(f, first)) {
                EXPECT_EQ(HexDiff(Slice(first, at, want.size()), want), "") << "ECC at " << at;
                for (uint32_t k = 0; k < want.size(); ++k) changed.insert(at + k);
            }
            for (uint32_t k = 0; k < f.bytes; ++k)
                if (!changed.count(k) && first[k] != image[k]) {
                    ADD_FAILURE() << "copy byte 0x" << std::hex << k << ": got 0x" << int(first[k]) << ", image 0x"
                                  << int(image[k]);
                    // One differing byte is enough to report; without the break a shifted copy
                    // would print thousands of lines.
                    break;
                }
            // Pages past the copy, and every other block, come from the image.
            for (const auto& [logical, phys] : run.sockets[size_t(s)].placed)
                for (uint32_t p = 0; p < g.pages_per_blk; ++p) {
                    // These pages hold the patched copy already checked above.
                    if (logical >= n - 4 && p < f.copy_pages) continue;
                    // Page 0 of block 5 is rewritten only on sockets that have bad blocks; on the
                    // others it must match the image like any page.
                    if (f.scheme == 177 && logical == 5 && p == 0 && !bad.empty()) continue;  // table page
                    EXPECT_EQ(HexDiff(Got(run, g, s, phys, p), bench.ImagePage(logical, p)), "")
                        << "logical " << logical << " page " << p;
                }
        }
    }
}

TEST(SkipMxDps, Mx31SectorCodeOfKnownSectors) {
    // Erased data gives all ones; a single set bit 0 of byte 0 makes every
    // "bit clear" row parity odd (complemented: 0).
    Bytes sector(528, 0xFF);
    EXPECT_EQ(RefMx31Hamming(sector.data(), 512, 9), 0xFFFFFFu);
    // 512 bytes need 9 byte and 3 bit address bits, each with a pair of parities, so 24 bits. Bit
    // 0 of byte 0 has address zero throughout, so one parity of each pair flips, which gives the
    // pattern 0xAAAAAA.
    Bytes one(512, 0);
    one[0] = 0x01;
    EXPECT_EQ(RefMx31Hamming(one.data(), 512, 9), 0xAAAAAAu);
    // 3 bytes take 2 byte and 3 bit address bits, so the code is 10 bits wide and all ones is
    // 0x3FF.
    EXPECT_EQ(RefMx31Hamming(sector.data(), 3, 2), 0x3FFu);

    // The same through the scheme: an erased DPS copy on a device without bad
    // blocks keeps FF FF FF FF 03 in sector 1, which holds no patched word.
    SchemeBench bench(kMx31.geo);
    uint8_t* dps = ImagePageAt(bench, kMx31.geo.dev_blocks - 4, 0);
    // The fill has to come before WriteDps, which puts the signature and entries back; the other
    // way round it would erase them and Build would refuse the image.
    std::memset(dps, 0xFF, kMx31.bytes);
    WriteDps(bench, kMx31, DefaultEntries(kMx31.geo));
    ASSERT_NE(bench.Build(134), nullptr);
    ASSERT_FALSE(bench.PowerUp({}));
    const bbmtest::ProgramRun run = bench.Program();
    const Bytes copy = CopyOn(run, kMx31, 0, kMx31.geo.dev_blocks - 4);
    ASSERT_EQ(copy.size(), kMx31.bytes);
    // The sector checked is number 11, the last one with ECC, at 11 × 528 = 5808 and well behind
    // the patched words. Its five bytes are 0xFFFFFF followed by 0x3FF in little-endian order, FF
    // 03.
    const uint32_t s11 = 11 * kMx31.geo.PageBytes() / 4;
    EXPECT_EQ(HexDiff(Slice(copy, s11 + 518, 5), bbmtest::FromHex("FF FF FF FF 03")), "");
}

TEST(SkipMxDps, Mx51TablePageListsEachSocketsBadBlocks) {
    struct Row {
        const char* name;
        uint32_t blocks, bad_max;
        BadBlocks bad;
        bool signature;  // the image page starts with "BADT"
        uint8_t failed;
        std::vector<std::string> log;
    };
    std::vector<uint32_t> many;
    // With blocks 1 to 130 bad, logical 5 is reached through 0, 131, 132, 133, 134 and lands on
    // 135, so the device of this row has 150 blocks.
    for (uint32_t b = 1; b <= 130; ++b) many.push_back(b);
    const std::vector<Row> rows = {
        {"lists in list order, sockets without bad blocks keep the image page", 20, 3,
         {{{2, 9}, {}, {7}, {}}}, true, 0, {}},
        {"130 listed: 129 fit below the ECC", 150, 135, {{many, {}, {}, {3}}}, true, 0, {}},
        {"wrong signature fails the sockets with bad blocks only", 20, 3, {{{}, {4}, {}, {}}}, false, 0x02,
         {"BBT Signature is not correct in SKT3", "BBT Signature is not correct in SKT3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's geometry must be in the format as well as in the bench, because the expected
        // pages are read with f.geo.
        DpsFormat f = kMx51;
        f.geo = Mx51Geometry(row.blocks, row.bad_max);
        SchemeBench bench(f.geo);
        WriteDps(bench, f, DefaultEntries(f.geo));
        // Two wrong bytes should give two log lines, both for the one socket that has a bad block.
        if (!row.signature) std::memcpy(ImagePageAt(bench, 5, 0), "BxxT", 4);  // two bytes differ
        Publish(bench);
        ASSERT_NE(bench.Build(177), nullptr);
        ASSERT_FALSE(bench.PowerUp(row.bad));
        const bbmtest::ProgramRun run = bench.Program();
        // A wrong table signature does not make PowerUp return true; it only marks the sockets
        // whose page has to be rewritten.
        EXPECT_EQ(bench.host().FailedSocketMask(), row.failed);
        std::vector<std::string> signatureLines;
        for (const std::string& l : bench.host().EventLog())
            if (l.rfind("BBT Signature", 0) == 0) signatureLines.push_back(l);
        EXPECT_EQ(signatureLines, row.log) << "one line per differing byte";
        const Bytes image = bench.ImagePage(5, 0);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket index " + std::to_string(s));
            const std::vector<uint32_t>& bad = row.bad[size_t(s)];
            // The table page belongs to the user area, so it moves with the skip walk: with 2 and
            // 9 bad, logical 5 is on block 6.
            const Bytes got = Got(run, f.geo, s, NthGood(bad, 5), 0);
            if (bad.empty()) {
                EXPECT_EQ(HexDiff(got, image), "") << "a socket without bad blocks gets the image page";
                continue;
            }
            // The expectation starts from the image page, so a wrong signature stays on the page,
            // and everything behind the first ECC is kept too.
            Bytes want = image;
            le::Store32(want.data() + 4, uint32_t(bad.size()));
            // 8 + 129 × 4 = 524 is where the ECC begins, so the 130th number has no room. The
            // count word still says 130.
            for (size_t i = 0; i < bad.size() && i < 129; ++i) le::Store32(want.data() + 8 + 4 * i, bad[i]);
            // Has to follow the count and the list, since the ECC covers both.
            const Bytes ecc = RefMx51Bch(want.data(), 524, kMx51Gen8, 8, 16);
            std::copy(ecc.begin(), ecc.begin() + 14, want.begin() + 524);
            EXPECT_EQ(HexDiff(got, want), "");
        }
    }
}

TEST(SkipMxDps, Mx51MarkDescriptorFollowsTheSettings) {
    struct Row {
        const char* name;
        std::vector<bbmtest::Feature> features;
        uint32_t offset;                           // GetBadBlockMarkOffset
        std::vector<std::pair<int, uint16_t>> set;  // non-zero entries besides entry 199 = 15
    };
    // Entry 0 is 3 in each case. Another entry is set only for the offset that comes with the
    // valid flag, and the setting then serves as the index: offset 3 sets entry 3.
    const std::vector<Row> rows = {
        {"no settings", {}, 0, {{0, 3}}},
        {"offset 2 without the valid flag", {{"Bad Block Marker Offset", 2}}, 0, {{0, 3}}},
        {"offset 3 marked valid", {{"Bad Block Marker Offset", 3}, {"Special BB Mark Valid", 1}}, 0, {{0, 3}, {3, 3}}},
        {"offset 1 is no error and moves nothing", {{"Bad Block Marker Offset", 1}}, 0, {{0, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(kMx51.geo);
        bench.SetFeatures(row.features);
        WriteDps(bench, kMx51, DefaultEntries(kMx51.geo));
        // The settings and the table must both be in place here, because Build reads them.
        ASSERT_NE(bench.Build(177), nullptr);
        ASSERT_TRUE(bench.scheme()->HasSpecialBBmark());
        const uint16_t* d = bench.scheme()->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        std::vector<std::pair<int, uint16_t>> got;
        // Entry 199 is left out because it is 15 in each row and is checked on its own below.
        for (int i = 0; i < 199; ++i)
            if (d[i]) got.push_back({i, d[i]});
        EXPECT_EQ(got, row.set);
        EXPECT_EQ(d[199], 15);
    }
}

TEST(SkipMxDps, MarkerOffsetSettingsByPageSize) {
    struct Row {
        const char* name;
        const DpsFormat* format;
        Geometry geo;
        uint32_t setting;
        uint32_t offset;
        bool error;
    };
    // 2048 × 2 and 112 × 2 bytes give the 4096 + 224 that scheme 177 asks for, so the page size
    // check passes and the marker offset, which depends on the word count, is what fails.
    Geometry mx51x16 = kMx51.geo;  // 2048 words of 16 bits: the right bytes, the wrong words
    mx51x16.width = 16;
    mx51x16.main_words = 2048;
    mx51x16.spare_words = 112;
    // The setting is a selector, not a byte offset: for MX31 1 selects 48, for MX51 2 selects 96
    // and 3 selects 183. A value the format does not use gives 0 without an error.
    const std::vector<Row> rows = {
        {"MX31: 1 on 2048 words", &kMx31, kMx31.geo, 1, 48, false},
        {"MX31: 2 is ignored", &kMx31, kMx31.geo, 2, 0, false},
        {"MX31: 1 on 1024 words", &kMx31, kMx31x16.geo, 1, 0, true},
        {"MX51: 0", &kMx51, kMx51.geo, 0, 0, false},
        {"MX51: 2", &kMx51, kMx51.geo, 2, 96, false},
        {"MX51: 3", &kMx51, kMx51.geo, 3, 183, false},
        {"MX51: 1 is ignored", &kMx51, kMx51.geo, 1, 0, false},
        {"MX51: 2 on 2048 words", &kMx51, mx51x16, 2, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        bench.host().SetFeature("Bad Block Marker Offset", row.setting);
        // A valid table is written even where an error is expected, so that the signature cannot
        // be the cause of it.
        WriteDps(bench, *row.format, DefaultEntries(row.geo));
        auto r = bench.host().Call([&] { return bench.Build(row.format->scheme); });
        if (row.error) {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(r.exception->file, std::string("BBMgr_") + row.format->name);
            // Build raised, so there is no scheme to ask for an offset.
            continue;
        }
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(bench.MarkOffset(), row.offset);
    }
}

TEST(SkipMxDps, RefusesWrongImagesAndGeometries) {
    struct Row {
        const char* name;
        const DpsFormat* format;
        Geometry geo;
        int spoil;  // signature byte to spoil, -1 none
        uint32_t work_space;  // 0: the host's default
        // The list must match in length too, so a second error raised by the same Build would fail
        // the row.
        std::vector<std::pair<uint32_t, std::string>> errors;  // code, message ("-": none)
        std::vector<std::string> log, console;
    };
    Geometry mx51Wrong = Geometry::Small(8, 2048, 20, 4, 3);
    Geometry mx31Big = Geometry::Small(8, 4096, 24, 8, 4);  // 8 pages of 4224 do not fit 0x4200
    // Four blocks for bad ones and four end blocks use up all 8, which leaves no user area.
    Geometry tooFew = Geometry::Small(8, 2048, 8, 8, 4);
    // The work space row is one byte short of 5 × 0x4200 = 84480, so it fixes the exact limit. The
    // page size row needs 8 × 4224 = 33792 bytes, twice the DPS copy.
    const std::vector<Row> rows = {
        {"MX31 signature", &kMx31, kMx31.geo, 2, 0, {{40, "-"}}, {}, {}},
        {"MX51 signature", &kMx51, kMx51.geo, 0, 0, {{40, "-"}}, {"Wrong DPS Signature in data file"},
         {"Wrong DPS Signature."}},
        {"MX51 page size", &kMx51, mx51Wrong, -1, 0, {{40, "-"}}, {},
         {"BBM Skip_MX51 only support device with 4096 + 224 bytes page size."}},
        {"MX31 work space below five DPS copies", &kMx31, kMx31.geo, -1, 5 * 0x4200 - 1,
         {{545, "Work Space not large enough, check Database !!!"}}, {}, {}},
        {"MX31 pages larger than the DPS copy", &kMx31, mx31Big, -1, 0,
         {{553, "DPS pages do not fit the device's page size"}}, {}, {}},
        {"MX31 no room for the end blocks", &kMx31, tooFew, -1, 0,
         {{553, "Not enough blocks for the DPS layout"}}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(row.geo);
        if (row.work_space) bench.host().SetWorkSpaceSize(row.work_space);
        WriteDps(bench, *row.format, DefaultEntries(row.geo));
        if (row.spoil >= 0) {
            // Flipping one bit makes exactly one signature byte differ, and so exactly one error
            // is expected.
            ImagePageAt(bench, row.geo.dev_blocks - 4, 0)[row.spoil] ^= 0x10;
            Publish(bench);
        }
        // Cleared here so that the console lines found below come from Build.
        bench.ClearConsole();
        auto r = bench.host().Call([&] { return bench.Build(row.format->scheme); });
        ASSERT_TRUE(r.Raised());
        const std::vector<sim::HostException> raised = bench.host().Exceptions();
        ASSERT_EQ(raised.size(), row.errors.size());
        for (size_t k = 0; k < raised.size(); ++k) {
            EXPECT_EQ(raised[k].code, row.errors[k].first);
            if (row.errors[k].second == "-")
                EXPECT_FALSE(raised[k].has_message);
            else
                EXPECT_EQ(raised[k].message, row.errors[k].second);
        }
        for (const std::string& l : row.log) EXPECT_TRUE(Contains(bench.host().EventLog(), l)) << l;
        for (const std::string& l : row.console) EXPECT_TRUE(Contains(bench.ConsoleLines(), l)) << l;
        // A Build that raised must still leave nothing behind once the bench is destroyed.
        bench.Destroy();
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

TEST(SkipMxDps, RecordedSignatureErrorsComeOncePerDifferingByte) {
    SchemeBench bench(kMx51.geo);
    WriteDps(bench, kMx51, DefaultEntries(kMx51.geo));
    uint8_t* dps = ImagePageAt(bench, kMx51.geo.dev_blocks - 4, 0);
    // The signature is stored as B1 B1 0D 40, so neither byte 1 nor byte 3 is zero before and both
    // now differ.
    dps[1] = 0;
    dps[3] = 0;
    Publish(bench);
    // In this mode Build runs on after an error, so the second wrong byte is reported as well. The
    // mode has to be set before Build.
    bench.host().SetExceptionMode(sim::ExceptionMode::Record);
    bench.Build(177);
    EXPECT_EQ(bench.host().Exceptions().size(), 2u);
    std::vector<std::string> lines;
    for (const std::string& l : bench.host().EventLog())
        if (l == "Wrong DPS Signature in data file") lines.push_back(l);
    EXPECT_EQ(lines.size(), 2u);
    // Nothing is built from a table without its signature.
    EXPECT_FALSE(bench.PowerUp({}));
    // Block 0 would translate to 0 under a built map; 0xFFFFFFFF shows that there is none.
    EXPECT_EQ(bench.Translate(0)[0], 0xFFFFFFFFu);
}

TEST(SkipMxDps, DestructorsPrintTheirLinesAndGiveBuffersBack) {
    for (const DpsFormat* f : {&kMx31, &kMx51}) {
        SCOPED_TRACE(f->name);
        SchemeBench bench(f->geo);
        WriteDps(bench, *f, DefaultEntries(f->geo));
        ASSERT_NE(bench.Build(f->scheme), nullptr);
        // Powering up with a bad block first makes the scheme do its per-socket work, so the
        // buffer check covers more than a freshly built scheme.
        ASSERT_FALSE(bench.PowerUp({{{3}, {}, {}, {}}}));
        bench.ClearConsole();
        bench.Destroy();
        const std::string own = std::string("BBMgr_") + f->name + ": dtor";
        // Both formats share the same base classes, so only the first line differs, and the lines
        // run from the derived class to the base.
        EXPECT_EQ(DtorLines(bench.ConsoleLines()),
                  (std::vector<std::string>{own, "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
    }
}

}  // namespace
