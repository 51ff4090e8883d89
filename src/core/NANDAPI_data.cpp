// NANDHardwareAPI: data cycles and compares.
//
// These are the inner loops of program and verify: one bus cycle per byte or
// word, handed to the register layer in runs of bus words.
#include "core/NANDAPI.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

// Bus words per run handed to the register layer.
constexpr uint32_t kRunWords = 256;

// The bus words of a run: a page of a 16-bit bus as its bytes (big-endian
// pairs), anything else as word values.
struct RunWords {
    const uint16_t* values;
    const uint8_t* pairs;
    RunWords From(uint32_t k) const {
        return pairs ? RunWords{nullptr, pairs + 2 * size_t(k)} : RunWords{values + k, nullptr};
    }
};

// Calls run(first, words, n) for the bus words of a page, kRunWords at a
// time: from bytes (one byte per word on an 8-bit bus, a big-endian pair on
// a 16-bit bus) or from words as they are.
template <typename Run>
inline void ForEachRun(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide, Run&& run) {
    uint16_t buf[kRunWords];
    for (uint32_t first = 0; first < n; first += kRunWords) {
        const uint32_t k = n - first < kRunWords ? n - first : kRunWords;
        RunWords w{buf, nullptr};
        if (bytes && wide)
            w = RunWords{nullptr, bytes + 2 * size_t(first)};
        else if (bytes)
            for (uint32_t i = 0; i < k; ++i) buf[i] = bytes[first + i];
        else
            w = RunWords{words + first, nullptr};
        run(first, w, k);
    }
}

inline void WritePort(reg::BoardAddr port, RunWords w, uint32_t k) {
    if (w.pairs)
        reg::WritePortBytes16(port, w.pairs, k);
    else
        reg::WritePort16(port, w.values, k);
}

inline uint32_t Exchange(reg::BoardAddr expect, RunWords w, reg::BoardAddr port, uint16_t* answers, uint32_t k,
                         uint16_t stop) {
    return uint32_t(w.pairs ? reg::ExchangeBytes16(expect, w.pairs, port, answers, k, stop)
                            : reg::ExchangePort16(expect, w.values, port, answers, k, stop));
}

// The bits set in any of n answers.
inline uint16_t AnyBits(const uint16_t* answers, uint32_t n) {
    uint64_t any = 0;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t four;
        std::memcpy(&four, answers + i, 8);
        any |= four;
    }
    uint16_t bits = uint16_t(any | (any >> 16) | (any >> 32) | (any >> 48));
    for (; i < n; ++i) bits = uint16_t(bits | answers[i]);
    return bits;
}

// Set bits of a 16-bit value, by nibbles.
inline unsigned BitCount16(uint16_t v) {
    static const uint8_t kNibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return kNibble[v & 0xF] + kNibble[(v >> 4) & 0xF] + kNibble[(v >> 8) & 0xF] + kNibble[v >> 12];
}

}  // namespace

void NANDHardwareAPI::WriteWords(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide) {
    if (!bytes && !words) return;
    const reg::BoardAddr port = m_DATA_REG.addr;
    if (bytes && wide) {
        // The page's byte pairs as they are, in one run.
        reg::WritePortBytes16(port, bytes, n);
        return;
    }
    ForEachRun(bytes, words, n, wide, [port](uint32_t, RunWords w, uint32_t k) { WritePort(port, w, k); });
}

void NANDHardwareAPI::DataWriteBuff8(const uint8_t* buf, uint32_t n) { WriteWords(buf, nullptr, n, false); }
void NANDHardwareAPI::DataWriteBuff16(const uint8_t* buf, uint32_t n) { WriteWords(buf, nullptr, n, true); }
void NANDHardwareAPI::DataWriteBuff16(const uint16_t* words, uint32_t n) { WriteWords(nullptr, words, n, true); }

// Each word: the expected value into the compare register, then a read of the
// data port, whose answer holds the sockets that differ.
uint16_t NANDHardwareAPI::PlainCompare(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide) {
    if (!bytes && !words) return 0;
    const reg::BoardAddr port = m_DATA_REG.addr;
    const reg::BoardAddr expect = m_COMPARE_REG.addr;
    uint16_t acc = 0;
    ForEachRun(bytes, words, n, wide, [&](uint32_t, RunWords w, uint32_t k) {
        uint16_t answers[kRunWords];
        Exchange(expect, w, port, answers, k, 0);
        acc = uint16_t(acc | AnyBits(answers, k));
    });
    return acc;
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n) { return PlainCompare(buf, nullptr, n, false); }
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint8_t* buf, uint32_t n) { return PlainCompare(buf, nullptr, n, true); }
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* words, uint32_t n) {
    return PlainCompare(nullptr, words, n, true);
}

// As PlainCompare; after a word that differs the failing sockets' words are
// read back from their read-back registers to count the bits.
uint16_t NANDHardwareAPI::CountingCompare(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide,
                                          int allowed, uint32_t* out) {
    if (!bytes && !words) return 0;
    const reg::BoardAddr port = m_DATA_REG.addr;
    const reg::Reg16 expect = m_COMPARE_REG;
    const uint16_t width_mask = wide ? 0xFFFF : 0x00FF;
    // Signed: a negative allowance fails every socket without counting.
    const int64_t limit = allowed;
    uint32_t count[kSockets] = {0, 0, 0, 0};
    ForEachRun(bytes, words, n, wide, [&](uint32_t first, RunWords w, uint32_t k) {
        uint16_t answers[kRunWords];
        for (uint32_t done = 0; done < k;) {
            done += Exchange(expect.addr, w.From(done), port, answers + done, k - done, 0xF);
            const uint16_t mismatch = answers[done - 1];
            if (!(mismatch & 0xF)) continue;
            const uint32_t i = first + done - 1;
            for (int s = 0; s < kSockets; ++s) {
                if (!(mismatch & (1u << s)) || int64_t(count[s]) > limit) continue;
                const uint16_t diff = uint16_t((expect.read() ^ m_SKT_DATA_REG[s].read()) & width_mask);
                count[s] += BitCount16(diff);
                if (out && int64_t(count[s]) > limit) out[s] = (i & 0x00FFFFFFu) | (count[s] << 24);
            }
        }
    });
    uint16_t failed = 0;
    for (int s = 0; s < kSockets; ++s)
        if (int64_t(count[s]) > limit) failed = uint16_t(failed | (1u << s));
    return failed;
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n, int allowed, uint32_t* out) {
    return CountingCompare(buf, nullptr, n, false, allowed, out);
}
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint8_t* buf, uint32_t n, int allowed, uint32_t* out) {
    return CountingCompare(buf, nullptr, n, true, allowed, out);
}
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* words, uint32_t n, int allowed, uint32_t* out) {
    return CountingCompare(nullptr, words, n, true, allowed, out);
}
