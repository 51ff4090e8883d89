// "MTK WCT/SE2/CS5 Style V306": the MTK WCT layout with a second kind of
// final code image. A B-image (attribute bit 7) must be the last code
// partition, and a U-image may stand before it; the FOTA list and space
// pages describe both. The ex-header is patched into the ex-header pages as
// they are handed out instead of being kept per socket.
#pragma once

#include "bbm/vendorfs/BBMgr_MTK_WCT.h"

class BBMgr_MTK_WCT_V306 : public BBMgr_MTK_WCT {
public:
    static constexpr uint32_t kAttrBImage = 0x80;

    BBMgr_MTK_WCT_V306(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Also empties the file-system remap records (FMD 5).
    void NewDevicesNotify() override;
    ~BBMgr_MTK_WCT_V306() override;

    void FinalCodeChecks() override;
    void AfterMapsBuilt() override {}
    void ExHeaderFor(int s, uint8_t* out) override;
    uint32_t FinalImageBit() const override { return kAttrBImage; }
    int UImageBefore() const override { return m_UImage_partition; }
    uint32_t SpaceSlotCount() const override { return 2; }
    void MakeExHeaderPages(int s, uint32_t page, uint8_t* buf) override;
    bool IsExHeaderPage(uint32_t page) const override;

private:
    int32_t m_UImage_partition;
};
