// StdNand factory bad-block scan in the scheme's own mark styles: table
// pages read into host buffers for the scheme, and mark pages compared in
// the FPGA against the scheme's expected words.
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

constexpr uint8_t kCmdRead = 0x00;
constexpr uint8_t kCmdReadConfirm = 0x30;

// DieFlags bit 1: after a block whose mark was found, the next block goes
// without the identity check.
constexpr uint32_t kDieExtraIdRead = 1u << 1;
// Flags34 bit 17: a chip-enable pulse before each block of the page check.
constexpr uint32_t kF34CePulseBlock = 1u << 17;

// Indexed by ScanPageRead(): 0 for a failed address phase of the two-byte read, 1 for its busy
// wait, 2 for the read without a separate confirm.
const char* const kTableTexts[3] = {
    "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n",
    "BusyWait(m_read_timeout, READ, addr) != 0\n",
    "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n",
};
const char* const kPageCheckTexts[3] = {
    "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n",
    "BusyWait(m_read_timeout, READ, addr) != 0\n",
    "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n",
};

}  // namespace

// Starts the read of one page and returns 0 when its words can be taken from the data port,
// beginning at column 0. A failure is only written to the debug output and returned as 1; the
// calling scan decides how much of its walk to give up.
int StdNand::ScanPageRead(uint32_t block, const uint32_t* dieBlocks, uint32_t page, const char* const texts[3]) {
    if (TwoByteRead()) {
        // With false the call covers the command and address only, so the confirm, the wait and
        // the return to data output follow here. The form with true further down needs none of
        // these steps.
        if (BlkAddSet(kCmdRead, false, block, dieBlocks, page, m_read_timeout, false)) {
            dbgprintf("%s", texts[0]);
            return 1;
        }
        SendCommand(kCmdReadConfirm);
        if (BusyWait(m_read_timeout, READ, DeviceAddrCompute(block, page), true)) {
            dbgprintf("%s", texts[1]);
            return 1;
        }
        // Back from status to data output at column 0.
        SendCommand(kCmdRead);
        cpu::IdleLoop(10);
        return 0;
    }
    if (BlkAddSet(kCmdRead, true, block, dieBlocks, page, m_read_timeout, false)) {
        dbgprintf("%s", texts[2]);
        return 1;
    }
    return 0;
}

// --- Table style --------------------------------------------------------------------

int StdNand::ScanTableStyle() {
    // One page per socket, each bus word stored big-endian (device order),
    // as the schemes' table helpers take it.
    uint16_t* pages[kSockets] = {};
    // Two bytes are reserved per bus word even on 8-bit devices, because the whole socket register
    // is stored: 2112 words take 4224 bytes.
    const uint32_t bytes = m_PageWords * 2u;
    for (int s = 0; s < kSockets; ++s) {
        pages[s] = static_cast<uint16_t*>(m_FlashAPI_p->HostBufGet(bytes));
        if (!pages[s]) {
            // Only the buffers before s were obtained, so only those are given back.
            for (int k = 0; k < s; ++k) m_FlashAPI_p->HostBufFree(pages[k]);
            Raise(553, __LINE__, "No enough memory allocated\n");
            return 1;
        }
    }

    // Computed in 64 bits so that the product cannot wrap. It caps the loop if the scheme names
    // more table pages than the device has pages.
    const uint64_t devicePages = uint64_t(m_PagesPerBlock) * m_DevBlocks;
    const int count = m_bb_mgr_p->BB_TableGetNumPages();
    for (int i = 0; i >= 0 && uint64_t(i) < devicePages && i < count; ++i) {
        // The query's return value is ignored; if it sets neither number, page 0 of block 0 is
        // read.
        int block = 0, page = 0;
        (void)m_bb_mgr_p->BB_TableQueryPage(i, block, page);
        if (block < 0 || uint32_t(block) >= m_DevBlocks || page < 0 || uint32_t(page) >= m_PagesPerBlock) {
            // Nothing outside the device is addressed.
            dbgprintf("BBMARK_TABLE page outside the device: blk=%d, page=%d\n", block, page);
            break;
        }
        const uint32_t b = uint32_t(block), p = uint32_t(page);
        uint32_t dieBlocks[kSockets], dies[kSockets];
        BlockNumTranslate(b, nullptr, dieBlocks, dies);
        // The die of socket 0 is selected for all sockets.
        SwitchToDie(dies[0], nullptr);
        // An identity failure, like the other breaks in this loop, only ends the table walk. The
        // buffers are still freed and 0 is returned, and BadBlockMemUpdate() then asks the scheme
        // whether it has a map.
        if (!m_bNoSafetyIdCheck && ScanIdCheck(b)) break;
        // Selected again so that the page read does not depend on the die the identity check
        // leaves selected.
        SwitchToDie(dies[0], nullptr);
        if (ScanPageRead(b, dieBlocks, p, kTableTexts)) break;
        // One port read fetches a word from the sockets together. Its compare answer is dropped,
        // and each socket's own word is then taken from its read register, which must happen
        // before the next port read.
        for (uint32_t w = 0; w < m_PageWords; ++w) {
            m_NandApi_p->SetDataPins(0xFFFF, true);
            (void)DataPortRead();
            for (int s = 0; s < kSockets; ++s)
                be::Store16(reinterpret_cast<uint8_t*>(pages[s]) + 2 * size_t(w), reg::Read16(m_SktReadReg_p[s]));
        }
        // A false answer from the scheme ends the walk before the remaining table pages are read.
        if (!m_bb_mgr_p->BB_TableAnalyzeResult(i, pages)) break;
    }

    for (uint16_t* p : pages) m_FlashAPI_p->HostBufFree(p);
    return 0;
}

