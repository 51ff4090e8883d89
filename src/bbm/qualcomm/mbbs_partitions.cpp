#include "bbm/qualcomm/mbbs_partitions.h"

#include <cstdio>
#include <cstring>

#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char kShortage[] = "Not enough blocks in partition %d on SKT %d \n";
}  // namespace

bool MbbsPartitions::ReadMbbsPartitions(FlashProgAPI* api, const char* file, bool debug) {
    if (!api) return false;
    for (uint32_t p = 0; p < uint32_t(kPartitions); ++p) {
        char name[48];
        uint32_t start = 0, len = 0, size = 0;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Start", unsigned(p));
        bool found = api->SFValueGet(name, &start) != 0;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Length", unsigned(p));
        found = found && api->SFValueGet(name, &len) != 0;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Size", unsigned(p));
        found = found && api->SFValueGet(name, &size) != 0;
        if (!found) {
            m_part_start[p] = m_part_end[p] = m_part_len[p] = m_part_size[p] = kUnused;
        } else {
            if (len > size) {
                RaiseError(api, 553, __LINE__, file, "Partition size too small for data.");
                return false;
            }
            if (p >= 2 && start < m_part_start[p - 1] + m_part_size[p - 1]) {
                RaiseError(api, 553, __LINE__, file, "Partition overlap.");
                return false;
            }
            m_part_start[p] = start;
            m_part_len[p] = len;
            m_part_size[p] = size;
            m_part_end[p] = start + size - 1;
        }
        if (debug)
            dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", int(p), unsigned(m_part_start[p]),
                      unsigned(m_part_len[p]), unsigned(m_part_size[p]));
    }
    return true;
}

uint32_t MbbsPartitions::Boundary(FlashProgAPI* api, uint32_t b) {
    char name[40];
    std::snprintf(name, sizeof name, "ALG_MBBS: BBS %u partition", unsigned(b));
    uint32_t v = b;
    if (api) api->SFValueGet(name, &v);
    return v;
}

bool MbbsPartitions::GetMbbsBuffers(FlashProgAPI* api, const char* file, uint32_t devBlocks) {
    if (!GetMaps(api, file, devBlocks)) return false;
    for (uint8_t*& p : m_blk_bad_p) {
        if (!p) p = static_cast<uint8_t*>(api->HostBufGet(devBlocks));
        if (!p) {
            RaiseError(api, 553, __LINE__, file, "No Enough memory allocated\n");
            return false;
        }
        std::memset(p, 0, devBlocks);
    }
    return true;
}

void MbbsPartitions::FreeMbbsBuffers(FlashProgAPI* api) {
    FreeHostBuffers(api);
    for (uint8_t*& p : m_blk_bad_p) {
        if (p && api) api->HostBufFree(p);
        p = nullptr;
    }
}

void MbbsPartitions::ResetSocket(int s, const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t devBlocks) {
    uint32_t* map = m_blk_map_p[s];
    uint8_t* bad = m_blk_bad_p[s];
    if (!map || !bad) return;
    for (uint32_t b = 0; b < devBlocks; ++b) map[b] = partition_walk::kUnmapped;
    std::memset(bad, 0, devBlocks);
    if (!list) return;
    for (uint32_t k = 0; k < count; ++k)
        if (list[k].BlockNum < devBlocks) bad[list[k].BlockNum] = 1;
}

void MbbsPartitions::FailSocket(FlashProgAPI* api, int s, uint32_t p) {
    if (!api) return;
    char msg[100];
    std::snprintf(msg, sizeof msg, kShortage, int(p), int(BadBlockMgr::SocketNumChange(uint32_t(s) + 1)));
    api->Post2EvtLog(msg);
    api->DUTErrorSet(6, uint8_t(1u << s), 0, 1);
}

void MbbsPartitions::MapInPlace(FlashProgAPI* api, int s, uint32_t first, uint32_t last, uint32_t group,
                                bool unusedFails, uint32_t devBlocks) {
    uint32_t* map = m_blk_map_p[s];
    const uint8_t* bad = m_blk_bad_p[s];
    if (!map || !bad) return;
    for (uint32_t p = first; p <= last && p < uint32_t(kPartitions); ++p) {
        if (!IsPartitionUsed(p)) {
            if (!unusedFails) continue;
            FailSocket(api, s, p);
            return;
        }
        // In 64 bits: an End that wrapped round must not reach the whole device.
        const uint64_t start = m_part_start[p], size = m_part_size[p], end = start + size - 1;
        const uint64_t g = group ? group : size;
        if (g == 0 || size == 0) {
            FailSocket(api, s, p);
            return;
        }
        for (uint64_t k0 = start; k0 <= end; k0 += g) {
            bool good = false;
            // A block past the device is neither good nor mapped.
            for (uint64_t k = k0; k < k0 + g && k < devBlocks; ++k) {
                if (bad[k]) continue;
                map[k] = uint32_t(k);
                good = true;
            }
            if (!good) {
                FailSocket(api, s, p);
                return;
            }
        }
    }
}

void MbbsPartitions::MapPairs(FlashProgAPI* api, int s, uint32_t first, uint32_t last, uint32_t devBlocks) {
    uint32_t* map = m_blk_map_p[s];
    const uint8_t* bad = m_blk_bad_p[s];
    if (!map || !bad) return;
    for (uint32_t p = first; p <= last && p < uint32_t(kPartitions); ++p) {
        if (!IsPartitionUsed(p)) continue;
        const uint64_t start = m_part_start[p], size = m_part_size[p], end = start + size - 1;
        bool good = false;
        // A block without a partner on the device forms no pair.
        for (uint64_t k = start; k <= end && k + 1 < devBlocks; k += 2) {
            if (bad[k] || bad[k + 1]) continue;
            map[k] = uint32_t(k);
            map[k + 1] = uint32_t(k + 1);
            good = true;
        }
        if (size == 0 || !good) {
            FailSocket(api, s, p);
            return;
        }
    }
}

bool MbbsPartitions::MapSkipped(FlashProgAPI* api, const char* file, int s, uint32_t first,
                                const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t devBlocks) {
    uint32_t* map = m_blk_map_p[s];
    if (!map) return true;
    const partition_walk::Reporter r{api, file, kShortage, devBlocks};
    for (uint32_t p = first; p < uint32_t(kPartitions); ++p) {
        if (!IsPartitionUsed(p)) continue;
        const partition_walk::Partition part{p,          m_part_start[p], m_part_end[p],  m_part_len[p],
                                             m_part_start[p], m_part_end[p], m_part_start[p]};
        if (!partition_walk::MapPartition(r, s, list, count, part, map, &m_part_bad_cnt[s][p])) return false;
    }
    return true;
}
