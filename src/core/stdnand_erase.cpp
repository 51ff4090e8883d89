// StdNand erase and blank check: the whole device or the scheme's logical
// blocks, blank check by the processor's compare or by the sequencer.
#include <cstring>
#include <functional>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/host_buffer.h"
#include "core/stdnand.h"
#include "platform/cpu.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

constexpr uint8_t kCmdErase = 0x60;
constexpr uint8_t kCmdEraseConfirm = 0xD0;
constexpr uint8_t kCmdRead = 0x00;
constexpr uint8_t kCmdReadConfirm = 0x30;
constexpr uint8_t kCmdReadStatus = 0x70;
constexpr uint32_t kSocketOn = 1;
constexpr uint32_t kSocketOff = 4;
constexpr uint32_t kAllSockets = 0xFF;

// DieFlags: erase through the scheme's logical blocks; engine in standard mode.
constexpr uint32_t kDieEraseByScheme = 1u << 0;
constexpr uint32_t kDieStdMode = 1u << 2;
// Flags: no die reset after each block erase, one device reset at the end.
constexpr uint32_t kFlagResetAtEnd = 1u << 3;
// Flags34: the two-byte read command.
constexpr uint32_t kF34TwoByteRead = 0x11;

}  // namespace

// --- Erase ----------------------------------------------------------------------

int StdNand::Erase() {
    if (!RoadReady(__LINE__)) return 10;
    ReclaimBusLines();
    SwitchToDie(0, nullptr);
    if ((m_DevParms_p->DieFlags & kDieEraseByScheme) || m_bb_mgr_p->NeedBBMStyleErase()) return EraseUsingBBM();
    return EraseFullDevice();
}

int StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    const uint32_t limit = m_bb_mgr_p->NumBlocksProgGet();
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);

    int result = 0;
    const uint32_t dies = DieCount();
    for (uint32_t d = 0; d < dies && result == 0; ++d) {
        const NandDieInfo* info = DieInfo(d);
        if (!info) continue;
        SwitchToDie(d, nullptr);
        for (uint32_t b = info->FirstBlock; b <= info->LastBlock && b < m_DevBlocks && result == 0; ++b) {
            if (b < limit && m_FlashAPI_p->BlockUsageGet(0, uint32_t(b + m_BlockUsageBase)) == 0) continue;
            if (m_FlashAPI_p->SysEvtChk()) {
                result = 1;
                break;
            }
            // Factory bad blocks stay as the factory left them: their
            // sockets sit the erase out (unless no scheme is chosen).
            bool off[kSockets] = {false, false, false, false};
            bool anyOff = false;
            if (m_BBSchemeNum != 0) {
                for (int i = 0; i < kSockets; ++i) {
                    const uint32_t n = uint32_t(kSockets - i);
                    if (!(m_PrimaryBadBlockInfo_p[b] & (1u << i)) || m_FlashAPI_p->SocketActiveGet(n) != 1) continue;
                    m_FlashAPI_p->DUTEnableSet(kSocketOff, n);
                    off[i] = anyOff = true;
                }
            }
            uint32_t dieBlocks[kSockets];
            const uint32_t same[kSockets] = {b, b, b, b};
            BlockNumTranslate(b, nullptr, dieBlocks, nullptr);
            if (EraseBlock(b, dieBlocks, same) != 0 && !anyOff) result = 10;
            for (int i = 0; i < kSockets; ++i)
                if (off[i]) m_FlashAPI_p->DUTEnableSet(kSocketOn, uint32_t(kSockets - i));
        }
    }
    if ((m_DevParms_p->Flags & kFlagResetAtEnd) && ResetDevice()) result = 10;
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    const uint32_t count = m_bb_mgr_p->NumBlocksProgGet();
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);

    int result = 0;
    const uint32_t dies = DieCount();
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        if (m_FlashAPI_p->BlockUsageGet(0, uint32_t(i + m_BlockUsageBase)) == 0) continue;
        if (m_FlashAPI_p->SysEvtChk()) {
            result = 1;
            break;
        }
        uint32_t phys[kSockets] = {i, i, i, i}, dieBlocks[kSockets], die[kSockets];
        BlockNumTranslate(i, phys, dieBlocks, die);
        for (uint32_t d = 0; d < dies && result == 0; ++d) {
            if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
            if (EraseBlock(i, dieBlocks, phys) != 0) result = 10;
        }
    }
    if ((m_DevParms_p->Flags & kFlagResetAtEnd) && ResetDevice()) result = 10;
    // Every socket back on after the dies narrowed them.
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseBlock(uint32_t block, const uint32_t* dieBlocks, const uint32_t*) {
    m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    if (BlkAddSet(kCmdErase, false, block, dieBlocks, 0, m_read_timeout, true) != 0) return 10;
    SendCommand(kCmdEraseConfirm);
    cpu::IdleLoop(10);
    SendCommand(kCmdReadStatus);

    // Ready, not write-protected (bit 7) and pass (bit 0) are compared.
    const uint16_t expected = uint16_t(m_ReadyBit | 0x80);
    CompareRegSet(expected);
    CompareMaskRegSet(uint16_t(~(m_ReadyBit | 0x81)));
    const uint32_t polls = m_DevParms_p->EraseTimeout ? m_DevParms_p->EraseTimeout : 1;
    uint16_t failed = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        failed = DataPortRead();
        if (failed == 0) break;
        cpu::IdleLoop(100);
    }
    if (failed != 0) {
        dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, "
                  "DUT3=#%d, DUT4=#%d\n",
                  int(block), int(dieBlocks[0]), int(dieBlocks[1]), int(dieBlocks[2]), int(dieBlocks[3]));
        if (MisCompare(ERASE, uint8_t(failed & 0x0F), DeviceAddrCompute(block, 0), expected) == 0) return 10;
    }
    if (!(m_DevParms_p->Flags & kFlagResetAtEnd) && ResetDie()) return 10;
    return 0;
}