// --- Page-check style ---------------------------------------------------------------

int StdNand::ScanPageCheckStyle() {
    // Three buffers of one entry per bus word: the expected words, the bits to leave out, and the
    // compare answers. Each failed request must free the buffers obtained before it.
    const uint32_t bytes = m_PageWords * 2u;
    uint16_t* data = static_cast<uint16_t*>(m_FlashAPI_p->HostBufGet(bytes));
    if (!data) {
        Raise(553, __LINE__, "NO enough memory for pcompdata\n");
        return 1;
    }
    uint16_t* mask = static_cast<uint16_t*>(m_FlashAPI_p->HostBufGet(bytes));
    if (!mask) {
        m_FlashAPI_p->HostBufFree(data);
        Raise(553, __LINE__, "NO enough memory for pcompmask\n");
        return 1;
    }
    uint16_t* result = static_cast<uint16_t*>(m_FlashAPI_p->HostBufGet(bytes));
    if (!result) {
        m_FlashAPI_p->HostBufFree(data);
        m_FlashAPI_p->HostBufFree(mask);
        Raise(553, __LINE__, "NO enough memory for pcompresult\n");
        return 1;
    }

    // Counts pages whose mark the scheme recognised since the last skipped identity check; it
    // matters only for devices with kDieExtraIdRead.
    uint32_t found = 0;
    bool stop = false;
    const uint32_t dies = DieCount();
    for (uint32_t d = 0; d < dies && !stop; ++d) {
        SwitchToDie(d, nullptr);
        const NandDieInfo* info = DieInfo(d);
        if (!info || m_DevBlocks == 0) continue;
        // The cap keeps the walk inside the device when the die's range reaches beyond
        // m_DevBlocks.
        const uint32_t last = info->LastBlock < m_DevBlocks ? info->LastBlock : m_DevBlocks - 1;
        for (uint32_t block = info->FirstBlock; block <= last && !stop; ++block) {
            if (m_DevParms_p->Flags34 & kF34CePulseBlock) {
                m_NandApi_p->PinSet(m_CePin, PIN_HIGH);
                m_NandApi_p->PinSet(m_CePin, PIN_LOW);
            }
            if ((m_DevParms_p->DieFlags & kDieExtraIdRead) && found != 0) {
                found = 0;
            } else if (!m_bNoSafetyIdCheck && ScanIdCheck(block)) {
                // Ends the walk over all dies, yet the function still returns 0 after freeing its
                // buffers.
                stop = true;
                break;
            }
            uint32_t dieBlocks[kSockets];
            BlockNumTranslate(block, nullptr, dieBlocks, nullptr);
            const int queries = m_bb_mgr_p->BB_MarkGetNumPages(int(block));
            // The page count of a block also limits the queries, so an oversized answer from the
            // scheme cannot prolong the loop.
            for (int j = 0; j < queries && uint32_t(j) < m_PagesPerBlock; ++j) {
                // Words the scheme leaves alone are not compared.
                for (uint32_t w = 0; w < m_PageWords; ++w) data[w] = mask[w] = 0xFFFF;
                int page = 0;
                (void)m_bb_mgr_p->BB_MarkQueryPage(j, int(block), page, data, mask);
                if (page < 0 || uint32_t(page) >= m_PagesPerBlock) {
                    dbgprintf("BBMARK_PAGECHECK page outside the block: blk=%d, page=%d\n", int(block), page);
                    break;
                }
                // A failed read gives up the remaining queries of this block only; the next block
                // is still scanned.
                if (ScanPageRead(block, dieBlocks, uint32_t(page), kPageCheckTexts)) break;
                for (uint32_t w = 0; w < m_PageWords; ++w) {
                    // Mask and expected word can change with every word, so both registers are
                    // written before the read that uses them. With mask 0xFF00 and data 0x00FF
                    // only the low byte counts, and a socket 2 that delivers 0x00 there sets bit 2
                    // of result[w].
                    CompareMaskRegSet(mask[w]);
                    CompareRegSet(data[w]);
                    m_NandApi_p->SetDataPins(0xFFFF, true);
                    result[w] = DataPortRead();
                }
                const int answer = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, int(block), result);
                // The low byte of the answer tells that a mark was found; bits 8 to 15 name
                // sockets that call for a stop. 0x0201 counts a mark and also ends the scan if
                // socket 1 is active.
                if (answer & 0xFF) ++found;
                if ((uint32_t(answer) >> 8) & 0xFFu & theLM_Phapi.ActiveDUTMaskGet()) {
                    // The break leaves only the query loop; stop is what ends the block and die
                    // loops.
                    stop = true;
                    break;
                }
            }
        }
    }

    m_FlashAPI_p->HostBufFree(data);
    m_FlashAPI_p->HostBufFree(mask);
    m_FlashAPI_p->HostBufFree(result);
    return 0;
}
