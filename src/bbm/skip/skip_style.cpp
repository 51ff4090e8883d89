/*
 * Counts, translates and reports blocks for skip schemes, and manages the host buffers they hold
 * per socket. Each socket is walked against its own bad list, so one logical block can land on
 * different physical blocks. A null buffer pointer means nothing is held, and the allocate and
 * free helpers both rely on that.
 */
#include "bbm/skip/skip_style.h"

#include <algorithm>
#include <cstring>

#include "platform/ose.h"

SkipStyleScheme::SkipStyleScheme(BB_SCHEME_CTOR_PARAMS, const char* file)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_scheme_file(file) {}

uint32_t SkipStyleScheme::NumBlocksProgGet() {
    // With 1024 device blocks, at most 20 bad and an image of 1010 blocks, room is 1004 and the
    // image is cut to 1004.
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t SkipStyleScheme::NumBlocksReadGet() { return NumBlocksProgGet(); }

void SkipStyleScheme::SkipTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    if (!phys) return;
    bool past = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = SkipWalk(i, logical, start);
        past = past || phys[i] >= m_dev_blocks;
    }
    if (past) RaiseHere(40, __LINE__, nullptr);
}

// Sorts a copy, so the order of the manager's own table stays as it is. A socket index out of
// range or a socket without a table gives an empty vector.
std::vector<uint32_t> SkipStyleScheme::ListedAscending(int socket) const {
    std::vector<uint32_t> out;
    if (socket < 0 || socket >= MAX_SOCKET_NUM || !m_bad_blk_tbl_p[socket]) return out;
    out.reserve(m_bad_blk_cnt[socket]);
    for (uint32_t k = 0; k < m_bad_blk_cnt[socket]; ++k) out.push_back(m_bad_blk_tbl_p[socket][k].BlockNum);
    std::sort(out.begin(), out.end());
    return out;
}

int SkipStyleScheme::ReportBadBlockOutsideArea(uint16_t socketMask, uint32_t block, uint32_t areaStart,
                                               uint32_t areaBlocks, const char* who) {
    if (!m_initialized) {
        Raise(32, __LINE__, m_scheme_file, "not intialized");
        return 1;
    }
    // The end is summed in 64 bits so that an area near the top of the 32-bit range does not wrap.
    // Start 100 with 10 blocks covers 100 to 109; an area of 0 blocks contains nothing.
    const bool inside = block >= areaStart && uint64_t(block) < uint64_t(areaStart) + areaBlocks;
    int refused = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const uint16_t bit = uint16_t(1u << i);
        if (!(socketMask & bit)) continue;
        if (!inside) {
            BadBlockMgr::ReportBadBlock(bit, block);
            continue;
        }
        dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%u found within the block#%u~#%u is not allowed\n", who,
                  unsigned(block), unsigned(areaStart), unsigned(areaStart + areaBlocks - 1));
        // An answer of 0 means the host refused. The loop still goes on, so the other masked
        // sockets are failed as well. Block 3 is reported as 3 x 4096 + 2048 = 14336.
        if (m_flashapi_p && m_flashapi_p->DUTErrorSet(6, uint8_t(bit), block * 4096u + 2048u, 0) == 0) refused = 1;
    }
    return refused;
}

// ---- Host buffers --------------------------------------------------------------

bool AllocSocketBuffers(FlashProgAPI* api, uint8_t* (&bufs)[BadBlockMgr::MAX_SOCKET_NUM], uint32_t bytes,
                        uint8_t fill) {
    if (!api) return false;
    for (uint8_t*& b : bufs) {
        // A buffer already held keeps its contents and is not filled again.
        if (b) continue;
        b = static_cast<uint8_t*>(api->HostBufGet(bytes));
        if (!b) return false;
        std::memset(b, fill, bytes);
    }
    return true;
}

void FreeSocketBuffers(FlashProgAPI* api, uint8_t* (&bufs)[BadBlockMgr::MAX_SOCKET_NUM]) {
    for (uint8_t*& b : bufs) {
        if (b && api) api->HostBufFree(b);
        // Nulling the entry keeps a second call from freeing the same buffer twice.
        b = nullptr;
    }
}

uint16_t* NewMarkDescriptor(FlashProgAPI* api, uint32_t entries) {
    if (!api) return nullptr;
    auto* d = static_cast<uint16_t*>(api->HostBufGet(entries * uint32_t(sizeof(uint16_t))));
    if (d) std::memset(d, 0, entries * sizeof(uint16_t));
    return d;
}

void FreeMarkDescriptor(FlashProgAPI* api, uint16_t*& descriptor) {
    if (descriptor && api) api->HostBufFree(descriptor);
    descriptor = nullptr;
}
