// StdNand's one-time-programmable area: the OTP sectors of the device
// definition read, verified, programmed and blank-checked after the ordinary
// blocks of each road.
//
// Each sector is one page of the OTP area, reached by the entry command
// sequence after a die reset and then read or programmed like an ordinary
// page; the next die reset leaves the area again. Its data are the bytes of
// the image sector it names. Offsets are kept in bytes throughout: the sector
// records count bus words, the window counts bytes.
#include <cstdio>

#include "core/NANDAPI.h"
#include "core/nand_otp.h"
#include "core/stdnand.h"
#include "platform/ImagePageInfo.h"
#include "platform/bytes.h"
#include "platform/cpu.h"
#include "platform/ose.h"
#include "platform/regs.h"

using namespace AlgorithmTypes;

namespace {

// Flags34 bit 16: pulse the chip enable after the command of an address phase.
constexpr uint32_t kF34CePulse = 1u << 16;
// DieFlags bit 1: repeat the status command before every poll.
constexpr uint32_t kDieStatusEachPoll = 1u << 1;
constexpr uint8_t kCmdRead = 0x00;
constexpr uint8_t kCmdProgram = 0x80;
constexpr uint8_t kCmdReadStatus = 0x70;
// The first sector of a read waits for the area to settle after the reset.
constexpr uint32_t kFirstReadDelayUsec = 50000;
constexpr uint32_t kSettleMsec = 5;

}  // namespace

int StdNand::OtpFailureCode(OtpOp op) {
    switch (op) {
    case OtpOp::Verify: return 11;
    case OtpOp::Program: return 6;
    case OtpOp::BlankCheck: return 3;
    default: return 12;
    }
}

int StdNand::ReadOTP(ImagePageInfo& w) { return OtpWalk(&w, OtpOp::Read); }
int StdNand::VerifyOTP(ImagePageInfo& w) { return OtpWalk(&w, OtpOp::Verify); }
int StdNand::ProgramOTP(ImagePageInfo& w) { return OtpWalk(&w, OtpOp::Program); }

int StdNand::BlankCheckOTP() {
    dbgprintf("StdNand::BlankCheckOTP()\n");
    const int result = OtpWalk(nullptr, OtpOp::BlankCheck);
    if (result == 0) dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}

bool StdNand::OtpSectorImage(uint32_t index, uint64_t* offset, uint32_t* words) {
    const uint64_t bytesPerWord = m_DataWidth / 8u;
    if (m_DevSectors_p) {
        if (index >= GetNumSectors()) return false;
        const DEVSECTORS& rec = m_DevSectors_p[index];
        if (rec.End < rec.Start) return false;
        *offset = uint64_t(rec.Start) * bytesPerWord;
        *words = rec.End - rec.Start + 1;
        return true;
    }
    // Groups of equal sectors: the first spans Start..End, the others follow
    // it; a group of no sectors or empty sectors ends the list.
    const DEVSECTORGROUPS* g = GetDevSectorGroups();
    uint64_t firstIndex = 0;
    for (; g && g->Count != 0 && g->End >= g->Start; ++g) {
        const uint64_t step = g->End - g->Start + 1;
        if (index < firstIndex + g->Count) {
            if (step > 0xFFFFFFFFu) return false;
            *offset = (g->Start + (index - firstIndex) * step) * bytesPerWord;
            *words = uint32_t(step);
            return true;
        }
        firstIndex += g->Count;
    }
    return false;
}

