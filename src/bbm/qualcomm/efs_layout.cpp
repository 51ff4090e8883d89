#include "bbm/qualcomm/efs_layout.h"

#include <cstdio>

#include "bbm/qualcomm/partition_skip_walk.h"
#include "glue/LM_Phapi.h"

namespace {

constexpr uint32_t kUnmapped = partition_walk::kUnmapped;

// Listed blocks b <= limit.
uint32_t CountUpTo(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t limit) {
    return partition_walk::CountListed(list, count, 0, limit);
}

bool Listed(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t block) {
    return partition_walk::CountListed(list, count, block, block) != 0;
}

}  // namespace

QualcommEfsLayout::QualcommEfsLayout()
    : m_img_fs_start(1023),
      m_dev_fs_start(1023),
      m_fs_padding(0),
      m_boot_size(900),
      m_dev_fs_name("EFS: Device Start block"),
      m_img_fs_name("EFS: Image Start block"),
      m_boot_name("EFS: Boot/Code Partition Size"),
      m_blk_map_p{} {}

bool QualcommEfsLayout::ReadLayout(FlashProgAPI* api, const char* file) {
    if (!api) return false;
    api->SFValueGet(m_dev_fs_name, &m_dev_fs_start);
    api->SFValueGet(m_img_fs_name, &m_img_fs_start);
    api->SFValueGet(m_boot_name, &m_boot_size);
    if (m_img_fs_start > m_dev_fs_start) {
        RaiseError(api, 553, __LINE__, file, "Device FS start is less than the Image FS start.");
        return false;
    }
    // A boot partition past the image FS start would share image blocks with
    // the file system and leave no padding to count.
    if (m_boot_size > m_img_fs_start) {
        RaiseError(api, 553, __LINE__, file, "Boot/Code Partition Size exceeds the Image FS start.");
        return false;
    }
    m_fs_padding = m_dev_fs_start - m_boot_size;
    return true;
}

void QualcommEfsLayout::WithholdBetween(FlashProgAPI* api, uint32_t devBlocks) const {
    for (uint32_t b = m_boot_size; b < m_img_fs_start && b < devBlocks; ++b) api->BlockUsageSet(1, b, 0);
}

bool QualcommEfsLayout::FailShortSockets(FlashProgAPI* api, SocketCheck check,
                                         BadBlockMgr::BadBlkTable* const lists[4], const uint32_t counts[4]) const {
    bool refused = false;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        const BadBlockMgr::BadBlkTable* list = lists[s];
        const uint32_t n = list ? counts[s] : 0;
        const unsigned skt = unsigned(BadBlockMgr::SocketNumChange(uint32_t(s) + 1));
        char msg[160];
        msg[0] = 0;
        const char* tooMany =
            "There are too many bad blocks before the FS start on the device need:%d blocks of padding on DUT%d \n";
        switch (check) {
        case SocketCheck::FsStartAndPadding:
            if (Listed(list, n, m_dev_fs_start))
                std::snprintf(msg, sizeof msg, "Device FS Start block is bad on DUT %u.", skt);
            else if (CountUpTo(list, n, m_dev_fs_start) > m_fs_padding)
                std::snprintf(msg, sizeof msg, tooMany, int(m_fs_padding), int(skt));
            break;
        case SocketCheck::ReservedArray:
            if (n > m_fs_padding)
                std::snprintf(msg, sizeof msg, "Reserved block array too small, need:%d blocks on DUT%d \n", int(n),
                              int(skt));
            break;
        case SocketCheck::PaddingOnly:
            if (CountUpTo(list, n, m_dev_fs_start) > m_fs_padding)
                std::snprintf(msg, sizeof msg, tooMany, int(m_fs_padding), int(skt));
            break;
        }
        if (!msg[0]) continue;
        api->Post2EvtLog(msg);
        if (api->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) refused = true;
    }
    return refused;
}

void QualcommEfsLayout::MapLayout(FlashProgAPI* api, BadBlockMgr::BadBlkTable* const lists[4],
                                  const uint32_t counts[4], uint32_t progBlocks, uint32_t devBlocks,
                                  bool walkBetween) {
    const uint32_t fsFirst = m_boot_size > m_img_fs_start ? m_boot_size : m_img_fs_start;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        const BadBlockMgr::BadBlkTable* list = lists[s];
        const uint32_t n = list ? counts[s] : 0;
        for (uint32_t b = 0; b < devBlocks; ++b) map[b] = kUnmapped;

        // Boot/code partition from block 0, the list ascending.
        uint32_t idx = 0;
        uint64_t p = 0;
        for (uint32_t k = 0; k < m_boot_size && k < devBlocks; ++k) {
            while (idx < n && list[idx].BlockNum == p) {
                ++idx;
                ++p;
            }
            map[k] = uint32_t(p);
            ++p;
        }
        if (walkBetween) {
            // A bad block at or above DevFS is jumped here but its entry
            // stays for the file system's walk.
            for (uint32_t k = m_boot_size; k < m_img_fs_start && k < devBlocks; ++k) {
                while (idx < n && list[idx].BlockNum == p) {
                    const bool below = p < m_dev_fs_start;
                    ++p;
                    if (!below) break;
                    ++idx;
                }
                if (p >= m_dev_fs_start) {
                    map[k] = kUnmapped;
                    api->BlockUsageSet(0, k, 0);
                } else {
                    map[k] = uint32_t(p);
                }
                ++p;
            }
        }

        // File system from DevFS; bad blocks between the boot partition and
        // DevFS are passed by the search.
        p = m_dev_fs_start;
        for (uint32_t k = fsFirst; k < progBlocks && k < devBlocks; ++k) {
            uint32_t j = idx;
            while (j < n && list[j].BlockNum != p) ++j;
            if (j < n) {
                idx = j;
                while (idx < n && list[idx].BlockNum == p) {
                    ++idx;
                    ++p;
                }
            }
            // Past 32 bits the entry still reads as past the device, never as unmapped.
            map[k] = p < kUnmapped ? uint32_t(p) : kUnmapped - 1;
            ++p;
        }
    }
}

void QualcommEfsLayout::TranslateLayout(FlashProgAPI* api, const char* file, uint32_t logical, uint32_t* phys,
                                        uint32_t devBlocks) const {
    if (!phys) return;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_blk_map_p[s];
        uint32_t v = (map && logical < devBlocks) ? map[logical] : kUnmapped;
        if (v == kUnmapped && map && m_img_fs_start >= 1 && m_img_fs_start - 1 < devBlocks)
            v = map[m_img_fs_start - 1];
        phys[s] = v;
    }
    // Sockets without an active device (failed ones among them) are exempt.
    const uint16_t active = ::ActiveDUTMaskGet();
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if (phys[s] != kUnmapped && phys[s] >= devBlocks && (active & (1u << s))) {
            RaiseError(api, 40, __LINE__, file, nullptr);
            return;
        }
    }
}
