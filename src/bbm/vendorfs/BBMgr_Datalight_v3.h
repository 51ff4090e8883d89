// "Datalight FlashFX Pro 3.0": the image one to one in the user area, a
// reserved area of N x 24 / 1024 blocks at the device end whose good blocks
// replace the user-area bad blocks from the top down, and the two BMP
// copies on the first two adjacent good reserved blocks from the top.
// The FlashFX 4.1 schemes derive from it and patch the BMP pages' spare area.
#pragma once

#include "bbm/vendorfs/ffx_layout.h"

class BBMgrDatalight_v3 : public FfxBmpLayout {
public:
    BBMgrDatalight_v3(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                      uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgrDatalight_v3() override;

    bool BMPBufferGenerate() override;
    // Fills one socket's map, gives every user-area bad block its
    // replacement and answers the upper block of the BMP pair.
    virtual uint32_t BlockMapGenerate(int socket, uint32_t* map, bool fromTop);

protected:
    // The map's store: at least the page's entries and one per reserved block.
    uint32_t MapCapacity() const;
};
