// StdNand verify: the entry that picks the road, the standard bus road (the
// processor reads every page while the FPGA compares it word by word) and
// what both roads share: the block range, the page read, the allowances and
// the judgement of bit errors.
//
// Allowances: a page may differ in up to m_ErrBitsAllowed bits (the smaller
// of the scheme's per-sector answer and "Error bits allowed in one page"),
// and all pages of a block together in up to the scheme's per-block total,
// kept per socket in m_SktVerifyStat. A socket beyond either is failed at the
// page's address and the verify goes on with the others.
#include <cstdio>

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

// DieFlags bit 2: the FPGA engine is held in standard mode.
constexpr uint32_t kDieStdMode = 1u << 2;
// DieFlags bit 30: the address phase of a two-byte read runs with external
// interrupts off.
constexpr uint32_t kDieMaskReadIrq = 1u << 30;
// Flags34 bits 0 and 4: the device needs the two-byte read command; bit 4
// also repeats the confirm after the return to data output.
constexpr uint32_t kF34TwoByteRead = 0x11;
constexpr uint32_t kF34RepeatConfirm = 1u << 4;
// Flags bit 4: a die reset after every verified block.
constexpr uint32_t kFlagResetDieAfterBlock = 1u << 4;
// A per-block total at or above this is no limit.
constexpr uint32_t kBlockTotalUnlimited = 0x0FFFFFFF;
// m_OpState bit 1: set at power-up, cleared by every verify.
constexpr uint8_t kOpStateVerifyPending = 0x02;
// The host's operation word when a verify walks the blocks the scheme reads.
constexpr uint32_t kOpModeReadRange = 13;
// Windows of this kind come from the mass-storage stream.
constexpr uint32_t kStreamWindow = 4;
// Resource of the mode register; its bit 3 compares each socket with its own
// address register.
constexpr uint32_t kResModeReg = 26;
constexpr uint16_t kModePerSocketCompare = 0x0008;

unsigned BitCount16(uint16_t v) {
    unsigned n = 0;
    for (; v; v = uint16_t(v & (v - 1))) ++n;
    return n;
}

}  // namespace

// --- Entry -------------------------------------------------------------------------

int StdNand::Verify(ImagePageInfo& info) {
    if (!m_NandApi_p || !m_bb_mgr_p) {
        Raise(32, __LINE__, "not intialized");
        return 11;
    }
    SwitchToDie(0, nullptr);
    int result;
    if ((m_DevParms_p->DieFlags & kDieStdMode) || !m_NandApi_p->SpeedUpInstalled()) {
        result = Verify_Std(info);
    } else if (info.window_kind == kStreamWindow && IsSupported(ALG_QUERY_QUICKWAVE, nullptr)) {
        // The Quickwave road's place: windows from the mass-storage stream
        // belong to PV_QW(info, VERIFY).
        result = PV_QW(info, VERIFY);
    } else {
        result = Verify_SM(info);
    }
    if (result == 0 && m_OtpInfo_p) result = VerifyOTP(info);
    if (result == 0 && ResetDevice() != 0) result = 11;
    m_OpState = uint8_t(m_OpState & ~kOpStateVerifyPending);
    return result;
}

uint32_t StdNand::VerifyEndBlock(const ImagePageInfo& info) {
    const uint32_t* op = m_FlashAPI_p->OpModeGet();
    const uint32_t limit =
        (op && *op == kOpModeReadRange) ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    const uint64_t end = uint64_t(info.beg_blk) + info.num_blks;
    return end < limit ? uint32_t(end) : limit;
}

uint32_t StdNand::VerifiedPagesPerBlock() const {
    const uint32_t level = m_VerifyLevel ? m_VerifyLevel : 1;
    const uint32_t pages = m_PagesPerBlock / level;
    // A block of fewer pages than the level still has its first page checked.
    return pages ? pages : (m_PagesPerBlock ? 1 : 0);
}

