// "Qualcomm Multiple Partition style": up to 16 partitions from the "QMP
// Partition n Start/End/Length" features; inside each, every socket skips its
// own bad blocks without borrowing from the next partition. Blocks outside
// the partitions' data are withheld (partition 16 first, one commit each),
// a socket with more bad blocks in a partition than its spare blocks is
// failed, and the factory scan gets a mark table of one entry per spare byte.
#pragma once

#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/qmp_partitions.h"

class BBMgr_QualcommMPF : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_QualcommMPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                      uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    using BBMgr_Skip::BlockNumTranslate;

    // Reads the partitions (553 for a missing feature or an End past the
    // device), withholds the blocks outside their data, gets the maps and
    // builds the mark table.
    void Initialize() override;
    // phys[s] = the map entry of socket s; 0xFFFFFFFF when not mapped.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // Every device block (and so NumBlocksReadGet too).
    uint32_t NumBlocksProgGet() override;
    // The base checks; only when no socket failure was refused, MapBlocks.
    bool BadBlocksReadNotify() override;
    // 1 while a mark table exists.
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~BBMgr_QualcommMPF() override;

    // Rebuilds every socket's map from its list (error 32 for a partition
    // ending at or past the device). False after an error.
    bool MapBlocks();
};
