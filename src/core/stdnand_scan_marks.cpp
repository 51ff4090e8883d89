// StdNand: the test that image data never carries a bad-block mark where
// the devices keep theirs (asked by the program road for the mark pages).
//
// A descriptor has one code per spare word, in read order, ended by 15:
// 0 not part of the mark; 1/2 the whole word, 3/4 the low byte, 5/6 the high
// byte. The first mark word gives the start value; each later one is
// combined by AND (odd codes) or OR (even codes), and after an odd code a
// good result ends the evaluation: the same rule the factory scan applies
// to the words the devices deliver (SpecialBBmarkCompare).
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "platform/bytes.h"

namespace {

constexpr uint16_t kEndCode = 15;
// OptionFlagGet selector: the 8-bit mark of a 16-bit device is its low byte.
constexpr uint32_t kOption8BitMarkLow = 8;

bool IsMarkCode(uint16_t code) { return code >= 1 && code <= 6; }

// Bits the compare leaves out for a mark code.
uint16_t CompareMaskOf(uint16_t code) {
    switch (code) {
    case 3: case 4: return 0xFF00;
    case 5: case 6: return 0x00FF;
    default: return 0x0000;
    }
}

// Runs a descriptor over `words` spare words; bad(i, code) answers whether
// word i differs from the unmarked value under the code. True when the mark
// shows a bad block; *last is the code index where the walk ended.
template <class Bad>
bool WalkDescriptor(const uint16_t* descriptor, uint32_t words, Bad bad, uint32_t* last) {
    bool started = false, result = false;
    uint32_t i = 0;
    for (; i < words; ++i) {
        const uint16_t code = descriptor[i];
        if (code == kEndCode) break;
        if (!IsMarkCode(code)) continue;
        const bool b = bad(i, code);
        if (!started)
            result = b;
        else if (code & 1)
            result = result && b;
        else
            result = result || b;
        started = true;
        if ((code & 1) && !result) break;
    }
    *last = i;
    return result;
}

}  // namespace

int StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t* const* pages, uint32_t mode, uint32_t block,
                                  uint32_t page, const uint16_t* mark) {
    if (!m_bCheckBBMarkInImage || m_bProgramDone || words <= m_MainWords || !pages) return 0;
    int sockets;
    switch (mode) {
    case BadBlockMgr::DATA_FROM_IMAGE: sockets = 1; break;  // the buffer every socket is written from
    case BadBlockMgr::DATA_PER_SOCKET: sockets = kSockets; break;
    default: return 0;
    }
    const bool wide = m_DataWidth == 16;
    const uint32_t spareStart = m_MainWords * (m_DataWidth / 8u);
    // Only the spare words the page data holds are tested.
    const uint32_t spareWords = words - m_MainWords;
    const uint32_t spareBytes = spareWords * (wide ? 2u : 1u);
    char text[160];

    for (int s = 0; s < sockets; ++s) {
        const uint8_t* buf = pages[s];
        if (!buf) continue;
        const uint8_t* spare = buf + spareStart;
        if (mark) {
            auto bad = [&](uint32_t i, uint16_t code) {
                if (!wide) {
                    // One byte per bus word: every code tests that byte.
                    return spare[i] != 0xFF;
                }
                const uint16_t w = be::Load16(spare + 2 * size_t(i));
                return uint16_t(w | CompareMaskOf(code)) != 0xFFFF;
            };
            uint32_t last = 0;
            if (!WalkDescriptor(mark, spareWords, bad, &last)) continue;
            if (mode == BadBlockMgr::DATA_FROM_IMAGE)
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                              int(block), int(page), int(last));
            else
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                              int(block), int(page), s, int(last));
            Log(text);
            Raise(553, __LINE__, text);
            return 1;
        }

        uint32_t adjusted = 0;
        bool bad = false;
        if (!wide) {
            bad = m_BadBlkmarkOffset < spareBytes && spare[m_BadBlkmarkOffset] != 0xFF;
        } else if (!m_bUse8BitBadBlockMarking) {
            bad = m_BadBlkmarkOffset < spareWords &&
                  uint16_t(be::Load16(spare + 2 * size_t(m_BadBlkmarkOffset)) | m_BBMarkCompMask) != 0xFFFF;
        } else {
            adjusted = 2 * m_BadBlkmarkOffset + (m_FlashAPI_p->OptionFlagGet(kOption8BitMarkLow) ? 1u : 0u);
            bad = adjusted < spareBytes && spare[adjusted] != 0xFF;
        }
        if (!bad) continue;
        std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d\n", int(block),
                      int(page));
        Log(text);
        std::snprintf(text, sizeof text,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                      "m_BadBlkmarkOffset = %d\n",
                      int(m_DataWidth), m_bUse8BitBadBlockMarking ? 1 : 0, int(adjusted), int(m_BadBlkmarkOffset));
        Log(text);
        Raise(553, __LINE__, text);
        return 1;
    }
    return 0;
}
