// StdNand program road on the FPGA's NAND sequencer: the sequencer programs
// a page from one half of buffer RAM while the processor copies the next
// page into the other half and collects the result of the page before.
#include <algorithm>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/cpu.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {
constexpr uint8_t kCmdProgram = 0x80;
constexpr uint8_t kCmdProgramConfirm = 0x10;
constexpr uint8_t kCmdReadStatus = 0x70;
constexpr uint32_t kPageSpin = 10;
}  // namespace

int StdNand::Program_SM(ImagePageInfo& w) {
    const uint64_t want = uint64_t(w.beg_blk) + w.num_blks;
    const uint32_t end = uint32_t(std::min<uint64_t>(want, m_bb_mgr_p->NumBlocksProgGet()));
    dbgprintf("StdNand::Program_SM() blk %d to %d\n", int(w.beg_blk), int(end) - 1);
    if (w.beg_blk >= end) return 0;

    m_ProgPending = PendingPage{};
    int result = ResetDevice() ? 6 : 0;
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    if (result == 0 && m_FlashAPI_p->SysEvtChk()) result = 1;
    if (result == 0) {
        // The data port is read once before the sequencer takes the lines; the
        // devices show their status first, so the read has a word to deliver.
        SendCommand(kCmdReadStatus);
        (void)DataPortRead();
        m_NandApi_p->SM_Clear();
        m_NandApi_p->SM_SetInterleavedVerify(m_bVerifyAfterProg);
        CompareMaskRegSet(m_BusCompMask);
    }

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
        m_NandApi_p->SM_ResetSwitchMask();
        for (uint32_t d = 0; d < dies && result == 0; ++d) {
            if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
            result = ProgramBlock_SM(w, b, dieBlock);
        }
    }
    m_NandApi_p->SM_ResetSwitchMask();
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice()) result = 6;
    return result;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& w, uint32_t blk, const uint32_t* phys) {
    CheckBlockFreePages(w, blk);
    // Every return collects nothing further but leaves every socket on; the
    // hold gives the lines back to the processor.
    auto leave = [&](int r) {
        if (m_ProgPending.valid && m_ProgPending.narrowed) {
            m_ProgPending.narrowed = false;
            RestoreSockets();
        }
        return r;
    };

    m_ProgKeep = theLM_Phapi.ActiveDUTMaskGet() & 0x0Fu;
    // The read-back compare of "Verify After Programming" works under the
    // compare mask; the processor's status reads change it.
    CompareMaskRegSet(m_BusCompMask);
    SequencerHold hold(*this, 2, 1);
    const uint32_t bytesPerWord = m_DataWidth / 8u;
    bool second = false;
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        PageJob job;
        const int take = PreparePage(w, blk, p, &job);
        if (take < 0) return leave(6);
        if (take == 0) continue;
        const bool narrow = job.sockets != 0xF;

        uint32_t address[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(phys, p, address);
        m_NandApi_p->SM_SetNandAddr(address, second);

        if (job.mode == BadBlockMgr::DATA_FROM_IMAGE) {
            // The copy overlaps the program of the page before.
            m_NandApi_p->CopyData2BRAM(job.data[0], second, job.words * bytesPerWord);
            const int r = GetProgResult(blk, phys, p);
            if (r != 0) return leave(r);
            if (narrow) SetDutsState(job.sockets & m_ProgKeep);
            m_NandApi_p->SM_DataWriteBuff8(job.words, second);
            // The sockets stay narrowed until this page's result is in.
            m_ProgPending = PendingPage{true, true, narrow, blk, p};
        } else {
            const int r = GetProgResult(blk, phys, p);
            if (r != 0) return leave(r);
            hold.ToProcessor();
            if (narrow) SetDutsState(job.sockets & m_ProgKeep);
            if (BlkAddSet(kCmdProgram, false, blk, phys, p, m_DevParms_p->ProgTimeoutDev, false) != 0) {
                if (narrow) RestoreSockets();
                return leave(2);
            }
            PageProgramSet(job.data, job.words, job.sockets);
            SendCommand(kCmdProgramConfirm);
            cpu::IdleLoop(kPageSpin);
            const int busy = BusyWait(m_DevParms_p->ProgTimeoutDev, PROGRAM, DeviceAddrCompute(blk, p), true);
            m_ProgPending = PendingPage{true, false, false, blk, p};
            if (narrow) RestoreSockets();
            CompareMaskRegSet(m_BusCompMask);
            hold.ToSequencer();
            if (busy != 0) return leave(6);
        }
        second = !second;
    }
    const int r = GetProgResult(blk, phys, m_PagesPerBlock);
    return leave(r);
}
