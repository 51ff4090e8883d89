// StdNand block translation, dies, socket switching and resets.
#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"

using namespace AlgorithmTypes;

namespace {

constexpr uint8_t kCmdReset = 0xFF;
constexpr uint32_t kSocketOn = 1;
constexpr uint32_t kSocketOff = 4;
constexpr uint32_t kAllSockets = 0xFF;

// DieFlags: a die's blocks are addressed relative to its first block.
constexpr uint32_t kDieSubtractStart = 1u << 12;
// Flags: a data cycle of 0xFF before the sockets are switched.
constexpr uint32_t kFlagDataBeforeSwitch = 1u << 5;

}  // namespace

// --- Block translation ------------------------------------------------------------

int StdNand::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t* dieBlock, uint32_t* die) {
    const bool inside = m_bb_mgr_p &&
                        (logical < m_bb_mgr_p->NumBlocksProgGet() || logical < m_bb_mgr_p->NumBlocksReadGet());
    uint32_t working[kSockets];
    for (int s = 0; s < kSockets; ++s) {
        working[s] = (phys && !inside) ? phys[s] : logical;
        if (dieBlock) dieBlock[s] = working[s];
        if (phys) phys[s] = working[s];
        if (die) die[s] = 0;
    }
    if (phys && inside) m_bb_mgr_p->BlockNumTranslate(logical, working);

    const uint32_t dies = DieCount();
    const bool subtract = (m_DevParms_p->DieFlags & kDieSubtractStart) != 0;
    for (int s = 0; s < kSockets; ++s) {
        if (phys) phys[s] = working[s];
        for (uint32_t d = 0; d < dies; ++d) {
            const NandDieInfo* info = DieInfo(d);
            if (!info || working[s] < info->FirstBlock || working[s] > info->LastBlock) continue;
            if (die) die[s] = d;
            if (dieBlock) dieBlock[s] = working[s] - (subtract ? info->FirstBlock : 0);
            break;
        }
    }
    return 1;
}

// --- Dies ---------------------------------------------------------------------------

const NandDieInfo* StdNand::DieInfo(uint32_t die) const {
    if (!m_DieInfo_p || die >= DieCount()) return nullptr;
    // Initialize's own description has room for its entries only.
    if (m_bOwnDieInfo && die >= uint32_t(kDefaultDieEntries)) return nullptr;
    return &m_DieInfo_p[die];
}

bool StdNand::CheckDieExist(uint32_t die, const uint32_t* dies) {
    if (DieCount() == 1 || !dies) return true;
    for (int s = 0; s < kSockets; ++s)
        if (dies[s] == die) return true;
    return false;
}

int StdNand::SwitchToDie(uint32_t die, const uint32_t* dies) {
    if (DieCount() == 1) return 1;
    const NandDieInfo* info = DieInfo(die);
    // A die the description does not hold has no socket to serve.
    if (!info) return 0;
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    uint32_t keep = kAllSockets;
    if (dies) {
        keep = 0;
        for (int s = 0; s < kSockets; ++s)
            if (dies[s] == die) keep |= 1u << s;
    }
    if (!SetDutsState(keep)) return 0;
    m_CePin = info->CePin;
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    m_DevParms_p->DeviceId = uint16_t(info->DeviceId);
    return 1;
}

// --- Sockets --------------------------------------------------------------------------

uint32_t StdNand::GetSocketEnumFromWord(uint16_t n) { return n <= 4 ? n : 0; }

bool StdNand::SetDutsState(uint32_t keep) {
    if (m_DevParms_p->Flags & kFlagDataBeforeSwitch) DataPortWrite(0xFF);
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet() & 0xFFu;
    int count = 0;
    for (int i = 0; i < kSockets; ++i)
        if (active & (1u << i)) ++count;

    for (int i = 0; i < kSockets; ++i) {
        const uint32_t bit = 1u << i;
        const uint32_t n = GetSocketEnumFromWord(uint16_t(BadBlockMgr::SocketNumChange(uint32_t(i + 1))));
        if (!(keep & bit) && (active & bit)) {
            m_FlashAPI_p->DUTEnableSet(kSocketOff, n);
            m_DutMask |= bit;
            --count;
            if (m_bLegacyDevice) {
                m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
                m_NandApi_p->PinSet(m_CePin, PIN_LOW);
            }
        } else if ((keep & bit) && !(active & bit) && (m_DutMask & bit)) {
            m_FlashAPI_p->DUTEnableSet(kSocketOn, n);
            m_DutMask &= ~bit;
            ++count;
            if (m_bLegacyDevice) m_NandApi_p->PinSet(m_CePin, PIN_LOW);
        }
    }
    return count > 0;
}

void StdNand::DisableAllDutsExcept(int keep, bool* disabled) {
    for (int i = 0; i < kSockets; ++i) {
        const uint32_t n = uint32_t(kSockets - i);
        disabled[i] = false;
        if (i != keep && m_FlashAPI_p->SocketActiveGet(n) == 1) {
            m_FlashAPI_p->DUTEnableSet(kSocketOff, n);
            disabled[i] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int keep, bool* disabled) {
    for (int i = 0; i < kSockets; ++i)
        if (i != keep && disabled[i]) m_FlashAPI_p->DUTEnableSet(kSocketOn, uint32_t(kSockets - i));
}

// --- Resets -------------------------------------------------------------------------------

int StdNand::ResetDevice() {
    int result = 0;
    const uint32_t dies = DieCount();
    for (uint32_t d = 0; d < dies && result == 0; ++d) {
        SwitchToDie(d, nullptr);
        result |= ResetDie();
    }
    SwitchToDie(0, nullptr);
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    return result;
}

int StdNand::ResetDie() {
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    SendCommand(kCmdReset);
    if (BusyWait(m_ProgTimeout, READ, 0, true)) return 1;
    // A read of block 0 page 0 leaves the devices in read mode.
    static const uint32_t kBlockZero[kSockets] = {0, 0, 0, 0};
    const int failed = BlkAddSet(0x00, true, 0, kBlockZero, 0, m_read_timeout, false);
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    return failed ? 1 : 0;
}
