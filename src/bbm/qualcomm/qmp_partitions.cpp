#include "bbm/qualcomm/qmp_partitions.h"

#include <cstdio>

#include "bbm/qualcomm/bb_mark_tables.h"
#include "glue/LM_Phapi.h"

namespace {

// The 48 feature names of a family, made once: "<family> Partition <n>
// Length/Start/End".
struct FeatureNames {
    char len[QmpPartitionSet::kPartitions][32];
    char start[QmpPartitionSet::kPartitions][32];
    char end[QmpPartitionSet::kPartitions][32];
    char attr[QmpPartitionSet::kPartitions][40];
    explicit FeatureNames(const char* family) {
        for (int n = 1; n <= QmpPartitionSet::kPartitions; ++n) {
            std::snprintf(len[n - 1], sizeof len[0], "%s Partition %d Length", family, n);
            std::snprintf(start[n - 1], sizeof start[0], "%s Partition %d Start", family, n);
            std::snprintf(end[n - 1], sizeof end[0], "%s Partition %d End", family, n);
            std::snprintf(attr[n - 1], sizeof attr[0], "%s Partition %d Attribute", family, n);
        }
    }
};

const FeatureNames& Names(QmpPartitionSet::NameFamily family) {
    static const FeatureNames qmp("QMP");
    static const FeatureNames imp("IMP");
    return family == QmpPartitionSet::NameFamily::Imp ? imp : qmp;
}

const char kWidthError[] = "device data width specified niether 16 nor 8!?";

void RaiseMarkFault(FlashProgAPI* api, uint16_t line, const char* file, mark_table::Fault f) {
    switch (f) {
    case mark_table::Fault::None: return;
    case mark_table::Fault::Width: RaiseError(api, 553, line, file, kWidthError); return;
    case mark_table::Fault::Position:
        RaiseError(api, 553, line, file, "Invalid setting for \"Bad Block Marker Offset\"");
        return;
    case mark_table::Fault::Size:
        RaiseError(api, 553, line, file, "Bad block mark table does not fit the spare area.");
        return;
    }
}

}  // namespace

QmpPartitionSet::QmpPartitionSet()
    : m_part_start{},
      m_part_end{},
      m_part_len{},
      m_part_size{},
      m_part_bad_cnt{},
      m_special_bb_mark_p(nullptr),
      m_part_gap{},
      m_blk_map_p{},
      m_part_len_name{},
      m_part_start_name{},
      m_part_end_name{} {
    // Not read until Initialize: every partition starts as not used.
    for (uint32_t& s : m_part_start) s = kUnused;
}

uint32_t QmpPartitionSet::IsPartitionUsed(uint32_t index) const {
    return index < uint32_t(kPartitions) && m_part_start[index] != kUnused ? 1 : 0;
}

bool QmpPartitionSet::ReadPartitions(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t devBlocks,
                                     NameFamily family, uint32_t* attributes) {
    const FeatureNames& names = Names(family);
    for (int i = 0; i < kPartitions; ++i) {
        m_part_len_name[i] = names.len[i];
        m_part_start_name[i] = names.start[i];
        m_part_end_name[i] = names.end[i];
    }
    for (int i = 0; i < kPartitions; ++i) {
        if (!mgr.SFValueGetPrivate(m_part_start_name[i], &m_part_start[i], uint16_t(__LINE__), file)) return false;
        if (!mgr.SFValueGetPrivate(m_part_end_name[i], &m_part_end[i], uint16_t(__LINE__), file)) return false;
        if (!mgr.SFValueGetPrivate(m_part_len_name[i], &m_part_len[i], uint16_t(__LINE__), file)) return false;
        if (attributes && !mgr.SFValueGetPrivate(names.attr[i], &attributes[i], uint16_t(__LINE__), file))
            return false;
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
        if (m_part_end[i] != 0xFFFFFFFFu && m_part_end[i] > devBlocks) {
            RaiseError(api, 553, __LINE__, file, "Partition End Address exceeds device size.");
            return false;
        }
    }
    return true;
}

