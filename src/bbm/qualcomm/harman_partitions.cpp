#include "bbm/qualcomm/harman_partitions.h"

bool HarmanPartitions::SetUpPartitions(BadBlockMgr& mgr, FlashProgAPI* api, const char* file, uint32_t devBlocks,
                                       uint32_t wordSize, uint32_t mainWords) {
    if (!ReadPartitions(mgr, api, file, devBlocks)) return false;
    WithholdGaps(api, devBlocks, GapRules{true, true});
    if (!GetMaps(api, file, devBlocks)) return false;
    return BuildQmpMarkTable(api, file, kMarkEntries, wordSize, mainWords);
}

bool HarmanPartitions::MapHarman(FlashProgAPI* api, const char* file, uint32_t devBlocks,
                                 BadBlockMgr::BadBlkTable* const lists[4], const uint32_t counts[4]) {
    const partition_walk::Reporter r{api, file, "Not enough blocks in partition %d on DUT%d \n", devBlocks};
    return MapPartitions(r, lists, counts);
}

uint32_t HarmanPartitions::LeadingUsed() const {
    uint32_t n = 0;
    while (n < uint32_t(kPartitions) && IsPartitionUsed(n)) ++n;
    return n;
}
