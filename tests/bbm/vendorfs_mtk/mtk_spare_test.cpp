// The MTK spare-area codes and layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/vendorfs/mtk_spare.h"
#include "support/bbm_bench.h"

using bbmtest::FromHex;
using bbmtest::HexDiff;

namespace {

std::vector<uint8_t> Block(size_t n, std::vector<uint8_t> head) {
    std::vector<uint8_t> b(n, 0);
    for (size_t i = 0; i < head.size(); ++i) b[i] = head[i];
    return b;
}

struct CodeRow {
    const char* name;
    std::vector<uint8_t> head;  // first bytes, the rest zero
    uint8_t fill;               // used when head is empty
    const char* sector;
    const char* c256;
    const char* c8;
};

TEST(MtkSpareCodes, KnownValues) {
    const CodeRow rows[] = {
        {"zeros", {}, 0x00, "00 00 00 00", "7F F7 FF", "7F 7F"},
        {"ones", {}, 0xFF, "00 00 00 00", nullptr, nullptr},
        {"first bit", {0x01}, 0, "FF 0F 00 00", "00 07 FF", "00 7F"},
        {"abc", {'a', 'b', 'c'}, 0, "0B 00 0B 00", "7F 47 F4", "74 74"},
    };
    for (const CodeRow& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> d = r.head.empty() ? std::vector<uint8_t>(512, r.fill) : Block(512, r.head);
        std::vector<uint8_t> out(4);
        mtk::GetECCVal(d.data(), out.data());
        EXPECT_EQ(HexDiff(out, FromHex(r.sector)), "");
        if (r.c256) {
            std::vector<uint8_t> o3(3);
            mtk::make_ecc_256_ECC2(o3.data(), d.data());
            EXPECT_EQ(HexDiff(o3, FromHex(r.c256)), "");
        }
        if (r.c8) {
            std::vector<uint8_t> o3(3);
            mtk::make_ecc_8_ECC2(o3.data(), d.data());
            o3.resize(2);
            EXPECT_EQ(HexDiff(o3, FromHex(r.c8)), "");
        }
    }
}

TEST(MtkSpareCodes, XorTableIsByteParity) {
    for (int i = 0; i < 256; ++i) {
        int bits = 0;
        for (int b = 0; b < 8; ++b) bits += (i >> b) & 1;
        ASSERT_EQ(mtk::XORTable[i], bits & 1) << "entry " << i;
    }
}

// A page buffer: main bytes with a single set bit per sector (so every
// sector code is known), spare 0xFF.
struct Page {
    std::vector<uint8_t> bytes;
    uint32_t main_bytes;
    Page(uint32_t mainBytes, uint32_t spareBytes) : bytes(mainBytes + spareBytes, 0xFF), main_bytes(mainBytes) {
        for (uint32_t i = 0; i < mainBytes; ++i) bytes[i] = 0;
        for (uint32_t s = 0; s * 512 < mainBytes; ++s) bytes[512 * s] = 0x01;
    }
    mtk::SparePage View(uint32_t wordSize) {
        return mtk::SparePage{bytes.data(), bytes.data() + main_bytes, main_bytes / wordSize,
                              uint32_t(bytes.size() - main_bytes) / wordSize, wordSize};
    }
    std::vector<uint8_t> Spare() const { return std::vector<uint8_t>(bytes.begin() + main_bytes, bytes.end()); }
};

const mtk::SpareVariant kWct{false, false, false, true};
const mtk::SpareVariant kFdm45{true, true, true, true};

struct LayoutRow {
    const char* name;
    mtk::SpareVariant v;
    uint32_t main_bytes, spare_bytes, word_size;
    int layout;
    bool fs;
    int value;
    std::string spare;
};

TEST(MtkSpareLayouts, Golden) {
    const std::string ff8 = "FF FF FF FF FF FF FF FF ";
    const std::string sec = "FF 0F 00 00 ";  // code of a sector that starts with 0x01
    const std::string c256 = "00 07 FF 7F F7 FF ";  // first half 0x01.., second half zeros
    auto rep = [](const std::string& x, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += x;
        return r;
    };
    const LayoutRow rows[] = {
        // 2048-byte page, 64-byte spare: codes at 44..59, 16-bit sum of the 31 words at 62.
        {"layout 1 2048 clear", kWct, 2048, 64, 1, 1, false, 7, rep(ff8, 5) + "FF FF FF FF " + rep(sec, 4) + "FF FF E5 3F"},
        // 512-byte page, 16-byte spare: code at 8, sum of 7 words at 14.
        {"layout 1 512 clear", kWct, 512, 16, 1, 1, false, 0, ff8 + sec + "FF FF FA 0F"},
        // fs page: codes at 8, 24, 40, 56, value at 4; no sum.
        {"layout 1 2048 fs", kWct, 2048, 64, 1, 1, true, 0x11223344,
         "FF FF FF FF 44 33 22 11 " + rep(sec + ff8 + "FF FF FF FF ", 3) + sec + "FF FF FF FF"},
        {"layout 1 512 fs", kWct, 512, 16, 1, 1, true, 5, sec + ff8 + "05 00 00 00"},
        // With a value-less variant the fs value stays the caller's bytes.
        {"layout 1 512 fs no value", mtk::SpareVariant{false, false, false, false}, 512, 16, 1, 1, true, 5,
         sec + ff8 + "FF FF FF FF"},
        // FDM 4.5 tests 2048 words: a x16 page of 2048 words codes only two fs sectors.
        {"layout 1 fdm45 x16 fs half", kFdm45, 4096, 128, 2, 1, true, 1,
         "FF FF FF FF 01 00 00 00 " + sec + ff8 + "FF FF FF FF " + sec + ff8 + "FF FF FF FF " + rep(ff8, 11)},
        // 4096-byte main area: one sector only.
        {"layout 1 4096 clear", kWct, 4096, 128, 1, 1, false, 0, ff8 + sec + rep(ff8, 14) + "FF FF C2 0F"},
        {"layout 2 512 fs", kWct, 512, 16, 1, 2, true, 0, ff8 + c256 + "7F 7F"},
        {"layout 2 512 clear", kWct, 512, 16, 1, 2, false, 0, ff8 + c256 + "FF FF"},
        {"layout 2 2048 fs", kWct, 2048, 64, 1, 2, true, 0, rep(ff8 + c256 + "7F 7F ", 4)},
        {"layout 2 fdm45 x16 fs half", kFdm45, 4096, 128, 2, 2, true, 0, rep(ff8 + c256 + "7F 7F ", 2) + rep(ff8, 12)},
        {"layout 2 4096 clear", kWct, 4096, 128, 1, 2, false, 0, ff8 + c256 + "FF FF " + rep(ff8, 14)},
    };
    for (const LayoutRow& r : rows) {
        SCOPED_TRACE(r.name);
        Page p(r.main_bytes, r.spare_bytes);
        if (r.layout == 1)
            mtk::SetSpareAreaValues(p.View(r.word_size), r.v, r.fs, r.value);
        else
            mtk::SetSpareAreaValues_Ver2(p.View(r.word_size), r.v, r.fs);
        EXPECT_EQ(HexDiff(p.Spare(), FromHex(r.spare)), "");
    }
}

}  // namespace