void QmpPartitionSet::ClearDown(FlashProgAPI* api, uint64_t lo, uint64_t hi) {
    for (uint64_t b = hi; b > lo; --b) api->BlockUsageSet(1, uint32_t(b - 1), 0);
}

uint64_t QmpPartitionSet::DataEndBelow(int i) const {
    for (int k = i - 1; k >= 0; --k)
        if (Used(k)) return uint64_t(m_part_start[k]) + m_part_len[k];
    return 0;
}

uint64_t QmpPartitionSet::StartAbove(int i, uint64_t fallback) const {
    for (int k = i + 1; k < kPartitions; ++k)
        if (Used(k)) return m_part_start[k];
    return fallback;
}

void QmpPartitionSet::WithholdGaps(FlashProgAPI* api, uint32_t devBlocks, const GapRules& rules) {
    if (!api) return;
    const uint64_t d = devBlocks;
    auto clamp = [d](uint64_t v) { return v < d ? v : d; };
    for (int i = kPartitions - 1; i >= 0; --i) {
        uint64_t lo = 0, hi = 0;
        if (!Used(i)) {
            // The stretch behind the data of the last used partition.
            if (i > 0 && Used(i - 1)) {
                lo = DataEndBelow(i);
                hi = StartAbove(i - 1, d);
            }
        } else {
            if (i == kPartitions - 1 && rules.clear_above_last)
                ClearDown(api, clamp(uint64_t(m_part_start[i]) + m_part_len[i]), d);
            lo = DataEndBelow(i);
            hi = m_part_start[i];
        }
        hi = clamp(hi);
        m_part_gap[i] = hi > lo ? uint32_t(hi - lo) : 0;
        ClearDown(api, lo, hi);
        if (rules.commit_each) api->BlockUsageCommit();
    }
}

bool QmpPartitionSet::FlagDataBlocks(FlashProgAPI* api, const char* file, uint32_t devBlocks) {
    if (!api) return false;
    for (uint32_t b = 0; b < devBlocks; ++b) api->BlockUsageSet(1, b, 0);
    for (int i = 0; i < kPartitions; ++i) {
        if (!Used(i)) continue;
        const uint32_t s = m_part_start[i];
        if (int32_t(s) < 0 || s > devBlocks) {
            RaiseError(api, 553, __LINE__, file, "Partition Start Address is invalid value.");
            return false;
        }
        // In 64 bits: a Length that wraps the sum round is as invalid as one
        // that passes the device.
        const uint64_t dataEnd = uint64_t(s) + m_part_len[i];
        if (dataEnd > devBlocks) {
            RaiseError(api, 553, __LINE__, file, "Partition Length is invalid value.");
            return false;
        }
        for (uint64_t b = s; b < dataEnd; ++b) api->BlockUsageSet(1, uint32_t(b), 1);
    }
    return true;
}

bool QmpPartitionSet::GetMaps(FlashProgAPI* api, const char* file, uint32_t devBlocks, const char* refusal) {
    return partition_walk::GetMaps(m_blk_map_p, api, file, devBlocks, refusal);
}

bool QmpPartitionSet::BuildQmpMarkTable(FlashProgAPI* api, const char* file, uint32_t entries, uint32_t wordSize,
                                        uint32_t mainWords) {
    if (m_special_bb_mark_p || !api) return true;
    if (entries < 2) {
        RaiseMarkFault(api, __LINE__, file, mark_table::Fault::Size);
        return false;
    }
    uint16_t* t = static_cast<uint16_t*>(api->HostBufGet(entries * 2));
    if (!t) return true;  // no table: the factory marks are read the default way
    mark_table::Clear(t, entries);
    mark_table::QmpSettings s{0, 0, 0};
    api->SFValueGet("Special BB Mark Valid", &s.valid);
    api->SFValueGet("Bad Block Marker Offset", &s.offset);
    api->SFValueGet("Bad Block Mark Masks", &s.masks);
    const mark_table::Fault f = mark_table::FillQmp(t, entries, wordSize, mainWords, s);
    if (f != mark_table::Fault::None) {
        api->HostBufFree(t);
        RaiseMarkFault(api, __LINE__, file, f);
        return false;
    }
    m_special_bb_mark_p = t;
    return true;
}

