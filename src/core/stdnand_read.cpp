// StdNand read: the pages of the window's blocks, through the scheme's
// translation, from the device the host selected into the image window.
// Every socket is addressed with its own row; the FPGA's read-data port
// answers the selected socket's words.
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "platform/bytes.h"
#include "platform/ose.h"
#include "platform/regs.h"

using namespace AlgorithmTypes;

namespace {
// Read phases the host is told about around each page read.
constexpr uint32_t kPhaseDevice = 1;
constexpr uint32_t kPhaseData = 2;
}  // namespace

int StdNand::Read(ImagePageInfo& info) {
    if (!m_NandApi_p || !m_bb_mgr_p) {
        Raise(32, __LINE__, "not intialized");
        return 12;
    }
    const uint32_t first = info.beg_blk;
    const uint64_t windowEnd = uint64_t(first) + info.num_blks;
    const uint32_t limit = m_bb_mgr_p->NumBlocksReadGet();
    const uint32_t end = windowEnd < limit ? uint32_t(windowEnd) : limit;
    dbgprintf("StdNand::Read()  blk %d to %d\n", int(first), int(end) - 1);
    m_bReadDone = true;
    SwitchToDie(0, nullptr);
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);

    // The read-data port is the host's fifth value.
    const uint32_t readData = m_FlashAPI_p->HostInfo5Get();
    int result = 0;
    for (uint32_t b = first; b < end && result == 0; ++b) {
        // A block the scheme leaves out of the image (its program flag
        // cleared) was never programmed, and its translation may not exist:
        // its part of the window stays as the host gave it, as program and
        // verify leave it out.
        if (m_FlashAPI_p->BlockUsageGet(1, uint32_t(b + m_BlockUsageBase)) == 0) continue;
        if (m_FlashAPI_p->SysEvtChk()) {
            result = 1;
            break;
        }
        uint32_t phys[kSockets] = {b, b, b, b};
        uint32_t dieBlocks[kSockets], dies[kSockets];
        BlockNumTranslate(b, phys, dieBlocks, dies);
        const uint32_t count = DieCount();
        for (uint32_t d = 0; d < count && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            result = ReadBlock(info, b, dieBlocks, readData);
        }
    }
    if (result == 0 && m_OtpInfo_p) result = ReadOTP(info);

    m_FlashAPI_p->ReadPhaseSet(kPhaseDevice);
    if (ResetDevice() != 0 && result == 0) result = 12;
    m_FlashAPI_p->ReadPhaseSet(kPhaseData);
    if (result == 0) m_bb_mgr_p->NewImageDataNotify();
    return result;
}

int StdNand::ReadBlock(ImagePageInfo& info, uint32_t block, const uint32_t* dieBlocks, uint32_t readData) {
    const bool narrow = m_DataWidth == 8;
    const uint32_t bytesPerWord = narrow ? 1 : 2;
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        const uint32_t n = PageWordsLimit(m_bb_mgr_p->NumWordsReadPerPageGet(block, p));
        uint8_t* buffer = nullptr;
        m_bb_mgr_p->PageDataGetRead(block, p, buffer, info);
        if (!buffer) continue;
        // A buffer in the window must hold the whole page there; a scheme's
        // own buffer is its own business.
        const uint8_t* lo = info.beg_data_p;
        const uint8_t* hi = info.end_data_p;
        if (lo && hi && buffer >= lo && buffer <= hi && uint64_t(hi - buffer) + 1 < uint64_t(n) * bytesPerWord) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "Read page %d of block %d runs past the window", int(p), int(block));
            Raise(40, __LINE__, msg);
            return 12;
        }

        m_FlashAPI_p->ReadPhaseSet(kPhaseDevice);
        if (ReadPageStart(block, dieBlocks, p, false) != 0) return 12;
        m_FlashAPI_p->ReadPhaseSet(kPhaseData);
        uint16_t run[256];
        for (uint32_t k = 0; k < n; k += 256) {
            const uint32_t m = n - k < 256 ? n - k : 256;
            reg::ReadPort16(readData, run, m);
            for (uint32_t i = 0; i < m; ++i) {
                if (narrow)
                    buffer[k + i] = uint8_t(run[i]);
                else
                    be::Store16(buffer + 2 * size_t(k + i), run[i]);
            }
        }
    }
    return 0;
}
