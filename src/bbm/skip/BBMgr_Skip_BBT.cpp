#include "bbm/skip/BBMgr_Skip_BBT.h"

#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_BBT";
}  // namespace

BBMgr_Skip_BBT::BBMgr_Skip_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_special_end_blk(uint16_t(devBlocks)),
      m_bbt_table_p{},
      m_bbt_page_p{},
      m_user_blocks(0) {}

BBMgr_Skip_BBT::~BBMgr_Skip_BBT() {
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        if (m_flashapi_p && m_bbt_table_p[k]) m_flashapi_p->HostBufFree(m_bbt_table_p[k]);
        if (m_flashapi_p && m_bbt_page_p[k]) m_flashapi_p->HostBufFree(m_bbt_page_p[k]);
        m_bbt_table_p[k] = nullptr;
        m_bbt_page_p[k] = nullptr;
    }
    dbgprintf("BBMgr_Skip: dtor\n");
}

BadBlockMgr* BBMgr_Skip_BBT::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip_BBT>(params); }

void BBMgr_Skip_BBT::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    m_user_blocks = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    // Every entry must find a place in block 0, and the table a block of
    // the image to stand in for.
    const uint32_t perPage = m_mainarea_sz_bytes / 2;
    if (m_user_blocks == 0 || NumBlocksProgGet() == 0 || perPage == 0 ||
        (uint64_t(m_user_blocks) + perPage - 1) / perPage > m_pages_per_blk) {
        Raise(553, __LINE__, kFile, "Block table does not fit into block 0");
        return;
    }
    uint32_t end = m_dev_blocks;
    m_flashapi_p->SFValueGet("Special partition end block", &end);
    m_special_end_blk = uint16_t(end);
    for (uint32_t b = m_special_end_blk; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
    m_flashapi_p->BlockUsageSet(1, TableBlock(), 1);
    m_flashapi_p->BlockUsageCommit();

    const uint32_t tableBytes = 2 * m_user_blocks + 2;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        if (!m_bbt_table_p[k]) {
            m_bbt_table_p[k] = static_cast<uint16_t*>(m_flashapi_p->HostBufGet(tableBytes));
            if (m_bbt_table_p[k]) std::memset(m_bbt_table_p[k], 0xFF, tableBytes);
        }
        if (!m_bbt_page_p[k]) {
            m_bbt_page_p[k] = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(m_page_sz_bytes));
            if (m_bbt_page_p[k]) std::memset(m_bbt_page_p[k], 0xFF, m_page_sz_bytes);
        }
        if (!m_bbt_table_p[k] || !m_bbt_page_p[k]) {
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
    }
}

void BBMgr_Skip_BBT::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    if (!phys) return;
    if (logical == TableBlock()) {
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) phys[k] = 0;
        return;
    }
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) phys[k] = logical;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        phys[k] = SkipWalk(k, logical + 1, start);
        if (phys[k] >= m_dev_blocks) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
    }
}

int BBMgr_Skip_BBT::mapblock() {
    if (!m_bbt_table_p[0]) return 1;  // Initialize did not complete
    const uint32_t table = TableBlock();
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        uint16_t* t = m_bbt_table_p[k];
        t[0] = 0;
        // Entries past the device belong to logical blocks the table never
        // writes (the cut below drops one entry per listed bad block), so
        // they are marked rather than failed.
        for (uint32_t i = 0; i < m_user_blocks; ++i) {
            const uint32_t p = i == table ? 0 : SkipWalk(k, i + 1, 0);
            t[i + 1] = p < m_dev_blocks ? uint16_t(p) : 0xFFFFu;
        }
    }
    return 1;
}

bool BBMgr_Skip_BBT::BadBlocksReadNotify() {
    const bool refused = BadBlockMgr::BadBlocksReadNotify();
    mapblock();
    return refused;
}

uint32_t BBMgr_Skip_BBT::WrittenEntries(int socket) const {
    const uint32_t c = m_bad_blk_cnt[socket];
    return c < m_user_blocks ? m_user_blocks - c : 0;
}

void BBMgr_Skip_BBT::BuildPage(int k, uint32_t page) {
    uint8_t* out = m_bbt_page_p[k];
    std::memset(out, 0xFF, m_page_sz_bytes);
    const uint32_t perPage = m_mainarea_sz_bytes / 2;
    const uint64_t first = uint64_t(page) * perPage;
    const uint32_t written = WrittenEntries(k);
    for (uint64_t e = first; e < first + perPage && e < written; ++e)
        be::Store16(out + 2 * (e - first), m_bbt_table_p[k][e]);
}

void BBMgr_Skip_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data || !data[0] || block != TableBlock() || !m_bbt_page_p[0]) return;
    mode = DATA_PER_SOCKET;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        BuildPage(k, page);
        data[k] = m_bbt_page_p[k];
    }
}

namespace {
BBSchemeRecord gRecord = {"Skip BBT", "..\\BBMgr_Skip_BBT.cpp", 247, &BBMgr_Skip_BBT::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_BBT = {QueryBBScheme, &gRecord._BBDummy};
