// "Generic Multiple Partition": the partitions and per-socket skip maps of
// the Qualcomm multiple-partition scheme, with stricter bound checks and a
// different choice of programmed blocks: every program flag is cleared and
// then set again for the data blocks of each partition (no commit). Small
// -page devices get a short fixed mark table.
#pragma once

#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/qmp_partitions.h"

class BBMgr_GenericMPF : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_GenericMPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    using BBMgr_Skip::BlockNumTranslate;

    // Reads and checks the partitions (553: a missing feature, an End past
    // the device, an invalid Start or Length), flags their data blocks, gets
    // the maps and the short mark table.
    void Initialize() override;
    // phys[s] = the map entry of socket s; 0xFFFFFFFF when not mapped.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    // The base checks; only when no socket failure was refused, MapBlocks.
    bool BadBlocksReadNotify() override;
    // Main areas of at most 512 words, while the table exists.
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~BBMgr_GenericMPF() override;

    // Rebuilds every socket's map ("Not enough blocks in partition %d on
    // DUT%d \n" for a shortage). False after an error.
    bool MapBlocks();
};
