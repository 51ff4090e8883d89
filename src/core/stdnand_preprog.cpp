// StdNand preparations of the program road: the pre-programming of the
// blocks the scheme names, and the free-page records of "Skip Free Pages"
// and "Skip Last Free Space".
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/host_buffer.h"
#include "core/stdnand.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {
// Passed to BlockNumTranslate in place of a logical block, because the physical blocks have
// already been named by the scheme.
constexpr uint32_t kNoLogicalBlock = 0xFFFFFFFFu;
// Greater than any page index the records hold, so the comparison in SkipPageAsFree fails for
// every page. The 0xFF fill in ResetFreePageRecords produces the same value.
constexpr uint16_t kNoFreeSpace = 0xFFFF;
}  // namespace

// --- Free pages ---------------------------------------------------------------------

void StdNand::ResetFreePageRecords() {
    // One bit per page, rounded up to whole bytes: 3 blocks of 3 pages are 9 bits and take 2
    // bytes.
    if (m_pPageFreeStatus) std::memset(m_pPageFreeStatus, 0, (m_ImgBlocks * m_PagesPerBlock + 7u) / 8u);
    if (m_pBlockLastFreeSpaceBgnPage) std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, 2u * m_ImgBlocks);
}

// Answers from the records CheckBlockFreePages left for the block. Missing records or an index out
// of range mean "not free", so the page is programmed. When both options are on, the single-page
// bits decide and the last-space record is not consulted.
bool StdNand::SkipPageAsFree(uint32_t blk, uint32_t page) {
    if (!m_pPageFreeStatus || !m_pBlockLastFreeSpaceBgnPage || blk >= m_ImgBlocks || page >= m_PagesPerBlock)
        return false;
    const uint32_t i = blk * m_PagesPerBlock + page;
    if (m_bSkipFreePages) return (m_pPageFreeStatus[i / 8] >> (i % 8)) & 1u;
    if (m_bSkipLastFreeSpace) return page >= m_pBlockLastFreeSpaceBgnPage[blk];
    return false;
}

// The finding is the bit in m_pPageFreeStatus, not the return value, which is 1 on every path. The
// bit is only ever set here, so the caller has to clear it first. A length of 0 words counts as
// free.
int StdNand::CheckPageFree(const uint8_t* data, uint32_t blk, uint32_t page, uint16_t words) {
    if (!(m_bSkipFreePages || m_bSkipLastFreeSpace) || !data || !m_pPageFreeStatus) return 1;
    if (blk >= m_ImgBlocks || page >= m_PagesPerBlock) return 1;
    const uint32_t bytes = uint32_t(words) * (m_DataWidth / 8u);
    for (uint32_t k = 0; k < bytes; ++k)
        if (data[k] != 0xFF) return 1;
    const uint32_t i = blk * m_PagesPerBlock + page;
    m_pPageFreeStatus[i / 8] = uint8_t(m_pPageFreeStatus[i / 8] | (1u << (i % 8)));
    return 1;
}

// ProgramBlock_Std runs this before its page loop, since PreparePage asks SkipPageAsFree about
// every page.
int StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t block) {
    if (!(m_bSkipFreePages || m_bSkipLastFreeSpace)) return 1;
    // Blocks outside the image (pre-programmed scheme blocks) have no
    // records and are never skipped.
    if (!m_pPageFreeStatus || !m_pBlockLastFreeSpaceBgnPage || block >= m_ImgBlocks) return 1;
    const uint32_t first = block * m_PagesPerBlock;
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        const uint32_t i = first + p;
        // Cleared first, so a page that leaves the loop early below counts as not free and is
        // programmed.
        m_pPageFreeStatus[i / 8] = uint8_t(m_pPageFreeStatus[i / 8] & ~(1u << (i % 8)));
        const uint32_t n = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
        uint8_t* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
        if (mode != BadBlockMgr::DATA_FROM_IMAGE || !data[0]) continue;
        const uint32_t words = n < m_PageWords ? n : m_PageWords;
        CheckPageFree(data[0], block, p, uint16_t(words));
    }
    m_pBlockLastFreeSpaceBgnPage[block] = kNoFreeSpace;
    if (m_bSkipLastFreeSpace) {
        // Walks back from the last page to the first one that is not free. With 64 pages of which
        // 60 to 63 are free, it stops at 59 and records 60; if page 63 holds data, kNoFreeSpace
        // stays.
        for (uint32_t p = m_PagesPerBlock; p-- > 0;) {
            const uint32_t i = first + p;
            if (!((m_pPageFreeStatus[i / 8] >> (i % 8)) & 1u)) break;
            m_pBlockLastFreeSpaceBgnPage[block] = uint16_t(p);
        }
    }
    return 1;
}

// --- Pre-programming -------------------------------------------------------------------

uint64_t StdNand::BlockImageOffset(uint32_t j) {
    uint64_t addr = 0;
    if (m_DevSectors_p) {
        if (j < m_DevParms_p->NumSectors) addr = m_DevSectors_p[j].Start;
    } else if (m_DevSectorGroups_p) {
        // Groups of equal blocks, each from Start to End; a group without
        // blocks or without size ends the list.
        uint64_t g = 0;
        for (uint32_t k = 0; k < m_DevBlocks; ++k) {
            const DEVSECTORGROUPS& grp = m_DevSectorGroups_p[k];
            const uint64_t step = grp.Count ? (grp.End + 1 - grp.Start) / grp.Count : 0;
            if (grp.Count == 0 || step == 0) break;
            if (j < g + grp.Count) {
                // Example: a group from 0 to 0x7FFFF with Count 4 has a step of 0x20000, so its
                // block 2 starts at 0x40000. g is the number of blocks in the groups already
                // passed.
                addr = grp.Start + (j - g) * step;
                break;
            }
            g += grp.Count;
        }
    }
    if (m_DataWidth % 8 != 0) {
        dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
        return addr / 8 * m_DataWidth;
    }
    // Scales the address by the bytes per bus word: 0x40000 becomes 0x80000 on a 16-bit bus.
    return addr * (m_DataWidth / 8u);
}