void StdNand::SetVerifyAllowances(uint32_t block, bool sequencer) {
    // Unsigned on purpose: the scheme's -1 (no limit of its own) leaves the
    // user's allowance.
    const uint32_t perSector = uint32_t(m_bb_mgr_p->ErrorBitsAllowedPerSector(int(block)));
    m_ErrBitsAllowed = perSector < m_ErrBitsAllowed2 ? perSector : m_ErrBitsAllowed2;
    const uint32_t total = uint32_t(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(int(block)));
    if (!sequencer && total < kBlockTotalUnlimited) {
        // Only the sequencer counts the bit errors of sockets within the page
        // allowance, so the standard road cannot keep a block total.
        dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        Raise(552, __LINE__, "TotallyErrorBitsAllowedInBlock not supported on VEK");
    }
    for (uint32_t& left : m_SktVerifyStat) left = total;
}

int StdNand::VerifyBlockOnDies(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks, const uint32_t* dies,
                               bool sequencer) {
    const uint32_t count = DieCount();
    for (uint32_t d = 0; d < count; ++d) {
        if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
        const int r = sequencer ? VerifyBlock_SM(info, block, dieBlocks) : VerifyBlock_Std(info, block, dieBlocks);
        if (r != 0) return r;
    }
    return 0;
}

int StdNand::ReadPageStart(uint32_t block, const uint32_t* dieBlocks, uint32_t page, bool maskIrq) {
    const uint32_t f34 = m_DevParms_p->Flags34;
    if (!(f34 & kF34TwoByteRead)) return BlkAddSet(0x00, true, block, dieBlocks, page, m_read_timeout, false);

    const bool mask = maskIrq && (m_DevParms_p->DieFlags & kDieMaskReadIrq) != 0;
    const uint32_t saved = mask ? cpu::DisableInterrupts() : 0;
    const int failed = BlkAddSet(0x00, false, block, dieBlocks, page, m_read_timeout, false);
    if (!failed) SendCommand(0x30);
    if (mask) cpu::RestoreInterrupts(saved);
    if (failed) return 1;
    if (BusyWait(m_read_timeout, READ, DeviceAddrCompute(block, page), true)) return 1;
    // Back from status to data output.
    SendCommand(0x00);
    if (f34 & kF34RepeatConfirm) SendCommand(0x30);
    cpu::IdleLoop(10);
    return 0;
}

uint16_t StdNand::CompareRegGet() { return reg::Read16(m_HostValues[6]); }

// --- Standard road ------------------------------------------------------------------

int StdNand::Verify_Std(ImagePageInfo& info) {
    const uint32_t first = info.beg_blk;
    dbgprintf("StdNand::Verify() blk %d to %d\n", int(first), int(first + info.num_blks - 1));
    const uint32_t end = VerifyEndBlock(info);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);

    int result = 0;
    for (uint32_t b = first; b < end && result == 0; ++b) {
        // The program road asks the same flag (with the block offset).
        if (!m_FlashAPI_p->BlockUsageGet(1, uint32_t(b + m_BlockUsageBase))) continue;
        if (m_FlashAPI_p->SysEvtChk()) {
            result = 1;
            break;
        }
        uint32_t phys[kSockets] = {b, b, b, b};
        uint32_t dieBlocks[kSockets], dies[kSockets];
        BlockNumTranslate(b, phys, dieBlocks, dies);
        SetChipECC(uint8_t(QueryExpOnChipECCState(int(b))));
        result = VerifyBlockOnDies(info, b, dieBlocks, dies, false);
    }
    if (ResetDevice() != 0 && result == 0) result = 11;
    return result;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks) {
    SetVerifyAllowances(block, false);
    // Blocks under the device's on-chip ECC are compared on the main area:
    // the device writes its own spare bytes there.
    const uint32_t leftOut = QueryExpOnChipECCState(int(block)) ? m_SpareWords : 0;

    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        const uint32_t n = PageWordsLimit(m_bb_mgr_p->NumWordsProgPerPageGet(block, p));
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
        uint8_t* buffers[kSockets] = {};
        m_bb_mgr_p->PageDataGet(block, p, mode, buffers, info);
        const uint32_t mask = CheckDutlife(mode, buffers) & 0xFu;
        if (mask == 0) continue;
        const bool narrowed = mask != 0xF;
        if (narrowed) SetDutsState(mask);

        const uint32_t words = n > leftOut ? n - leftOut : 0;
        int r;
        if (ReadPageStart(block, dieBlocks, p, true) != 0)
            r = 2;
        else if (mode == BadBlockMgr::DATA_FROM_IMAGE)
            r = PageVerifyGang(block, p, buffers[0], words);
        else
            r = PageVerifySet(block, p, buffers, words);
        if (narrowed) SetDutsState(0xFF);
        if (r != 0) return r;
    }
    if ((m_DevParms_p->Flags & kFlagResetDieAfterBlock) && ResetDie() != 0) return 11;
    return 0;
}

