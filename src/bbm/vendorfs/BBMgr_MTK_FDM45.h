// "MTK NAND FDM 4.5": the file-trans layout with reservations ("Max blocks")
// for code partitions, a FOTA super block (header, space and list pages) in
// partition index 1's first block, and spare layout 2 with "Version" 2.
// Feature bit 0 keeps the plain file-trans code area with only a list page.
#pragma once

#include "bbm/vendorfs/BBMgr_MTK.h"

class BBMgr_MTK_FDM45 : public BBMgr_MTK {
public:
    BBMgr_MTK_FDM45(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MTK_FDM45() override;

    void ReadPartition(int i) override;
    void ReadSettings() override;
    uint32_t FsDataBlocks(int part) const override { return m_dwPartitionMaxblocks[part]; }
    bool MapCode(int s) override;
    bool MakeCodePage(int s, uint32_t block, uint32_t page, uint8_t* buf) override;
    void FillSpare(uint8_t* buf, bool fs_area, int value) override;
    // Blocks between the placed code partitions have no physical block.
    void ExtraUsage() override;

private:
    bool PlainLayout() const { return (m_feature & 1u) != 0; }
    void MakeSpacePage(int s, uint8_t* buf);

    uint32_t m_dwPartitionMaxblocks[kMaxPartitions];
    uint32_t m_version;
    uint32_t m_feature;
};