int StdNand::OtpWalk(ImagePageInfo* w, OtpOp op) {
    const NAND_OTP_Info* otp = m_OtpInfo_p;
    if (!otp || otp->SectorCount <= 0 || !otp->Sectors) return 0;
    if (!m_NandApi_p) {
        Raise(32, __LINE__, "not intialized");
        return OtpFailureCode(op);
    }
    const uint32_t bytesPerWord = m_DataWidth / 8u;
    int result = 0;
    bool first = true;
    for (int32_t i = 0; i < otp->SectorCount && result == 0; ++i) {
        const NAND_OTP_Sector& s = otp->Sectors[i];
        if (w && (s.ImageSector < w->beg_blk || uint64_t(s.ImageSector) >= uint64_t(w->beg_blk) + w->num_blks))
            continue;
        bool wanted = m_FlashAPI_p->BlockUsageGet(1, s.ImageSector) != 0;
        if (op == OtpOp::BlankCheck) wanted = wanted || m_bForceOtpBlankCheck;
        if (!wanted) continue;
        switch (op) {
        case OtpOp::Read: dbgprintf("StdNand::ReadOTP() sector #%d\n", int(i)); break;
        case OtpOp::Verify: dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", int(i)); break;
        case OtpOp::Program: dbgprintf("StdNand::ProgramOTP() sector #%d\n", int(i)); break;
        case OtpOp::BlankCheck: break;
        }

        char msg[96];
        uint64_t offset = 0;
        uint32_t words = 0;
        if (!OtpSectorImage(s.ImageSector, &offset, &words)) {
            std::snprintf(msg, sizeof msg, "OTP sector %d: image sector %u not described", int(i),
                          unsigned(s.ImageSector));
            Raise(40, __LINE__, msg);
            return OtpFailureCode(op);
        }
        if (s.Column >= m_PageWords || words > m_PageWords - s.Column) {
            std::snprintf(msg, sizeof msg, "OTP sector %d: %u words from column %u exceed the page", int(i),
                          unsigned(words), unsigned(s.Column));
            Raise(40, __LINE__, msg);
            return OtpFailureCode(op);
        }
        uint8_t* data = nullptr;
        if (w) {
            const uint64_t start = w->WindowOffset();
            const uint64_t bytes = uint64_t(words) * bytesPerWord;
            if (offset < start || offset - start > w->WindowBytes() || w->WindowBytes() - (offset - start) < bytes) {
                std::snprintf(msg, sizeof msg, "OTP sector %d: its data lie outside the image window", int(i));
                Raise(40, __LINE__, msg);
                return OtpFailureCode(op);
            }
            data = w->beg_data_p + size_t(offset - start);
        }

        // OTP pages are not the scheme's: the device block is only placed on
        // its die.
        uint32_t dieBlocks[kSockets], dies[kSockets];
        BlockNumTranslate(s.DeviceBlock, nullptr, dieBlocks, dies);
        const uint32_t count = DieCount();
        for (uint32_t d = 0; d < count && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            result = OtpSector(op, s, data, words, dieBlocks, first);
            first = false;
        }
    }
    return result;
}

void StdNand::OtpAddress(uint8_t cmd, const NAND_OTP_Sector& s, const uint32_t* dieBlocks) {
    if (m_AleStyle > 7) return;
    uint8_t bytes[kSockets][6];
    uint32_t cycles = 0, rowFirst = 0;
    for (int i = 0; i < kSockets; ++i) {
        cycles = AddressBytes(dieBlocks[i] * m_PagesPerBlock + (s.Page & 0xFFFFu), bytes[i], &rowFirst);
        for (uint32_t c = 0; c < rowFirst; ++c) bytes[i][c] = uint8_t(s.Column >> (8 * c));
    }
    SendCommand(cmd);
    if (m_DevParms_p->Flags34 & kF34CePulse) {
        m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
        m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    }
    for (uint32_t k = 0; k < cycles; ++k) {
        const uint16_t cycle[kSockets] = {bytes[0][k], bytes[1][k], bytes[2][k], bytes[3][k]};
        SendAddressCycle(cycle);
    }
}

