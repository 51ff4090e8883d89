#include "bbm/vendorfs/BBMgr_MTK_WCT_V306.h"

#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_MTK_WCT_V306.cpp";
}  // namespace

BBMgr_MTK_WCT_V306::BBMgr_MTK_WCT_V306(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                       uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                       FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                       uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                       uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_MTK_WCT(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                    dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_UImage_partition(-1) {
    m_clear_remap_on_map = false;
}

BBMgr_MTK_WCT_V306::~BBMgr_MTK_WCT_V306() { dbgprintf("BBMgr_MTK_WCT_V306: dtor\n"); }

BadBlockMgr* BBMgr_MTK_WCT_V306::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_MTK_WCT_V306>(params);
}

void BBMgr_MTK_WCT_V306::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!Fmd5()) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_fs_remap_rec[s]) std::memset(m_fs_remap_rec[s], 0xFF, kRemapRecordBytes * m_blk_bad_max);
        m_remap_rec_cnt[s] = 0;
    }
}

void BBMgr_MTK_WCT_V306::FinalCodeChecks() {
    // One scratch buffer for ex-headers split over two pages.
    m_ex_header_buf[0].assign(kExHeaderBytes, 0xFF);
    m_UImage_partition = -1;
    const uint32_t n = m_num_code_partitions;
    const bool bLast = n > 0 && (m_dwPartitionAttribute[n - 1] & kAttrBImage);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (m_dwPartitionAttribute[i] & kAttrBImage) Raise(553, __LINE__, kFile, "B-Image is not the last code image");
        if (m_dwPartitionAttribute[i] & kAttrUImage) {
            if (!bLast) Raise(553, __LINE__, kFile, "U-Image is not the last code image");
            m_UImage_partition = int32_t(i);
        }
    }
}

void BBMgr_MTK_WCT_V306::ExHeaderFor(int s, uint8_t* out) {
    GetExtBlkData(m_ex_header0, out);
    PatchExHeader(s, out);
}

bool BBMgr_MTK_WCT_V306::IsExHeaderPage(uint32_t page) const {
    const uint32_t A = m_ex_addr / m_mainarea_sz_bytes;
    const uint32_t o = m_ex_addr % m_mainarea_sz_bytes;
    return page == A || (o + kExHeaderBytes > m_mainarea_sz_bytes && page == A + 1);
}

void BBMgr_MTK_WCT_V306::MakeExHeaderPages(int s, uint32_t page, uint8_t* buf) {
    const uint32_t main = m_mainarea_sz_bytes;
    const uint32_t A = m_ex_addr / main;
    const uint32_t o = m_ex_addr % main;
    if (o + kExHeaderBytes <= main) {
        PatchExHeader(s, buf + o);
    } else {
        // Each page patches its own part of the header in the scratch buffer.
        uint8_t* scratch = m_ex_header_buf[0].data();
        std::memset(scratch, 0xFF, kExHeaderBytes);
        const uint32_t part = main - o;
        if (page == A) {
            std::memcpy(scratch, buf + o, part);
            PatchExHeader(s, scratch);
            std::memcpy(buf + o, scratch, part);
        } else {
            std::memcpy(scratch + part, buf, kExHeaderBytes - part);
            PatchExHeader(s, scratch);
            std::memcpy(buf, scratch + part, kExHeaderBytes - part);
        }
    }
    FillSpare(buf, false, 0);
}

namespace {
BBSchemeRecord gRecord = {"MTK WCT/SE2/CS5 Style V306", "..\\BBMgr_MTK_WCT_V306.cpp", 185,
                          &BBMgr_MTK_WCT_V306::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MTK_WCT_V306 = {QueryBBScheme, &gRecord._BBDummy};
