// StdNand factory bad-block scan: the identity check before each block, the
// scheme's mark styles or the plain reading of the mark pages, the queries
// on the map.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/cpu.h"
#include "platform/ose.h"
#include "platform/regs.h"

using namespace AlgorithmTypes;

namespace {

// The mark scan reads in one of two forms. When TwoByteRead() is true it sends 0x00, the address
// and 0x30; otherwise it sends 0x50 and the address, with no confirm.
constexpr uint8_t kCmdRead = 0x00;
constexpr uint8_t kCmdReadConfirm = 0x30;
constexpr uint8_t kCmdReadSpare = 0x50;
constexpr uint8_t kCmdReset = 0xFF;

// Values of m_BBMarkStyle that BadBlockMemUpdate() hands to the scheme's own scans; with another
// value it goes straight to ScanDefault().
constexpr uint32_t kBBMarkPageCheck = 1;
constexpr uint32_t kBBMarkTable = 2;

// DieFlags bit 1: after a block whose mark was found, the next block goes
// without the identity check (the device wants its own command pairs).
constexpr uint32_t kDieExtraIdRead = 1u << 1;
// DieFlags bits 4..6: which pages hold the factory mark.
constexpr uint32_t kMarkLastPage = 0x10;
constexpr uint32_t kMarkSecondLast = 0x20;
constexpr uint32_t kMarkFirstPage = 0x40;
// Flags bit 6: a device reset before every mark page.
constexpr uint32_t kFlagResetBeforeMark = 1u << 6;
// Flags34 bit 16: a chip-enable pulse after the command of an address phase;
// bit 4: the read confirm again after the return to data output.
constexpr uint32_t kF34CePulse = 1u << 16;
constexpr uint32_t kF34ConfirmAgain = 1u << 4;
// OptionFlagGet selector: the 8-bit mark of a 16-bit device is the low byte
// of its word (else the high byte).
constexpr uint32_t kOption8BitMarkLow = 8;

}  // namespace

// --- Mark pages ------------------------------------------------------------------

int StdNand::GetBBMarkPages(int) {
    const uint32_t bits = m_DevParms_p->DieFlags & (kMarkFirstPage | kMarkSecondLast | kMarkLastPage);
    // Without a page flag two pages are read, and GetRealBBMarkPage() then maps index 0 and 1 to
    // pages 0 and 1.
    if (bits == 0) return 2;
    int n = 0;
    // b &= b - 1 clears the lowest set bit, so the loop runs once per flag: 0x50 becomes 0x40,
    // then 0, and n is 2.
    for (uint32_t b = bits; b; b &= b - 1) ++n;
    return n;
}

// Turns the index j, from 0 to GetBBMarkPages() - 1, into a page of the block. The first page
// takes the first index, the last page the final one, and the second-last page what remains. With
// all three flags and 64 pages, 0, 1, 2 give pages 0, 62, 63; with 0x30 alone, 0 and 1 give 62 and
// 63.
int StdNand::GetRealBBMarkPage(int block, int j) {
    const uint32_t bits = m_DevParms_p->DieFlags & (kMarkFirstPage | kMarkSecondLast | kMarkLastPage);
    if (bits == 0) return j;
    const int pages = int(m_PagesPerBlock);
    if (j == 0 && (bits & kMarkFirstPage)) return 0;
    if ((bits & kMarkLastPage) && j == GetBBMarkPages(block) - 1) return pages - 1;
    if (bits & kMarkSecondLast) return pages - 2;
    return j;
}

bool StdNand::IsBlockBad(uint32_t socket, uint32_t block) {
    if (block >= m_DevBlocks) {
        Raise(32, __LINE__, "assert failed: nBlockNum<m_DevBlocks");
        return false;
    }
    // False is also the answer when no map is loaded or the socket is out of range, so it does not
    // prove that a block is good.
    if (!m_PrimaryBadBlockInfo_p || socket >= uint32_t(kSockets)) return false;
    // The map has one byte per block with bit s for socket s: 0x05 means the block is bad on
    // sockets 0 and 2.
    return (m_PrimaryBadBlockInfo_p[block] >> socket) & 1u;
}

