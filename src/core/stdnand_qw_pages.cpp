// The Quickwave road's pages: the scheme's page data, the pseudo window of a
// scheme that makes its own pages, and pages the processor writes or
// compares between the sequencer's pages.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/ImagePageInfo.h"
#include "platform/bytes.h"
#include "platform/cpu.h"
#include "platform/ose.h"
#include "platform/regs.h"

using namespace AlgorithmTypes;

namespace {

const char kFile[] = "stdnand";

constexpr uint8_t kPseudoFill = 0xDE;
// A scheme that wrote its page leaves fewer of the fill bytes at either end.
constexpr uint32_t kUnwrittenLimit = 8;
constexpr uint32_t kIdleSpin = 10;
constexpr uint32_t kF34TwoByteRead = 0x11;
constexpr uint32_t kF34Bit4 = 0x10;

}  // namespace

// --- Pseudo window -------------------------------------------------------------

void StdNand::CreatePseudoImagePageInfo(ImagePageInfo& w, int blk, int page) {
    std::memset(&w, 0, sizeof w);
    w.beg_data_p = static_cast<uint8_t*>(m_FlashAPI_p->HostBufGet(m_PageBytes));
    if (!w.beg_data_p) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: impi.beg_data_p != NULL");
        return;
    }
    std::memset(w.beg_data_p, kPseudoFill, m_PageBytes);
    const uint64_t i = uint64_t(m_PageBytes) * (uint64_t(uint32_t(blk)) * m_PagesPerBlock + uint32_t(page));
    dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", blk, page, unsigned(uint32_t(i)));
    w.end_data_p = w.beg_data_p + m_PageBytes - 1;
    w.beg_offset = uint32_t(i);
    w.beg_offset_hi = uint32_t(i >> 32);
    w.beg_blk = uint32_t(blk);
    w.num_blks = 1;
    w.host_byte1 = 0;
    w.host_byte2 = 1;
    w.host_half1 = 1;
    w.host_half2 = 1;
    w.host_byte3 = 0;
    w.window_kind = 1;
    w.SetCurOffset(i);
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& w) {
    uint8_t* buf = w.beg_data_p;
    w.beg_data_p = nullptr;
    w.end_data_p = nullptr;
    if (!buf) return;
    uint32_t lead = 0, trail = 0;
    while (lead < m_PageBytes && buf[lead] == kPseudoFill) ++lead;
    while (trail < m_PageBytes && buf[m_PageBytes - 1 - trail] == kPseudoFill) ++trail;
    // The buffer goes back before a complaint is raised: a host that unwinds
    // must not lose it.
    m_FlashAPI_p->HostBufFree(buf);
    if (lead >= kUnwrittenLimit)
        Raise(552, __LINE__, "QW not compatible with this BBM\n");
    else if (trail > kUnwrittenLimit)
        Raise(552, __LINE__, nullptr);
}

// --- Page data -------------------------------------------------------------------

bool StdNand::QwPageData(ImagePageInfo& w, uint32_t b, uint32_t p, QwPage& page) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(b, p, mode, data, w);
    page.mode = mode;
    if (mode == BadBlockMgr::DATA_FROM_IMAGE) {
        // The stream delivers the image page, so the scheme must hand out
        // exactly that page of the window. Compared as numbers: the page may
        // lie outside the window's memory.
        const uint64_t offset = uint64_t(m_PageBytes) * (uint64_t(b) * m_PagesPerBlock + p);
        const uintptr_t want = reinterpret_cast<uintptr_t>(w.beg_data_p) + uintptr_t(offset - w.WindowOffset());
        if (reinterpret_cast<uintptr_t>(data[0]) != want) {
            dbgprintf("This special BBM might can't run with QW\n");
            Raise(553, __LINE__, "buf_p != data_pp[0]");
            return false;
        }
        page.data[0] = data[0];
        return true;
    }
    if (mode != BadBlockMgr::DATA_PER_SOCKET) {
        Raise(553, __LINE__, nullptr);
        return false;
    }
    CreatePseudoImagePageInfo(page.pseudo, int(b), int(p));
    if (!page.pseudo.beg_data_p) return false;
    page.hasPseudo = true;
    BadBlockMgr::DATA_MODE_E own = mode;
    m_bb_mgr_p->PageDataGet(b, p, own, page.data, page.pseudo);
    // Judge the scheme's page now, as it was handed out; its buffer lives on
    // until the page has been written or compared.
    const uint8_t* buf = page.pseudo.beg_data_p;
    uint32_t lead = 0, trail = 0;
    while (lead < m_PageBytes && buf[lead] == kPseudoFill) ++lead;
    while (trail < m_PageBytes && buf[m_PageBytes - 1 - trail] == kPseudoFill) ++trail;
    if (lead >= kUnwrittenLimit || trail > kUnwrittenLimit) {
        // Destroy gives the buffer back and raises the complaint.
        page.hasPseudo = false;
        DestroyPseudoImagePageInfo(page.pseudo);
        return false;
    }
    return true;
}

