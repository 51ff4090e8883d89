/*
 * Reads the user's partitions, checks them and turns them into one block map per socket.
 * ReadPartitions fills the block ranges that the flagging and mapping steps work from, so it has
 * to succeed before them, and MapBlocks fills only the maps GetMaps has obtained. For each
 * partition MapBlocks runs the shared walk, then lays the partition out again with PairedWalk if
 * it holds the whole paired range. TranslateFromMaps answers from the result, and FreeHostBuffers
 * ends the life of the maps and the mark template.
 */
#include "bbm/partition/smp_partitions.h"

#include <cstdio>

#include "bbm/qualcomm/bb_mark_tables.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "glue/LM_Phapi.h"

namespace {

// The fixed feature names, numbered from 1, built once.
struct SmpNames {
    char start[SmpPartitionSet::kMaxPartitions][32];
    char end[SmpPartitionSet::kMaxPartitions][32];
    char length[SmpPartitionSet::kMaxPartitions][32];
    SmpNames() {
        for (uint32_t p = 0; p < SmpPartitionSet::kMaxPartitions; ++p) {
            std::snprintf(start[p], sizeof start[p], "SMP Partition %u Start", unsigned(p + 1));
            std::snprintf(end[p], sizeof end[p], "SMP Partition %u End", unsigned(p + 1));
            std::snprintf(length[p], sizeof length[p], "SMP Partition %u Length", unsigned(p + 1));
        }
    }
};

// Static storage keeps the strings alive after the call, so the name pointers ReadPartitions
// stores in a set stay valid.
const SmpNames& Names() {
    static const SmpNames names;
    return names;
}

const char kShortage[] = "Not enough blocks in partition %d on DUT%d \n";

}  // namespace

// The capacity is clamped because the arrays have kMaxPartitions entries; ReadPartitions checks
// the user's count against it before any indexing. The file name is kept as a pointer, not copied,
// so it must outlive the set.
SmpPartitionSet::SmpPartitionSet(uint32_t capacity, const char* file)
    : m_part_start(),
      m_part_end(),
      m_part_length(),
      m_part_size(),
      m_part_bad_cnt(),
      m_num_partitions(0),
      m_bb_mark_tbl_p(nullptr),
      m_part_unused(),
      m_blk_map_p(),
      m_sf_part_num_name("SMP Partition Number"),
      m_sf_part_length_name(),
      m_sf_part_start_name(),
      m_sf_part_end_name(),
      m_capacity(capacity < kMaxPartitions ? capacity : kMaxPartitions),
      m_scheme_file(file) {}

bool SmpPartitionSet::ReadPartitions(BadBlockMgr& mgr, FlashProgAPI* api, uint32_t devBlocks,
                                     uint32_t pagesPerBlk) {
    const SmpNames& n = Names();
    for (uint32_t p = 0; p < kMaxPartitions; ++p) {
        m_sf_part_start_name[p] = n.start[p];
        m_sf_part_end_name[p] = n.end[p];
        m_sf_part_length_name[p] = n.length[p];
    }
    uint32_t count = 0;
    if (!mgr.BB_SF_REQUIRED(m_sf_part_num_name, &count, m_scheme_file)) return false;
    if (count > m_capacity) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "SMP Partition Number exceeds %u partitions.", unsigned(m_capacity));
        RaiseError(api, 553, __LINE__, m_scheme_file, msg);
        return false;
    }
    if (pagesPerBlk == 0) {
        RaiseError(api, 553, __LINE__, m_scheme_file, "No pages per block.");
        return false;
    }
    m_num_partitions = 0;
    for (uint32_t p = 0; p < count; ++p) {
        uint32_t start = 0, end = 0, length = 0;
        if (!mgr.BB_SF_REQUIRED(m_sf_part_start_name[p], &start, m_scheme_file)) return false;
        if (!mgr.BB_SF_REQUIRED(m_sf_part_end_name[p], &end, m_scheme_file)) return false;
        if (!mgr.BB_SF_REQUIRED(m_sf_part_length_name[p], &length, m_scheme_file)) return false;
        // With 64 pages per block, Start 128, End 639 and Length 130 give blocks 2 to 9, a length
        // of 3 blocks (two full and one begun) and a size of 8. End is inclusive, hence the + 1 in
        // the size.
        m_part_start[p] = start / pagesPerBlk;
        m_part_end[p] = end / pagesPerBlk;
        m_part_length[p] = length / pagesPerBlk + (length % pagesPerBlk ? 1 : 0);
        // For a Start above End this size is meaningless; the order check below refuses such a
        // partition before the size is compared with the length.
        m_part_size[p] = m_part_end[p] - m_part_start[p] + 1;
        if (m_part_end[p] >= devBlocks) {
            RaiseError(api, 553, __LINE__, m_scheme_file, "Partition End Address exceeds device size.");
            return false;
        }
        // The reserve and outside-partition flagging and the walk count on
        // ascending, disjoint partitions that hold their own data.
        if (m_part_start[p] > m_part_end[p] || (p > 0 && m_part_start[p] <= m_part_end[p - 1])) {
            RaiseError(api, 553, __LINE__, m_scheme_file,
                       "Partitions must be given in ascending order without overlap.");
            return false;
        }
        if (m_part_length[p] > m_part_size[p]) {
            RaiseError(api, 553, __LINE__, m_scheme_file, "Partition Length exceeds partition size.");
            return false;
        }
        // The count grows only when a partition has passed its checks, so after a failure in this
        // loop it covers just the partitions accepted before.
        m_num_partitions = p + 1;
    }
    return true;
}

