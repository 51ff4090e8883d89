// StdNand program road: the job preparation, the standard road (the
// processor drives every bus cycle) and the program status checks shared
// with the sequencer road (stdnand_program_sm.cpp).
#include <algorithm>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/bytes.h"
#include "platform/cpu.h"
#include "platform/ose.h"
#include "platform/regs.h"

using namespace AlgorithmTypes;

namespace {

constexpr uint8_t kCmdProgram = 0x80;
constexpr uint8_t kCmdProgramConfirm = 0x10;
constexpr uint8_t kCmdReadStatus = 0x70;
constexpr uint32_t kPageSpin = 10;
// The window kind that allows the Quickwave road.
constexpr uint32_t kStreamWindow = 4;

// m_OpState: the next Program is the first of the job.
constexpr uint8_t kOpFirstProgram = 0x01;
// DieFlags: the FPGA engine is held in standard mode; repeat 0x70 per poll.
constexpr uint32_t kDieStdMode = 1u << 2;
constexpr uint32_t kDieStatusEachPoll = 1u << 1;
// Flags34: page data on an 8-bit bus with external interrupts off; the
// status of each page read at once.
constexpr uint32_t kF34MaskDataIrq = 1u << 4;
constexpr uint32_t kF34StatusEachPage = 1u << 12;

// Host resources of the per-socket address registers and address enable.
constexpr uint32_t kResAddr0 = 0;
constexpr uint32_t kResAddrEnable = 7;

}  // namespace

// --- Program ----------------------------------------------------------------------

int StdNand::Program(ImagePageInfo& w) {
    if (!RoadReady(__LINE__)) return 6;
    ReclaimBusLines();
    SwitchToDie(0, nullptr);
    const bool first = (m_OpState & kOpFirstProgram) != 0;
    m_ProgPending = PendingPage{};
    if (first && m_MarkBadResult == 0 && WriteNewBadBlocks() != 0) return 6;
    if (ResetDevice()) return 6;
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);

    if (first) {
        // A job's free-page records describe its own image only.
        ResetFreePageRecords();
        uint32_t v = 0;
        const bool fillFeature = Feature("Fill bad block with zero", &v) && v == 1;
        if (fillFeature || m_bb_mgr_p->FillBadBlocksWithZeros()) FillBadBlock();
        if (Feature("Bad block handling type", &v) && v == 88) MarkBadBlock();
        const int r = PreProgVeriBlocks();
        if (r != 0) return r;
    }

    int result;
    if ((m_DevParms_p->DieFlags & kDieStdMode) || !m_NandApi_p->SpeedUpInstalled()) {
        result = Program_Std(w);
    } else if (IsSupported(ALG_QUERY_QUICKWAVE, nullptr) && w.window_kind == kStreamWindow) {
        result = PV_QW(w, PROGRAM);
    } else {
        result = Program_SM(w);
    }

    if (result == 0 && m_OtpInfo_p) result = ProgramOTP(w);
    if (result == 0 && ResetDevice()) result = 6;
    m_OpState = uint8_t(m_OpState & ~kOpFirstProgram);
    return result;
}

int StdNand::Program_Std(ImagePageInfo& w) {
    dbgprintf("StdNand::Program() blk %d to %d\n", int(w.beg_blk), int(w.beg_blk + w.num_blks - 1));
    const uint64_t want = uint64_t(w.beg_blk) + w.num_blks;
    const uint32_t end = uint32_t(std::min<uint64_t>(want, m_bb_mgr_p->NumBlocksProgGet()));

    int result = ResetDevice() ? 6 : 0;
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    m_bProgramDone = false;
    m_ProgPending = PendingPage{};

    const uint32_t dies = DieCount();
    for (uint32_t b = w.beg_blk; b < end && result == 0; ++b) {
        if (m_FlashAPI_p->BlockUsageGet(1, uint32_t(b + m_BlockUsageBase)) == 0) continue;
        if (m_FlashAPI_p->SysEvtChk()) {
            result = 1;
            break;
        }
        uint32_t phys[kSockets] = {b, b, b, b}, dieBlock[kSockets], die[kSockets];
        BlockNumTranslate(b, phys, dieBlock, die);
        SetChipECC(uint8_t(QueryExpOnChipECCState(int(b))));
        for (uint32_t d = 0; d < dies && result == 0; ++d) {
            if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
            result = ProgramBlock_Std(w, b, dieBlock);
        }
    }
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice()) result = 6;
    if (result == 0) m_bProgramDone = true;
    return result;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& w, uint32_t blk, const uint32_t* phys) {
    CheckBlockFreePages(w, blk);
    m_ProgKeep = theLM_Phapi.ActiveDUTMaskGet() & 0x0Fu;
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        PageJob job;
        const int take = PreparePage(w, blk, p, &job);
        if (take < 0) return 6;
        if (take == 0) continue;

        // The page before is checked with the sockets that took it.
        int r = GetProgResult(blk, phys, p);
        if (r != 0) return r;
        const bool narrow = job.sockets != 0xF;
        if (narrow) SetDutsState(job.sockets & m_ProgKeep);

        if (BlkAddSet(kCmdProgram, false, blk, phys, p, m_DevParms_p->ProgTimeoutDev, false) != 0) {
            if (narrow) RestoreSockets();
            return 2;
        }
        if (job.mode == BadBlockMgr::DATA_FROM_IMAGE)
            PageProgramGang(job.data[0], job.words);
        else
            PageProgramSet(job.data, job.words, job.sockets);
        SendCommand(kCmdProgramConfirm);
        cpu::IdleLoop(kPageSpin);
        m_ProgPending = PendingPage{true, false, false, blk, p};

        if (m_DevParms_p->Flags34 & kF34StatusEachPage) r = GetProgResult(blk, phys, p);
        if (narrow) RestoreSockets();
        if (r != 0) return r;
    }
    return 0;
}