void StdNand::QwReleasePage(QwPage& page) {
    if (!page.hasPseudo) return;
    page.hasPseudo = false;
    if (page.pseudo.beg_data_p) m_FlashAPI_p->HostBufFree(page.pseudo.beg_data_p);
    page.pseudo.beg_data_p = nullptr;
    page.pseudo.end_data_p = nullptr;
}

// --- Pages of the processor ---------------------------------------------------------

int StdNand::QwProcessorPage(DEV_OP_E op, uint32_t b, const uint32_t* dieBlocks, uint32_t p, const QwPage& page,
                             uint32_t words) {
    BusToProcessor();
    uint32_t with = 0;
    for (int s = 0; s < kSockets; ++s)
        if (page.data[s]) with |= 1u << s;
    int result = 0;
    const bool narrowed = with != 0x0F;
    if (with == 0 || op == BLANKCHECK || (narrowed && !SetDutsState(with))) {
        if (narrowed) SetDutsState(0xFF);
        BusToSequencer();
        return 0;
    }
    const uint32_t addr = DeviceAddrCompute(b, p);
    if (op == PROGRAM) {
        const uint32_t timeout = m_DevParms_p->ProgTimeoutDev;
        if (BlkAddSet(0x80, false, b, dieBlocks, p, timeout, false)) {
            result = 2;
        } else {
            PageProgramSet(page.data, words, with);
            SendCommand(0x10);
            cpu::IdleLoop(kIdleSpin);
            if (BusyWait(timeout, PROGRAM, addr, true)) {
                result = 6;
            } else {
                // The page's own program status, as the sequencer's pages
                // get theirs.
                const uint8_t failed = ProgramStatusPoll(1);
                if (failed && MisCompare(PROGRAM, failed, addr, uint16_t(m_ReadyBit | 0x80)) == 0) result = 6;
            }
        }
    } else {
        const bool twoByte = (m_DevParms_p->Flags34 & kF34TwoByteRead) != 0;
        bool ok;
        if (!twoByte) {
            ok = BlkAddSet(0x00, true, b, dieBlocks, p, m_read_timeout, false) == 0;
        } else {
            ok = BlkAddSet(0x00, false, b, dieBlocks, p, m_read_timeout, false) == 0;
            if (ok) {
                SendCommand(0x30);
                ok = BusyWait(m_read_timeout, READ, addr, true) == 0;
            }
            if (ok) {
                SendCommand(0x00);
                if (m_DevParms_p->Flags34 & kF34Bit4) SendCommand(0x30);
                cpu::IdleLoop(kIdleSpin);
            }
        }
        result = ok ? PageVerifySet(b, p, page.data, words) : 2;
    }
    if (narrowed) SetDutsState(0xFF);
    BusToSequencer();
    return result;
}

void StdNand::GetDutsValue(uint16_t* out) {
    for (int s = 0; s < kSockets; ++s) {
        if (!m_SktReadReg_p[s]) m_SktReadReg_p[s] = m_FlashAPI_p->HWRegPtrGet(uint32_t(13 + s));
        out[s] = reg::Read16(m_SktReadReg_p[s]);
    }
}