bool QmpPartitionSet::BuildShortMarkTable(FlashProgAPI* api, const char* file, uint32_t wordSize) {
    if (m_special_bb_mark_p || !api) return true;
    uint16_t* t = static_cast<uint16_t*>(api->HostBufGet(mark_table::kShortEntries * 2));
    if (!t) return true;
    const mark_table::Fault f = mark_table::FillShort(t, wordSize);
    if (f != mark_table::Fault::None) {
        api->HostBufFree(t);
        RaiseMarkFault(api, __LINE__, file, f);
        return false;
    }
    m_special_bb_mark_p = t;
    return true;
}

void QmpPartitionSet::FreeHostBuffers(FlashProgAPI* api) {
    partition_walk::FreeMaps(m_blk_map_p, api);
    if (m_special_bb_mark_p && api) api->HostBufFree(m_special_bb_mark_p);
    m_special_bb_mark_p = nullptr;
}

void QmpPartitionSet::TranslateFromMaps(uint32_t logical, uint32_t* phys, uint32_t devBlocks) const {
    partition_walk::Translate(m_blk_map_p, logical, phys, devBlocks);
}

bool QmpPartitionSet::MapPartitions(const partition_walk::Reporter& r, BadBlockMgr::BadBlkTable* const lists[4],
                                    const uint32_t counts[4]) {
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        for (uint32_t b = 0; b < r.dev_blocks; ++b) map[b] = partition_walk::kUnmapped;
        for (uint32_t& c : m_part_bad_cnt[s]) c = 0;
        for (int i = 0; i < kPartitions; ++i) {
            if (!Used(i)) continue;
            const partition_walk::Partition p{uint32_t(i),    m_part_start[i], m_part_end[i], m_part_len[i],
                                              m_part_start[i], m_part_end[i],   m_part_start[i]};
            if (!partition_walk::MapPartition(r, s, lists[s], counts[s], p, map, &m_part_bad_cnt[s][i]))
                return false;
        }
    }
    return true;
}

bool QmpPartitionSet::SetUpLayout(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t devBlocks,
                                  const GapRules& rules, NameFamily family) {
    if (!ReadPartitions(mgr, api, file, devBlocks, family)) return false;
    WithholdGaps(api, devBlocks, rules);
    return GetMaps(api, file, devBlocks);
}

bool QmpPartitionSet::MapPartitions(FlashProgAPI* api, const char* file, uint32_t devBlocks,
                                    BadBlockMgr::BadBlkTable* const lists[4], const uint32_t counts[4],
                                    const char* shortage) {
    const partition_walk::Reporter r{api, file, shortage, devBlocks};
    return MapPartitions(r, lists, counts);
}

bool ReadNumberedQmpPartition(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t number,
                              uint32_t devBlocks, uint32_t* start, uint32_t* end, uint32_t* len, uint32_t* size) {
    char name[48];
    std::snprintf(name, sizeof name, "QMP Partition %u Start", unsigned(number));
    if (!mgr.SFValueGetPrivate(name, start, uint16_t(__LINE__), file)) return false;
    std::snprintf(name, sizeof name, "QMP Partition %u End", unsigned(number));
    if (!mgr.SFValueGetPrivate(name, end, uint16_t(__LINE__), file)) return false;
    std::snprintf(name, sizeof name, "QMP Partition %u Length", unsigned(number));
    if (!mgr.SFValueGetPrivate(name, len, uint16_t(__LINE__), file)) return false;
    *size = *end - *start + 1;
    if (*end != 0xFFFFFFFFu && *end > devBlocks) {
        RaiseError(api, 553, __LINE__, file, "Partition End Address exceeds device size.");
        return false;
    }
    return true;
}