// --- Page steps shared by both roads -------------------------------------------------

uint32_t StdNand::CheckDutlife(uint32_t mode, uint8_t* const* data) {
    if (mode == BadBlockMgr::DATA_FROM_IMAGE) return data[0] ? 0xFF : 0;
    if (mode != BadBlockMgr::DATA_PER_SOCKET) return 0;
    uint32_t have = 0;
    for (int s = 0; s < kSockets; ++s)
        if (data[s]) have |= 1u << s;
    if (have == 0xF) return 0xFF;
    if (have == 0) return 0;
    return have & theLM_Phapi.ActiveDUTMaskGet();
}

int StdNand::PreparePage(ImagePageInfo& w, uint32_t blk, uint32_t page, PageJob* job) {
    if (SkipPageAsFree(blk, page)) return 0;
    const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(blk, page);
    // The page register takes one page; a longer answer would read past the
    // scheme's buffer and write past the page.
    job->words = words < m_PageWords ? words : m_PageWords;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(blk, page, mode, data, w);
    job->mode = mode;
    std::memcpy(job->data, data, sizeof data);
    job->sockets = CheckDutlife(mode, data) & 0xF;
    // No socket of the block's die has data for the page.
    if ((job->sockets & m_ProgKeep) == 0) return 0;
    if (m_bCheckBBMarkInImage && !m_bProgramDone && IsMarkPage(blk, page)) {
        // Only the buffers that are written are looked at.
        uint8_t* tested[kSockets] = {job->data[0], nullptr, nullptr, nullptr};
        if (mode == BadBlockMgr::DATA_PER_SOCKET) {
            const uint32_t taking = job->sockets & m_ProgKeep;
            for (int s = 0; s < kSockets; ++s) tested[s] = (taking & (1u << s)) ? job->data[s] : nullptr;
        }
        if (CheckImageBadBlkmark(job->words, tested, mode, blk, page, ImageMarkDescriptor(job->words)) != 0)
            return -1;
    }
    return 1;
}

bool StdNand::IsMarkPage(uint32_t blk, uint32_t page) {
    const int n = GetBBMarkPages(int(blk));
    for (int j = 0; j < n; ++j)
        if (uint32_t(GetRealBBMarkPage(int(blk), j)) == page) return true;
    return false;
}

const uint16_t* StdNand::ImageMarkDescriptor(uint32_t words) {
    if (m_bb_mgr_p->HasSpecialBBmark()) return m_bb_mgr_p->GetSpecialBBmark();
    if (m_DataWidth == 16 && words < 1024) return default_BBmark_16bitsmallpage;
    return nullptr;
}

void StdNand::PageProgramGang(const uint8_t* data, uint32_t length) {
    if (m_DataWidth != 8) {
        m_NandApi_p->DataWriteBuff16(data, length);
    } else if (m_DevParms_p->Flags34 & kF34MaskDataIrq) {
        const uint32_t saved = cpu::DisableInterrupts();
        m_NandApi_p->DataWriteBuff8(data, length);
        cpu::RestoreInterrupts(saved);
    } else {
        m_NandApi_p->DataWriteBuff8(data, length);
    }
}

void StdNand::FetchSocketDataRegs() {
    if (m_AddrEnableReg_p) return;
    for (int s = 0; s < kSockets; ++s) m_SktAddrReg_p[s] = m_FlashAPI_p->HWRegPtrGet(kResAddr0 + uint32_t(s));
    m_AddrEnableReg_p = m_FlashAPI_p->HWRegPtrGet(kResAddrEnable);
}