// --- Compares --------------------------------------------------------------------------

int StdNand::PageVerifyGang(uint32_t block, uint32_t page, const uint8_t* data, uint32_t words) {
    CompareMaskRegSet(m_BusCompMask);
    const bool narrow = m_DataWidth == 8;
    const bool counting = m_ErrBitsAllowed != 0;
    // Per failing socket: the word where the allowance was passed (bits
    // 0..23) and the count (bits 24..31).
    uint32_t found[kSockets] = {0, 0, 0, 0};
    uint16_t mismatch;
    if (counting) {
        const int allowed = int(m_ErrBitsAllowed);
        mismatch = narrow ? m_NandApi_p->DataCompareBuff8(data, words, allowed, found)
                          : m_NandApi_p->DataCompareBuff16(data, words, allowed, found);
        int counts[kSockets];
        for (int s = 0; s < kSockets; ++s) counts[s] = int(found[s] >> 24);
        (void)ProcessVerifyBitFail(block, page, 0, counts);
    } else {
        mismatch = narrow ? m_NandApi_p->DataCompareBuff8(data, words) : m_NandApi_p->DataCompareBuff16(data, words);
    }

    const uint8_t sockets = uint8_t(mismatch & 0x0F);
    if (sockets == 0) return 0;
    const int accepted = MisCompare(VERIFY, sockets, DeviceAddrCompute(block, page), CompareRegGet());
    if (counting) {
        char text[128];
        for (int s = 0; s < kSockets; ++s) {
            if (!(sockets & (1u << s))) continue;
            std::snprintf(text, sizeof text,
                          "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", s,
                          int(found[s] >> 24), int(found[s] & 0x00FFFFFFu), int(block), int(page));
            Log(text);
        }
    }
    return accepted ? 0 : 11;
}

