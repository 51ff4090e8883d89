// The partition layout of the Harman schemes and their descendants: up to
// 16 "QMP Partition" partitions skip-mapped inside themselves, the blocks
// below, between and behind the partitions' data withheld (one commit per
// partition, partition 16 first), and the 64-entry special bad-block-mark
// table the user can extend ("Special BB Mark Valid", "Bad Block Marker
// Offset", "Bad Block Mark Masks").
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/FlashProgAPI.h"

class HarmanPartitions : public QmpPartitionSet {
protected:
    static constexpr uint32_t kMarkEntries = 64;

    HarmanPartitions() = default;
    ~HarmanPartitions() = default;

    // Reads the partitions, withholds the gaps, takes the maps and builds
    // the mark table. False after an error.
    bool SetUpPartitions(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t devBlocks,
                         uint32_t wordSize, uint32_t mainWords);
    // Every socket's map rebuilt; the shortage line names the partition from 0.
    bool MapHarman(FlashProgAPI* api, const char* file, uint32_t devBlocks, BadBlockMgr::BadBlkTable* const lists[4],
                   const uint32_t counts[4]);
    // Number of leading used partitions (0 when partition 1 is not used).
    uint32_t LeadingUsed() const;
};
