// The per-partition skip walk of the partition schemes: inside each partition
// the logical blocks land on that partition's good blocks in ascending order,
// per socket, and a partition never borrows from the next one. Every
// partition scheme of the tree maps through this one walk.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "platform/FlashProgAPI.h"

namespace partition_walk {

constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

// Listed blocks b of one socket with lo <= b <= hi.
uint32_t CountListed(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t lo, uint32_t hi);

// Maps logical blocks first..last (inclusive) onto physical candidates from
// `phys` upwards: the list index first moves past the entries below
// `listFrom`, then each run of listed blocks the candidate meets is jumped.
// The list must be ascending (the order power-up reports in). Map entries at
// or above `mapEntries` are not written; nothing when last < first.
void SkipWalk(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t listFrom, uint32_t first,
              uint32_t last, uint32_t phys, uint32_t* map, uint32_t mapEntries);

// One partition: its bounds, the data it holds and the logical stretch the
// walk maps (usually start..end from physical start).
struct Partition {
    uint32_t number;  // as the shortage line shows it
    uint32_t start;   // first block, inclusive
    uint32_t end;     // last block, inclusive
    uint32_t len;     // blocks of image data counted from start
    uint32_t walk_first;
    uint32_t walk_last;
    uint32_t walk_phys;
};

// What the mapping of a partition on a socket reports through.
struct Reporter {
    FlashProgAPI* api;
    const char* file;      // passed with the assertion errors
    const char* shortage;  // event-log format of a shortage: partition number, socket number
    uint32_t dev_blocks;
};

// Maps one partition on socket index `socket`: counts the socket's listed
// blocks in [start, end] into *badCount; when they leave fewer good blocks
// than the partition's data needs, posts the shortage line (with the user
// socket number 4 - socket) and fails the socket (DUTErrorSet code 6, detail
// 0, flag 1; the answer is not looked at, and the mapping goes on); raises
// error 32 for an end at or past the device or a negative start; then walks.
// The shortage test is count + len > end - start + 1 in signed 64-bit terms,
// so a length above the partition's size, or an end below its start, fails
// the socket instead of sending data into the next partition. False after
// an error.
bool MapPartition(const Reporter& r, int socket, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                  const Partition& p, uint32_t* map, uint32_t* badCount);

// ---- The per-socket maps (host buffers of devBlocks entries) ----------------

// A map for each socket that has none yet, every entry unmapped; 553
// `refusal` (with `file`) when the host gives none.
bool GetMaps(uint32_t* maps[BadBlockMgr::MAX_SOCKET_NUM], FlashProgAPI* api, const char* file, uint32_t devBlocks,
             const char* refusal = "No Enough memory allocated\n");
// Gives back the maps that exist.
void FreeMaps(uint32_t* maps[BadBlockMgr::MAX_SOCKET_NUM], FlashProgAPI* api);
// phys[s] = entry `logical` of socket s's map; unmapped for a block past the
// maps or a socket without one.
void Translate(uint32_t* const maps[BadBlockMgr::MAX_SOCKET_NUM], uint32_t logical, uint32_t* phys,
               uint32_t devBlocks);

}  // namespace partition_walk
