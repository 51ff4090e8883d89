#include "bbm/skip/mapped_skip.h"

#include <cstdio>
#include <cstring>

MappedSkip::MappedSkip(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_main_bytes(m_mainarea_sz_words * m_dev_word_size),
      m_spare_bytes(m_spare_sz_words * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes),
      m_block_bytes(m_page_bytes * m_pages_per_blk),
      m_blk_map_p{},
      m_phys_tmp{} {}

MappedSkip::~MappedSkip() {
    for (uint32_t*& map : m_blk_map_p) {
        if (map && m_flashapi_p) m_flashapi_p->HostBufFree(map);
        map = nullptr;
    }
}

bool MappedSkip::AllocateMaps(const char* file) {
    const uint64_t bytes = uint64_t(m_dev_blocks) * sizeof(uint32_t);
    for (uint32_t*& map : m_blk_map_p) {
        if (map) continue;
        if (bytes <= 0xFFFFFFFFu) map = static_cast<uint32_t*>(m_flashapi_p->HostBufGet(uint32_t(bytes)));
        if (!map) {
            Raise(553, __LINE__, file, "No Enough memory allocated\n");
            return false;
        }
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;
    }
    return true;
}

void MappedSkip::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k)
        phys[k] = (m_blk_map_p[k] && logical < m_dev_blocks) ? m_blk_map_p[k][logical] : kUnmapped;
}

uint32_t MappedSkip::NumBlocksProgGet() { return m_dev_blocks; }

uint32_t MappedSkip::NumBlocksReadGet() { return NumBlocksProgGet(); }

uint32_t MappedSkip::ListedCount(int socket) const {
    // The lists hold at most m_blk_bad_max + 1 entries.
    const uint32_t n = m_bad_blk_cnt[socket];
    return n <= m_blk_bad_max ? n : m_blk_bad_max + 1;
}

uint32_t MappedSkip::UserAreaBlocks() const {
    return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
}

bool MappedSkip::MapUserArea() {
    for (uint32_t* map : m_blk_map_p)
        if (map)
            for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;
    const uint32_t user = UserAreaBlocks();
    for (uint32_t j = 0; j < user; ++j) {
        BBMgr_Skip::BlockNumTranslate(j, m_phys_tmp, 0);
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            // Only a raise leaves a block past the device behind.
            if (m_phys_tmp[k] >= m_dev_blocks) return false;
            if (m_blk_map_p[k]) m_blk_map_p[k][j] = m_phys_tmp[k];
        }
    }
    return true;
}

uint32_t MappedSkip::TopDownWalk(int socket, uint32_t logical) const {
    const BadBlkTable* list = m_bad_blk_tbl_p[socket];
    const uint32_t count = list ? ListedCount(socket) : 0;
    // Each pass counts the bad blocks in the stretch just passed over and
    // moves down by as many, until a stretch holds none.
    int64_t p = logical;
    int64_t hi = int64_t(m_dev_blocks) - 1;
    for (;;) {
        uint32_t c = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const int64_t b = list[k].BlockNum;
            if (b >= p && b <= hi) ++c;
        }
        if (c == 0) break;
        hi = p - 1;
        p -= c;
        if (p < 0) return kUnmapped;
    }
    return uint32_t(p);
}

void MappedSkip::MapTopBlocks(uint32_t count) {
    if (count > m_dev_blocks) count = m_dev_blocks;
    for (uint32_t i = m_dev_blocks; i-- > m_dev_blocks - count;)
        for (int k = 0; k < MAX_SOCKET_NUM; ++k)
            if (m_blk_map_p[k]) m_blk_map_p[k][i] = TopDownWalk(k, i);
}

bool MappedSkip::FailCrowdedSockets(uint32_t userBlocks, uint32_t count) {
    if (count > m_dev_blocks) count = m_dev_blocks;
    if (userBlocks > m_dev_blocks) userBlocks = m_dev_blocks;
    bool refused = false;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        const uint32_t* map = m_blk_map_p[k];
        if (!map) continue;
        uint32_t lowest = kUnmapped;
        for (uint32_t i = m_dev_blocks - count; i < m_dev_blocks; ++i)
            if (map[i] < lowest) lowest = map[i];
        // The user area is laid out upward: only its last blocks can reach
        // the end blocks.
        bool crowded = false;
        for (uint32_t j = userBlocks; j-- > 0 && map[j] >= lowest && !crowded;)
            crowded = m_flashapi_p->BlockUsageGet(1, j) != 0;
        if (!crowded) continue;
        char msg[80];
        std::snprintf(msg, sizeof msg, "Not enough good blocks for the end blocks on Skt%d",
                      int(SocketNumChange(uint32_t(k) + 1)));
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << k), 0, 1) == 0) refused = true;
    }
    return refused;
}