// Runs in the first Program of a job, ahead of the main pass. Returns 0 when done, 1 on a system
// event, 11 when the verify fails, and 6 for the other failures met in the loop.
int StdNand::PreProgVeriBlocks() {
    const uint32_t n = m_bb_mgr_p->GetNumBlocksPreProg();
    if (n == 0) return 0;
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    uint8_t* flags = PreProgFlagsFor(n);
    if (!flags) return 6;
    const uint32_t len = m_PageBytes * m_PagesPerBlock;
    HostBufHold bufHold(m_FlashAPI_p, len);
    uint8_t* buf = bufHold.get();
    if (!buf) {
        Raise(553, __LINE__, "No Enough Memory!");
        return 6;
    }
    ImagePageInfo window = PseudoWindow(buf, len);

    int result = 0;
    const uint32_t dies = DieCount();
    // The count is asked for on each pass, and the flags are fetched again below for the count of
    // that moment.
    for (uint32_t i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && result == 0; ++i) {
        uint32_t phys[kSockets] = {0, 0, 0, 0};
        const int named = m_bb_mgr_p->GetPreProgBlock(i, phys);
        if (named < 0) continue;
        uint32_t j = uint32_t(named);
        if (j < m_ImgBlocks) {
            // The main pass asks the same flag (with the block offset).
            const uint32_t flag = uint32_t(j + m_BlockUsageBase);
            if (m_FlashAPI_p->BlockUsageGet(1, flag) == 0) continue;
            if (m_FlashAPI_p->ImageBufGet(BlockImageOffset(j), buf, len) < len) {
                Raise(552, __LINE__, "ImageBufGet Failed");
                result = 6;
                break;
            }
            // With the flag at 0 the main pass skips this block, so it is not programmed twice.
            // flags[i] records the change by list entry, not by block number, for
            // PreProgVeriBlocksFlagRestore.
            m_FlashAPI_p->BlockUsageSet(1, flag, 0);
            flags = PreProgFlagsFor(m_bb_mgr_p->GetNumBlocksPreProg());
            if (!flags) {
                result = 6;
                break;
            }
            flags[i] = 1;
        } else {
            // The image has no data for it: the scheme supplies the pages.
            std::memset(buf, 0xFF, len);
            // Only a logical number for the window, the scheme and error addresses; the blocks
            // actually written still come from phys.
            j = m_DevBlocks - 1;
        }
        if (m_FlashAPI_p->SysEvtChk()) {
            result = 1;
            break;
        }
        window.beg_blk = j;
        // Computed in 64 bits and split: block 5000 with a len of 0x100000 gives 0x138800000,
        // stored as 0x38800000 low and 1 high.
        const uint64_t offset = uint64_t(j) * len;
        window.beg_offset = uint32_t(offset);
        window.beg_offset_hi = uint32_t(offset >> 32);
        uint32_t dieBlocks[kSockets], die[kSockets];
        BlockNumTranslate(kNoLogicalBlock, phys, dieBlocks, die);
        SetChipECC(uint8_t(QueryExpOnChipECCState(int(j))));
        for (uint32_t d = 0; d < dies && result == 0; ++d) {
            if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
            // ProgramBlock_Std checks a page when the next one comes, so its last page can still
            // be pending. ProgStatusCheck collects it before the verify reads the block.
            if (ProgramBlock_Std(window, j, dieBlocks) != 0 || ProgStatusCheck() != 0) {
                result = 6;
                break;
            }
            if (VerifyBlock_Std(window, j, dieBlocks) != 0) result = 11;
        }
    }
    bufHold.Free();
    if (result != 0) return result;
    const int r = ProgStatusCheck();
    if (r != 0) return r;
    // The main pass continues from here, so it gets die 0 selected, the devices reset and the chip
    // enable low, as Program had set them before the call.
    SwitchToDie(0, nullptr);
    if (ResetDevice()) return 6;
    m_NandApi_p->PinSet(m_CePin, PIN_LOW);
    return 0;
}

// Called at the end of a successful power-up. Only entries with a recorded flag are switched back
// on, so a block the host had left out stays out.
void StdNand::PreProgVeriBlocksFlagRestore() {
    if (!m_bb_mgr_p || !m_PreProgFlags_p) return;
    const uint32_t n = m_bb_mgr_p->GetNumBlocksPreProg();
    uint8_t* flags = n ? PreProgFlagsFor(n) : nullptr;
    if (!flags) return;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t phys[kSockets] = {0, 0, 0, 0};
        const int j = m_bb_mgr_p->GetPreProgBlock(i, phys);
        if (j < 0 || uint32_t(j) >= m_ImgBlocks || !flags[i]) continue;
        m_FlashAPI_p->BlockUsageSet(1, uint32_t(uint32_t(j) + m_BlockUsageBase), 1);
        // Cleared so that a later power-up does not switch the block on again.
        flags[i] = 0;
    }
}
