// StdNand power-up and power-down: supplies, pins, the identity check, the
// factory bad-block scan and the report of the bad blocks to the scheme; at
// power-down the check that no mark appeared during the job.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/cpu.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

// Host pins switched around the supplies.
constexpr uint32_t kPinPower = 12;
constexpr uint32_t kPinAux = 179;
// The adapter of this device number has no pin 179.
constexpr uint32_t kDeviceNoAuxPin = 531;

// DieFlags bit 31: the third supply comes on before the first.
constexpr uint32_t kDieVppFirst = 1u << 31;

// GetBlocksToMarkBad: the scheme has no blocks to mark.
constexpr int kNothingToMark = 2;
constexpr int kSafetyIdAttempts = 256;

}  // namespace

// --- PowerUp -------------------------------------------------------------------

int StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp\n");
    if (!m_NandApi_p || !m_bb_mgr_p || !m_PrimaryBadBlockInfo_p || !m_SecondaryBadBlockInfo_p) {
        // Initialize never completed: there is no hardware layer or scheme
        // to power up with.
        Raise(32, __LINE__, "not intialized");
        return 6;
    }
    ReclaimBusLines();
    SetUpPrePowerUp();

    const DEVPARMS& p = *m_DevParms_p;
    if (p.DieFlags & kDieVppFirst) {
        m_FlashAPI_p->PowerSupply3Set(p.VppLevel, false);
        m_FlashAPI_p->PowerSupply1Set(p.VccLevel, false);
    } else {
        m_FlashAPI_p->PowerSupply1Set(p.VccLevel, false);
        m_FlashAPI_p->PowerSupply3Set(p.VppLevel, false);
    }
    m_FlashAPI_p->PowerSupply2Set(p.VccqLevel, true);

    const int result = SetUpPostPowerUp();
    m_QwState1 = m_QwState2 = 0xFFFFFFFFu;
    return result;
}

void StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    m_DutMask = 0;
    m_OpState = 0xFF;
    SetChipECC(0xF0);
    for (uint32_t& v : m_SktVerifyStat) v = 0xFFFFFFFFu;
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    m_bBBMapValid = false;

    if (m_NandApi_p->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_NandApi_p->SetFPGADefaults();
        m_NandApi_p->SM_InitNandParameters(&parms);
    }
    m_NandApi_p->InitPins(m_CePin, m_WePin, m_OePin, m_AlePin, m_ClePin);

    if (m_FlashAPI_p->PinAvailableCheck(m_pinSE)) m_FlashAPI_p->PinLevelSet(m_pinSE, 0, 0, 0);
    m_FlashAPI_p->PinLevelSet(kPinPower, 0, 0, 0);
    if (m_DevParms_p->DeviceNum != kDeviceNoAuxPin) m_FlashAPI_p->PinLevelSet(kPinAux, 0, 0, 0);
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
}

int StdNand::SetUpPostPowerUp() {
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    cpu::IdleLoop(10000);

    SwitchToDie(0, nullptr);
    m_FlashAPI_p->PinLevelSet(kPinPower, 1, 0, 0);
    if (m_DevParms_p->DeviceNum != kDeviceNoAuxPin) m_FlashAPI_p->PinLevelSet(kPinAux, 0, 0, 0);
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);

    m_FlashAPI_p->DevicePowerStateSet(1);
    delay(10);

    if (ResetDevice()) {
        Raise(553, __LINE__, "Unknown error calling ResetDie");
        return 6;
    }
    // The loop fails the sockets that do not answer; the scan goes on with
    // the others.
    if (!m_bNoSafetyIdCheck) (void)IDCheckLoop(kSafetyIdAttempts);

    if (ReadMarkReportBadBlocks() != 0) return 6;

    if (ResetDevice()) {
        Raise(553, __LINE__, "Unknown error calling ResetDie");
        return 6;
    }
    // The program flags the last job's pre-programming cleared go back to
    // the host before the next job.
    PreProgVeriBlocksFlagRestore();
    return 0;
}

