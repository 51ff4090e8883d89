// StdNand bad-block marks: the blocks the scheme asks to mark bad, the
// combined reading, marking and reporting of SetBadBlockMarks, the filling
// and marking of factory bad blocks, and the evaluation of special
// bad-block-mark descriptors.
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/host_buffer.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/cpu.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

constexpr uint8_t kCmdProgram = 0x80;
constexpr uint8_t kCmdProgramConfirm = 0x10;
constexpr uint8_t kCmdErase = 0x60;
constexpr uint8_t kCmdEraseConfirm = 0xD0;

// Descriptor codes: 0 not part of the mark, 1..6 mark words (odd AND, even
// OR; 1/2 whole word, 3/4 low byte, 5/6 high byte), 15 the end.
constexpr uint16_t kCodeEnd = 15;
bool IsMarkCode(uint16_t c) { return c >= 1 && c <= 6; }
bool IsAndCode(uint16_t c) { return (c & 1u) != 0; }
// The compare mask of a mark code: the bits that are not compared.
uint16_t MaskOfCode(uint16_t c) { return c <= 2 ? 0x0000 : c <= 4 ? 0xFF00 : 0x00FF; }

// The large-page mark pattern: byte 5 of each 16-byte spare segment after
// 2048 main bytes is 0.
constexpr uint32_t kLargePageMainWords = 2048;
constexpr uint32_t kMarkBytes[] = {2053, 2069, 2085, 2101};

}  // namespace

// --- Special mark descriptors ------------------------------------------------------

uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* descriptor) {
    const uint16_t savedMask = reg::Read16(m_HostValues[7]);
    bool inverted = false;
    uint16_t active = 0;
    uint32_t v = 0;
    if (Feature("Bad Block Flag Type", &v) && v != 0) {
        uint32_t flag = 0;
        if (Feature("Special BB flag", &flag)) {
            // A socket is bad when its word equals the flag value.
            CompareRegSet(uint16_t(flag));
            inverted = true;
            for (int i = 0; i < kSockets; ++i)
                if (m_FlashAPI_p->SocketActiveGet(uint32_t(kSockets - i)) == 1) active = uint16_t(active | (1u << i));
        } else {
            Raise(552, __LINE__, "Cannot find Special BB mark");
        }
    }
    auto markWord = [&](uint16_t code) -> uint16_t {
        CompareMaskRegSet(MaskOfCode(code));
        uint16_t m = uint16_t(DataPortRead() & 0x0F);
        if (inverted) m = uint16_t(~m & 0x0F & active);
        return m;
    };
    auto finish = [&](uint16_t result) {
        CompareMaskRegSet(savedMask);
        CompareRegSet(0xFFFF);
        return result;
    };

    // The devices deliver one spare area: no more words than it holds are
    // read, whatever the descriptor says.
    const uint32_t limit = m_SpareWords;
    if (!descriptor) return finish(0);
    uint32_t i = 0;
    for (; i < limit && !IsMarkCode(descriptor[i]); ++i) {
        if (descriptor[i] == kCodeEnd) return finish(0);
        (void)DataPortRead();
    }
    if (i == limit) return finish(0);

    const uint16_t firstCode = descriptor[i++];
    uint16_t result = markWord(firstCode);
    if (IsAndCode(firstCode) && result == 0) {
        CompareMaskRegSet(savedMask);
        return 0;
    }
    for (; i < limit; ++i) {
        const uint16_t code = descriptor[i];
        if (code == kCodeEnd) break;
        if (!IsMarkCode(code)) {
            (void)DataPortRead();
            continue;
        }
        const uint16_t m = markWord(code);
        if (IsAndCode(code)) {
            result = uint16_t(result & m);
            if (result == 0) break;
        } else {
            result = uint16_t(result | m);
        }
    }
    return finish(result);
}

// --- New bad blocks ------------------------------------------------------------------

int StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice()) {
        Raise(553, __LINE__, "Unknown error calling ResetDie");
        return 1;
    }
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t pages = m_MarkBadPages <= 0 ? 0
                           : uint32_t(m_MarkBadPages) < m_PagesPerBlock ? uint32_t(m_MarkBadPages)
                                                                        : m_PagesPerBlock;
    const uint32_t dies = DieCount();
    for (int i = 0; i < kSockets; ++i) {
        if (!(active & (1u << i)) || !m_NewBadCnt_p || !m_NewBadBlk_p || !m_NewBadBlk_p[i]) continue;
        for (int k = 0; k < m_NewBadCnt_p[i]; ++k) {
            const uint32_t b = m_NewBadBlk_p[i][k];
            // Blocks outside the device are no blocks; factory bad ones keep
            // the factory's mark.
            if (b >= m_DevBlocks) continue;
            if (m_SavedBBMap_p && (m_SavedBBMap_p[b] & (1u << i))) continue;
            dbgprintf("DUT%d-%d, ", i, int(b));
            uint32_t dieBlock[kSockets], die[kSockets];
            BlockNumTranslate(b, nullptr, dieBlock, die);
            for (uint32_t d = 0; d < dies; ++d) {
                if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
                for (uint32_t p = 0; p < pages; ++p) {
                    bool off[kSockets];
                    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
                    DisableAllDutsExcept(i, off);
                    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
                    if (BlkAddSet(kCmdProgram, false, b, dieBlock, p, m_DevParms_p->ProgTimeoutDev, false) == 0) {
                        PageProgramGang(m_BlankPage_p, m_PageWords);
                        SendCommand(kCmdProgramConfirm);
                        cpu::IdleLoop(10);
                        BusyWait(m_DevParms_p->ProgTimeoutDev, PROGRAM, DeviceAddrCompute(b, p), true);
                    }
                    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
                    EnableDutsExcept(i, off);
                    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
                }
            }
        }
    }
    dbgprintf("\n");
    if (ResetDevice()) {
        Raise(553, __LINE__, "Unknown error calling ResetDie");
        return 1;
    }
    return 0;
}

int StdNand::SetBadBlockMarks() {
    dbgprintf("StdNand::SetBadBlockMarks()\n");
    if (!RoadReady(__LINE__)) return 6;
    return ReadMarkReportBadBlocks();
}

// --- Factory bad blocks ----------------------------------------------------------------

void StdNand::FillBadBlock() {
    HostBufHold zerosBuf(m_FlashAPI_p, m_PageBytes);
    uint8_t* zeros = zerosBuf.get();
    if (!zeros) {
        Raise(553, __LINE__, "No Enough Memory!");
        return;
    }
    std::memset(zeros, 0, m_PageBytes);
    const uint32_t dies = DieCount();
    for (uint32_t d = 0; d < dies; ++d) {
        const NandDieInfo* info = DieInfo(d);
        if (!info) continue;
        SwitchToDie(d, nullptr);
        for (uint32_t b = info->FirstBlock; b <= info->LastBlock && b < m_DevBlocks; ++b) {
            if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
            uint32_t dieBlock[kSockets];
            BlockNumTranslate(b, nullptr, dieBlock, nullptr);
            if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros()) {
                BlkAddSet(kCmdErase, false, b, dieBlock, 0, m_read_timeout, true);
                SendCommand(kCmdEraseConfirm);
                cpu::IdleLoop(100);
                // The next program must find the erase finished.
                BusyWait(m_DevParms_p->EraseTimeout, ERASE, DeviceAddrCompute(b, 0), true);
            }
            for (int k = 0; k < kSockets; ++k) {
                if (!IsBlockBad(uint32_t(k), b)) continue;
                for (uint32_t page = 0; page < 2 && page < m_PagesPerBlock; ++page) {
                    PageProgramDut(k, b, dieBlock, int(page), zeros, m_PageWords);
                    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
                    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
                }
            }
        }
    }
}

void StdNand::MarkBadBlock() {
    if (m_MainWords != kLargePageMainWords) {
        Raise(552, __LINE__, "MarkBadBlock() can only run with large page device!");
        return;
    }
    HostBufHold pageBuf(m_FlashAPI_p, m_PageBytes);
    uint8_t* page = pageBuf.get();
    if (!page) {
        Raise(553, __LINE__, "No Enough Memory!");
        return;
    }
    std::memset(page, 0xFF, m_PageBytes);
    for (uint32_t at : kMarkBytes)
        if (at < m_PageBytes) page[at] = 0;
    const uint32_t dies = DieCount();
    for (uint32_t d = 0; d < dies; ++d) {
        const NandDieInfo* info = DieInfo(d);
        if (!info) continue;
        SwitchToDie(d, nullptr);
        for (uint32_t b = info->FirstBlock; b <= info->LastBlock && b < m_DevBlocks; ++b) {
            if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
            uint32_t dieBlock[kSockets];
            BlockNumTranslate(b, nullptr, dieBlock, nullptr);
            for (int k = 0; k < kSockets; ++k) {
                if (!IsBlockBad(uint32_t(k), b)) continue;
                for (uint32_t p = 0; p < m_PagesPerBlock; ++p) PageProgramDut(k, b, dieBlock, int(p), page, m_PageWords);
                m_NandApi_p->PinSet(m_CePin, PIN_LOW);
            }
        }
    }
    pageBuf.Free();
    (void)ResetDevice();
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
}
