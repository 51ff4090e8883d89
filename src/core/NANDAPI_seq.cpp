// NANDHardwareAPI: the NAND sequencer of the accelerated FPGAs.
//
// Per page the processor writes a five-word address descriptor, copies the
// page into one of two page buffers and collects the result of the previous
// page, so the device's busy time overlaps the next copy.
#include <cstdio>

#include "core/NANDAPI.h"
#include "glue/LM_Phapi.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
constexpr uint32_t kCtrlReset = 1u << 16;
constexpr uint32_t kStartProgram = 1u << 8;
constexpr uint32_t kStartCompare1 = 1u << 9;
constexpr uint32_t kStartCompare2 = 1u << 10;
constexpr uint32_t kSecondBuffer = 0x20000000u;
constexpr uint32_t kProgPolls = 1000001;
constexpr uint32_t kVerPolls = 100001;
// Reads of the timer before SM_Clear gives up waiting for its tick.
constexpr uint32_t kTickPatience = 1u << 20;
}  // namespace

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* p) {
    if (!p || !m_CTRL_REG) {
        ExcErrorMsg(32, __LINE__, kFile, p ? "not intialized" : "assert failed: pParms != NULL");
        return;
    }
    m_SMDataMask = 0;
    uint32_t cfg = (p->NumAddrBytes & 7u) | (p->TwoByteReadCmd ? 0x10u : 0u);
    m_SMDataWidth = uint8_t(p->DataWidth);
    if (p->DataWidth == 8) {
        cfg |= 0x300;
        m_SMDataMask = 0xFF;
        m_SMBufferUnit = m_FPGARevision >= 4 ? 0x4000 : 0x1000;
        m_QWBufferOffset = 0x2400;
    } else if (p->DataWidth == 16) {
        cfg |= 0x400;
        m_SMDataMask = 0xFFFF;
        m_SMBufferUnit = m_FPGARevision >= 4 ? 0x1000 : 0x800;
        m_QWBufferOffset = 0x1200;
    } else {
        ExcErrorMsg(32, __LINE__, kFile, "unsupported data width");
    }
    cfg |= (p->WaitStates << 12) & 0x7000u;

    // Each register is checked after a write elsewhere in the window, so the
    // read-back does not see the value still on the bus.
    m_SM_COUNT_REG.write(cfg);
    reg::Write32(m_FPGA_BRAM_p, 0);
    if (m_SM_COUNT_REG.read() != cfg) ExcErrorMsg(32, __LINE__, kFile, "SM_COUNT_REG verify fail");
    const uint32_t page = p->PageSize & 0xFFFFu;
    m_SM_START_ADDR_REG.write(page);
    reg::Write32(m_FPGA_BRAM_p, 0);
    if (m_SM_START_ADDR_REG.read() != page) ExcErrorMsg(32, __LINE__, kFile, "m_SM_START_ADDR_REG verify fail");

    const uint32_t count = m_SM_COUNT_REG.read();
    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              int(m_SM_START_ADDR_REG.read() & 0xFFFFu), int(count & 7u), int((count >> 4) & 1u),
              int((count >> 12) & 7u));

    if ((m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) && m_FPGARevision >= 6) {
        m_SM_BUSYWAIT_REG.write(p->BusyPollDelay * 48u);
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", int(m_SM_BUSYWAIT_REG.read()));
    } else if (p->BusyPollDelay != 0) {
        dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  int(p->BusyPollDelay));
    }
}

void NANDHardwareAPI::SM_Clear() {
    m_SM_CTRL_REG.set(kCtrlReset);
    // Hold the reset for one tick of the processor's timer (any change of
    // the counter is a tick; wrap-around needs no care then). A timer that
    // never moves must not hang the module: give up after a bound.
    const uint16_t start = reg::Read16(kTimerAddr);
    for (uint32_t i = 0; i < kTickPatience && reg::Read16(kTimerAddr) == start; ++i) {
    }
    m_SM_CTRL_REG.write(0);
    m_SM_START_ADDR_REG.write(0);
    if (m_SM_CTRL_REG.read() & 1u) ExcErrorMsg(32, __LINE__, kFile, "Clear: SM busy fail");
    if (m_SM_CTRL_REG.read() != 0) ExcErrorMsg(32, __LINE__, kFile, "Clear: SM reset failed");
    if (m_SM_COMP_Q_REG.read() != 0) ExcErrorMsg(32, __LINE__, kFile, "Clear: Compare result reset failed");
    if (m_SM_BITERR_REG.read() != 0) ExcErrorMsg(32, __LINE__, kFile, "Clear: BitError result reset failed");
}

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
    m_SM_SWITCH_MASK_REG[0].write(m_SMDataMask);
    m_SM_SWITCH_MASK_REG[1].write(m_PinFlags);
    m_SM_SWITCH_MASK_REG[2].write(m_PinFlags2);
    QW_DataInputSel(input);
    QW_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    for (const reg::Reg32& r : m_SM_SWITCH_MASK_REG) r.write(0);
    QW_DataInputSel(0);
    QW_SetBRAM_Mux(0);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    if (on)
        m_SM_COUNT_REG.set(1u << 5);
    else
        m_SM_COUNT_REG.clear(1u << 5);
}

