// The pages the MTK file-trans layout generates per socket: boot header,
// partition list, block tables and file-system pattern pages. No byte-pair
// exchange: the page is coded as the device receives it.
#include <algorithm>
#include <cstring>

#include "bbm/vendorfs/BBMgr_MTK.h"
#include "bbm/vendorfs/mtk_spare.h"
#include "platform/bytes.h"

void BBMgr_MTK::FillSpare(uint8_t* buf, bool fs_area, int value) {
    const mtk::SpareVariant v{true, true, true, true};
    mtk::SetSpareAreaValues(mtk::SparePage{buf, buf + m_mainarea_sz_bytes, m_mainarea_sz_words, m_spare_sz_words,
                                           m_dev_word_size},
                            v, fs_area, value);
}

bool BBMgr_MTK::HasBlockTable(int part) const {
    return part < int(m_Codepart_num) && m_list_flag[part] == 1 && m_code_flag[part] == 1 &&
           m_part_start[part] != 0xFFFFFFFFu;
}

void BBMgr_MTK::MakeListPage(int s, uint8_t* buf, int first, uint32_t count, uint32_t countBytes, bool resb) {
    for (int j = 0; j < 10; ++j) {
        const int part = first + j;
        uint8_t* e = buf + 16 * j;
        const bool listed = part < int(m_Codepart_num) && part < kMaxPartitions;
        le::Store32(e + 8, listed ? Map(s, m_part_start[part]) : 0);
        const uint32_t flag = part < kMaxPartitions ? m_list_flag[part] : 0;
        if (flag == 1)
            std::memcpy(e + 12, "ENFB", 4);
        else if (resb && flag == 2)
            std::memcpy(e + 12, "RESB", 4);
    }
    if (countBytes == 2)
        le::Store16(buf + 160, uint16_t(count));
    else
        le::Store32(buf + 160, count);
    FillSpare(buf, false, 0);
}

bool BBMgr_MTK::MakeBlockTablePage(int s, int part, uint32_t page, uint8_t* buf) {
    const uint32_t E = m_mainarea_sz_words / 4;
    const uint64_t first = uint64_t(page) * E;
    const uint32_t size = m_part_size[part];
    if (E == 0 || first >= size) return false;
    const uint32_t n = uint32_t(std::min<uint64_t>(E, size - first));
    for (uint32_t e = 0; e < n; ++e) le::Store32(buf + 4 * e, Map(s, uint32_t(m_part_start[part] + 1 + first + e)));
    FillSpare(buf, false, 0);
    return true;
}

bool BBMgr_MTK::MakeCodePage(int s, uint32_t block, uint32_t page, uint8_t* buf) {
    if (m_part_start[1] != 0xFFFFFFFFu && block == m_part_start[1] && page == m_pages_per_blk - 1) {
        MakeListPage(s, buf, 1, m_Codepart_num - 1, 2, false);
        return true;
    }
    for (int p = 0; p < int(m_Codepart_num); ++p)
        if (HasBlockTable(p) && block == m_part_start[p]) return MakeBlockTablePage(s, p, page, buf);
    return false;
}

void BBMgr_MTK::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data[0]) return;
    const uint8_t* image = data[0];
    bool generated = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = m_page_buf[s].data();
        std::memcpy(buf, image, m_page_sz_bytes);
        if (block == 0 && page == 0) {
            // Boot header: each record names the physical blocks 1 to 6 of partition 0.
            for (uint32_t r = 0; r < 8; ++r)
                for (uint32_t k = 1; k <= 6; ++k)
                    le::Store16(buf + 64 * r + 50 + 2 * (k - 1), uint16_t(k < m_part_size[0] ? Map(s, k) : 0));
            FillSpare(buf, false, 0);
            generated = true;
        } else if (block >= m_FS_Start) {
            const uint64_t first = uint64_t(m_FS_Start) + m_logical_blk_num;
            if (!m_fs_present || page != 0 || block < first || block >= first + m_region_num) return;
            const uint32_t r = uint32_t(block - first);
            const uint32_t v = m_BadBlksInRegion[s][r] + 12;
            le::Store32(buf + 64, v);
            le::Store32(buf + 320, v);
            FillSpare(buf, true, int(v));
            generated = true;
        } else {
            if (!MakeCodePage(s, block, page, buf)) return;
            generated = true;
        }
    }
    if (!generated) return;
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_page_buf[s].data();
}
