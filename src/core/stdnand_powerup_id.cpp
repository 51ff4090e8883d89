// StdNand identity checks (the host's IDCheck and the safety loop of the
// power-up) and the single-socket page program of the mark writes.
#include <cstdio>
#include <cstring>

#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "platform/cpu.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

constexpr uint8_t kCmdReadId = 0x90;
constexpr uint8_t kCmdProgram = 0x80;
constexpr uint8_t kCmdProgramConfirm = 0x10;

// DieFlags bit 1: the device wants one identity read before the one that
// counts.
constexpr uint32_t kDieExtraIdRead = 1u << 1;
// Flags bit 1: a die reset after every identity read of the safety loop.
constexpr uint32_t kFlagResetAfterId = 1u << 1;
// Error address base of the extra identities.
constexpr uint32_t kExtraIdAddr = 0xED00;

}  // namespace

void StdNand::IdentityRead() {
    SendCommand(kCmdReadId);
    static const uint16_t kZero[kSockets] = {0, 0, 0, 0};
    SendAddressCycle(kZero);
}

void StdNand::AppendSocketList(char* text, size_t size, uint8_t mask) {
    for (int i = kSockets - 1; i >= 0; --i) {
        if (!(mask & (1u << i))) continue;
        const size_t used = std::strlen(text);
        if (used + 1 >= size) return;
        std::snprintf(text + used, size - used, "%d, ", kSockets - i);
    }
}

// --- IDCheck ---------------------------------------------------------------------

int StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    if (!m_NandApi_p) {
        Raise(32, __LINE__, "not intialized");
        return 0;
    }
    SwitchToDie(0, nullptr);
    bool ok = true;
    const uint32_t dies = DieCount();
    for (uint32_t d = 0; d < dies && ok; ++d) {
        SwitchToDie(d, nullptr);
        // The die switch sets the identity the die answers with.
        const uint16_t maker = m_DevParms_p->MakerId;
        const uint16_t device = m_DevParms_p->DeviceId;
        m_NandApi_p->PinSet(m_CePin, PIN_LOW);
        if (m_DevParms_p->DieFlags & kDieExtraIdRead) {
            IdentityRead();
            CompareRegSet(maker);
            (void)DataPortRead();
        }
        IdentityRead();
        CompareRegSet(maker);
        CompareMaskRegSet(m_BusCompMask);
        uint8_t m = uint8_t(DataPortRead() & 0xFF);
        if (m && MisCompare(IDCHECK, m, 0, maker) == 0) ok = false;
        if (ok) {
            CompareRegSet(device);
            m = uint8_t(DataPortRead() & 0xFF);
            if (m && MisCompare(IDCHECK, m, 0, device) == 0) ok = false;
        }
        const uint32_t extra = m_ExtraIdCnt <= 10 ? m_ExtraIdCnt : 10;
        for (uint32_t j = 0; j < extra && ok; ++j) {
            CompareRegSet(m_ExtraId[j]);
            m = uint8_t(DataPortRead() & 0xFF);
            if (m && MisCompare(IDCHECK, m, kExtraIdAddr + j, m_ExtraId[j]) == 0) ok = false;
        }
    }
    // A refusal ends the check too, but never with the devices left in
    // identity output.
    if (ResetDevice()) ok = false;
    return ok ? 1 : 0;
}

bool StdNand::IDCheckLoop(int count) {
    char text[120];
    std::snprintf(text, sizeof text, "StdNand::IDCheckLoop: count = %d", count);
    Log(text);
    SwitchToDie(0, nullptr);
    CompareMaskRegSet(m_BusCompMask);
    bool ok = true;
    const uint32_t dies = DieCount();
    for (uint32_t d = 0; d < dies && ok; ++d) {
        SwitchToDie(d, nullptr);
        const uint16_t maker = m_DevParms_p->MakerId;
        const uint16_t device = m_DevParms_p->DeviceId;
        for (int j = 0; j < count; ++j) {
            m_NandApi_p->PinSet(m_CePin, PIN_LOW);
            if (m_DevParms_p->DieFlags & kDieExtraIdRead) {
                IdentityRead();
                CompareRegSet(maker);
                (void)DataPortRead();
            }
            IdentityRead();
            // The data pins are driven against the device: a socket whose
            // bus lines are stuck or shorted shows in the identity.
            m_NandApi_p->SetDataPins(j % 2 == 0 ? 0xFFFF : 0x0000, true);
            // A die reset of the attempt before left the ready-bit mask in
            // the register.
            CompareMaskRegSet(m_BusCompMask);
            CompareRegSet(maker);
            uint16_t expected = maker;
            uint8_t m = uint8_t(DataPortRead() & 0xFF);
            if (m == 0) {
                CompareRegSet(device);
                expected = device;
                m = uint8_t(DataPortRead() & 0xFF);
            }
            if (m) {
                if (MisCompare(IDCHECK, m, 0, expected) == 0) ok = false;
                std::snprintf(text, sizeof text, "StdNand::IDCheckLoop(): failed on socket(s): ");
                AppendSocketList(text, sizeof text, m);
                Log(text);
            }
            if ((m_DevParms_p->Flags & kFlagResetAfterId) && ResetDie()) ok = false;
            if (!ok) break;
            m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
        }
    }
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    if (ResetDevice()) ok = false;
    return ok;
}

// --- Single-socket page program ------------------------------------------------------

int StdNand::PageProgramDut(int socket, uint32_t block, const uint32_t* blocks, int page, const uint8_t* data,
                            uint32_t length) {
    if (!data || !blocks || socket < 0 || socket >= kSockets || page < 0) return 0;
    bool disabled[kSockets];
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    DisableAllDutsExcept(socket, disabled);
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);

    const uint32_t p = uint32_t(page);
    int result = 0;
    if (BlkAddSet(kCmdProgram, false, block, blocks, p, m_DevParms_p->ProgTimeoutDev, false)) {
        result = 2;
    } else if (m_FlashAPI_p->SysEvtChk()) {
        result = 1;
    } else {
        PageProgramGang(data, length);
        SendCommand(kCmdProgramConfirm);
        cpu::IdleLoop(10);
        // Waits for the program and reads its status as every program does:
        // a socket that failed it is reported, not passed over.
        const uint8_t failed = ProgramStatusPoll(m_DevParms_p->ProgTimeoutDev);
        if (failed && MisCompare(PROGRAM, failed, DeviceAddrCompute(block, p), uint16_t(m_ReadyBit | 0x80)) == 0)
            result = 6;
    }

    EnableDutsExcept(socket, disabled);
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    return result;
}