// --- Scan --------------------------------------------------------------------------

void StdNand::ScanRestore() {
    // The page-check scan leaves its last per-word mask in the register, so the bus mask is
    // written back here.
    CompareMaskRegSet(m_BusCompMask);
    m_FlashAPI_p->ScanModeSet(1);
}

// Returns 0 when the scan may go on and 1 when it must stop. A mismatch does not stop it by
// itself: MisCompare() decides, and a nonzero answer lets the scan continue.
int StdNand::ScanIdCheck(uint32_t block) {
    IdentityRead();
    if (m_DevParms_p->DieFlags & kDieExtraIdRead) IdentityRead();
    CompareMaskRegSet(m_BusCompMask);
    uint16_t expected = m_DevParms_p->MakerId;
    CompareRegSet(expected);
    uint8_t m = uint8_t(DataPortRead() & 0xFF);
    // The device code is read only if no socket failed on the maker code. m and expected therefore
    // belong to the same compare when they are reported below.
    if (m == 0) {
        expected = m_DevParms_p->DeviceId;
        CompareRegSet(expected);
        m = uint8_t(DataPortRead() & 0xFF);
    }
    if (m == 0) return 0;
    char text[140];
    std::snprintf(text, sizeof text, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                  int(block));
    AppendSocketList(text, sizeof text, m);
    Log(text);
    return MisCompare(IDCHECK, m, 0, expected) == 0 ? 1 : 0;
}

// Fills map with one byte of socket bits per block and returns 0, or 1 if the scan was stopped.
// The scheme's style runs first if one is set; ScanDefault() runs when the scheme gave no map.
// Once the scan mode is switched to 0, each way out must pass through ScanRestore().
int StdNand::BadBlockMemUpdate(uint8_t* map) {
    if (!map || !m_NandApi_p || !m_bb_mgr_p) return 1;
    m_FlashAPI_p->ScanModeSet(0);
    cpu::IdleLoop(5000);
    if (ResetDevice()) {
        ScanRestore();
        return 1;
    }
    SetChipECC(0);
    (void)m_bb_mgr_p->BB_InitialHandleBBMark();

    bool schemeFilled = false;
    // ScanTableStyle() does not drive chip enable and ScanPageCheckStyle() at most pulses it, so
    // it has to be low before they run.
    if (m_BBDetection != 0) m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    if (m_BBDetection != 0 && (m_BBMarkStyle == kBBMarkTable || m_BBMarkStyle == kBBMarkPageCheck)) {
        // Both style scans return nonzero only when a host buffer could not be had. An identity or
        // read failure inside them still gives 0, and the checks below decide what the scan was
        // worth.
        const int raised = m_BBMarkStyle == kBBMarkTable ? ScanTableStyle() : ScanPageCheckStyle();
        if (raised) {
            ScanRestore();
            return 1;
        }
        const uint8_t active = uint8_t(theLM_Phapi.ActiveDUTMaskGet() & 0x0F);
        if (active == 0) {
            dbgprintf("No active sockets left!\n");
            ScanRestore();
            return 1;
        }
        // On true the scheme has supplied the map and ScanDefault() is skipped.
        if (m_bb_mgr_p->BB_GetBadBlockInfo(map)) {
            dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
            schemeFilled = true;
        } else if (m_BBDetection >= 2) {
            // With m_BBDetection at 2 or more, a scheme without an answer falls back to the plain
            // scan after a reset. At 1 the active sockets are reported as failed and the scan
            // ends.
            Log("Use BBMARK_DEFAULT BB mark style As error met\n");
            if (ResetDevice()) {
                ScanRestore();
                return 1;
            }
        } else {
            Log("BB mark style As error met\n");
            MisCompare(BBSCAN, active, 0, 0);
            ScanRestore();
            return 1;
        }
    }

    int result = 0;
    if (!schemeFilled && ScanDefault(map)) {
        ScanRestore();
        return 1;
    }
    // A failed closing reset makes the result 1 even though the map has already been filled.
    if (ResetDevice()) result = 1;
    ScanRestore();
    return result;
}

