// Per-socket layout of the MTK V310 scheme: the dummy block, the boot images
// (boot image 0 on physical blocks from 0 on, the others along the control
// table) and the code images (along the control table, image 0 with a spare
// pool after it).
#include <cstdio>
#include <utility>

#include "bbm/vendorfs/BBMgr_MTK_WCT_V310.h"
#include "platform/ose.h"

bool BBMgr_MTK_WCT_V310::FailSocket(int s, bool logLine) {
    if (logLine) LogLine("Not enough blocks on SKT %d \n", SocketNumChange(uint32_t(s) + 1));
    return m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) != 0;
}

bool BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_blockMap[0]) return false;  // Initialize did not finish
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint32_t n = 0; n < m_bad_blk_cnt[s]; ++n) {
            const uint32_t b = m_bad_blk_tbl_p[s][n].BlockNum;
            if (b < m_dev_blocks) m_usedBlock[s][b] = 1;
        }
        m_bootAddress[s] = m_bootEnd[s] = 0;
        m_codeBase[s] = m_codeBaseM1[s] = m_codeEndBlock[s] = 0;
        if (!MakeLastGoodBlockTable(s) || !MakeBootRemapTable(s) || !MakeCodeRemapTable(s)) return true;
        if (m_regionCnt && !MakeFSRemapTable(s, m_blockMap[s])) return true;
    }
    return false;
}

bool BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(int s) {
    for (uint32_t b = m_dev_blocks; b-- > 0;) {
        if (m_usedBlock[s][b] == 0) {
            m_usedBlock[s][b] = 1;
            m_blockMap[s][0] = b;
            return true;
        }
    }
    return FailSocket(s, false);
}

bool BBMgr_MTK_WCT_V310::BadBlockOverNum(int s, const tImage& img) const {
    if (img.reserved == 0) return false;
    uint32_t used = 0;
    for (uint32_t b = img.start; b < img.start + img.count && b < m_dev_blocks; ++b) used += m_usedBlock[s][b] ? 1 : 0;
    if (used <= img.reserved) return false;
    const_cast<BBMgr_MTK_WCT_V310*>(this)->LogLine("Not enough blocks on SKT %d \n", SocketNumChange(uint32_t(s) + 1));
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeBootRemapTable(int s) {
    const uint32_t ppb = m_pages_per_blk;
    uint32_t* map = m_blockMap[s];
    uint32_t* remap = m_remapIndex[s];
    const uint32_t* ctrl = m_ctrlInfo.phyBlkIdx;
    uint32_t c = 0;
    for (uint32_t j = 0; j < m_header.bootCount; ++j) {
        const tImage& img = m_bootImages[j];
        if (BadBlockOverNum(s, img)) return FailSocket(s, false);
        for (uint32_t k = img.start; k < img.start + img.count; ++k) {
            if (j == 0) {
                while (c < m_dev_blocks && m_usedBlock[s][c]) ++c;
                if (c >= m_dev_blocks) return FailSocket(s, true);
                map[k] = c;
            } else {
                while (c < m_ctrlInfo.size && !Free(s, ctrl[c])) ++c;
                // The control table is image data: running off its end is
                // the same shortage as running out of good blocks.
                if (c >= m_ctrlInfo.size) return FailSocket(s, true);
                map[k] = ctrl[c];
            }
            remap[k] = c;
            ++c;
        }
        RemapEntry& e = m_bootRemap[s][j];
        if (j == 0) {
            if (img.count) {
                const uint32_t lastPhys = map[img.start + img.count - 1];
                for (uint32_t x = 0; x < m_ctrlInfo.size; ++x) {
                    if (ctrl[x] == lastPhys) {
                        c = x + 1;
                        break;
                    }
                }
            }
            e.start_page = img.start * ppb;
        } else {
            e.start_page = (img.count ? remap[img.start] : c) * ppb;
        }
        e.last_page = c * ppb - 1;
        e.end_page = img.reserved ? e.start_page + img.reserved * ppb : c * ppb;
        c = e.end_page / ppb;
        m_bootEnd[s] = e.end_page;
    }
    // A single boot image has no second image to point at: its own start
    // stands in.
    if (m_header.bootCount > 1)
        m_bootAddress[s] = m_bootRemap[s][1].start_page;
    else if (m_header.bootCount == 1)
        m_bootAddress[s] = m_bootRemap[s][0].start_page;
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeCodeRemapTable(int s) {
    const uint32_t ppb = m_pages_per_blk;
    uint32_t* map = m_blockMap[s];
    uint32_t* remap = m_remapIndex[s];
    const uint32_t* ctrl = m_ctrlInfo.phyBlkIdx;
    const uint32_t size = m_ctrlInfo.size;
    m_codeBase[s] = m_bootEnd[s] / ppb;
    m_codeBaseM1[s] = m_codeBase[s] - 1;
    uint32_t c = m_codeBase[s];
    for (uint32_t j = 0; j < m_codeImageCnt; ++j) {
        const tImage& img = m_images[j];
        if (BadBlockOverNum(s, img)) return FailSocket(s, false);
        uint32_t pool = m_codeBase[s] + img.count;
        for (uint32_t k = img.start; k < img.start + img.count; ++k) {
            if (j == 0) {
                if (c >= size) return FailSocket(s, true);
                if (Free(s, ctrl[c])) {
                    map[k] = ctrl[c];
                } else {
                    while (pool < size && !Free(s, ctrl[pool])) ++pool;
                    if (pool >= size) return FailSocket(s, true);
                    map[k] = ctrl[pool++];
                }
            } else {
                while (c < size && !Free(s, ctrl[c])) ++c;
                if (c >= size) return FailSocket(s, true);
                map[k] = ctrl[c];
            }
            remap[k] = c;
            ++c;
            if ((img.flags & kFlagLastFirst) && k > img.start) {
                std::swap(map[k], map[img.start]);
                std::swap(remap[k], remap[img.start]);
            }
        }
        RemapEntry& e = m_codeRemap[s][j];
        if (j == 0) {
            e.start_page = m_codeBase[s] * ppb;
            if (pool > c) c = pool;
        } else {
            e.start_page = m_codeRemap[s][j - 1].end_page + 1;
        }
        e.last_page = c * ppb - 1;
        e.end_page = img.reserved ? e.start_page + img.reserved * ppb - 1 : c * ppb - 1;
        c = (e.end_page + 1) / ppb;
        if (j == 0)
            m_codeEndBlock[s] = img.reserved ? m_codeBase[s] + img.reserved - 1 : e.end_page / ppb;
    }
    return true;
}
