// StdNand address cycles, the sequencer's address descriptors, the busy wait
// and the per-socket failure report.
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/cpu.h"
#include "platform/regs.h"

using namespace AlgorithmTypes;

namespace {

constexpr uint8_t kCmdReset = 0xFF;
constexpr uint8_t kCmdReadStatus = 0x70;
constexpr uint32_t kPollSpin = 10;

// Flags34: pulse the chip enable after the command of an address phase.
constexpr uint32_t kF34CePulse = 1u << 16;
// Flags34: address cycles run with external interrupts masked.
constexpr uint32_t kF34MaskAddrIrq = 1u << 8;
// DieFlags: repeat the status command before every poll.
constexpr uint32_t kDieStatusEachPoll = 1u << 1;

}  // namespace

// --- Bus primitives -----------------------------------------------------------

void StdNand::SendCommand(uint8_t cmd) { m_NandApi_p->CommandWrite(cmd); }

void StdNand::SendAddressCycle(const uint16_t bytes[kSockets]) {
    // No interrupt handler may touch the FPGA between the per-socket address
    // registers and the cycle that takes them.
    if (m_DevParms_p->Flags34 & kF34MaskAddrIrq) {
        const uint32_t saved = cpu::DisableInterrupts();
        m_NandApi_p->AddrWriteSet(bytes);
        cpu::RestoreInterrupts(saved);
    } else {
        m_NandApi_p->AddrWriteSet(bytes);
    }
}

// The data port is the host's second value (the hardware layer's data
// register); the compare and compare-mask registers are the seventh and
// eighth host values cached by ZorvAlgorithm::Initialize.
uint16_t StdNand::DataPortRead() { return reg::Read16(m_HostValues[1]); }

void StdNand::DataPortWrite(uint16_t value) { m_NandApi_p->DataWriteBuff16(&value, 1); }

void StdNand::CompareRegSet(uint16_t value) { reg::Write16(m_HostValues[6], value); }

void StdNand::CompareMaskRegSet(uint16_t mask) { reg::Write16(m_HostValues[7], mask); }

// --- Address bytes ---------------------------------------------------------------

uint32_t StdNand::AddressBytes(uint32_t row, uint8_t* bytes, uint32_t* first) const {
    uint32_t columns, cycles;
    switch (m_AleStyle) {
    case 0: columns = 1; cycles = 3; break;
    case 1: columns = 1; cycles = 4; break;
    case 2: case 4: columns = 2; cycles = 4; break;
    case 3: case 5: case 6: case 7: columns = 2; cycles = 5; break;
    default: *first = 0; return 0;
    }
    for (uint32_t i = 0; i < columns; ++i) bytes[i] = 0;
    for (uint32_t i = 0; i < 4; ++i) bytes[columns + i] = uint8_t(row >> (8 * i));
    *first = columns;
    return cycles;
}

int StdNand::BlkAddSet(uint8_t cmd, bool wait, uint32_t block, const uint32_t* blocks, uint32_t page,
                       uint32_t timeout, bool rowOnly) {
    const uint32_t addr = DeviceAddrCompute(block, page);
    if (BusyWait(timeout, READ, addr, true)) return 1;

    if ((m_Flag0 && cmd == 0x80) || (m_Flag2 && (cmd == 0x00 || cmd == 0x30))) {
        m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
        m_NandApi_p->PinSet(m_CePin, PIN_LOW);
        SendCommand(kCmdReset);
        if (BusyWait(m_ProgTimeout, READ, 0, true)) return 1;
    }

    uint8_t bytes[kSockets][6];
    uint32_t cycles = 0, rowFirst = 0;
    for (int s = 0; s < kSockets; ++s)
        cycles = AddressBytes(blocks[s] * m_PagesPerBlock + (page & 0xFFFFu), bytes[s], &rowFirst);

    if (m_AleStyle <= 7) {
        SendCommand(cmd);
        if (m_DevParms_p->Flags34 & kF34CePulse) {
            m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
            m_NandApi_p->PinSet(m_CePin, PIN_LOW);
        }
        for (uint32_t k = rowOnly ? rowFirst : 0; k < cycles; ++k) {
            const uint16_t cycle[kSockets] = {bytes[0][k], bytes[1][k], bytes[2][k], bytes[3][k]};
            SendAddressCycle(cycle);
        }
    }

    if (wait) {
        if (BusyWait(timeout, READ, addr, true)) return 1;
        // The status reads left the devices in status output.
        SendCommand(cmd);
    }
    return 0;
}

int StdNand::BlkAddSet(uint8_t cmd, bool wait, uint32_t block, uint32_t page, uint32_t timeout, bool rowOnly) {
    // A block outside the scheme's ranges is taken as physical: start from it.
    uint32_t phys[kSockets] = {block, block, block, block};
    uint32_t dieBlock[kSockets];
    BlockNumTranslate(block, phys, dieBlock, nullptr);
    return BlkAddSet(cmd, wait, block, dieBlock, page, timeout, rowOnly);
}

void StdNand::GenerateDevAddr(const uint32_t* blocks, uint32_t page, uint32_t* out) {
    if (m_AleStyle > 7) return;
    const uint32_t columns = m_AleStyle <= 1 ? 1 : 2;
    for (int k = 0; k < 5; ++k) out[k] = 0;
    for (int s = 0; s < kSockets; ++s) {
        const uint32_t row = blocks[s] * m_PagesPerBlock + (page & 0xFFFFu);
        for (uint32_t k = 0; k < 3; ++k) out[columns + k] |= ((row >> (8 * k)) & 0xFFu) << (8 * s);
    }
}

// --- Busy wait and failure reports --------------------------------------------------

int StdNand::BusyWait(uint32_t count, DEV_OP_E op, uint32_t addr, bool report) {
    CompareRegSet(m_ReadyBit);
    CompareMaskRegSet(uint16_t(~m_ReadyBit));
    SendCommand(kCmdReadStatus);
    if (count == 0) return 0;

    // The time-out is a number of polls, not a time.
    uint16_t busy = 0;
    for (uint32_t poll = 1;; ++poll) {
        busy = DataPortRead();
        if (busy == 0) return 0;
        if (poll == count) break;
        if (m_DevParms_p->DieFlags & kDieStatusEachPoll) SendCommand(kCmdReadStatus);
        cpu::IdleLoop(kPollSpin);
    }
    if (report && MisCompare(op, uint8_t(busy & 0xFF), addr, 0) == 0) return 1;
    return 0;
}

int StdNand::MisCompare(DEV_OP_E op, uint8_t sockets, uint32_t addr, uint16_t data) {
    if (sockets == 0) return m_DutMask != 0 ? 1 : 0;
    theLM_Phapi.SocketFailStatusSet(op, sockets, addr);
    const int answer = m_FlashAPI_p->DUTErrorSet(op, sockets, addr, data);
    return m_DutMask != 0 ? 1 : (answer & 0xFF);
}
