#include "bbm/skip/BBMgr_MTK_Android_NAND_6516.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_MTK_Android_NAND_6516";
const char kRsFile[] = "BBMgr_Skip_With_ReedSolomonECC";
constexpr uint32_t kMarkPosMtk = 24;
constexpr uint32_t kMarkPosRs = 0;
}  // namespace

const char BBMgr_MTK6516::MARK[41] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

BBMgr_MTK6516::BBMgr_MTK6516(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                             uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_MTK6516(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                    dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset, true) {}

BBMgr_MTK6516::BBMgr_MTK6516(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                             uint32_t devUserDataMax, uint32_t bbMarkOffset, bool markBlock)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_mark_blk(0xFFFF),
      m_bSetBBTable(0),
      m_bb_mark_pos(markBlock ? kMarkPosMtk : kMarkPosRs),
      m_list_page_p{},
      m_mark_block(markBlock),
      m_fixed_pages_p(nullptr) {}

BBMgr_MTK6516::~BBMgr_MTK6516() {
    if (m_flashapi_p) {
        for (uint8_t* p : m_list_page_p)
            if (p) m_flashapi_p->HostBufFree(p);
        if (m_fixed_pages_p) m_flashapi_p->HostBufFree(m_fixed_pages_p);
    }
    for (uint8_t*& p : m_list_page_p) p = nullptr;
    m_fixed_pages_p = nullptr;
    dbgprintf("BBMgr_MTK6516: dtor\n");
}

BadBlockMgr* BBMgr_MTK6516::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MTK6516>(params); }

const char* BBMgr_MTK6516::SourceFile() const { return m_mark_block ? kFile : kRsFile; }

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    // The extra block is a logical block like the others: it must have one
    // of the device's blocks.
    if (NumBlocksProgGet() > m_dev_blocks) {
        char msg[112];
        std::snprintf(msg, sizeof msg,
                      "\"BB: max allowed\" of %u leaves no room for the extra block (%u blocks, device %u)",
                      unsigned(m_blk_bad_max), unsigned(NumBlocksProgGet()), unsigned(m_dev_blocks));
        Raise(553, __LINE__, SourceFile(), msg);
        return;
    }
    uint32_t pos = kDefaultMarkPos;
    m_flashapi_p->SFValueGet("BB: mark position", &pos);
    m_bb_mark_pos = pos != kDefaultMarkPos ? pos : (m_mark_block ? kMarkPosMtk : kMarkPosRs);
    for (uint8_t*& p : m_list_page_p) {
        if (!p) {
            p = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(m_page_sz_bytes));
            if (p) std::memset(p, 0, m_page_sz_bytes);
        }
        if (!p) {
            Raise(553, __LINE__, SourceFile(), "No Enough memory allocated\n");
            return;
        }
    }
    m_mark_blk = uint16_t(NumBlocksProgGet() - 1);
    if (m_mark_block) {
        if (!BuildFixedPages()) return;
        m_flashapi_p->BlockUsageSet(1, NumBlocksProgGet() - 1, 1);
        m_flashapi_p->BlockUsageCommit();
        dbgprintf("BBMgr_MTK6516::Initialize\n");
    } else {
        dbgprintf("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
    }
}

bool BBMgr_MTK6516::BuildFixedPages() {
    // The zero byte of the mark must stand in the page's spare area.
    const uint64_t markAt = uint64_t(m_mainarea_sz_bytes) + 2ull * m_bb_mark_pos;
    if (markAt >= m_page_sz_bytes) {
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB: mark position\"");
        return false;
    }
    if (!m_fixed_pages_p) m_fixed_pages_p = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(2 * m_page_sz_bytes));
    if (!m_fixed_pages_p) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return false;
    }
    std::memset(m_fixed_pages_p, 0xFF, 2 * size_t(m_page_sz_bytes));
    std::memcpy(m_fixed_pages_p, MARK, sizeof MARK);
    m_fixed_pages_p[markAt] = 0x00;
    // On a 16-bit bus the text goes out in bus words, its pairs swapped.
    if (m_dev_word_size == 2) SwapBuff(m_fixed_pages_p, sizeof MARK + 1);
    return true;
}

uint32_t BBMgr_MTK6516::NumBlocksProgGet() { return BBMgr_Skip::NumBlocksProgGet() + 1; }

