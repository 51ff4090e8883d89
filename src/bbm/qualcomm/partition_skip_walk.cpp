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

}  // namespace partition_walk