// Sends the address of a mark with a row for each socket, since dieBlocks may differ between them.
// The bytes are built per socket first and then sent cycle by cycle, four sockets side by side.
// With 64 pages per block, die block 5 and page 63 give row 5 * 64 + 63 = 383.
void StdNand::ScanMarkAddress(const uint32_t* dieBlocks, uint32_t page, uint32_t column) {
    uint8_t bytes[kSockets][6];
    uint32_t cycles = 0, rowFirst = 0;
    for (int s = 0; s < kSockets; ++s) {
        cycles = AddressBytes(dieBlocks[s] * m_PagesPerBlock + (page & 0xFFFFu), bytes[s], &rowFirst);
        // The column bytes lead: one for the small address styles, low then
        // high byte for the others.
        if (rowFirst >= 1) bytes[s][0] = uint8_t(column);
        // Column 2048 is 0x0800, so byte 0 becomes 0x00 and byte 1 becomes 0x08. The rowFirst
        // tests keep the column from overwriting row bytes.
        if (rowFirst >= 2) bytes[s][1] = uint8_t(column >> 8);
    }
    for (uint32_t k = 0; k < cycles; ++k) {
        const uint16_t cycle[kSockets] = {bytes[0][k], bytes[1][k], bytes[2][k], bytes[3][k]};
        SendAddressCycle(cycle);
    }
}

