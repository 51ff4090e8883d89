/*
 * Forwards the Harman schemes' set-up and mapping to the shared QMP partition layout and adds a
 * count of the leading used partitions.
 */
#include "bbm/qualcomm/harman_partitions.h"

bool HarmanPartitions::SetUpPartitions(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t devBlocks,
                                       uint32_t wordSize, uint32_t mainWords) {
    if (!SetUpLayout(mgr, api, file, devBlocks, GapRules{true, true})) return false;
    return BuildQmpMarkTable(api, file, kMarkEntries, wordSize, mainWords);
}

bool HarmanPartitions::MapHarman(FlashProgAPI* api, const char* file, uint32_t devBlocks,
                                 BadBlockMgr::BadBlkTable* const lists[4], const uint32_t counts[4]) {
    return MapPartitions(api, file, devBlocks, lists, counts);
}

// Stops at the first unused partition: with 0, 1 and 3 used the answer is 2.
uint32_t HarmanPartitions::LeadingUsed() const {
    uint32_t n = 0;
    while (n < uint32_t(kPartitions) && IsPartitionUsed(n)) ++n;
    return n;
}
