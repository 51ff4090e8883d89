// StdNand verify on the sequencer road: the FPGA's NAND sequencer reads and
// compares each page from one of its two page buffers while the processor
// copies the next page into the other, and counts the bit errors of every
// socket. Pages with one buffer per socket are compared by the processor as
// on the standard road.
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {
// The host's operation word when the verify was already done while
// programming ("Verify After Programming").
constexpr uint32_t kOpModeVerifiedWhileProgramming = 10;
// Flags bit 5: a data cycle of 0xFF before the sockets are switched.
constexpr uint32_t kFlagDataBeforeSwitch = 1u << 5;
}  // namespace

int StdNand::Verify_SM(ImagePageInfo& info) {
    const uint32_t first = info.beg_blk;
    const uint32_t end = VerifyEndBlock(info);
    const uint32_t pages = VerifiedPagesPerBlock();
    dbgprintf("StdNand::Verify_SM() blk %d to %d\n", int(first), int(end) - 1);
    if (pages < m_PagesPerBlock)
        dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", int(pages));
    if (first >= end) return 0;
    const uint32_t* op = m_FlashAPI_p->OpModeGet();
    if (m_bVerifyAfterProg && op && *op == kOpModeVerifiedWhileProgramming) {
        dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
        return 0;
    }

    if (ResetDevice() != 0) return 6;
    if (m_FlashAPI_p->SysEvtChk()) return 1;
    (void)DataPortRead();
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    m_NandApi_p->SM_Clear();
    int result = 0;
    {
        SequencerHold hold(*this, 2, 1);
        CompareMaskRegSet(m_BusCompMask);
        for (uint32_t b = first; b < end && result == 0; ++b) {
            // The program road asks the same flag (with the block offset).
            if (!m_FlashAPI_p->BlockUsageGet(1, uint32_t(b + m_BlockUsageBase))) continue;
            if (m_FlashAPI_p->SysEvtChk()) {
                result = 1;
                break;
            }
            hold.ToProcessor();
            uint32_t phys[kSockets] = {b, b, b, b};
            uint32_t dieBlocks[kSockets], dies[kSockets];
            BlockNumTranslate(b, phys, dieBlocks, dies);
            SetChipECC(uint8_t(QueryExpOnChipECCState(int(b))));
            hold.ToSequencer();
            result = VerifyBlockOnDies(info, b, dieBlocks, dies, true);
        }
    }
    if (ResetDevice() != 0 && result == 0) result = 11;
    return result;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks) {
    SetVerifyAllowances(block, true);
    const uint32_t leftOut = QueryExpOnChipECCState(int(block)) ? m_SpareWords : 0;
    const uint32_t pages = VerifiedPagesPerBlock();
    const uint32_t bytesPerWord = m_DataWidth / 8u;

    bool half = false;   // page buffer of the next transfer
    bool first = true;   // compare of the first kind (all but spare-skipping pages)
    // The page the sequencer compares while the next one is prepared. Pages
    // left out or compared by the processor start no compare, so the result
    // is collected only for the page that started one.
    bool pending = false;
    uint32_t pendingPage = 0;
    bool pendingNarrowed = false;
    // Switching sockets writes the data port first when Flags bit 5 asks
    // for it, which the processor may not do while the sequencer holds the
    // bus lines.
    const bool switchNeedsBus = (m_DevParms_p->Flags & kFlagDataBeforeSwitch) != 0;
    auto sockets = [&](uint32_t keep) {
        if (switchNeedsBus) BusToProcessor();
        SetDutsState(keep);
        if (switchNeedsBus) BusToSequencer();
    };

    int result = 0;
    for (uint32_t p = 0; p < pages && result == 0; ++p) {
        const uint32_t n = PageWordsLimit(m_bb_mgr_p->NumWordsProgPerPageGet(block, p));
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
        uint8_t* buffers[kSockets] = {};
        m_bb_mgr_p->PageDataGet(block, p, mode, buffers, info);
        const uint32_t mask = CheckDutlife(mode, buffers) & 0xFu;
        if (mask == 0) continue;
        const uint32_t words = n > leftOut ? n - leftOut : 0;

        uint32_t address[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(dieBlocks, p, address);
        m_NandApi_p->SM_SetNandAddr(address, half);
        if (mode == BadBlockMgr::DATA_FROM_IMAGE) m_NandApi_p->CopyData2BRAM(buffers[0], half, n * bytesPerWord);

        // The previous page is judged before the sockets change for this one:
        // its compare ran on the sockets of its own page.
        if (pending) {
            pending = false;
            result = CollectVerifyResult(block, pendingPage);
            if (pendingNarrowed) sockets(0xFF);
            if (result != 0) break;
        }

        const bool narrowed = mask != 0xF;
        if (narrowed) sockets(mask);
        if (mode == BadBlockMgr::DATA_FROM_IMAGE) {
            // A processor-compared page or a busy wait may have left another
            // compare mask.
            CompareMaskRegSet(m_BusCompMask);
            m_NandApi_p->SM_DataCompareBuff8(words, half, first);
            if (m_bSkipSpareVerify) first = false;
            pending = true;
            pendingPage = p;
            pendingNarrowed = narrowed;
        } else {
            if (mode == BadBlockMgr::DATA_PER_SOCKET) {
                BusToProcessor();
                if (ReadPageStart(block, dieBlocks, p, true) != 0)
                    result = 2;
                else
                    result = PageVerifySet(block, p, buffers, words);
                BusToSequencer();
            }
            if (narrowed) sockets(0xFF);
        }
        half = !half;
    }
    // The last page started is judged before the block ends.
    if (pending) {
        result = CollectVerifyResult(block, pendingPage);
        if (pendingNarrowed) sockets(0xFF);
    }
    return result;
}

int StdNand::CollectVerifyResult(uint32_t block, uint32_t page) {
    const uint8_t r = m_NandApi_p->SM_VerData_GetResult();
    if (r == 0) return 0;
    const uint32_t answer = ProcessVerifyBitFail(block, page, r, nullptr);
    if ((answer & 0xFF) == 0) return 0;
    dbgprintf("Verify fail, blk %d, page %d\n", int(block), int(page));
    // Time-outs (bits 4..7) and a failed sequencer (0xFF) fail their sockets
    // too; the host knows sockets by bits 0..3 only.
    const uint8_t sockets = uint8_t((answer | (answer >> 4)) & ActiveDUTMaskGet() & 0x0Fu);
    if (sockets == 0) return 0;
    if (MisCompare(VERIFY, sockets, DeviceAddrCompute(block, page), CompareRegGet()) == 0) return 11;
    return 0;
}