void StdNand::PageProgramSet(uint8_t* const* data, uint32_t length, uint32_t sockets) {
    FetchSocketDataRegs();
    const bool wide = m_DataWidth != 8;
    // Only the sockets that take part: asked for, switched on and in the
    // job. A socket out of the job may still be handed a buffer.
    const uint32_t taking = sockets & theLM_Phapi.ActiveDUTMaskGet();
    const uint8_t* src[kSockets];
    for (int s = 0; s < kSockets; ++s) src[s] = (taking & (1u << s)) ? data[s] : nullptr;

    // While the address-enable bits are set, every socket takes its own
    // address register in a data cycle: one cycle carries each socket's word.
    const uint16_t saved = reg::Read16(m_AddrEnableReg_p);
    reg::Write16(m_AddrEnableReg_p, 0xFFFF);
    for (uint32_t j = 0; j < length; ++j) {
        for (int s = 0; s < kSockets; ++s) {
            uint16_t v = 0xFFFF;
            if (src[s]) v = wide ? be::Load16(src[s] + 2 * j) : src[s][j];
            reg::Write16(m_SktAddrReg_p[s], v);
        }
        DataPortWrite(0);
    }
    reg::Write16(m_AddrEnableReg_p, saved);
    for (int s = 0; s < kSockets; ++s) reg::Write16(m_SktAddrReg_p[s], 0);
}

// --- Status checks ---------------------------------------------------------------------

uint8_t StdNand::ProgramStatusPoll(uint32_t polls) {
    // Ready, not write-protected (bit 7) and pass (bit 0) are compared.
    CompareRegSet(uint16_t(m_ReadyBit | 0x80));
    CompareMaskRegSet(uint16_t(~(m_ReadyBit | 0x81)));
    SendCommand(kCmdReadStatus);
    uint16_t failed = 0;
    for (uint32_t i = 0; i < (polls ? polls : 1); ++i) {
        failed = DataPortRead();
        if (failed == 0) return 0;
        if (m_DevParms_p->DieFlags & kDieStatusEachPoll) SendCommand(kCmdReadStatus);
        cpu::IdleLoop(kPageSpin);
    }
    return uint8_t(failed & 0x0F);
}

int StdNand::CollectPending(bool alwaysPoll) {
    const PendingPage pend = m_ProgPending;
    m_ProgPending.valid = false;
    if (!pend.valid && !alwaysPoll) return 0;

    const uint16_t expected = uint16_t(m_ReadyBit | 0x80);
    uint8_t failed = 0, differs = 0;
    if (pend.valid && pend.bySequencer) {
        // The sequencer knows the time-outs (and its own failure, 0xFF); the
        // device's status says whether the page itself failed.
        const uint8_t seq = m_NandApi_p->SM_ProgData_GetResult();
        failed = uint8_t((seq | (seq >> 4)) & 0x0F);
        if (failed == 0 && m_bVerifyAfterProg) {
            const uint8_t cmp = m_NandApi_p->SM_VerData_GetResult();
            differs = uint8_t((cmp | (cmp >> 4)) & 0x0F);
        }
    } else if (pend.valid && m_uSdelayBusyPoll) {
        cpu::IdleLoop(m_uSdelayBusyPoll * 10);
    }
    // No processor cycle while the sequencer holds the lines.
    const bool lent = m_SeqHold_p && m_SeqHold_p->Held();
    if (lent) m_SeqHold_p->ToProcessor();
    failed = uint8_t(failed | ProgramStatusPoll(m_DevParms_p->ProgTimeoutDev));
    if (lent) {
        // The sequencer's read-back compare works under the compare mask.
        CompareMaskRegSet(m_BusCompMask);
        m_SeqHold_p->ToSequencer();
    }
    differs = uint8_t(differs & ~failed);
    // Every socket back on before the report: while sockets are switched
    // off a refusal by the host would not end the operation.
    if (pend.narrowed) RestoreSockets();

    const uint32_t addr = pend.valid ? DeviceAddrCompute(pend.blk, pend.page) : 0;
    int result = 0;
    if (failed) {
        dbgprintf("Program fail, log_blk %d, page %d\n", int(pend.blk), int(pend.page));
        if (MisCompare(PROGRAM, failed, addr, expected) == 0) result = 6;
    }
    if (result == 0 && differs) {
        dbgprintf("Verify fail, blk %d, page %d\n", int(pend.blk), int(pend.page));
        if (MisCompare(VERIFY, differs, addr, 0) == 0) result = 6;
    }
    return result;
}

int StdNand::GetProgResult(uint32_t, const uint32_t*, uint32_t) { return CollectPending(false); }

int StdNand::ProgStatusCheck() { return CollectPending(true); }

void StdNand::RestoreSockets() { SetDutsState(m_ProgKeep); }

bool StdNand::RoadReady(uint16_t line) {
    if (m_NandApi_p && m_bb_mgr_p && m_PrimaryBadBlockInfo_p && m_BlankPage_p) return true;
    Raise(32, line, "not intialized");
    return false;
}
