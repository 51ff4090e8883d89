// Schemes 201, 230, 233 and 248: the Monahans layout with other table-page
// spare codes and on-chip ECC answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "bbm/ecc/Monahans_BCH.h"
#include "bbm/relocation/spare_codes.h"
#include "reloc_test_util.h"

namespace {

using bbmtest::FromHex;
using bbmtest::HexDiff;
using bbmtest::RunCase;
using bbmtest::SchemeCase;
using namespace reloctest;

const char kReserved[] = "MON: Number of Reserved blocks";

// All-00 and all-FF data both give FF bytes, so an erased segment has an erased code, unlike the
// 6-byte code of scheme 108. The 512-byte code is not simply two 256-byte codes in a row: the same
// set bit gives AA AA AB in one and AA A9 AB in the other. The second half, whose data are all
// zero, stays FF FF FF.
TEST(AtmelEcc, KnownVectors) {
    struct Row {
        const char* name;
        size_t len;
        uint8_t fill;
        bool first_bit;
        const char* want;
    };
    for (const Row& row :
         {Row{"256 zeros", 256, 0x00, false, "FF FF FF"}, Row{"256 ones", 256, 0xFF, false, "FF FF FF"},
          Row{"256, byte 0 = 01", 256, 0x00, true, "AA AA AB"}, Row{"512 zeros", 512, 0x00, false, "FF FF FF FF FF FF"},
          Row{"512 ones", 512, 0xFF, false, "FF FF FF FF FF FF"},
          Row{"512, byte 0 = 01", 512, 0x00, true, "AA A9 AB FF FF FF"}}) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> d(row.len, row.fill);
        if (row.first_bit) d[0] = 0x01;
        const std::vector<uint8_t> before = d;
        // Three code bytes per 256 data bytes: 3 for 256 and 6 for 512.
        std::vector<uint8_t> code(row.len / 256 * 3);
        if (row.len == 256)
            Compute256(d.data(), code.data());
        else
            ECC_Monahans_2_3BByte(d.data(), code.data());
        EXPECT_EQ(HexDiff(code, FromHex(row.want)), "");
        EXPECT_EQ(d, before) << "the data are not changed";
    }
}

// The table page a variant hands out on socket index 0 with bad block 7 on a
// 32-block device with N = 4, and the page it should be apart from the spare
// code: the image page with the table put in.
struct TablePageRun {
    std::vector<uint8_t> got;
    std::vector<uint8_t> base;
};

// The table goes on the last page of block 0. Bad block 7 takes block 31, the top of the pool 28
// to 31. The base page keeps the image's spare area, so callers only have to put in the code their
// scheme should write. Without a scheme both vectors stay empty.
TablePageRun RunTablePage(SchemeBench& bench, int scheme, const std::vector<Feature>& features) {
    TablePageRun r;
    BuildAndPowerUp(bench, scheme, features, {{{7}, {}, {}, {}}});
    if (!bench.scheme()) return r;
    const uint32_t last = bench.geometry().pages_per_blk - 1;
    r.got = PageOf(bench, 0, last).bytes[0];
    r.base = bench.ImagePage(0, last);
    const std::vector<uint8_t> table = RelocationTable(4, {{7, 31}}, bench.geometry().WordBytes());
    std::copy(table.begin(), table.end(), r.base.begin());
    return r;
}

// On x16 the code bytes are exchanged in pairs by default and with the swap feature at 0; setting
// it to 1 gives the plain order. On x8 the order is plain whether the feature is present or not.
TEST(MonahansVariants, AtmelCodesAndTheirByteOrder) {
    struct Row {
        uint8_t width;
        std::optional<uint32_t> swap;
        bool pairs_swapped;
    };
    for (const Row& row : {Row{16, std::nullopt, true}, Row{16, 0u, true}, Row{16, 1u, false},
                           Row{8, std::nullopt, false}, Row{8, 1u, false}}) {
        SCOPED_TRACE("x" + std::to_string(row.width) + ", swap " + (row.swap ? std::to_string(*row.swap) : "absent"));
        SchemeBench bench(Geometry::Small(row.width, 2048, 32, 4, 4));
        std::vector<Feature> f = {{kReserved, 4}, {"Spare area", 1}};
        if (row.swap) f.push_back({"ECC Byte Swap Enable", *row.swap});
        TablePageRun r = RunTablePage(bench, 201, f);
        std::vector<uint8_t> want = r.base;
        for (size_t s = 0; s < 4; ++s) {
            uint8_t code[6];
            // The code is taken from the page with the table already in it; computed from the
            // image page alone, segment 0 would not match.
            ECC_Monahans_2_3BByte(want.data() + 512 * s, code);
            for (size_t k = 0; k < 6; ++k) want[2048 + 40 + 6 * s + (row.pairs_swapped ? (k ^ 1) : k)] = code[k];
        }
        EXPECT_EQ(HexDiff(r.got, want), "");
    }
}

