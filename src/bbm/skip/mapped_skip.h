// Skip schemes that answer translation from per-socket block maps.
//
// The maps are rebuilt after every power-up: the user area is laid out by
// the plain skip walk from block 0 (logical n on the (n+1)-th good block),
// and a few logical blocks at the device end can be placed on the highest
// good blocks, counted downward from the last block. Logical blocks between
// stay unmapped; such a scheme clears their program flags.
//
// Not a scheme of its own: the schemes built on it print their destructor
// lines; this class only gives the maps back.
#pragma once

#include "bbm/skip/BBMgr_Skip.h"

class MappedSkip : public BBMgr_Skip {
public:
    static constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

    MappedSkip(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
               uint32_t devUserDataMax, uint32_t bbMarkOffset);
    ~MappedSkip() override;

    // phys[k] = the map entry of socket k; kUnmapped for a block the maps do
    // not hold (outside the device, or before the first power-up).
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    // Every block of the device is a logical block.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;

protected:
    // Gets each map that does not exist yet (m_dev_blocks entries). False
    // after error 553 "No Enough memory allocated\n" raised with `file`.
    bool AllocateMaps(const char* file);
    // Every entry unmapped, then logical 0 to m_dev_blocks - m_blk_bad_max - 1
    // by the skip walk from block 0 (BBMgr_Skip's error 40 past the device).
    // False after that error.
    bool MapUserArea();
    // Logical m_dev_blocks - 1 down to m_dev_blocks - count onto the highest
    // good blocks of each socket, the last logical block on the highest.
    void MapTopBlocks(uint32_t count);
    // The block a logical block near the end lands on when the listed bad
    // blocks of `socket` are passed over downward from the last block;
    // kUnmapped when the device has no such good block.
    uint32_t TopDownWalk(int socket, uint32_t logical) const;
    // Fails (event log, DUTErrorSet code 6) each socket on which a user-area
    // block below `userBlocks` that the host programs would share a block
    // with one of the `count` end blocks. True when the host refused a
    // failure.
    bool FailCrowdedSockets(uint32_t userBlocks, uint32_t count);
    // Listed bad blocks of a socket.
    uint32_t ListedCount(int socket) const;
    // Device blocks less the most bad blocks a device may have (0 when these
    // are not fewer than the blocks).
    uint32_t UserAreaBlocks() const;

    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
    uint32_t m_block_bytes;
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM];
    uint32_t m_phys_tmp[MAX_SOCKET_NUM];
};
