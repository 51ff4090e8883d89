// NANDHardwareAPI: data cycles and compares.
//
// These are the inner loops of program and verify: one bus cycle per byte or
// word. A buffer whose address and count are multiples of 4 is fetched a
// 32-bit word at a time (most significant byte first, which is buffer order);
// the bus cycles are the same either way.
#include "core/NANDAPI.h"

#include "platform/bytes.h"

namespace {

// Calls emit(index, bus word) for the n bus words of a page held as bytes:
// one byte per word on an 8-bit bus, a big-endian pair on a 16-bit bus.
template <typename Emit>
inline void ForEachBusWord(const uint8_t* bytes, uint32_t n, bool wide, Emit&& emit) {
    const uint32_t bytes_total = wide ? 2 * n : n;
    if (reinterpret_cast<uintptr_t>(bytes) % 4 == 0 && n % 4 == 0) {
        uint32_t i = 0;
        for (uint32_t off = 0; off < bytes_total; off += 4) {
            const uint32_t w = be::Load32(bytes + off);
            if (wide) {
                emit(i++, uint16_t(w >> 16));
                emit(i++, uint16_t(w));
            } else {
                emit(i++, uint16_t(w >> 24));
                emit(i++, uint16_t((w >> 16) & 0xFF));
                emit(i++, uint16_t((w >> 8) & 0xFF));
                emit(i++, uint16_t(w & 0xFF));
            }
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) emit(i, wide ? be::Load16(bytes + 2 * i) : uint16_t(bytes[i]));
}

template <typename Emit>
inline void ForEachWord(const uint16_t* words, uint32_t n, Emit&& emit) {
    for (uint32_t i = 0; i < n; ++i) emit(i, words[i]);
}

// Set bits of a 16-bit value, by nibbles.
inline unsigned BitCount16(uint16_t v) {
    static const uint8_t kNibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return kNibble[v & 0xF] + kNibble[(v >> 4) & 0xF] + kNibble[(v >> 8) & 0xF] + kNibble[v >> 12];
}

}  // namespace

void NANDHardwareAPI::WriteWords(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide) {
    const reg::Reg16 port = m_DATA_REG;
    auto emit = [port](uint32_t, uint16_t v) { port.write(v); };
    if (bytes)
        ForEachBusWord(bytes, n, wide, emit);
    else if (words)
        ForEachWord(words, n, emit);
}

void NANDHardwareAPI::DataWriteBuff8(const uint8_t* buf, uint32_t n) { WriteWords(buf, nullptr, n, false); }
void NANDHardwareAPI::DataWriteBuff16(const uint8_t* buf, uint32_t n) { WriteWords(buf, nullptr, n, true); }
void NANDHardwareAPI::DataWriteBuff16(const uint16_t* words, uint32_t n) { WriteWords(nullptr, words, n, true); }

uint16_t NANDHardwareAPI::PlainCompare(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide) {
    const reg::Reg16 port = m_DATA_REG;
    const reg::Reg16 expect = m_COMPARE_REG;
    uint16_t acc = 0;
    auto emit = [&](uint32_t, uint16_t v) {
        expect.write(v);
        acc = uint16_t(acc | port.read());
    };
    if (bytes)
        ForEachBusWord(bytes, n, wide, emit);
    else if (words)
        ForEachWord(words, n, emit);
    return acc;
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n) { return PlainCompare(buf, nullptr, n, false); }
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint8_t* buf, uint32_t n) { return PlainCompare(buf, nullptr, n, true); }
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* words, uint32_t n) {
    return PlainCompare(nullptr, words, n, true);
}

uint16_t NANDHardwareAPI::CountingCompare(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide,
                                          int allowed, uint32_t* out) {
    const reg::Reg16 port = m_DATA_REG;
    const reg::Reg16 expect = m_COMPARE_REG;
    const uint16_t width_mask = wide ? 0xFFFF : 0x00FF;
    // Signed: a negative allowance fails every socket without counting.
    const int64_t limit = allowed;
    uint32_t count[kSockets] = {0, 0, 0, 0};
    auto emit = [&](uint32_t i, uint16_t v) {
        expect.write(v);
        const uint16_t mismatch = port.read();
        if (!(mismatch & 0xF)) return;
        for (int s = 0; s < kSockets; ++s) {
            if (!(mismatch & (1u << s)) || int64_t(count[s]) > limit) continue;
            const uint16_t diff = uint16_t((expect.read() ^ m_SKT_DATA_REG[s].read()) & width_mask);
            count[s] += BitCount16(diff);
            if (out && int64_t(count[s]) > limit) out[s] = (i & 0x00FFFFFFu) | (count[s] << 24);
        }
    };
    if (bytes)
        ForEachBusWord(bytes, n, wide, emit);
    else if (words)
        ForEachWord(words, n, emit);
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