int StdNand::ReadMarkReportBadBlocks() {
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p)) {
        Raise(553, __LINE__, "Unknown error calling BadBlockMemUpdate");
        return 6;
    }

    m_MarkBadResult = uint32_t(m_bb_mgr_p->GetBlocksToMarkBad(m_NewBadCnt_p, m_NewBadBlk_p, m_BlankPage_p,
                                                               &m_MarkBadPages));
    if (int(m_MarkBadResult) != kNothingToMark) {
        if (m_SavedBBMap_p) {
            Raise(553, __LINE__, "Memory Leak Detected");
            return 6;
        }
        // The factory map as read: the marking road must not write blocks
        // that were bad before the scheme's own were added.
        m_SavedBBMap_p = new uint8_t[m_DevBlocks];
        std::memcpy(m_SavedBBMap_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }
    m_bBBMapValid = true;

    m_bb_mgr_p->NewDevicesNotify();
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        const uint8_t sockets = m_PrimaryBadBlockInfo_p[b];
        if (sockets == 0) continue;
        if (m_bb_mgr_p->ReportBadBlock(sockets, b) != 0) {
            Raise(553, __LINE__, "Unknown error calling ReportBadBlock");
            return 6;
        }
    }
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify()) {
        Raise(553, __LINE__, "unexpected number or position of bad blocks see eventlog");
        return 6;
    }
    return 0;
}

void StdNand::AddNewBadBlocksToTable(uint8_t* map) {
    if (!map || !m_NewBadCnt_p || !m_NewBadBlk_p) return;
    const uint16_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (int i = 0; i < kSockets; ++i) {
        if (!(active & (1u << i))) continue;
        const uint32_t* list = m_NewBadBlk_p[i];
        const int count = m_NewBadCnt_p[i];
        if (!list || count <= 0) continue;
        for (int k = 0; k < count; ++k)
            if (list[k] < m_DevBlocks) map[list[k]] = uint8_t(map[list[k]] | (1u << i));
    }
}

// --- PowerDown -----------------------------------------------------------------

int StdNand::PowerDown() {
    dbgprintf("StdNand::PowerDown()\n");
    if (!m_FlashAPI_p) return 0;
    if (m_NandApi_p) {
        ReclaimBusLines();
        SwitchToDie(0, nullptr);
        (void)ResetDevice();
    }

    // Marks compared only against a map that a power-up's scan completed.
    const bool maps = m_PrimaryBadBlockInfo_p && m_SecondaryBadBlockInfo_p;
    if (m_NandApi_p && m_bb_mgr_p && maps && m_bBBMapValid && m_bCheckBBMarkInImage &&
        m_FlashAPI_p->SysEvtChk() == 0 && BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
        if (m_MarkBadResult == 1 || (int(m_MarkBadResult) != kNothingToMark && m_bReadDone))
            AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
        const uint8_t active = uint8_t(theLM_Phapi.ActiveDUTMaskGet() & 0xFFu);
        uint8_t changed = 0;
        for (uint32_t b = 0; b < m_DevBlocks; ++b) {
            const uint8_t was = m_PrimaryBadBlockInfo_p[b];
            const uint8_t now = m_SecondaryBadBlockInfo_p[b];
            if (((was ^ now) & active) == 0) continue;
            char text[100];
            std::snprintf(text, sizeof text, "Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n",
                          int(b), unsigned(was), unsigned(now));
            Log(text);
            changed = uint8_t(changed | ((was ^ now) & active));
        }
        if (changed) MisCompare(READ, changed, 0, 0);
    }
    m_bReadDone = false;

    if (maps) {
        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    }
    m_bBBMapValid = false;
    delete[] m_SavedBBMap_p;
    m_SavedBBMap_p = nullptr;
    if (m_BlankPage_p) std::memset(m_BlankPage_p, 0xFF, m_PageBytes);
    if (m_bb_mgr_p) m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_NewBadCnt_p, m_NewBadBlk_p);

    if (m_NandApi_p) m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    m_FlashAPI_p->PinLevelSet(kPinPower, 0, 0, 0);
    cpu::IdleLoop(1000);
    m_FlashAPI_p->DevicePowerStateSet(0);

    m_FlashAPI_p->PowerSupply1Set(0, false);
    m_FlashAPI_p->PowerSupply2Set(0, false);
    m_FlashAPI_p->PowerSupply3Set(0, true);

    if (m_NandApi_p && m_NandApi_p->SpeedUpInstalled()) m_NandApi_p->QW_Reset();
    return 0;
}