// --- Blank check --------------------------------------------------------------------

int StdNand::BlankCheck() {
    if (!RoadReady(__LINE__)) return 3;
    ReclaimBusLines();
    SwitchToDie(0, nullptr);
    int result;
    if ((m_DevParms_p->DieFlags & kDieStdMode) || !m_NandApi_p->SpeedUpInstalled())
        result = BlankCheck_Std();
    else
        result = BlankCheck_SM();
    if (result != 0) return result;
    if (m_OtpInfo_p) {
        result = BlankCheckOTP();
        if (result != 0) return result;
    }
    if (ResetDevice()) result = 3;
    return result;
}

ImagePageInfo StdNand::PseudoWindow(uint8_t* buf, uint32_t bytes) {
    ImagePageInfo w;
    std::memset(&w, 0, sizeof w);
    w.beg_data_p = buf;
    // The last valid byte of the buffer: the scheme must not read past it.
    w.end_data_p = buf + (bytes ? bytes - 1 : 0);
    w.num_blks = 1;
    w.host_byte2 = 1;
    w.host_half1 = 1;
    w.host_half2 = 1;
    w.window_kind = 1;
    w.SetCurOffset(~uint64_t(0));
    return w;
}

bool StdNand::BlankCheckFilter(uint32_t blk, ImagePageInfo* w, bool* applied) {
    *applied = false;
    if (!w) return true;
    w->beg_blk = blk;
    const uint64_t offset = uint64_t(blk) * m_PagesPerBlock * m_PageBytes;
    w->beg_offset = uint32_t(offset);
    w->beg_offset_hi = uint32_t(offset >> 32);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(blk, 0, mode, data, *w);
    const uint32_t m = CheckDutlife(mode, data) & 0xF;
    if (m == 0xF) return true;
    if (m == 0) return false;
    if (!SetDutsState(m)) {
        SetDutsState(kAllSockets);
        return false;
    }
    *applied = true;
    return true;
}

int StdNand::BlankCheckBlocks(uint32_t count, ImagePageInfo* fw,
                              const std::function<int(uint32_t, const uint32_t*)>& checkDie) {
    const uint32_t dies = DieCount();
    int result = 0;
    for (uint32_t b = 0; b < count && result == 0; ++b) {
        if (m_FlashAPI_p->BlockUsageGet(1, uint32_t(b + m_BlockUsageBase)) == 0) continue;
        if (m_FlashAPI_p->SysEvtChk()) return 1;
        bool narrowed = false;
        if (!BlankCheckFilter(b, fw, &narrowed)) continue;
        uint32_t phys[kSockets] = {b, b, b, b}, dieBlocks[kSockets], die[kSockets];
        BlockNumTranslate(b, phys, dieBlocks, die);
        for (uint32_t d = 0; d < dies && result == 0; ++d) {
            if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
            result = checkDie(b, dieBlocks);
        }
        if (narrowed) SetDutsState(kAllSockets);
    }
    return result;
}

int StdNand::ReadPageForCompare(uint32_t blk, const uint32_t* dieBlocks, uint32_t page) {
    const uint32_t addr = DeviceAddrCompute(blk, page);
    if (m_DevParms_p->Flags34 & kF34TwoByteRead) {
        if (BlkAddSet(kCmdRead, false, blk, dieBlocks, page, m_read_timeout, false) != 0) return 1;
        SendCommand(kCmdReadConfirm);
        if (BusyWait(m_read_timeout, READ, addr, true) != 0) return 1;
        SendCommand(kCmdRead);
        cpu::IdleLoop(10);
        return 0;
    }
    return BlkAddSet(kCmdRead, true, blk, dieBlocks, page, m_read_timeout, false) != 0 ? 1 : 0;
}

