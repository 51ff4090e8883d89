// The partition pattern of the "Skip with Partition" schemes: the user cuts
// the device into partitions given in pages ("SMP Partition n Start", "End",
// "Length", n from 1); inside each partition the image's blocks land on the
// socket's good blocks in order, and the blocks at the end of a partition
// that hold no image data are its reserve for skipped bad blocks. Reserve
// blocks and blocks outside every partition are never programmed; a socket
// whose bad blocks in a partition exceed that partition's reserve is failed.
//
// A scheme class derives from BBMgr_Skip and from this set, passes its own
// file name with the errors and chooses which steps of the set-up it runs.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "platform/FlashProgAPI.h"

// Blocks [first, last] of a partition that are placed in pairs: a bad block
// costs its whole pair. Empty when first > last.
struct PairedRange {
    uint32_t first = 1;
    uint32_t last = 0;
};

class SmpPartitionSet {
public:
    static constexpr uint32_t kMaxPartitions = 28;
    static constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
    static constexpr uint32_t kMarkEntries = 64;

protected:
    // `capacity`: the most partitions the scheme takes (at most 28).
    SmpPartitionSet(uint32_t capacity, const char* file);
    ~SmpPartitionSet() = default;
    SmpPartitionSet(const SmpPartitionSet&) = delete;
    SmpPartitionSet& operator=(const SmpPartitionSet&) = delete;

    // Fills the feature names and reads "SMP Partition Number" and the Start,
    // End and Length of each partition (all required; pages turned into
    // blocks: Start and End rounded down, Length up). 553 "Partition End
    // Address exceeds device size." for an end at or past the device. Also
    // refused with 553: more partitions than the scheme takes, partitions
    // out of ascending order or overlapping, and a Length larger than its
    // partition, any of which would flag or program blocks of another
    // partition. False after an error.
    bool ReadPartitions(BadBlockMgr& mgr, FlashProgAPI* api, uint32_t devBlocks, uint32_t pagesPerBlk);

    // Clears the program flag of the reserve blocks of partitions
    // m_num_partitions - 1 down to `lowest`, each from its end downward.
    void FlagReserves(FlashProgAPI* api, uint32_t lowest);
    // Clears the program flag of every block outside the partitions.
    void FlagOutside(FlashProgAPI* api, uint32_t devBlocks);

    // A map of devBlocks entries for each socket that has none yet; 553 "No
    // Enough memory allocated\n" when the host gives none.
    bool GetMaps(FlashProgAPI* api, uint32_t devBlocks);

    // The 64-entry mark template from "Special BB Mark Valid", "Bad Block
    // Marker Offset" and "Bad Block Mark Masks", built only when none
    // exists. 553 "device data width specified niether 16 nor 8!?" on other
    // buses; 553 for a marker offset on or past the end code. False after an
    // error.
    bool BuildMarkTemplate(FlashProgAPI* api, uint32_t wordSize, uint32_t mainWords);

    // Rebuilds every socket's map from the base lists: all entries unmapped,
    // then each partition in index order. A socket short of good blocks in a
    // partition gets the line "Not enough blocks in partition %d on DUT%d \n"
    // (index from 0, user socket number) and DUTErrorSet code 6; the map is
    // still built. A partition that holds the whole `paired` range places the
    // blocks of that range in pairs; a data block that would then land past
    // the partition's end fails the socket the same way. False after an
    // assertion error (32).
    bool MapBlocks(FlashProgAPI* api, BadBlockMgr::BadBlkTable* const lists[4], const uint32_t counts[4],
                   uint32_t devBlocks, const PairedRange& paired = PairedRange());

    // phys[s] = map entry `logical` of socket s; kUnmapped for a block past
    // the maps or before the first power-up.
    void TranslateFromMaps(uint32_t logical, uint32_t* phys, uint32_t devBlocks) const;

    // Gives back the maps and the template.
    void FreeHostBuffers(FlashProgAPI* api);

    uint32_t m_part_start[kMaxPartitions];
    uint32_t m_part_end[kMaxPartitions];
    uint32_t m_part_length[kMaxPartitions];
    uint32_t m_part_size[kMaxPartitions];
    uint32_t m_part_bad_cnt[BadBlockMgr::MAX_SOCKET_NUM][kMaxPartitions];
    uint32_t m_num_partitions;
    uint16_t* m_bb_mark_tbl_p;
    uint32_t m_part_unused[kMaxPartitions];
    uint32_t* m_blk_map_p[BadBlockMgr::MAX_SOCKET_NUM];
    const char* m_sf_part_num_name;
    const char* m_sf_part_length_name[kMaxPartitions];
    const char* m_sf_part_start_name[kMaxPartitions];
    const char* m_sf_part_end_name[kMaxPartitions];

    const uint32_t m_capacity;
    const char* const m_scheme_file;

private:
    void Fail(FlashProgAPI* api, uint32_t part, int socket) const;
    // The pair-aware walk of one partition on one socket.
    void PairedWalk(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t p, const PairedRange& r,
                    uint32_t* map, uint32_t devBlocks) const;
};
