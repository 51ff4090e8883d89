// The Quickwave road: program, verify and blank check of a window whose
// pages the FPGA's mass-storage engine streams into its page RAM while the
// sequencer programs or compares the page before.
//
// Positions. The road counts in page-RAM bytes from the place the engine's
// read-ahead began: L is what the engine has loaded so far, R what the pages
// handled so far require (always one page ahead inside a block, so the load
// of page p + 1 overlaps the sequencer's work on page p), B where the
// sequencer's next page starts. The engine loads in 512-byte units and its
// page RAM wraps; the hardware layer takes B modulo the page RAM.
//
// The whole window passes through the page RAM the first time it is
// streamed (the engine checks what passes under a length), even when the
// scheme's block count or an error ends the work early: the rest is read
// back through the read-back RAM.
#include <algorithm>
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/host_buffer.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/ImagePageInfo.h"
#include "platform/cpu.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

const char kFile[] = "stdnand";

constexpr uint32_t kUnit = 512;           // the engine's load unit
constexpr int kReadAheadBytes = 8192;     // one read-ahead buffer of the engine
constexpr int kReadAheadPages = 16;       // its size in load units
constexpr uint32_t kOpModeReadBlocks = 13;  // host operation word: blocks counted as for read
constexpr uint32_t kSocketBits = 0x0F;

// The road's working state over one call.
struct Stream {
    int64_t L = 0, R = 0, B = 0;  // loaded, required, next page (page-RAM bytes)
    int64_t R0 = 0, B0 = 0;       // R and B after the seek
    uint32_t T = 0;               // load units started in this call
};

}  // namespace

int StdNand::QW_Seek(uint64_t pos, int& ramPos1, int& ramPos2, int& ramPos3, uint32_t& aux) {
    (void)aux;
    m_NandApi_p->SD_MassStorageWaitDone();
    QWInfo info{};
    m_FlashAPI_p->QWInfoGet(1, &info);
    if (info.state[0] != 0 || info.state[1] != 1) {
        Raise(552, __LINE__, nullptr);
        return 0;
    }
    if (info.position != pos) {
        dbgprintf("StdNand::PV_QW: runnning Seek\n");
        info.state[0] = 0;
        info.state[1] = 1;
        info.position = pos;
        info.aux[0] = info.aux[1] = 0;
        if (m_FlashAPI_p->QWInfoGet(3, &info) == 0) {
            Raise(689, __LINE__, nullptr);
            return 0;
        }
    }
    // The read-ahead lies in the buffer the engine names as current; the
    // next load goes right behind it.
    const int shift = m_NandApi_p->QW_MassStorageGetCurrentBRAMBuffer() == 1 ? kReadAheadBytes : 0;
    ramPos1 = kReadAheadBytes + shift;
    ramPos2 = shift;
    ramPos3 = shift;
    m_NandApi_p->SD_MassStorageWaitDone();
    m_NandApi_p->QW_MassStorageSetAddrWrapMode(1);
    m_NandApi_p->QW_MassStorageSetBRAMAddr(uint32_t(ramPos1));
    return 1;
}

