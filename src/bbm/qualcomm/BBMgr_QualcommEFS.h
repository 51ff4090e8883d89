// "Qualcomm MSM6100 EFS style": a boot/code partition from device block 0
// and an embedded file system from "EFS: Device Start block" on, each socket
// skipping its own bad blocks; the device blocks between them absorb the
// boot partition's bad blocks. A socket whose device FS start block is bad,
// or with more bad blocks up to it than that padding, is failed.
#pragma once

#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/efs_layout.h"

class BBMgr_QualcommEFS : public BBMgr_Qualcomm, public QualcommEfsLayout {
public:
    BBMgr_QualcommEFS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                      uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    using BBMgr_Skip::BlockNumTranslate;

    // Reads the layout features (553 when the image FS start lies above the
    // device FS start), gets the maps and withholds the image blocks between
    // the boot partition and the image FS start.
    void Initialize() override;
    // The map entry per socket; an unmapped block answers the entry of the
    // block before the image FS start. Error 40 past the device.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The base checks, then the layout's own; the maps only when no socket
    // failure was refused. True when one was.
    bool BadBlocksReadNotify() override;
    ~BBMgr_QualcommEFS() override;

    void MapBlocks();

protected:
    bool NotifyWith(SocketCheck check);
};