int StdNand::OtpSector(OtpOp op, const NAND_OTP_Sector& s, uint8_t* data, uint32_t words, const uint32_t* dieBlocks,
                       bool first) {
    const NAND_OTP_Info& otp = *m_OtpInfo_p;
    const uint32_t addr = DeviceAddrCompute(s.DeviceBlock, s.Page) + s.Column;
    const bool narrow = m_DataWidth == 8;

    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    if (ResetDie() != 0) return op == OtpOp::Program ? 6 : 12;
    if (op == OtpOp::Read && first) m_FlashAPI_p->DelayUsec(kFirstReadDelayUsec);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    const uint32_t entries = otp.EntryCmdLen < NAND_OTP_Info::kMaxEntryCommands
                                 ? otp.EntryCmdLen
                                 : uint32_t(NAND_OTP_Info::kMaxEntryCommands);
    for (uint32_t k = 0; k < entries; ++k) SendCommand(otp.EntryCmd[k]);

    if (op == OtpOp::Program) {
        OtpAddress(kCmdProgram, s, dieBlocks);
        m_NandApi_p->PinSet(m_CePin, PIN_LOW);
        if (narrow)
            m_NandApi_p->DataWriteBuff8(data, words);
        else
            m_NandApi_p->DataWriteBuff16(data, words);
        if (otp.CmdFlags & NAND_OTP_Info::kSendProgEnd) SendCommand(otp.ProgEndCmd);
        m_NandApi_p->PinSet(m_CePin, PIN_LOW);
        m_FlashAPI_p->DelayMsec(kSettleMsec);
        return OtpProgramStatus(addr);
    }

    OtpAddress(kCmdRead, s, dieBlocks);
    if (otp.CmdFlags & NAND_OTP_Info::kSendAddrEnd) SendCommand(otp.AddrEndCmd);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    m_FlashAPI_p->DelayMsec(kSettleMsec);
    // The delay is the device's usual read time many times over; the ready
    // wait makes sure of it, then the devices go back to data output.
    if (BusyWait(m_read_timeout, READ, addr, true) != 0) return OtpFailureCode(op);
    SendCommand(kCmdRead);

    if (op == OtpOp::Read) {
        const uint32_t port = m_FlashAPI_p->HostInfo5Get();
        for (uint32_t k = 0; k < words; ++k) {
            const uint16_t v = reg::Read16(port);
            if (narrow)
                data[k] = uint8_t(v);
            else
                be::Store16(data + 2 * size_t(k), v);
        }
        return 0;
    }

    CompareMaskRegSet(m_BusCompMask);
    const DEV_OP_E devOp = op == OtpOp::Verify ? VERIFY : BLANKCHECK;
    if (op == OtpOp::BlankCheck) CompareRegSet(0xFFFF);
    for (uint32_t k = 0; k < words; ++k) {
        uint16_t expected = 0xFFFF;
        if (op == OtpOp::Verify) {
            expected = narrow ? data[k] : be::Load16(data + 2 * size_t(k));
            CompareRegSet(expected);
        }
        const uint8_t bits = uint8_t(DataPortRead() & 0xFF);
        if (bits != 0 && MisCompare(devOp, bits, addr + k, expected) == 0) return OtpFailureCode(op);
    }
    return 0;
}

int StdNand::OtpProgramStatus(uint32_t addr) {
    // Ready, not write-protected (bit 7) and passed (bit 0 clear).
    const uint16_t want = uint16_t(m_ReadyBit | 0x80);
    CompareRegSet(want);
    CompareMaskRegSet(uint16_t(~(m_ReadyBit | 0x81)));
    SendCommand(kCmdReadStatus);
    const uint32_t polls = m_DevParms_p->ProgTimeoutDev ? m_DevParms_p->ProgTimeoutDev : 1;
    uint16_t failed = 0;
    for (uint32_t poll = 1;; ++poll) {
        failed = DataPortRead();
        if (failed == 0) return 0;
        if (poll >= polls) break;
        if (m_DevParms_p->DieFlags & kDieStatusEachPoll) SendCommand(kCmdReadStatus);
        cpu::IdleLoop(10);
    }
    return MisCompare(PROGRAM, uint8_t(failed & 0xFF), addr, want) == 0 ? 6 : 0;
}
