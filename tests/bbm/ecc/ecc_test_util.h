// Independent references for the ECC tests: plain field arithmetic, bit
// streams and long division written from the definitions, one bit at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Compares byte by byte and names every differing offset with both bytes.
inline ::testing::AssertionResult SameBytes(const uint8_t* got, const Bytes& want) {
    std::string diff;
    for (size_t i = 0; i < want.size(); ++i) {
        if (got[i] == want[i]) continue;
        char line[64];
        std::snprintf(line, sizeof line, "\n  offset %zu: got 0x%02X, want 0x%02X", i, got[i],
                      want[i]);
        diff += line;
    }
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "bytes differ:" << diff;
}
inline ::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "size " << got.size() << ", want " << want.size();
    return SameBytes(got.data(), want);
}

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// GF(2^m) with log and antilog tables built by repeated multiplication by x.
class RefField {
public:
    RefField(int m, uint32_t poly) : m_(m), n_((1u << m) - 1), exp_(2 * n_), log_(n_ + 1, 0) {
        uint32_t v = 1;
        for (uint32_t e = 0; e < n_; ++e) {
            exp_[e] = exp_[e + n_] = v;
            log_[v] = e;
            v <<= 1;
            if (v >> m) v ^= poly;
        }
    }
    uint32_t Mul(uint32_t a, uint32_t b) const { return (a && b) ? exp_[log_[a] + log_[b]] : 0; }
    uint32_t Alpha(uint64_t e) const { return exp_[e % n_]; }
    uint32_t Log(uint32_t a) const { return log_[a]; }
    // Value at x = a of the polynomial with coefficients c[0] (highest degree) ...
    uint32_t Eval(const std::vector<uint32_t>& c, uint32_t a) const {
        uint32_t r = 0;
        for (uint32_t v : c) r = Mul(r, a) ^ v;
        return r;
    }

private:
    int m_;
    uint32_t n_;
    std::vector<uint32_t> exp_, log_;
};

// Remainder of bits(x) * x^n by g(x) over GF(2): message bits highest degree
// first, g[d] the coefficient of x^d, result highest degree first (n bits).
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

// Bits of bytes, each byte from bit 7 down.
inline std::vector<int> MsbBits(const Bytes& b) {
    std::vector<int> bits;
    for (uint8_t x : b)
        for (int j = 7; j >= 0; --j) bits.push_back((x >> j) & 1);
    return bits;
}

// Packs bits most significant first into ceil(n / 8) bytes.
inline Bytes PackMsb(const std::vector<int>& bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] |= uint8_t(0x80u >> (i % 8));
    return out;
}

// Coefficients (index = degree) from a text whose character i is the
// coefficient of x^i.
inline std::vector<int> CoefficientsFromText(const char* text) {
    std::vector<int> g;
    for (const char* p = text; *p; ++p) g.push_back(*p == '1');
    return g;
}
