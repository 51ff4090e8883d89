// NANDHardwareAPI: register and buffer-RAM self tests of the sequencer FPGAs.
#include <cstdio>
#include <cstdlib>

#include "core/NANDAPI.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
// Kept across calls: every pass moves the patterns on, so repeated tests
// see new values.
uint16_t g_RegPatterns[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                              0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

constexpr uint32_t kAreaWords = 2048;
constexpr uint32_t kDescriptorWords = 16;
constexpr uint32_t kQwAreaWords = 4608;
constexpr uint32_t kPatternWords = 4096;

// Writes then reads back words [0, n) of an area; false on the first
// difference. The words go in runs; every word is written before the first
// is read back.
template <typename Value>
bool FillAndCheck(reg::BoardAddr area, uint32_t n, Value value) {
    constexpr uint32_t kRun = 512;
    uint32_t run[kRun];
    for (uint32_t j = 0; j < n; j += kRun) {
        const uint32_t k = n - j < kRun ? n - j : kRun;
        for (uint32_t i = 0; i < k; ++i) run[i] = value(j + i);
        reg::WriteBlock32(area + 4 * j, run, k);
    }
    for (uint32_t j = 0; j < n; j += kRun) {
        const uint32_t k = n - j < kRun ? n - j : kRun;
        reg::ReadBlock32(area + 4 * j, run, k);
        for (uint32_t i = 0; i < k; ++i)
            if (run[i] != value(j + i)) return false;
    }
    return true;
}
}  // namespace

void NANDHardwareAPI::FPGARegisterTest() {
    dbgprintf("FPGARegisterTest\n");
    const reg::Reg16 regs[7] = {m_COMPARE_REG, m_ADDR_REG[0], m_ADDR_REG[1], m_ADDR_REG[2],
                                m_ADDR_REG[3], m_ADDR_ENABLE_REG, m_LEGACY_CFG2_REG};
    uint16_t saved[7];
    for (int i = 0; i < 7; ++i) saved[i] = regs[i].read();

    int code = 0;
    for (int pass = 0; pass < 1000; ++pass) {
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 7; ++i) regs[i].write(g_RegPatterns[k + i]);
            for (int i = 0; i < 7; ++i) {
                const uint16_t care = i == 6 ? 0x00FF : 0xFFFF;  // the legacy register keeps 8 bits
                if ((regs[i].read() ^ g_RegPatterns[k + i]) & care) code = i + 1;
            }
        }
        for (uint16_t& p : g_RegPatterns) ++p;
    }

    for (int i = 0; i < 7; ++i) regs[i].write(saved[i]);
    if (code) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "FPGARegisterTest failed - code %d\n", code);
        ExcErrorMsg(32, __LINE__, kFile, msg);
    }
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
    dbgprintf("FPGATest_BRAM\n");
    const bool qw = m_QWRevision != 0;
    const bool third = !qw && m_FPGARevision >= 4;
    // The Quickwave area is larger than the standard pattern: the buffer
    // covers it whole.
    const uint32_t pattern_words = qw ? kQwAreaWords : kPatternWords;
    void* mem = m_flashapi_p ? m_flashapi_p->HostBufGet(pattern_words * 4) : nullptr;
    if (!mem) {
        ExcErrorMsg(32, __LINE__, kFile, "FPGATest_BRAM: no host buffer for the test pattern");
        return;
    }
    uint32_t* pattern = static_cast<uint32_t*>(mem);
    static const uint32_t kSeed[8] = {0x12345678, 0, 0xFFFFFFFF, 0x55555555,
                                      0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};
    for (uint32_t j = 0; j < pattern_words; ++j) pattern[j] = kSeed[j % 8];

    const reg::BoardAddr area1 = m_FPGA_BRAM_p, area2 = m_FPGA_BRAM2_p, area3 = m_FPGA_BRAM3_p;
    int code = 0;
    for (uint32_t r = 0; r < 1000 && !code; ++r) {
        if (qw) {
            if (!FillAndCheck(area1, kQwAreaWords, [r](uint32_t j) { return j * r; })) code = 2;
            continue;
        }
        if (!FillAndCheck(area1, kAreaWords, [r](uint32_t j) { return j * r; })) code = 1;
        if (third && !FillAndCheck(area3, kAreaWords, [r](uint32_t j) { return j * (r + 1); })) code = 2;
    }
    for (int pass = 0; pass < 100 && !code; ++pass) {
        if (qw) {
            if (!FillAndCheck(area1, kQwAreaWords, [pattern](uint32_t j) { return pattern[j]; })) code = 3;
        } else {
            if (!FillAndCheck(area1, kAreaWords, [pattern](uint32_t j) { return pattern[j]; })) code = 50;
            if (!FillAndCheck(area2, kDescriptorWords, [pattern](uint32_t j) { return pattern[j]; })) code = 51;
            if (third && !FillAndCheck(area3, kAreaWords, [pattern](uint32_t j) { return pattern[kAreaWords + j]; }))
                code = 52;
        }
        for (uint32_t j = 0; j < pattern_words; ++j) pattern[j] += uint32_t(std::rand());
    }

    const uint32_t zero_words = qw ? kQwAreaWords : kAreaWords;
    for (uint32_t j = 0; j < zero_words; ++j) reg::Write32(area1 + 4 * j, 0);
    if (!qw) {
        for (uint32_t j = 0; j < kDescriptorWords; ++j) reg::Write32(area2 + 4 * j, 0);
        if (third)
            for (uint32_t j = 0; j < kAreaWords; ++j) reg::Write32(area3 + 4 * j, 0);
    }
    m_flashapi_p->HostBufFree(mem);
    if (code) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Reset to solve: BRAM failed - code %d", code);
        ExcErrorMsg(32, __LINE__, kFile, msg);
    }
}
