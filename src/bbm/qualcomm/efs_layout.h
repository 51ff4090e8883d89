// The layout of the EFS schemes: a boot/code partition of `Boot` blocks
// placed from device block 0 on, and an embedded file system that starts at
// image block ImgFS and at device block DevFS (not lower); the device blocks
// between the boot partition and DevFS absorb the boot partition's bad
// blocks, and the image blocks between Boot and ImgFS are not programmed.
// Each socket skips its own bad blocks in both parts.
//
// The EFS scheme classes derive from BBMgr_Qualcomm and from this layout;
// they pass their host, file name and lists in.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "platform/FlashProgAPI.h"

class QualcommEfsLayout {
protected:
    QualcommEfsLayout();
    ~QualcommEfsLayout() = default;
    QualcommEfsLayout(const QualcommEfsLayout&) = delete;
    QualcommEfsLayout& operator=(const QualcommEfsLayout&) = delete;

    // Which bad blocks fail a socket after power-up.
    enum class SocketCheck {
        FsStartAndPadding,  // a bad DevFS block, or more bad blocks up to DevFS than padding
        ReservedArray,      // more bad blocks on the device than padding
        PaddingOnly,        // more bad blocks up to DevFS than padding
    };

    // Reads "EFS: Device Start block", "EFS: Image Start block" and "EFS:
    // Boot/Code Partition Size" (optional, in this order), checks them (553
    // "Device FS start is less than the Image FS start."; a boot partition
    // reaching past the image FS start is refused too) and sets the padding.
    // False after an error.
    bool ReadLayout(FlashProgAPI* api, const char* file);
    // Clears the program flag of image blocks Boot .. ImgFS - 1 (no commit).
    void WithholdBetween(FlashProgAPI* api, uint32_t devBlocks) const;

    // Posts and fails (DUTErrorSet code 6, detail 0, flag 1) each socket the
    // check finds short. True when the host refused a failure.
    bool FailShortSockets(FlashProgAPI* api, SocketCheck check, BadBlockMgr::BadBlkTable* const lists[4],
                          const uint32_t counts[4]) const;

    // Rebuilds every socket's map: the boot partition from block 0, the
    // image blocks up to ImgFS unmapped, the file system from DevFS up to
    // logical block `progBlocks` - 1. With `walkBetween` the blocks between
    // Boot and ImgFS go on with the boot partition's walk as long as it
    // stays below DevFS, and those that would reach DevFS stay unmapped and
    // lose their erase flag.
    void MapLayout(FlashProgAPI* api, BadBlockMgr::BadBlkTable* const lists[4], const uint32_t counts[4],
                   uint32_t progBlocks, uint32_t devBlocks, bool walkBetween);

    // phys[s] = the map entry of socket s; an unmapped block takes the entry
    // of block ImgFS - 1. Error 40 (with `file`) for an entry that lies
    // past the device on a socket with an active device: the file system
    // has run off that device's end.
    void TranslateLayout(FlashProgAPI* api, const char* file, uint32_t logical, uint32_t* phys,
                         uint32_t devBlocks) const;

    uint32_t m_img_fs_start;
    uint32_t m_dev_fs_start;
    uint32_t m_fs_padding;
    uint32_t m_boot_size;
    const char* m_dev_fs_name;
    const char* m_img_fs_name;
    const char* m_boot_name;
    uint32_t* m_blk_map_p[BadBlockMgr::MAX_SOCKET_NUM];
};
