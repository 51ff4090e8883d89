/*
 * Places logical blocks in zones of 1024 physical blocks and lets bad blocks shift them only
 * within their own zone. ZoneOf and FirstCandidate turn a logical number into the starting point
 * that BlockNumTranslate walks from. m_zones starts at 0 and has to be set before Initialize,
 * which refuses 0; the block counts and the bad-block check also depend on it.
 */
#include "bbm/skip/zone_skip.h"

#include <cstdio>

ZoneSkipScheme::ZoneSkipScheme(BB_SCHEME_CTOR_PARAMS, const char* file, bool extraInZone0, uint32_t zoneBadMax)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_zones(0),
      m_file(file),
      m_extra_in_zone0(extraInZone0),
      m_zone_bad_max(zoneBadMax) {}

void ZoneSkipScheme::Initialize() {
    if (m_zones == 0) {
        Raise(553, __LINE__, m_file, "Device does not contain the correct number of blocks for this method");
        return;
    }
    BadBlockMgr::Initialize();
}

uint32_t ZoneSkipScheme::ZoneOf(uint32_t logical) const {
    if (!m_extra_in_zone0) return logical / kLogicalPerZone;
    // Zone 0 takes logical 0 to 1000 here, and later zones take 1000 each: 1000 is in zone 0, 1001
    // and 2000 in zone 1, 2001 in zone 2.
    return logical <= kLogicalPerZone ? 0 : (logical - 1) / kLogicalPerZone;
}

uint32_t ZoneSkipScheme::FirstCandidate(uint32_t logical) const {
    const uint32_t z = ZoneOf(logical);
    if (!m_extra_in_zone0) return logical + kSpares * z;
    // The extra block of zone 0 uses one spare, hence the 1 taken off: logical 1001 gives 1001 +
    // 24 - 1 = 1024, the first block of zone 1.
    return z == 0 ? logical : logical + kSpares * z - 1;
}

uint32_t ZoneSkipScheme::NumBlocksProgGet() {
    // Two zones have 48 spares, or 47 with the extra block, so a device of 2048 blocks takes 2000
    // or 2001 logical blocks.
    const uint32_t spares = kSpares * m_zones - (m_extra_in_zone0 ? 1 : 0);
    const uint32_t room = m_dev_blocks - spares;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t ZoneSkipScheme::NumBlocksReadGet() { return NumBlocksProgGet(); }

void ZoneSkipScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    const uint32_t zoneStart = ZoneOf(logical) * kZoneBlocks;
    const uint32_t first = FirstCandidate(logical);
    bool past = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = SkipWalk(i, first, zoneStart);
        past = past || phys[i] >= m_dev_blocks;
    }
    if (past) Raise(40, __LINE__, m_file, nullptr);
}

uint32_t ZoneSkipScheme::ZoneBadBlocks(int socket, uint32_t zone) const {
    const uint64_t lo = uint64_t(zone) * kZoneBlocks;
    uint32_t n = 0;
    for (uint32_t k = 0; k < m_bad_blk_cnt[socket] && m_bad_blk_tbl_p[socket]; ++k) {
        const uint32_t b = m_bad_blk_tbl_p[socket][k].BlockNum;
        if (b >= lo && b < lo + kZoneBlocks) ++n;
    }
    return n;
}

bool ZoneSkipScheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool refused = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        for (uint32_t z = 0; z < m_zones; ++z) {
            const uint32_t n = ZoneBadBlocks(i, z);
            if (n <= m_zone_bad_max) continue;
            char msg[100];
            std::snprintf(msg, sizeof msg, "Too many bad blocks in DUT%d (Zone %u: %u blks)", i + 1, unsigned(z),
                          unsigned(n));
            m_flashapi_p->Post2EvtLog(msg);
            if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) refused = true;
            // Leaves only the zone loop; the next socket is still checked, even after a refusal.
            break;
        }
    }
    return refused;
}
