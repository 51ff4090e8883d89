// NANDHardwareAPI: the Quickwave FPGA's page-RAM operations and its
// mass-storage engine, at register level.
#include <cstdio>

#include "core/NANDAPI.h"
#include "glue/LM_Phapi.h"
#include "platform/bytes.h"

namespace {
constexpr uint32_t kMsBusy = 1u << 10;
constexpr uint32_t kMsErrors[] = {1u << 11, 1u << 12, 1u << 13};
constexpr uint32_t kMsBuffer = 1u << 14;
constexpr uint32_t kMsStartLoad = 1u << 17;
constexpr uint32_t kMsWrap = 1u << 23;
constexpr uint32_t kMsPagesShift = 24;
constexpr uint32_t kMsPagesMask = 0x3Fu << kMsPagesShift;
constexpr uint32_t kMsMux = 3u << 30;
constexpr uint32_t kSmDataInput = 1u << 17;
constexpr uint32_t kWaitDonePolls = 750002;
}  // namespace

void NANDHardwareAPI::QW_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t words, uint32_t offset, bool first,
                                 bool setLength, bool second) {
    if (m_SM_CTRL_REG.read() & 1u) ExcErrorMsg(32, __LINE__, kFile, "QW_StartOp: SM is busy!");
    if (setLength) {
        const uint32_t len = m_SMDataWidth == 16 ? words * 2 : words;
        m_MS_LEN_REG.write(len);
        m_MS_LEN2_REG.write(len);
    }
    m_SM_START_ADDR_REG.write((words & 0xFFFFu) | (second ? 0x20000000u : 0u));
    const uint32_t off = offset % QW_PAGE_RAM_SIZE;
    m_QW_OFFSET_REG.write(m_SMDataWidth == 16 ? off / 2 : off);
    switch (op) {
    case AlgorithmTypes::PROGRAM:
        m_SM_CTRL_REG.set(1u << 8);
        break;
    case AlgorithmTypes::VERIFY:
    case AlgorithmTypes::BLANKCHECK:
        m_SM_CTRL_REG.set(first ? 1u << 9 : 1u << 10);
        break;
    default:
        break;
    }
}

void NANDHardwareAPI::QW_CopyBRAMBuffer(uint8_t* dest, uint32_t bytes, uint32_t byteAddr, bool setLength) {
    if (bytes % 4) ExcErrorMsg(32, __LINE__, kFile, "assert failed: (nBytes%4)==0");
    if (byteAddr % 4) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: (byte_addr%4)==0");
        byteAddr &= ~3u;  // the read-back RAM takes whole words only
    }
    if (setLength) {
        m_MS_LEN_REG.write(bytes);
        m_MS_LEN2_REG.write(bytes);
    }
    if (!dest) return;
    for (uint32_t k = 0; k < bytes / 4; ++k) {
        const uint32_t at = (byteAddr + 4 * k) % QW_PAGE_RAM_SIZE;
        be::Store32(dest + 4 * k, reg::Read32(kQwReadBackAddr + at));
    }
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    bool busy = true;
    for (uint32_t i = 0; i < kWaitDonePolls && busy; ++i) busy = (m_MS_CTRL_REG.read() & kMsBusy) != 0;
    if (busy) ExceptionThrow(553, __LINE__, kFile, nullptr);
    const uint32_t st = m_MS_CTRL_REG.read();
    for (uint32_t bit : kMsErrors)
        if (st & bit) ExceptionThrow(553, __LINE__, kFile, nullptr);
}

void NANDHardwareAPI::SD_MassStorageLoad(int pages) {
    if (m_MS_CTRL_REG.read() & kMsBusy) ExceptionThrow(553, __LINE__, kFile, nullptr);
    if (pages < 1 || pages > 64) {
        // The page field holds 1..64 pages; a wrapped count would load the
        // wrong amount of image data without a word.
        char msg[64];
        std::snprintf(msg, sizeof msg, "SD_MassStorageLoad: %d pages out of range", pages);
        ExcErrorMsg(32, __LINE__, kFile, msg);
        return;
    }
    reg::Modify32(m_MS_CTRL_REG.addr, kMsPagesMask | kMsStartLoad,
                  (uint32_t(pages - 1) << kMsPagesShift) | kMsStartLoad);
}

void NANDHardwareAPI::SD_MassStorageLoad(bool buffer) {
    reg::Modify32(m_MS_CTRL_REG.addr, kMsBuffer | kMsStartLoad, (buffer ? kMsBuffer : 0u) | kMsStartLoad);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages) {
    if (pages < 1 || pages > 64) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "SD_MassStorageSetNumPages: %d pages out of range", pages);
        ExcErrorMsg(32, __LINE__, kFile, msg);
        return;
    }
    reg::Modify32(m_MS_CTRL_REG.addr, kMsPagesMask, uint32_t(pages - 1) << kMsPagesShift);
}

void NANDHardwareAPI::QW_MassStorageSetBRAMAddr(uint32_t address) {
    if (m_MS_CTRL_REG.read() & kMsBusy) ExceptionThrow(553, __LINE__, kFile, "SM_BUSY\n");
    const uint32_t want = 2 * address;
    m_QW_BRAM_ADDR_REG.write(want);
    char msg[32];
    for (int i = 0; i < 10; ++i) {
        if (m_MS_CTRL_REG.read() & kMsBusy) {
            std::snprintf(msg, sizeof msg, "SM_BUSY: i=%03d\n", i);
            ExceptionThrow(553, __LINE__, kFile, msg);
        }
    }
    // The register keeps bits 0..2 to itself; only the rest must read back.
    const size_t matched = reg::PollEqual32(m_QW_BRAM_ADDR_REG.addr, want, ~7u, 10000);
    if (matched < 10000) {
        std::snprintf(msg, sizeof msg, "i=%03d\n", int(matched));
        ExceptionThrow(553, __LINE__, kFile, msg);
    }
}

void NANDHardwareAPI::QW_SetBRAM_Mux(int mode) {
    m_MS_CTRL_REG.clear(kMsMux);
    if (mode == 2)
        m_MS_CTRL_REG.set(1u << 31);
    else if (mode != 0)
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: false");
}

void NANDHardwareAPI::QW_MassStorageSetAddrWrapMode(int on) {
    if (on)
        m_MS_CTRL_REG.set(kMsWrap);
    else
        m_MS_CTRL_REG.clear(kMsWrap);
}

int NANDHardwareAPI::QW_MassStorageGetCurrentBRAMBuffer() { return (m_MS_CTRL_REG.read() & kMsBuffer) ? 1 : 0; }

void NANDHardwareAPI::QW_DataInputSel(int input) {
    if (input == 0)
        m_SM_CTRL_REG.clear(kSmDataInput);
    else if (input == 1)
        m_SM_CTRL_REG.set(kSmDataInput);
    else
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: false");
}

void NANDHardwareAPI::QW_Reset() {
    QW_MassStorageSetAddrWrapMode(0);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(16);
}
