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

// Calls run(first, words, n) for the bus words of a page, kRunWords at a
// time: from bytes (one byte per word on an 8-bit bus, a big-endian pair on
// a 16-bit bus) or from words as they are.
template <typename Run>
inline void ForEachRun(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide, Run&& run) {
    uint16_t buf[kRunWords];
    for (uint32_t first = 0; first < n; first += kRunWords) {
        const uint32_t k = n - first < kRunWords ? n - first : kRunWords;
        if (bytes && wide)
            be::LoadWords16(bytes + 2 * size_t(first), buf, k);
        else if (bytes)
            for (uint32_t i = 0; i < k; ++i) buf[i] = bytes[first + i];
        else
            std::memcpy(buf, words + first, 2 * size_t(k));
        if (!run(first, buf, k)) return;
    }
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
    ForEachRun(bytes, words, n, wide, [port](uint32_t, const uint16_t* run, uint32_t k) {
        reg::WritePort16(port, run, k);
        return true;
    });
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
    ForEachRun(bytes, words, n, wide, [&](uint32_t, const uint16_t* run, uint32_t k) {
        uint16_t answers[kRunWords];
        reg::ExchangePort16(expect, run, port, answers, k, 0);
        uint16_t any = 0;
        for (uint32_t i = 0; i < k; ++i) any = uint16_t(any | answers[i]);
        acc = uint16_t(acc | any);
        return true;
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
    ForEachRun(bytes, words, n, wide, [&](uint32_t first, const uint16_t* run, uint32_t k) {
        uint16_t answers[kRunWords];
        for (uint32_t done = 0; done < k;) {
            done += uint32_t(reg::ExchangePort16(expect.addr, run + done, port, answers + done, k - done, 0xF));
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
        return true;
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
