// The partitions of the multi bad-block-scheme schemes: up to 16 partitions
// numbered from 0 ("ALG_MBBS: Partition %d Start/Length/Size", all
// optional), split into consecutive groups that handle bad blocks each
// their own way: kept in place (a bad block is not programmed, in groups of
// blocks that each need a good one), in aligned pairs (a pair is
// programmed only when both blocks are good), or skipped inside the
// partition. The blocks outside the partitions' data are withheld as the
// Harman schemes do.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/FlashProgAPI.h"

class MbbsPartitions : public QmpPartitionSet {
protected:
    MbbsPartitions() = default;
    ~MbbsPartitions() = default;

    // Reads the 16 partitions; a Length above the Size raises 553
    // "Partition size too small for data.", a partition from 2 on that
    // starts inside the previous one (or follows one not used) "Partition
    // overlap.". With `debug`, one console line per partition. False after
    // an error.
    bool ReadMbbsPartitions(FlashProgAPI* api, const char* file, bool debug);
    // The optional boundary "ALG_MBBS: BBS <b> partition" (default b).
    static uint32_t Boundary(FlashProgAPI* api, uint32_t b);
    // Per socket a map and a byte map where none exists. False after an error.
    bool GetMbbsBuffers(FlashProgAPI* api, const char* file, uint32_t devBlocks);
    void FreeMbbsBuffers(FlashProgAPI* api);

    // Per socket: map all unmapped, byte map 1 for each listed bad block.
    void ResetSocket(int s, const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t devBlocks);

    // Partitions first..last kept in place in groups of `group` blocks from
    // each Start (0: the whole partition is one group); a group without a
    // good block, an empty partition and, with `unusedFails`, a partition
    // not used fail the socket and end the mapping of these partitions for
    // it.
    void MapInPlace(FlashProgAPI* api, int s, uint32_t first, uint32_t last, uint32_t group, bool unusedFails,
                    uint32_t devBlocks);
    // Partitions first..last in aligned pairs; a partition without a good
    // pair fails the socket and ends the mapping of these partitions for it.
    void MapPairs(FlashProgAPI* api, int s, uint32_t first, uint32_t last, uint32_t devBlocks);
    // Partitions from `first` on skip-mapped. False after an error.
    bool MapSkipped(FlashProgAPI* api, const char* file, int s, uint32_t first, const BadBlockMgr::BadBlkTable* list,
                    uint32_t count, uint32_t devBlocks);
    // Posts the shortage line of partition p and fails socket s.
    static void FailSocket(FlashProgAPI* api, int s, uint32_t p);

    uint8_t* m_blk_bad_p[BadBlockMgr::MAX_SOCKET_NUM] = {};
};