// With Spare area set, the upper 8 bytes of each 16-byte spare slice are FF, starting with 2056 to
// 2063, as the chip's own ECC supplies them. With 0 the image's spare bytes stay. The on-chip ECC
// answer is 15 under both settings, block 0 included.
TEST(MonahansVariants, InternalEccFieldsStayErased) {
    for (uint32_t spare : {1u, 0u}) {
        SCOPED_TRACE("Spare area " + std::to_string(spare));
        SchemeBench bench(Geometry::Small(8, 2048, 32, 4, 4));
        TablePageRun r = RunTablePage(bench, 230, {{kReserved, 4}, {"Spare area", spare}});
        std::vector<uint8_t> want = r.base;
        if (spare)
            for (size_t s = 0; s < 4; ++s) std::fill_n(want.begin() + long(2048 + 16 * s + 8), 8, 0xFF);
        EXPECT_EQ(HexDiff(r.got, want), "");
        for (int b : {0, 1, 27}) EXPECT_EQ(bench.scheme()->QueryExpOnChipECCState(b), 15) << "block " << b;
    }
}

// The feature gives the number of leading blocks that answer 0 and rely on the software code;
// later blocks answer 15. An absent feature acts like 1. The table page lies in block 0, so a
// count of 1 or more puts the 6-byte codes on it, while a count of 0 leaves the FF fields of
// scheme 230.
TEST(MonahansVariants, InternalEccV2LeadingBlocksUseTheSoftwareCode) {
    struct Row {
        std::optional<uint32_t> count;
        int first_on;  // the first block answering 15
        bool six_byte;
    };
    for (const Row& row : {Row{std::nullopt, 1, true}, Row{0u, 0, false}, Row{3u, 3, true}}) {
        SCOPED_TRACE("OMAP ECC Block Cnt " + (row.count ? std::to_string(*row.count) : "absent"));
        for (uint8_t width : {8, 16}) {
            SchemeBench bench(Geometry::Small(width, 2048, 32, 4, 4));
            std::vector<Feature> f = {{kReserved, 4}, {"Spare area", 1}};
            if (row.count) f.push_back({"OMAP ECC Block Cnt", *row.count});
            TablePageRun r = RunTablePage(bench, 233, f);
            std::vector<uint8_t> want = r.base;
            for (size_t s = 0; s < 4; ++s) {
                if (!row.six_byte) {
                    std::fill_n(want.begin() + long(2048 + 16 * s + 8), 8, 0xFF);
                    continue;
                }
                uint8_t code[6];
                ECC_Monahans_6BYTE(want.data() + 512 * s, code, width / 8);
                for (size_t k = 0; k < 6; ++k) want[2048 + 40 + 6 * s + (width == 16 ? (k ^ 1) : k)] = code[k];
            }
            EXPECT_EQ(HexDiff(r.got, want), "") << "x" << int(width);
            // Six blocks are enough to see the switch for the largest count, 3: blocks 0 to 2
            // answer 0 and 3 to 5 answer 15.
            for (int b = 0; b < 6; ++b)
                EXPECT_EQ(bench.scheme()->QueryExpOnChipECCState(b), b < row.first_on ? 0 : 15) << "block " << b;
        }
    }
}