void SmpPartitionSet::FlagReserves(FlashProgAPI* api, uint32_t lowest) {
    // The test comes before the decrement, so the unsigned index also stops correctly at lowest =
    // 0, and nothing runs when lowest is at or above the partition count.
    for (uint32_t p = m_num_partitions; p-- > lowest;) {
        // Blocks 2 to 9 with a length of 3 leave 9 - 5 + 1 = 5 unused, so blocks 9 down to 5 are
        // cleared and 2 to 4 stay programmable.
        m_part_unused[p] = m_part_end[p] - (m_part_start[p] + m_part_length[p]) + 1;
        for (uint32_t j = 1; j <= m_part_unused[p]; ++j) api->BlockUsageSet(1, m_part_end[p] - j + 1, 0);
    }
}

void SmpPartitionSet::FlagOutside(FlashProgAPI* api, uint32_t devBlocks) {
    uint32_t q = 0;
    for (uint32_t k = 0; k < devBlocks; ++k) {
        // The count is tested first so that no start past the last accepted partition is read;
        // from there on every block is outside.
        if (q == m_num_partitions || k < m_part_start[q]) {
            api->BlockUsageSet(1, k, 0);
        } else {
            // Jumps to the partition's last block and lets the loop's increment step past it,
            // which works only for ascending, disjoint partitions.
            k = m_part_end[q];
            ++q;
        }
    }
}

bool SmpPartitionSet::GetMaps(FlashProgAPI* api, uint32_t devBlocks) {
    return partition_walk::GetMaps(m_blk_map_p, api, m_scheme_file, devBlocks);
}

bool SmpPartitionSet::BuildMarkTemplate(FlashProgAPI* api, uint32_t wordSize, uint32_t mainWords) {
    // An existing template is kept, so changed marker settings take effect only after
    // FreeHostBuffers has dropped it.
    if (m_bb_mark_tbl_p) return true;
    if (wordSize != 1 && wordSize != 2) {
        RaiseError(api, 553, __LINE__, m_scheme_file, "device data width specified niether 16 nor 8!?");
        return false;
    }
    uint16_t* t = static_cast<uint16_t*>(api->HostBufGet(kMarkEntries * 2));
    if (!t) {
        RaiseError(api, 553, __LINE__, m_scheme_file, "No Enough memory allocated\n");
        return false;
    }
    mark_table::QmpSettings s{0, 0, 0};
    api->SFValueGet("Special BB Mark Valid", &s.valid);
    api->SFValueGet("Bad Block Marker Offset", &s.offset);
    api->SFValueGet("Bad Block Mark Masks", &s.masks);
    if (mark_table::FillQmp(t, kMarkEntries, wordSize, mainWords, s) != mark_table::Fault::None) {
        // Only a marker offset on or past the end code gets here.
        api->HostBufFree(t);
        RaiseError(api, 553, __LINE__, m_scheme_file, "Bad Block Marker Offset must lie within 0 to 62.");
        return false;
    }
    // The member is set only once the fill has succeeded; after a failure it stays null and the
    // next call starts afresh.
    m_bb_mark_tbl_p = t;
    return true;
}

// The text carries the user's socket number while the error call takes a bit mask: socket 2 gives
// 1 << 2 = 4. Nothing is returned, so mapping goes on after a failed socket.
void SmpPartitionSet::Fail(FlashProgAPI* api, uint32_t part, int socket) const {
    char msg[100];
    std::snprintf(msg, sizeof msg, kShortage, int(part), int(BadBlockMgr::SocketNumChange(uint32_t(socket) + 1)));
    api->Post2EvtLog(msg);
    api->DUTErrorSet(6, uint8_t(1u << socket), 0, 1);
}