uint32_t BBMgr_MTK6516::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_MTK6516::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_MTK6516::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    if (!phys) return;
    if (m_mark_block && logical == m_mark_blk) {
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) phys[k] = m_dev_blocks - 1;
        return;
    }
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) phys[k] = logical;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        phys[k] = SkipWalk(k, logical, start);
        if (phys[k] >= m_dev_blocks) {
            Raise(40, __LINE__, SourceFile(), nullptr);
            return;
        }
    }
}

void BBMgr_MTK6516::SwapBuff(uint8_t* buf, uint32_t count) {
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        const uint8_t t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

bool BBMgr_MTK6516::MarkBlockListed(int k) const {
    const uint32_t n = m_bad_blk_cnt[k] <= m_blk_bad_max ? m_bad_blk_cnt[k] : m_blk_bad_max + 1;
    for (uint32_t i = 0; m_bad_blk_tbl_p[k] && i < n; ++i)
        if (m_bad_blk_tbl_p[k][i].BlockNum == m_dev_blocks - 1) return true;
    return false;
}

bool BBMgr_MTK6516::FailCrowdedSockets() {
    if (!m_mark_block || m_mark_blk == 0 || m_mark_blk == 0xFFFF) return false;
    const uint32_t last = m_mark_blk - 1u;  // the last user block
    const bool lastUsed = m_flashapi_p->BlockUsageGet(1, last) != 0;
    bool refused = false;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        char msg[80];
        const int socket = int(SocketNumChange(uint32_t(k) + 1));
        if (MarkBlockListed(k))
            // The mark block has no other place, and a bad block is never
            // erased: the socket cannot take the layout.
            std::snprintf(msg, sizeof msg, "Mark block %u is bad on Skt%d", unsigned(m_dev_blocks - 1), socket);
        else if (lastUsed && SkipWalk(k, last, 0) == m_dev_blocks - 1)
            std::snprintf(msg, sizeof msg, "Not enough good blocks for the end blocks on Skt%d", socket);
        else
            continue;
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << k), 0, 1) == 0) refused = true;
    }
    return refused;
}

bool BBMgr_MTK6516::BadBlocksReadNotify() {
    if (m_mark_block) m_bSetBBTable = 0;
    bool refused = BadBlockMgr::BadBlocksReadNotify();
    if (m_mark_block) dbgprintf("MARK = %s\n", MARK);
    m_bSetBBTable = 1;
    dbgprintf("m_bSetBBTable = %d\n", int(m_bSetBBTable));
    if (!refused && m_initialized) refused = FailCrowdedSockets();
    return refused;
}

bool BBMgr_MTK6516::NeedBBMStyleErase() { return m_mark_block; }

void BBMgr_MTK6516::BuildListPage(int k) {
    uint8_t* page = m_list_page_p[k];
    std::memset(page, 0, m_page_sz_bytes);
    const uint32_t fit = m_page_sz_bytes / 4;
    const uint32_t n = m_bad_blk_cnt[k] <= m_blk_bad_max ? m_bad_blk_cnt[k] : m_blk_bad_max + 1;
    for (uint32_t i = 0; i < n && i < fit; ++i) be::Store32(page + 4 * i, m_bad_blk_tbl_p[k][i].BlockNum);
}

void BBMgr_MTK6516::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
    if (!data) return;
    // The extra logical block may lie past the image's end (an image no
    // larger than the skip area): it then has no image pages to program.
    if (block == m_mark_blk && block >= m_img_blocks && page < m_pages_per_blk) {
        mode = DATA_FROM_IMAGE;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = nullptr;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!data[0]) return;
    }
    if (!m_mark_block || block != m_mark_blk || !m_fixed_pages_p) return;
    const uint32_t ppb = m_pages_per_blk;
    uint8_t* fixed = nullptr;
    if (page == 0 || page == 1 || page + 4 == ppb || page + 2 == ppb) {
        fixed = m_fixed_pages_p;  // a marker page
    } else if (page + 1 == ppb) {
        if (!m_bSetBBTable) return;  // before the first power-up: the image page
        mode = DATA_PER_SOCKET;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            BuildListPage(k);
            data[k] = m_list_page_p[k];
        }
        return;
    } else {
        fixed = m_fixed_pages_p + m_page_sz_bytes;  // all 0xFF
    }
    mode = DATA_FROM_IMAGE;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = fixed;
}

namespace {
BBSchemeRecord gRecord = {"MTK Android Nand Writer 6516", "..\\BBMgr_MTK_Android_NAND_6516.cpp", 238,
                          &BBMgr_MTK6516::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MTK_Android_NAND_6516 = {QueryBBScheme, &gRecord._BBDummy};