// The 30 parity bytes start at spare offset 32, directly behind the 2080 bytes they cover: the
// main area and the first 32 spare bytes. The table therefore has to be in the page before the
// parity is computed.
TEST(MonahansVariants, BchParityInReverseOrder) {
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE("x" + std::to_string(width));
        SchemeBench bench(Geometry::Small(width, 2048, 32, 4, 4));
        TablePageRun r = RunTablePage(bench, 248, {{kReserved, 4}, {"Spare area", 1}});
        std::vector<uint8_t> want = r.base;
        uint8_t parity[30];
        CalBootRomEcc(want.data(), parity);
        // The last parity byte comes first. On x8 parity[29] is at 2080 and parity[0] at 2109; on
        // x16 the pairs are exchanged as well, so parity[29] is at 2081 and parity[28] at 2080.
        for (size_t k = 0; k < 30; ++k) want[2048 + 32 + (width == 16 ? (k ^ 1) : k)] = parity[29 - k];
        EXPECT_EQ(HexDiff(r.got, want), "");
        if (width == 8) {
            EXPECT_EQ(r.got[2048 + 32], parity[29]);
            EXPECT_EQ(r.got[2048 + 61], parity[0]);
        }
        EXPECT_EQ(bench.scheme()->QueryExpOnChipECCState(3), 0);
    }
    // The parity reads 2080 bytes of the page: other main areas are refused.
    Geometry g = Geometry::Small(8, 1024, 32, 4, 4);
    // A 64-byte spare area gets past the large-page check, so the refusal comes from the 1024-byte
    // main area.
    g.spare_words = 64;
    SchemeBench bench(g);
    bench.SetFeatures({{kReserved, 4}, {"Spare area", 1}});
    ExpectBuildError(bench, 248, 553, "The ECC of the BB table page does not fit this page size");
}

// What every variant keeps of scheme 108: the layout, the translation, the
// other pages, its messages and errors; and the class name on the console.
TEST(MonahansVariants, KeepTheMonahansLayout) {
    struct Variant {
        int scheme;
        const char* console;
    };
    for (const Variant& v : {Variant{201, "BBMgr_Monahans_AtmelECC"}, Variant{230, "BBMgr_Monahans_InternalECC"},
                             Variant{233, "BBMgr_Monahans_InternalECC_V2"}, Variant{248, "BBMgr_Monahans"}}) {
        SchemeCase c;
        c.name = "variant " + std::to_string(v.scheme);
        c.scheme = v.scheme;
        c.geo = Geometry::Small(16, 2048, 64, 4, 8);
        c.features = {{kReserved, 4}, {"Spare area", 1}};
        c.bad = {{{5, 9}, {1, 2, 3, 4, 5}, {3, 62}, {}}};
        c.pages_from_image = false;
        c.prog_blocks = 60;
        c.translations = {{5, {63, 5, 5, 5}}, {9, {62, 9, 9, 9}}, {3, {3, 3, 63, 3}}};
        c.failed_sockets = 0x02;
        c.log_lines = {"Found too many bad blocks: 5, on DUT3, max allowed is 4 \n"};
        RunCase(c);

        SCOPED_TRACE(c.name);
        {
            SchemeBench bench(c.geo);
            BuildAndPowerUp(bench, v.scheme, c.features, {});
            const std::string init = std::string(v.console) + "::Initialize () m_dev_word_size = #2Byte";
            std::vector<std::string> lines = bench.ConsoleLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), init), lines.end()) << init;
            // Pages other than block 0's last are the image's.
            for (auto [b, p] : {std::pair<uint32_t, uint32_t>{0, 2}, {1, 3}, {59, 0}})
                EXPECT_EQ(HexDiff(PageOf(bench, b, p).bytes[3], bench.ImagePage(b, p)), "") << b << "/" << p;
            bench.ClearConsole();
            bench.Destroy();
            lines = bench.ConsoleLines();
            const std::string dtor = std::string(v.console) + ": dtor";
            EXPECT_EQ(std::count(lines.begin(), lines.end(), dtor), 1) << dtor;
            // A variant built on another class could print a second destructor line from its base.
            // Counting all lines with "Monahans" after the console was cleared rules that out.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find("Monahans") != std::string::npos; }),
                      1)
                << "one class line per destruction";
        }
        // No features are set on this bench, so the build has to stop at the missing pool size.
        SchemeBench missing(c.geo);
        ExpectBuildError(missing, v.scheme, 553, "Missed Special Feature 'MON: Number of Reserved blocks'");
    }
}

}  // namespace