void NANDHardwareAPI::SM_SetNandAddr(const uint32_t address[5], bool second) {
    if (!address) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: address != NULL");
        return;
    }
    const reg::BoardAddr desc = m_FPGA_BRAM2_p + (second ? 0x20u : 0u);
    for (uint32_t k = 0; k < 5; ++k) reg::Write32(desc + 4 * k, address[k]);
}

uint32_t NANDHardwareAPI::PageBufferBytes(bool) const {
    if (m_QWRevision > 0) return QW_PAGE_RAM_SIZE / 2;
    // From revision 4 on each buffer has an area of 2048 words of its own;
    // before, buffer 1 starts 4 KB into the first area.
    return m_FPGARevision >= 4 ? 0x2000u : 0x1000u;
}

void NANDHardwareAPI::CopyData2BRAM(const uint8_t* data, bool second, uint32_t bytes) {
    if (!data) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: data != NULL");
        return;
    }
    const uint32_t room = PageBufferBytes(second);
    if (bytes > room) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "CopyData2BRAM: %u bytes do not fit the page buffer", unsigned(bytes));
        ExcErrorMsg(32, __LINE__, kFile, msg);
        bytes = room;
    }
    const reg::BoardAddr dst = PageBufferAddr(second);
    const uint32_t whole = bytes / 4;
    reg::WriteBytes32(dst, data, whole);
    if (bytes % 4) {
        // The page ends inside a word: read no byte past it.
        uint8_t tail[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        for (uint32_t i = 0; i < bytes % 4; ++i) tail[i] = data[4 * whole + i];
        reg::Write32(dst + 4 * whole, be::Load32(tail));
    }
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t words, bool second) {
    m_SM_START_ADDR_REG.write((words & 0xFFFFu) | (second ? kSecondBuffer | (m_SMBufferUnit << 16) : 0u));
    if (m_QWRevision > 0) m_QW_OFFSET_REG.write(second ? m_QWBufferOffset : 0u);
    m_SM_CTRL_REG.set(kStartProgram);
}

uint32_t NANDHardwareAPI::SM_DataCompareBuff8(uint32_t words, bool second, bool first) {
    m_SM_START_ADDR_REG.write((words & 0xFFFFu) | (second ? kSecondBuffer | (m_SMBufferUnit << 16) : 0u));
    if (m_QWRevision > 0) m_QW_OFFSET_REG.write(second ? m_QWBufferOffset : 0u);
    m_SM_CTRL_REG.set(first ? kStartCompare1 : kStartCompare2);
    return 0;
}

void NANDHardwareAPI::PulseReset() {
    m_SM_CTRL_REG.set(kCtrlReset);
    m_SM_CTRL_REG.clear(kCtrlReset);
}

// Polls the status byte until it reads 0. Answers 0 then; else the result
// of the last status (0xFF sequencer failure, m | m << 4 for time-outs of
// the sockets in m) with its console line. The status word is left in
// *status.
uint8_t NANDHardwareAPI::WaitResult(uint32_t polls, const char* who, uint32_t* status) {
    uint32_t st = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        st = m_SM_CTRL_REG.read();
        if ((st & 0xFFu) == 0) {
            *status = st;
            return 0;
        }
    }
    *status = st;
    if (st & 1u) {
        dbgprintf("%s: SM timeout\n", who);
        return 0xFF;
    }
    if (st & 0xF0u) {
        const uint32_t m = (st & 0xF0u) >> 4;
        dbgprintf("%s: DUT timeout, mask 0x%X\n", who, unsigned(m));
        return uint8_t(m | (m << 4));
    }
    dbgprintf("%s: unexpected failure \n", who);
    return 0xFF;
}

uint8_t NANDHardwareAPI::SM_ProgData_GetResult() {
    uint32_t status = 0;
    const uint8_t r = WaitResult(kProgPolls, "ProgData_GetResult", &status);
    if ((status & 0xFFu) == 0) return 0;
    PulseReset();
    return r;
}

uint8_t NANDHardwareAPI::SM_VerData_GetResult() {
    uint32_t status = 0;
    uint32_t result = WaitResult(kVerPolls, "VerData_GetResult", &status);
    if ((status & 0xFFu) == 0) {
        result = m_SM_COMP_Q_REG.read();
    } else {
        result |= m_SM_COMP_Q_REG.read();
        PulseReset();
        result |= m_SM_COMP_Q_REG.read();
    }
    if (result > 0xFF) {
        dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", unsigned(result));
        ExcErrorMsg(32, __LINE__, kFile, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return uint8_t(result);
}
