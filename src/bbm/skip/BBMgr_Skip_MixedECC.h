// "Skip with mixed ECC": three partitions of fixed sizes (X-Loader, boot
// loader, OS image), each placed by its start address; inside each the
// logical blocks go onto the partition's good blocks in ascending order.
// The image brings its own spare bytes.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_Skip_MixedECC : public BadBlockMgr {
public:
    static constexpr uint32_t kPartitions = 3;
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;

    BBMgr_Skip_MixedECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Reads "XLoader_Start", "BootLoader_Start" and "OSimage_Start" (byte
    // addresses in main-area bytes), sets the program flags and gets the maps.
    void Initialize() override;
    // The map entry of each socket; 0xFFFFFFFF outside the partitions.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // The base checks; when they pass, the maps are rebuilt.
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_MixedECC() override;

    void MapBlocks();
    uint32_t IsPartitionUsed(uint32_t p) const;

private:
    void FreeArrays();

    uint32_t* m_blk_map_p[MAX_SOCKET_NUM];
    uint32_t m_part_num;
    uint32_t* m_part_bad_cnt[MAX_SOCKET_NUM];
    uint32_t* m_part_start;
    uint32_t* m_part_end;
    uint32_t* m_part_length;
    uint32_t* m_part_size;
};
