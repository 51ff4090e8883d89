// Bad-block marks of the MTK V310 scheme. Every block is read twice through
// the compare logic: once against the unmarked value and once against the
// remark value. A device programmed before holds its dummy block on the
// highest good block, carrying the remark value; that block is counted good
// so that each programming does not lose a block.
#include <cstdio>
#include <cstring>

#include "bbm/vendorfs/BBMgr_MTK_WCT_V310.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_MTK_WCT_V310";
}  // namespace

int BBMgr_MTK_WCT_V310::BB_QueryStyle() { return 1; }

int BBMgr_MTK_WCT_V310::BB_MarkGetNumPages(int) { return 2; }

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int query, int, int& page, uint16_t* compData, uint16_t* compMask) {
    const uint32_t k = uint32_t(query) % 2;
    page = query / 2;
    if (!compData || !compMask) {
        Raise(553, __LINE__, kFile, "Parament Error");
        return 0;
    }
    const uint32_t pos = BI_OFFSET[k] / (m_dev_word_size ? m_dev_word_size : 1);
    if (m_dev_width_bits == 8) {
        compData[pos] = uint16_t(m_goodBI[k] & 0xFF);
        compData[pos + 1] = uint16_t(m_goodBI[k] >> 8);
        compMask[pos] = 0xFF00;
        compMask[pos + 1] = 0xFF00;
    } else if (m_dev_width_bits == 16) {
        compData[pos] = m_goodBI[k];
        compMask[pos] = 0;
    } else {
        Raise(553, __LINE__, kFile, "Unsupported data width");
    }
    return 0;
}

int BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int query, int block, uint16_t* compResult) {
    const uint32_t k = uint32_t(query) % 2;
    if (block < 0 || uint32_t(block) >= m_dev_blocks || !compResult || !m_markResult[k]) {
        Raise(553, __LINE__, kFile, "Parament Error");
        return 0;
    }
    const uint32_t pos = BI_OFFSET[k] / (m_dev_word_size ? m_dev_word_size : 1);
    uint16_t r;
    if (m_dev_width_bits == 8) {
        r = uint16_t(compResult[pos] & compResult[pos + 1]);
    } else if (m_dev_width_bits == 16) {
        r = compResult[pos];
    } else {
        Raise(553, __LINE__, kFile, "Unsupported data width");
        return 0;
    }
    m_markResult[k][block] = uint8_t(r);
    return r;
}

bool BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(uint8_t* info) {
    bool ok = info && m_markResult[0] && m_markResult[1];
    for (int i = 0; ok && i < MAX_SOCKET_NUM; ++i) {
        const uint32_t user = uint32_t(4 - i);
        if (m_flashapi_p->SocketActiveGet(user) != 1) {
            dbgprintf("Socket %d is not active !\n", int(user));
            continue;
        }
        const uint8_t bit = uint8_t(1u << i);
        bool done = false;
        for (uint32_t b = m_dev_blocks; ok && !done && b-- > 0;) {
            const bool differs0 = m_markResult[0][b] & bit;
            const bool differs1 = m_markResult[1][b] & bit;
            if (!differs0) {
                ok = false;  // an unmarked block above any remark: a new device
            } else if (!differs1) {
                m_markResult[0][b] = uint8_t(m_markResult[0][b] & ~bit);
                done = true;
            }
        }
        if (ok && !done) {
            char line[112];
            std::snprintf(line, sizeof line,
                          "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n",
                          int(user));
            m_flashapi_p->Post2EvtLog(line);
            ok = false;
        }
    }
    if (ok) std::memcpy(info, m_markResult[0], m_dev_blocks);
    m_markInfoFailed = !ok;
    return ok;
}