int StdNand::PV_QW(ImagePageInfo& w, DEV_OP_E op) {
    const char* label;
    int failCode;
    switch (op) {
    case PROGRAM: label = "Program"; failCode = 6; break;
    case VERIFY: label = "Verify "; failCode = 11; break;
    case BLANKCHECK: label = "Blank  "; failCode = 11; break;
    default:
        ExcErrorMsg(32, __LINE__, kFile, nullptr);
        return 6;
    }
    const bool verify = op == VERIFY;
    NANDHardwareAPI& hw = *m_NandApi_p;
    const int64_t pageBytes = m_PageBytes;
    const uint32_t ppb = m_PagesPerBlock;
    if (ppb == 0 || pageBytes == 0) return failCode;  // no page to stream
    Stream st;
    // Nothing of the other roads is pending on this one.
    m_ProgPending = PendingPage{};
    bool half = false;
    bool raised = false;
    int result = 0;

    // Loads whole units until the engine holds what R asks for.
    auto loadUpTo = [&](int64_t required, const char* assertion = "assert failed: nNumPages_MS > 0") {
        if (st.L >= required) return;
        const int64_t n = (required - st.L + kUnit - 1) / kUnit;
        if (n < 1) {
            ExcErrorMsg(32, __LINE__, kFile, assertion);
            return;
        }
        hw.SD_MassStorageWaitDone();
        hw.SD_MassStorageLoad(int(n));
        st.L += int64_t(kUnit) * n;
        st.T += uint32_t(n);
    };
    // R for the window page q handled (or read back) next: that page, and
    // the one after it unless q ends its block.
    auto requiredFor = [&](uint64_t q) {
        const bool last = q % ppb == ppb - 1;
        return st.R0 + pageBytes * int64_t(q + 1) + (last ? 0 : pageBytes);
    };

    // The blocks of the window the scheme serves.
    const uint32_t first = w.beg_blk;
    // No window reaches past the blocks an image may cover.
    const uint32_t E = uint32_t(std::min<uint64_t>(uint64_t(w.beg_blk) + w.num_blks,
                                                   std::max<uint64_t>(w.beg_blk, m_ImgBlocks)));
    const uint32_t* opMode = m_FlashAPI_p->OpModeGet();
    const uint32_t count =
        opMode && *opMode == kOpModeReadBlocks ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    const uint32_t end = std::min(E, count);
    dbgprintf("StdNand::PV_QW runs blk %d to %d\n", int(first), int(end) - 1);

    // Where the window starts in the stream, and whether the engine
    // streamed it last time.
    uint64_t pos = w.CurOffset();
    if (pos == ~uint64_t(0)) pos = w.WindowOffset();
    const bool isNew = pos != ((uint64_t(m_QwState1) << 32) | m_QwState2);
    {
        int l = 0, r = 0, b = 0;
        uint32_t aux = 0;
        if (!QW_Seek(pos, l, r, b, aux)) return failCode;
        st.L = l;
        st.R = st.R0 = r;
        st.B = st.B0 = b;
    }

    // Devices reset and selected, the sequencer cleared.
    if (ResetDevice()) result = 6;
    hw.PinSet(m_CePin, PIN_LOW);
    if (result == 0 && m_FlashAPI_p->SysEvtChk()) result = 1;
    if (first < end) dbgprintf("StdNand::%s_QW() blk %d to %d\n", label, int(first), int(end) - 1);
    hw.SM_Clear();

    // Turns the sequencer's answer about a page into socket failures;
    // false when the host refused one.
    auto report = [&](uint32_t b, uint32_t p, uint8_t r, const char* text) {
        uint32_t failed = r;
        if (verify) failed = ProcessVerifyBitFail(b, p, uint16_t(r), nullptr);
        if ((failed & 0xFFFFu) == 0) return true;
        dbgprintf(text, int(b), int(p));
        // Bits 4..7 repeat the timed-out sockets of bits 0..3.
        const uint8_t sockets = uint8_t((failed | (failed >> 4)) & kSocketBits);
        return m_FlashAPI_p->DUTErrorSet(op, sockets, DeviceAddrCompute(b, p), 0) != 0;
    };

    // Block by block, die by die, page by page; the result of each page
    // is collected while the next one is set up.
    for (uint32_t b = first; b < end && result == 0; ++b) {
        if (m_FlashAPI_p->SysEvtChk()) {
            result = 1;
            break;
        }
        if (verify) {
            m_ErrBitsAllowed = std::min(uint32_t(m_bb_mgr_p->ErrorBitsAllowedPerSector(int(b))), m_ErrBitsAllowed2);
            for (uint32_t& left : m_SktVerifyStat)
                left = uint32_t(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(int(b)));
        }
        const uint32_t S = verify && m_bb_mgr_p->QueryExpOnChipECCState(int(b)) ? m_SpareWords : 0;
        uint32_t phys[kSockets] = {b, b, b, b};
        uint32_t dieBlocks[kSockets] = {b, b, b, b};
        uint32_t dies[kSockets] = {0, 0, 0, 0};
        BlockNumTranslate(b, phys, dieBlocks, dies);
        m_ChipEcc = uint8_t(QueryExpOnChipECCState(int(b)));

        const uint32_t dieCount = DieCount();
        for (uint32_t d = 0; d < dieCount && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            bool firstKind = true;
            // The die's pages run under one hand-over; whichever way they
            // end, the lines come back to the processor with the die.
            SequencerHold hold(*this, 2, 0);
            CompareMaskRegSet(m_BusCompMask);
            st.R += pageBytes;
            loadUpTo(st.R);
            uint32_t p = 0;
            for (; p < ppb && result == 0; ++p) {
                if (p != ppb - 1) {
                    st.R += pageBytes;
                    loadUpTo(st.R);
                }
                const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
                if (words != m_PageWords) {
                    Raise(553, __LINE__, "QW des not support  partial page yet\n");
                    raised = true;
                    result = failCode;
                    break;
                }
                QwPage page;
                // The page's pseudo window goes back with the page, whichever
                // way the page ends.
                struct Release {
                    StdNand& nand;
                    QwPage& page;
                    ~Release() { nand.QwReleasePage(page); }
                } release{*this, page};
                if (!QwPageData(w, b, p, page)) {
                    raised = true;
                    result = failCode;
                    break;
                }
                uint32_t addr[5] = {0, 0, 0, 0, 0};
                GenerateDevAddr(dieBlocks, p, addr);
                hw.SM_SetNandAddr(addr, half);
                // The page before this one in the block; the last page of a
                // block is judged after the block.
                if (p > 0) {
                    const uint8_t r = hw.SM_VerData_GetResult();
                    if (r && !report(b, p - 1, r, "Prog/Verify fail @ blk %d, page %d\n")) result = failCode;
                }
                // Not started: the page is still in the page RAM.
                if (result != 0) break;
                if (page.mode == BadBlockMgr::DATA_FROM_IMAGE)
                    hw.QW_StartOp(op, words - S, uint32_t(st.B), firstKind, isNew, half);
                else
                    result = QwProcessorPage(op, b, dieBlocks, p, page, words - S);
                st.B += pageBytes;
                half = !half;
                if (m_bSkipSpareVerify) firstKind = false;
            }
            if (result == 0 && p > 0) {
                const uint8_t r = hw.SM_VerData_GetResult();
                if (r && !report(b, p - 1, r, "Final Prog/Verify fail @ blk %d, page %d\n")) result = failCode;
            }
        }
    }

    // The first streaming of a window passes all of it through the page
    // RAM, from the page where the work ended.
    const uint64_t windowPages = uint64_t(E - first) * ppb;
    const uint64_t done = uint64_t((st.B - st.B0) / pageBytes);
    if (isNew && !raised && done < windowPages) {
        dbgprintf("StdNand::%s_QW() blk %d to %d - Calc CRC\n", label, int(first + done / ppb), int(E) - 1);
        // The pages read back land in the window's first page, or in a page
        // of our own when the window's memory is shorter.
        HostBufHold own(m_FlashAPI_p);
        uint8_t* sink = w.beg_data_p;
        if (w.WindowBytes() < m_PageBytes) sink = own.Get(m_PageBytes);
        for (uint64_t q = done; q < windowPages; ++q) {
            st.R = std::max(st.R, requiredFor(q));
            loadUpTo(st.R, "assert failed: nNumPages_MS>0");
            hw.QW_CopyBRAMBuffer(sink, m_PageBytes, uint32_t(st.B), true);
            st.B += pageBytes;
            if (q % ppb == ppb - 1 && st.L != st.R)
                ExcErrorMsg(32, __LINE__, kFile, "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
        }
    }

    // The engine back to its idle settings.
    hw.SD_MassStorageWaitDone();
    hw.QW_MassStorageSetAddrWrapMode(0);
    hw.SD_MassStorageSetNumPages(kReadAheadPages);
    hw.SM_ResetSwitchMask();
    m_QwState1 = uint32_t(pos >> 32);
    m_QwState2 = uint32_t(pos);

    // The host learns where the stream stands after this window.
    if (st.T != 0) {
        QWInfo info{};
        info.state[0] = 0;
        info.state[1] = 1;
        info.position = pos + uint64_t(kUnit) * st.T;
        m_FlashAPI_p->QWInfoGet(2, &info);
    }

    // The devices' final status.
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice() && result == 0) result = 6;
    return result;
}