int StdNand::PageVerifySet(uint32_t block, uint32_t page, uint8_t* const* data, uint32_t words) {
    CompareMaskRegSet(m_BusCompMask);
    FetchSocketDataRegs();
    const uint32_t* addrReg = m_SktAddrReg_p;
    const reg::BoardAddr modeReg = m_FlashAPI_p->HWRegPtrGet(kResModeReg);
    const bool narrow = m_DataWidth == 8;
    const uint16_t care = uint16_t((narrow ? 0x00FFu : 0xFFFFu) & ~uint32_t(m_BusCompMask));

    // Only the buffers of sockets that take part are read.
    uint8_t part = 0;
    for (int s = 0; s < kSockets; ++s)
        if (data[s]) part = uint8_t(part | (1u << s));
    part = uint8_t(part & ActiveDUTMaskGet());

    uint32_t counts[kSockets] = {0, 0, 0, 0};
    uint8_t failed = 0;  // reported in this page: not judged again
    for (uint32_t k = 0; k < words; ++k) {
        uint16_t expect[kSockets] = {0, 0, 0, 0};
        for (int s = 0; s < kSockets; ++s)
            if (part & (1u << s)) expect[s] = narrow ? data[s][k] : be::Load16(data[s] + 2 * size_t(k));
        for (int s = 0; s < kSockets; ++s) reg::Write16(addrReg[s], expect[s]);
        const uint16_t mode = reg::Read16(modeReg);
        reg::Write16(modeReg, uint16_t(mode | kModePerSocketCompare));
        const uint16_t mismatch = DataPortRead();
        reg::Write16(modeReg, mode);
        for (int s = 0; s < kSockets; ++s) reg::Write16(addrReg[s], 0);

        const uint8_t judge = uint8_t(mismatch & part & ~failed & 0x0F);
        if (judge == 0) continue;
        uint8_t answer = 0;
        for (int s = 0; s < kSockets; ++s) {
            if (!(judge & (1u << s))) continue;
            const uint16_t got = reg::Read16(m_SktReadReg_p[s]);
            const uint32_t bits = BitCount16(uint16_t((got ^ expect[s]) & care));
            counts[s] += bits;
            if (!JudgeBitErrors(block, page, s, counts[s], bits)) answer = uint8_t(answer | (1u << s));
        }
        if (answer == 0) continue;
        failed = uint8_t(failed | answer);
        if (m_ErrBitsAllowed != 0) {
            char text[128];
            for (int s = 0; s < kSockets; ++s) {
                if (!(answer & (1u << s))) continue;
                std::snprintf(text, sizeof text,
                              "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", s,
                              int(counts[s]), int(k), int(block), int(page));
                Log(text);
            }
        }
        if (MisCompare(VERIFY, answer, DeviceAddrCompute(block, page) + k, 0) == 0) return 11;
    }
    return 0;
}

// --- Judging bit errors ------------------------------------------------------------------

bool StdNand::JudgeBitErrors(uint32_t block, uint32_t page, int socket, uint32_t pageCount, uint32_t newBits) {
    uint32_t& left = m_SktVerifyStat[socket];
    const int skt = kSockets - socket;
    const bool pass = pageCount <= m_ErrBitsAllowed && newBits <= left;
    char text[160];
    if (pass) {
        dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", int(block), int(page), skt, int(pageCount));
    } else {
        std::snprintf(text, sizeof text, "Verify blk %d page %d - fail Skt%d (%d bit-errors)", int(block), int(page),
                      skt, int(pageCount));
        Log(text);
    }
    if (newBits > left) {
        std::snprintf(text, sizeof text,
                      "Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this "
                      "block)",
                      int(block), int(page), skt, int(pageCount), int(left));
        Log(text);
        left = 0;
    } else {
        left -= newBits;
    }
    return pass;
}

uint32_t StdNand::ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t mask, const int* counts) {
    uint32_t answer;
    uint32_t count[kSockets] = {0, 0, 0, 0};
    uint8_t judge = 0;
    if (counts) {
        answer = 0;
        for (int s = 0; s < kSockets; ++s) {
            if (counts[s] <= 0) continue;
            count[s] = uint32_t(counts[s]);
            judge = uint8_t(judge | (1u << s));
        }
    } else {
        // Four bits per socket, saturating at 15: more than any allowance.
        const uint32_t bitErrors = reg::Read32(m_NandApi_p->SMBitErrRegAddr());
        if (bitErrors == 0) return mask;
        answer = mask;
        for (int s = 0; s < kSockets; ++s) {
            count[s] = (bitErrors >> (4 * s)) & 0xFu;
            // A socket that timed out stays failed.
            if ((mask & (1u << s)) && !(mask & (1u << (s + 4)))) judge = uint8_t(judge | (1u << s));
        }
    }
    for (int s = 0; s < kSockets; ++s) {
        if (!(judge & (1u << s))) continue;
        if (JudgeBitErrors(block, page, s, count[s], count[s]))
            answer &= ~(1u << s);
        else
            answer |= 1u << s;
    }
    return answer;
}
