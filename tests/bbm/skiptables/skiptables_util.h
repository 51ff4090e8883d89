// Helpers of the skip-table scheme tests: image surgery, references written
// from the formats' definitions, and small checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "support/bbm_bench.h"

namespace skiptables {

using Bytes = std::vector<uint8_t>;

// The bench's image, writable; call Publish after changing it so that the
// host's image reads (ImageBufGet) see the same bytes as the page windows.
inline Bytes& MutableImage(bbmtest::SchemeBench& bench) { return const_cast<Bytes&>(bench.image()); }
inline void Publish(bbmtest::SchemeBench& bench) { bench.host().SetImage(bench.image()); }
inline uint8_t* ImagePageAt(bbmtest::SchemeBench& bench, uint32_t block, uint32_t page) {
    const bbmtest::Geometry& g = bench.geometry();
    return MutableImage(bench).data() + (uint64_t(block) * g.pages_per_blk + page) * g.PageBytes();
}

// The n-th good block (n from 0) of a socket whose bad blocks are `bad`,
// counting from `start`.
inline uint32_t NthGood(const std::vector<uint32_t>& bad, uint32_t n, uint32_t start = 0) {
    uint32_t b = start;
    for (;; ++b) {
        bool isBad = false;
        for (uint32_t x : bad) isBad |= x == b;
        if (isBad) continue;
        if (n-- == 0) return b;
    }
}
// The first `count` good blocks from block 0 up.
inline std::vector<uint32_t> GoodList(const std::vector<uint32_t>& bad, uint32_t count) {
    std::vector<uint32_t> sorted(bad);
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint32_t> out;
    size_t k = 0;
    for (uint32_t b = 0; out.size() < count; ++b) {
        while (k < sorted.size() && sorted[k] < b) ++k;
        if (k < sorted.size() && sorted[k] == b) continue;
        out.push_back(b);
    }
    return out;
}
// The n-th good block (n from 0) counted downward from `top`.
inline uint32_t NthGoodDown(const std::vector<uint32_t>& bad, uint32_t n, uint32_t top) {
    for (int64_t b = top; b >= 0; --b) {
        bool isBad = false;
        for (uint32_t x : bad) isBad |= x == uint32_t(b);
        if (isBad) continue;
        if (n-- == 0) return uint32_t(b);
    }
    return 0xFFFFFFFFu;
}

// A page a socket received, or an empty vector.
inline Bytes Got(const bbmtest::ProgramRun& run, const bbmtest::Geometry& g, int socket, uint32_t phys,
                 uint32_t page) {
    const Bytes* p = run.sockets[size_t(socket)].Page(g, phys, page);
    return p ? *p : Bytes();
}

inline Bytes Slice(const Bytes& b, size_t from, size_t n) {
    if (from + n > b.size()) return Bytes();
    return Bytes(b.begin() + long(from), b.begin() + long(from + n));
}
inline Bytes Repeat(uint8_t v, size_t n) { return Bytes(n, v); }
inline Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Plain parity of a bit set.
inline int Parity(uint32_t v) {
    int p = 0;
    for (; v; v >>= 1) p ^= int(v & 1u);
    return p;
}

// The i.MX31 Hamming code from its definition: every parity starts at 1 and
// takes the data bits; rows R(k, h) over the bytes whose index has bit k
// equal to h, columns CP0..CP5 over bit positions.
inline uint32_t RefMx31Hamming(const uint8_t* d, int n, int rowBits) {
    int cp[6] = {1, 1, 1, 1, 1, 1};
    int r[9][2];
    for (auto& x : r) x[0] = x[1] = 1;
    static const uint8_t kCols[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < 6; ++j) cp[j] ^= Parity(d[i] & kCols[j]);
        const int p = Parity(d[i]);
        for (int k = 0; k < rowBits; ++k) r[k][(i >> k) & 1] ^= p;
    }
    uint32_t v = 0;
    int bit = 0;
    for (int k = 1; k < rowBits; ++k) {
        v |= uint32_t(r[k][0]) << bit++;
        v |= uint32_t(r[k][1]) << bit++;
    }
    for (int j = 0; j < 6; ++j) v |= uint32_t(cp[j]) << bit++;
    v |= uint32_t(r[0][0]) << bit++;
    v |= uint32_t(r[0][1]) << bit++;
    return v;
}

// Remainder of m(x) x^n by g(x), message bits highest degree first, g[d]
// the coefficient of x^d; the remainder highest degree first.
inline std::vector<int> RefRemainder(const std::vector<int>& msg, const std::vector<int>& g) {
    const size_t n = g.size() - 1;
    std::vector<int> work(msg);
    work.resize(msg.size() + n, 0);
    for (size_t i = 0; i < msg.size(); ++i) {
        if (!work[i]) continue;
        for (size_t d = 0; d <= n; ++d) work[i + d] ^= g[n - d];
    }
    return std::vector<int>(work.end() - long(n), work.end());
}

// The i.MX51 BCH codes from their definition: message = little-endian 16-bit
// words, bits 15 down to 0, complemented; stored = NOT remainder above `fill`
// one bits and `zeros` zero bits, as 16-bit words from the most significant
// down, each low byte first.
inline Bytes RefMx51Bch(const uint8_t* data, size_t len, const char* generator, int ones, int zeros) {
    std::vector<int> g;
    for (const char* p = generator; *p; ++p) g.push_back(*p == '1');
    std::vector<int> msg;
    for (size_t i = 0; i + 1 < len; i += 2) {
        const unsigned w = data[i] | unsigned(data[i + 1]) << 8;
        for (int b = 15; b >= 0; --b) msg.push_back(int(((w >> b) & 1u) ^ 1u));
    }
    const std::vector<int> r = RefRemainder(msg, g);
    std::vector<int> v;  // most significant bit first
    for (int x : r) v.push_back(x ^ 1);
    for (int i = 0; i < ones; ++i) v.push_back(1);
    for (int i = 0; i < zeros; ++i) v.push_back(0);
    Bytes be((v.size() + 7) / 8, 0);
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i]) be[i / 8] |= uint8_t(0x80u >> (i % 8));
    Bytes out(be.size());
    for (size_t i = 0; i + 1 < be.size(); i += 2) {
        out[i] = be[i + 1];
        out[i + 1] = be[i];
    }
    return out;
}
constexpr const char kMx51Gen8[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
constexpr const char kMx51Gen4[] = "11010101011000011101010111000010000011000100101000101";

// Lines of the console that end in ": dtor".
inline std::vector<std::string> DtorLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.size() >= 6 && l.compare(l.size() - 6, 6, ": dtor") == 0) out.push_back(l);
    return out;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& want) {
    for (const std::string& l : lines)
        if (l == want) return true;
    return false;
}

}  // namespace skiptables
