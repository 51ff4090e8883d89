// The partition members and mechanisms shared by the multiple-partition
// schemes: up to 16 partitions whose Start, End and Length (in blocks) come
// from the features "QMP Partition 1 Start" .. "QMP Partition 16 Length", the
// program flags of the blocks outside the partitions' data, one
// logical-to-physical map per socket rebuilt at every power-up by the
// per-partition skip walk, and the special bad-block-mark table.
//
// A scheme class derives from BBMgr_Qualcomm (or a descendant) and from this
// set; it passes its host, its file name and its lists in, so that the
// errors name the scheme's own file.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "platform/FlashProgAPI.h"

class QmpPartitionSet {
public:
    static constexpr int kPartitions = 16;
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;  // a Start that marks a partition not used

    // 1 when the partition at 0-based `index` is used, else 0.
    uint32_t IsPartitionUsed(uint32_t index) const;

    // The feature names: "QMP Partition 1 Start" .. or "IMP Partition 1 Start" ..
    enum class NameFamily { Qmp, Imp };

protected:
    QmpPartitionSet();
    ~QmpPartitionSet() = default;
    QmpPartitionSet(const QmpPartitionSet&) = delete;
    QmpPartitionSet& operator=(const QmpPartitionSet&) = delete;

    // How the blocks between and behind the partitions' data are withheld.
    struct GapRules {
        bool clear_above_last;  // a used partition 16 also clears the blocks above its data
        bool commit_each;       // BlockUsageCommit after each partition
    };

    // Sets the 48 feature names and reads Start, End and Length of
    // partitions 1..16 in this order (all required), with the sizes; an End
    // past the device (not 0xFFFFFFFF) raises 553 "Partition End Address
    // exceeds device size.". With `attributes` (16 entries), each
    // partition's "... Attribute" feature is read (required) after its
    // Length. False after an error.
    bool ReadPartitions(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t devBlocks,
                        NameFamily family = NameFamily::Qmp, uint32_t* attributes = nullptr);

    // Clears the program flag (map 1) of the blocks outside the data of the
    // used partitions, partition 16 first and each stretch from its highest
    // block down, and records each partition's gap. Partitions used in
    // ascending order leave exactly the data blocks flagged. A used
    // partition whose predecessor is not used measures its gap from the
    // nearest used partition below it (block 0 when none), and the stretch
    // behind the last used one reaches up to the next used partition or the
    // device end, so no block outside the data keeps its flag.
    void WithholdGaps(FlashProgAPI* api, uint32_t devBlocks, const GapRules& rules);

    // The set-up most schemes share: ReadPartitions (Start, End, Length of
    // the `family` names), WithholdGaps with `rules`, then GetMaps. False
    // after an error; nothing past the failing step is done.
    bool SetUpLayout(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t devBlocks,
                     const GapRules& rules, NameFamily family = NameFamily::Qmp);

    // Clears the program flag of every block, then checks each used
    // partition (553 "Partition Start Address is invalid value." for a
    // negative Start or one past the device, "Partition Length is invalid
    // value." when Start + Length passes the device) and sets the flags of
    // its data blocks. No commit. False after an error.
    bool FlagDataBlocks(FlashProgAPI* api, const char* file, uint32_t devBlocks);

    // A map of 4 x devBlocks bytes for each socket that has none yet; 553
    // `refusal` when the host gives none.
    bool GetMaps(FlashProgAPI* api, const char* file, uint32_t devBlocks,
                 const char* refusal = "No Enough memory allocated\n");

    // The table of the multiple-partition scheme: `entries` codes (a host
    // buffer) with the factory mark positions and the user's position from
    // "Special BB Mark Valid", "Bad Block Marker Offset" and "Bad Block Mark
    // Masks" (optional). Built only when none exists; without a host buffer
    // no table exists.
    bool BuildQmpMarkTable(FlashProgAPI* api, const char* file, uint32_t entries, uint32_t wordSize,
                           uint32_t mainWords);
    // The short 9-entry table of the generic schemes (a host buffer of 18
    // bytes), built only when none exists.
    bool BuildShortMarkTable(FlashProgAPI* api, const char* file, uint32_t wordSize);

    // Gives back the maps that exist and then the mark table.
    void FreeHostBuffers(FlashProgAPI* api);

    // phys[s] = map entry `logical` of socket s; 0xFFFFFFFF (not mapped)
    // for a block past the maps or a socket without a map.
    void TranslateFromMaps(uint32_t logical, uint32_t* phys, uint32_t devBlocks) const;

    // Rebuilds every socket's map: all entries unmapped, then each used
    // partition in ascending order through partition_walk::MapPartition
    // (shortage line with the 0-based position). False after an error.
    bool MapPartitions(const partition_walk::Reporter& r, BadBlockMgr::BadBlkTable* const lists[4],
                       const uint32_t counts[4]);
    // The same, reporting through api and file with the event-log line
    // `shortage` (partition number, socket number).
    static constexpr const char* kDutShortage = "Not enough blocks in partition %d on DUT%d \n";
    bool MapPartitions(FlashProgAPI* api, const char* file, uint32_t devBlocks,
                       BadBlockMgr::BadBlkTable* const lists[4], const uint32_t counts[4],
                       const char* shortage = kDutShortage);

    uint32_t m_part_start[kPartitions];
    uint32_t m_part_end[kPartitions];
    uint32_t m_part_len[kPartitions];
    uint32_t m_part_size[kPartitions];
    uint32_t m_part_bad_cnt[BadBlockMgr::MAX_SOCKET_NUM][kPartitions];
    uint16_t* m_special_bb_mark_p;
    uint32_t m_part_gap[kPartitions];
    uint32_t* m_blk_map_p[BadBlockMgr::MAX_SOCKET_NUM];
    const char* m_part_len_name[kPartitions];
    const char* m_part_start_name[kPartitions];
    const char* m_part_end_name[kPartitions];

private:
    bool Used(int i) const { return m_part_start[i] != kUnused; }
    // Clears the program flags of blocks hi-1 down to lo (nothing when hi <= lo).
    static void ClearDown(FlashProgAPI* api, uint64_t lo, uint64_t hi);
    // End of the data of the nearest used partition below 0-based i; 0 when none.
    uint64_t DataEndBelow(int i) const;
    // Start of the nearest used partition above 0-based i; `fallback` when none.
    uint64_t StartAbove(int i, uint64_t fallback) const;
};

// The partition numbered `number` of the schemes whose partition count is a
// setting: Start, End and Length from "QMP Partition <number> Start", "...
// End" and "... Length" (all required, in this order) and the size End -
// Start + 1; an End past the device (not 0xFFFFFFFF) raises 553 "Partition
// End Address exceeds device size.". False after an error.
bool ReadNumberedQmpPartition(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t number,
                              uint32_t devBlocks, uint32_t* start, uint32_t* end, uint32_t* len, uint32_t* size);