bool StdNand::FilterWindowOpen(HostBufHold& buf, ImagePageInfo* w) {
    if (!m_bb_mgr_p->BBMDisturbBlankCheck()) return true;
    const uint32_t bytes = 2 * m_PageBytes;
    if (!buf.Get(bytes)) {
        Raise(553, __LINE__, "No Enough Memory!");
        return false;
    }
    std::memset(buf.get(), 0xFF, bytes);
    *w = PseudoWindow(buf.get(), bytes);
    return true;
}

int StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    HostBufHold filterBuf(m_FlashAPI_p);
    ImagePageInfo filter{};
    if (!FilterWindowOpen(filterBuf, &filter)) return 3;
    ImagePageInfo* fw = filterBuf.get() ? &filter : nullptr;
    const uint32_t count = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0, nullptr);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);

    const uint32_t words = m_MainWords + m_SpareWords;
    int result = BlankCheckBlocks(count, fw, [&](uint32_t b, const uint32_t* dieBlocks) {
        for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
            if (ReadPageForCompare(b, dieBlocks, p) != 0) return 3;
            CompareMaskRegSet(m_BusCompMask);
            CompareRegSet(0xFFFF);
            // Every programmed word is found; a socket is reported once
            // per page, at the page's address.
            uint16_t found = 0;
            for (uint32_t w = 0; w < words; ++w) found = uint16_t(found | DataPortRead());
            if ((found & 0x0F) && MisCompare(BLANKCHECK, uint8_t(found & 0x0F), DeviceAddrCompute(b, p), 0xFFFF) == 0)
                return 3;
        }
        return 0;
    });
    if (ResetDevice()) result = 12;
    return result;
}

int StdNand::BlankCheck_SM() {
    dbgprintf("StdNand::BlankCheck_SM()\n");
    const uint32_t count = m_bb_mgr_p->NumBlocksProgGet();
    HostBufHold filterBuf(m_FlashAPI_p);
    ImagePageInfo filter{};
    if (!FilterWindowOpen(filterBuf, &filter)) return 3;
    ImagePageInfo* fw = filterBuf.get() ? &filter : nullptr;
    const uint32_t level = m_VerifyLevel ? m_VerifyLevel : 1;
    const uint32_t pages = m_PagesPerBlock / level;
    if (pages < m_PagesPerBlock)
        dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", int(pages));
    const uint32_t words = m_MainWords + m_SpareWords;
    const uint32_t bytes = words * m_DataWidth / 8u;

    if (ResetDevice()) return 3;
    if (m_FlashAPI_p->SysEvtChk()) return 1;

    // Buffer RAM 0 holds the erased page every page is compared with.
    HostBufHold blank(m_FlashAPI_p, bytes + 10);
    if (!blank.get()) {
        Raise(553, __LINE__, "No Enough Memory!");
        return 3;
    }
    std::memset(blank.get(), 0xFF, bytes + 10);
    // The data port is read once before the sequencer takes the lines; the
    // devices show their status first, so the read has a word to deliver.
    SendCommand(kCmdReadStatus);
    (void)DataPortRead();
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    m_NandApi_p->SM_Clear();
    int result = 0;
    {
        SequencerHold hold(*this, 2, 1);
        CompareMaskRegSet(m_BusCompMask);
        m_NandApi_p->CopyData2BRAM(blank.get(), false, bytes);
        blank.Free();

        result = BlankCheckBlocks(count, fw, [&](uint32_t b, const uint32_t* dieBlocks) {
            bool first = true;
            for (uint32_t p = 0; p < pages; ++p) {
                uint32_t address[5] = {0, 0, 0, 0, 0};
                GenerateDevAddr(dieBlocks, p, address);
                m_NandApi_p->SM_SetNandAddr(address, false);
                m_NandApi_p->SM_DataCompareBuff8(words, false, first);
                if (m_bSkipSpareVerify) first = false;
                const uint8_t r = m_NandApi_p->SM_VerData_GetResult();
                // Time-outs come in bits 4..7 as well; the report names sockets.
                const uint8_t sockets = uint8_t((r | (r >> 4)) & 0x0F);
                if (sockets) {
                    dbgprintf("BlankCheck fail, blk %d, page %d\n", int(b), int(p));
                    if (MisCompare(BLANKCHECK, sockets, DeviceAddrCompute(b, p), 0xFFFF) == 0) return 3;
                }
            }
            return 0;
        });
    }
    if (ResetDevice()) result = 3;
    return result;
}
