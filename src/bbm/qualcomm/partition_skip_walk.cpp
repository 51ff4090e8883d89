#include "bbm/qualcomm/partition_skip_walk.h"

#include <cstdio>

#include "glue/LM_Phapi.h"

namespace partition_walk {

uint32_t CountListed(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t lo, uint32_t hi) {
    if (!list) return 0;
    uint32_t n = 0;
    for (uint32_t k = 0; k < count; ++k)
        if (list[k].BlockNum >= lo && list[k].BlockNum <= hi) ++n;
    return n;
}

void SkipWalk(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t listFrom, uint32_t first,
              uint32_t last, uint32_t phys, uint32_t* map, uint32_t mapEntries) {
    if (!map || last < first) return;
    if (!list) count = 0;
    uint32_t idx = 0;
    while (idx < count && list[idx].BlockNum < listFrom) ++idx;
    uint32_t p = phys;
    for (uint32_t k = first;; ++k) {
        while (idx < count && list[idx].BlockNum == p) {
            ++idx;
            ++p;
        }
        if (k < mapEntries) map[k] = p;
        ++p;
        if (k == last) break;
    }
}

bool MapPartition(const Reporter& r, int socket, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                  const Partition& p, uint32_t* map, uint32_t* badCount) {
    const uint32_t bad = CountListed(list, count, p.start, p.end);
    if (badCount) *badCount = bad;

    const int64_t size = int64_t(p.end) - int64_t(p.start) + 1;
    if (int64_t(bad) + int64_t(p.len) > (size > 0 ? size : 0)) {
        char msg[100];
        std::snprintf(msg, sizeof msg, r.shortage, unsigned(p.number),
                      unsigned(BadBlockMgr::SocketNumChange(uint32_t(socket) + 1)));
        if (r.api) {
            r.api->Post2EvtLog(msg);
            r.api->DUTErrorSet(6, uint8_t(1u << socket), 0, 1);
        }
    }
    if (p.end >= r.dev_blocks) {
        ::ExcErrorMsg(32, __LINE__, r.file, "assert failed: endPart<m_dev_blocks");
        return false;
    }
    if (int32_t(p.start) < 0) {
        ::ExcErrorMsg(32, __LINE__, r.file, "assert failed: logBlock>=0");
        return false;
    }
    SkipWalk(list, count, p.start, p.walk_first, p.walk_last, p.walk_phys, map, r.dev_blocks);
    return true;
}

bool GetMaps(uint32_t* maps[BadBlockMgr::MAX_SOCKET_NUM], FlashProgAPI* api, const char* file, uint32_t devBlocks,
             const char* refusal) {
    if (!api) return false;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if (maps[s]) continue;
        maps[s] = static_cast<uint32_t*>(api->HostBufGet(uint32_t(uint64_t(devBlocks) * 4)));
        if (!maps[s]) {
            RaiseError(api, 553, __LINE__, file, refusal);
            return false;
        }
        for (uint32_t b = 0; b < devBlocks; ++b) maps[s][b] = kUnmapped;
    }
    return true;
}

void FreeMaps(uint32_t* maps[BadBlockMgr::MAX_SOCKET_NUM], FlashProgAPI* api) {
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if (maps[s] && api) api->HostBufFree(maps[s]);
        maps[s] = nullptr;
    }
}

void Translate(uint32_t* const maps[BadBlockMgr::MAX_SOCKET_NUM], uint32_t logical, uint32_t* phys,
               uint32_t devBlocks) {
    if (!phys) return;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s)
        phys[s] = (maps[s] && logical < devBlocks) ? maps[s][logical] : kUnmapped;
}

}  // namespace partition_walk