int StdNand::ScanDefault(uint8_t* map) {
    // Must come first: with no blocks, m_DevBlocks - 1 below would wrap around to the largest
    // 32-bit value.
    if (m_DevBlocks == 0) return 0;
    const bool twoByte = TwoByteRead();
    const bool special = m_bb_mgr_p->HasSpecialBBmark();
    const uint16_t* descriptor = special ? m_bb_mgr_p->GetSpecialBBmark() : nullptr;
    // A scheme's descriptor has priority; the built-in one serves only 16-bit devices with fewer
    // than 1024 main words.
    const bool builtIn = !descriptor && m_DataWidth == 16 && m_MainWords < 1024;
    if (builtIn) descriptor = default_BBmark_16bitsmallpage;
    // The two-byte read counts columns from the start of the page, so the main words are added;
    // the 0x50 read counts from the spare area. A scheme's mark starts at spare word 0 because its
    // descriptor has a code for each spare word.
    const uint32_t column = (special ? 0u : m_BadBlkmarkOffset) + (twoByte ? m_MainWords : 0u);
    const uint32_t f34 = m_DevParms_p->Flags34;

    // The mark pages are zero-filled when the power-up reads the primary
    // map; the power-down's second reading only compares, so the pages are
    // not programmed again with every job.
    const bool fill = m_bFill00InitialBB && map == m_PrimaryBadBlockInfo_p;

    uint16_t markMask = m_BBMarkCompMask;
    // Set bits are left out of the compare: 0xFF00 tests the low byte only, 0x00FF the high byte
    // only.
    if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking)
        markMask = m_FlashAPI_p->OptionFlagGet(kOption8BitMarkLow) ? 0xFF00 : 0x00FF;

    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    int result = 0;
    uint32_t found = 0;
    const uint32_t dies = DieCount();
    for (uint32_t d = 0; d < dies; ++d) {
        SwitchToDie(d, nullptr);
        const NandDieInfo* info = DieInfo(d);
        if (!info) continue;
        const uint32_t last = info->LastBlock < m_DevBlocks ? info->LastBlock : m_DevBlocks - 1;
        for (uint32_t block = info->FirstBlock; block <= last; ++block) {
            if ((m_DevParms_p->DieFlags & kDieExtraIdRead) && found != 0) {
                // Clearing the count limits the skip to one block, unless that block shows a mark
                // as well.
                found = 0;
            } else if (!m_bNoSafetyIdCheck && ScanIdCheck(block)) {
                // Leaves before map[block] is written, so this entry and the later ones keep their
                // old contents.
                return 1;
            }
            uint32_t dieBlocks[kSockets];
            BlockNumTranslate(block, nullptr, dieBlocks, nullptr);

            // Gathers the sockets over all mark pages, so one marked page is enough: 0x1 on one
            // page and 0x4 on another give 0x5.
            uint8_t bits = 0;
            const int pages = GetBBMarkPages(int(block));
            for (int j = 0; j < pages; ++j) {
                const uint32_t page = uint32_t(GetRealBBMarkPage(int(block), j));
                if (m_DevParms_p->Flags & kFlagResetBeforeMark) {
                    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
                    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
                    SendCommand(kCmdReset);
                    if (BusyWait(m_ProgTimeout, READ, 0, true)) return 1;
                }
                if (twoByte) {
                    SendCommand(kCmdRead);
                    if (f34 & kF34CePulse) {
                        m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
                        m_NandApi_p->PinSet(m_CePin, PIN_LOW);
                    }
                    ScanMarkAddress(dieBlocks, page, column);
                    SendCommand(kCmdReadConfirm);
                } else {
                    SendCommand(kCmdReadSpare);
                    ScanMarkAddress(dieBlocks, page, column);
                }
                if (BusyWait(m_read_timeout, READ, DeviceAddrCompute(dieBlocks[0], page), true)) {
                    // A timeout ends only this block's pages. The bits found so far are stored and
                    // the walk goes on, but the scan returns 1 at its end.
                    result = 1;
                    break;
                }
                cpu::IdleLoop(10);
                // Back from status to data output at the mark.
                if (twoByte) {
                    SendCommand(kCmdRead);
                    if (f34 & kF34ConfirmAgain) SendCommand(kCmdReadConfirm);
                } else {
                    SendCommand(kCmdReadSpare);
                }

                CompareMaskRegSet(m_BusCompMask);
                CompareMaskRegSet(markMask);
                // An unmarked word is all ones, so a zero in any compared bit sets that socket's
                // bit in the answer.
                CompareRegSet(0xFFFF);
                m_NandApi_p->SetDataPins(0xFFFF, true);
                const uint8_t c =
                    uint8_t((descriptor ? SpecialBBmarkCompare(descriptor) : DataPortRead()) & 0xFF);
                CompareMaskRegSet(m_BusCompMask);

                bits = uint8_t(bits | c);
                if (c == 0) continue;
                ++found;
                for (int s = 0; s < kSockets; ++s) {
                    if (!(c & (1u << s))) continue;
                    uint16_t word = reg::Read16(m_SktReadReg_p[s]);
                    if (m_DataWidth == 8) word &= 0xFF;
                    if (word)
                        dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                                  unsigned(word), int(block), int(page), s + 1);
                }
            }

            if (fill && bits) {
                uint8_t* zeros = static_cast<uint8_t*>(m_FlashAPI_p->HostBufGet(m_PageBytes));
                if (!zeros) {
                    Raise(553, __LINE__, "No enough memory allocated\n");
                    return 1;
                }
                std::memset(zeros, 0, m_PageBytes);
                int filled = 0;
                // Sockets are programmed one at a time, so that only those with a mark in this
                // block are written. The first failure ends both loops through filled, and the
                // buffer is freed before the return.
                for (int s = 0; s < kSockets && filled == 0; ++s) {
                    if (!(bits & (1u << s))) continue;
                    for (int j = 0; j < pages && filled == 0; ++j)
                        filled = PageProgramDut(s, block, dieBlocks, GetRealBBMarkPage(int(block), j), zeros,
                                                m_PageWords);
                }
                m_FlashAPI_p->HostBufFree(zeros);
                if (filled) return 1;
            }
            map[block] = bits;
        }
        SetDutsState(0xFF);
    }
    return result;
}
