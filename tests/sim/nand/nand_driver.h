// Test-side bus driver for the simulated NAND part: the command sequences a
// controller sends, written out cycle by cycle, and page comparison helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "nand/nand_device.h"

namespace nandtest {

inline sim::NandGeometry Large8() {
    sim::NandGeometry g;
    g.blocks = 1024;
    g.pagesPerBlock = 64;
    g.mainWords = 2048;
    g.spareWords = 64;
    g.busWidth = 8;
    g.identity = {0x2C, 0xDA, 0x90, 0x95};
    g.addressStyle = 3;
    return g;
}

inline sim::NandGeometry Small8() {
    sim::NandGeometry g;
    g.blocks = 1024;
    g.pagesPerBlock = 32;
    g.mainWords = 512;
    g.spareWords = 16;
    g.busWidth = 8;
    g.identity = {0x2C, 0x75};
    g.addressStyle = 0;
    g.readConfirm = false;
    return g;
}

inline sim::NandGeometry Small16() {
    sim::NandGeometry g = Small8();
    g.mainWords = 256;
    g.spareWords = 8;
    g.busWidth = 16;
    return g;
}

// Bytes with a pattern that differs per page and per offset.
inline std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131u + seed * 17u + (i >> 8)) ^ 0x5A);
    return v;
}

inline testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "offset 0x%zX: 0x%02X, expected 0x%02X", i, actual[i], expected[i]);
            return testing::AssertionFailure() << msg;
        }
    }
    return testing::AssertionSuccess();
}

inline std::vector<std::string> ViolationTexts(const sim::NandDevice& d) {
    std::vector<std::string> out;
    for (const auto& v : d.Violations()) out.push_back(v.text);
    return out;
}

class Driver {
public:
    explicit Driver(sim::NandDevice& dev) : d(dev) { d.ChipEnable(true); }

    const sim::NandGeometry& G() const { return d.Geometry(); }

    void Addr(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) d.Address(b);
    }

    // Address cycles in the part's layout: column bytes low first, then row
    // bytes low first; rowOnly leaves the column out (erase).
    std::vector<uint8_t> AddressOf(uint32_t block, uint32_t page, uint32_t col = 0, bool rowOnly = false) const {
        const uint32_t row = block * G().pagesPerBlock + page;
        std::vector<uint8_t> out;
        if (!rowOnly)
            for (unsigned i = 0; i < G().ColumnBytes(); ++i) out.push_back(uint8_t(col >> (8 * i)));
        for (unsigned i = 0; i < G().RowBytes(); ++i) out.push_back(uint8_t(row >> (8 * i)));
        return out;
    }

    uint8_t Status() {
        d.Command(0x70);
        return uint8_t(d.ReadData());
    }

    // 0x70 and status reads until the ready bit shows; the number of busy
    // polls seen, or -1 when the part stayed busy for `limit` polls.
    int WaitReady(int limit = 1000) {
        d.Command(0x70);
        for (int i = 0; i < limit; ++i)
            if (d.ReadData() & 0x40) return i;
        return -1;
    }

    // Page program of `bytes` (a whole page or a part from `col`), then the
    // status byte once ready.
    uint8_t Program(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes, uint32_t col = 0) {
        d.Command(0x80);
        Addr(AddressOf(block, page, col));
        WriteBytes(bytes);
        d.Command(0x10);
        WaitReady();
        return uint8_t(d.ReadData());
    }

    void WriteBytes(const std::vector<uint8_t>& bytes) {
        if (G().busWidth == 16) {
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) d.WriteData(uint16_t((bytes[i] << 8) | bytes[i + 1]));
        } else {
            for (uint8_t b : bytes) d.WriteData(b);
        }
    }

    std::vector<uint8_t> ReadBytes(uint32_t words) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < words; ++i) {
            const uint16_t w = d.ReadData();
            if (G().busWidth == 16) out.push_back(uint8_t(w >> 8));
            out.push_back(uint8_t(w));
        }
        return out;
    }

    // Page read as the programmer does it: read command, address, confirm on
    // parts that need one, status polls, 0x00 back to data output.
    std::vector<uint8_t> Read(uint32_t block, uint32_t page, uint32_t words = 0, uint32_t col = 0,
                              uint8_t cmd = 0x00) {
        if (words == 0) words = G().PageWords() - col;
        d.Command(cmd);
        Addr(AddressOf(block, page, col));
        if (G().readConfirm) d.Command(0x30);
        WaitReady();
        d.Command(cmd);
        return ReadBytes(words);
    }

    uint8_t Erase(uint32_t block) {
        d.Command(0x60);
        Addr(AddressOf(block, 0, 0, true));
        d.Command(0xD0);
        WaitReady(100000);
        return uint8_t(d.ReadData());
    }

    std::vector<uint8_t> Identity(size_t n) {
        d.Command(0x90);
        d.Address(0x00);
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(d.ReadData()));
        return out;
    }

    void Reset() {
        d.Command(0xFF);
        WaitReady();
    }

    sim::NandDevice& d;
};

}  // namespace nandtest