// Writes the map entries of a whole partition, in step with the bad-block list. The index into the
// list only moves forward, so the list must be in ascending block order. The physical cursor may
// run past the partition's end; the caller checks for that.
void SmpPartitionSet::PairedWalk(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t p,
                                 const PairedRange& r, uint32_t* map, uint32_t devBlocks) const {
    if (!list) count = 0;
    const uint32_t start = m_part_start[p];
    const uint32_t end = m_part_end[p];
    uint32_t i = 0;
    while (i < count && list[i].BlockNum < start) ++i;
    auto put = [&](uint32_t k, uint32_t ph) {
        if (k < devBlocks) map[k] = ph;
    };
    // Example: partition 10 to 19, paired range 12 to 17, block 13 bad. Blocks 10 and 11 map to
    // themselves, the pair 12/13 is given up, so 12 to 17 map to 14 to 19, and 18 maps to 20, past
    // the end.
    uint32_t ph = start;
    for (uint64_t k = start; k <= end;) {
        if (k < r.first || k > r.last) {
            while (i < count && list[i].BlockNum == ph) {
                ++i;
                ++ph;
            }
            put(uint32_t(k), ph);
            ++k;
            ++ph;
            continue;
        }
        // Pairs are counted from the cursor, not from even block numbers.
        while (i < count && (list[i].BlockNum == ph || list[i].BlockNum == ph + 1)) {
            // The whole pair is passed over, and the inner loop drops every list entry inside it,
            // so two bad blocks in one pair still cost two blocks, not four.
            ph += 2;
            while (i < count && list[i].BlockNum < ph) ++i;
        }
        put(uint32_t(k), ph);
        put(uint32_t(k + 1), ph + 1);
        k += 2;
        ph += 2;
    }
}

bool SmpPartitionSet::MapBlocks(FlashProgAPI* api, BadBlockMgr::BadBlkTable* const lists[4],
                                const uint32_t counts[4], uint32_t devBlocks, const PairedRange& paired) {
    const partition_walk::Reporter rep{api, m_scheme_file, kShortage, devBlocks};
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        // Entries that no partition covers keep this value, and so does everything if there are no
        // partitions.
        for (uint32_t b = 0; b < devBlocks; ++b) map[b] = kUnmapped;
        for (uint32_t p = 0; p < kMaxPartitions; ++p) m_part_bad_cnt[s][p] = 0;
        for (uint32_t p = 0; p < m_num_partitions; ++p) {
            const partition_walk::Partition part{p,
                                                 m_part_start[p],
                                                 m_part_end[p],
                                                 m_part_length[p],
                                                 m_part_start[p],
                                                 m_part_end[p],
                                                 m_part_start[p]};
            if (!partition_walk::MapPartition(rep, s, lists[s], counts[s], part, map, &m_part_bad_cnt[s][p]))
                return false;
            const bool isPaired = paired.first <= paired.last && paired.first >= m_part_start[p] &&
                                  paired.last <= m_part_end[p];
            if (!isPaired) continue;
            // Replaces the entries the shared walk has just written for this partition; its
            // bad-block count stays and is used below.
            PairedWalk(lists[s], counts[s], p, paired, map, devBlocks);
            // A bad pair costs two blocks while the count above takes one:
            // the last data block must still lie inside the partition.
            const bool shortAlready = m_part_bad_cnt[s][p] + m_part_length[p] > m_part_size[p];
            // A shortage visible in the plain count has its own report from the shared walk, so it
            // is not reported twice. A length of 0 has no last data block to look up.
            if (!shortAlready && m_part_length[p] > 0) {
                // Physical numbers rise along the partition, so checking the last data block
                // covers the others. In a partition 10 to 19 of length 9 with one bad block, the
                // count gives 1 + 9 = 10 and looks sufficient, but if pairing sends block 18 to 20
                // the socket fails.
                const uint32_t last = m_part_start[p] + m_part_length[p] - 1;
                if (map[last] > m_part_end[p]) Fail(api, p, s);
            }
        }
    }
    return true;
}

void SmpPartitionSet::TranslateFromMaps(uint32_t logical, uint32_t* phys, uint32_t devBlocks) const {
    partition_walk::Translate(m_blk_map_p, logical, phys, devBlocks);
}

void SmpPartitionSet::FreeHostBuffers(FlashProgAPI* api) {
    partition_walk::FreeMaps(m_blk_map_p, api);
    if (m_bb_mark_tbl_p && api) api->HostBufFree(m_bb_mark_tbl_p);
    // With the pointer cleared, a second call does not free the template again and
    // BuildMarkTemplate can build a new one.
    m_bb_mark_tbl_p = nullptr;
}
