#include "bbm/vendorfs/BBMgr_MTK_FDM45.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/vendorfs/mtk_spare.h"
#include "platform/bytes.h"
#include "platform/ose.h"

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                 uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                 uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_MTK(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_dwPartitionMaxblocks(), m_version(0), m_feature(0) {
    m_file = "..\\BBMgr_MTK_FDM45.cpp";
}

BBMgr_MTK_FDM45::~BBMgr_MTK_FDM45() { dbgprintf("BBMgr_MTK_FDM45: dtor\n"); }

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_MTK_FDM45>(params);
}

void BBMgr_MTK_FDM45::ReadPartition(int i) {
    char name[48];
    std::snprintf(name, sizeof name, "MTK Partition %d Start", i + 1);
    BB_SF_REQUIRED(name, &m_part_start[i], m_file);
    std::snprintf(name, sizeof name, "MTK Partition %d Size", i + 1);
    BB_SF_REQUIRED(name, &m_part_size[i], m_file);
    std::snprintf(name, sizeof name, "MTK Partition %d CodeFlag", i + 1);
    BB_SF_REQUIRED(name, &m_code_flag[i], m_file);
    std::snprintf(name, sizeof name, "MTK Partition %d MRFlag", i + 1);
    BB_SF_REQUIRED(name, &m_list_flag[i], m_file);
    std::snprintf(name, sizeof name, "MTK Partition %d Max blocks", i + 1);
    BB_SF_REQUIRED(name, &m_dwPartitionMaxblocks[i], m_file);
}

void BBMgr_MTK_FDM45::ReadSettings() {
    BB_SF_REQUIRED("Version", &m_version, m_file);
    BB_SF_REQUIRED("Feature set", &m_feature, m_file);
}

void BBMgr_MTK_FDM45::FillSpare(uint8_t* buf, bool fs_area, int value) {
    if (m_version != 2) {
        BBMgr_MTK::FillSpare(buf, fs_area, value);
        return;
    }
    const mtk::SpareVariant v{true, true, true, true};
    mtk::SetSpareAreaValues_Ver2(
        mtk::SparePage{buf, buf + m_mainarea_sz_bytes, m_mainarea_sz_words, m_spare_sz_words, m_dev_word_size}, v,
        fs_area);
}

void BBMgr_MTK_FDM45::ExtraUsage() {
    if (PlainLayout()) return;
    for (uint32_t p = 2; p + 1 < m_Codepart_num; ++p)
        if (m_part_start[p] != 0xFFFFFFFFu && m_part_start[p + 1] != 0xFFFFFFFFu)
            SetUsage(m_part_start[p] + m_part_size[p], m_part_start[p + 1], 0);
}

bool BBMgr_MTK_FDM45::MapCode(int s) {
    if (PlainLayout()) return BBMgr_MTK::MapCode(s);
    uint32_t* map = m_dwBlockMap[s];
    uint32_t n = 2;
    while (n < uint32_t(kMaxPartitions) && m_code_flag[n] == 1) ++n;
    uint32_t q = n;
    for (uint32_t p = 2; p < n; ++p)
        if (m_dwPartitionMaxblocks[p]) {
            q = p;
            break;
        }
    const uint32_t skipEnd = q == n ? m_FS_Start : m_part_start[q];
    uint32_t highest = 0;
    for (uint32_t b = 0; b < skipEnd && b < m_dev_blocks; ++b) {
        const uint32_t phys = SkipWalk(s, b, 0);
        if (phys >= m_dev_blocks) break;
        map[b] = phys;
        highest = std::max(highest, phys);
    }
    char line[128];
    for (uint32_t p = q; p < n; ++p) {
        if (m_part_start[p] == 0xFFFFFFFFu || m_part_start[p - 1] == 0xFFFFFFFFu) continue;
        const uint32_t prevFirst = Map(s, m_part_start[p - 1]);
        uint32_t cand = m_dwPartitionMaxblocks[p - 1] ? prevFirst + m_dwPartitionMaxblocks[p - 1] : highest + 1;
        for (uint32_t k = 0; k < m_part_size[p]; ++k) {
            while (cand < m_dev_blocks && IsBad(s, cand)) ++cand;
            if (cand >= m_dev_blocks) {
                std::snprintf(line, sizeof line,
                              "Found too many bad blocks: no good block left for block %u, on DUT%u \n",
                              unsigned(m_part_start[p] + k), unsigned(SocketNumChange(uint32_t(s + 1))));
                FailSocket(s, line);
                return false;
            }
            map[m_part_start[p] + k] = cand;
            highest = std::max(highest, cand);
            ++cand;
        }
    }
    return true;
}

void BBMgr_MTK_FDM45::MakeSpacePage(int s, uint8_t* buf) {
    le::Store32(buf + 4, m_Codepart_num - 2);
    auto entry = [&](int part, uint8_t* at) {
        if (part >= int(m_Codepart_num) || m_part_start[part] == 0xFFFFFFFFu) {
            std::memset(at, 0, 12);
            return;
        }
        const uint32_t start = m_part_start[part];
        const uint32_t last = start + m_part_size[part] - 1;
        le::Store32(at, Map(s, start));
        le::Store32(at + 4, Map(s, last));
        le::Store32(at + 8, m_dwPartitionMaxblocks[part] ? Map(s, start) + m_dwPartitionMaxblocks[part] - 1 : Map(s, last));
    };
    for (int j = 0; j < 10; ++j) entry(2 + j, buf + 8 + 12 * j);
    std::memset(buf + 128, 0xFF, 16);
    for (int j = 10; j < 14; ++j) entry(2 + j, buf + 144 + 12 * (j - 10));
    std::memset(buf + 192, 0, 76);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += le::Load32(buf + 4 * w);
    le::Store32(buf + 268, sum);
    FillSpare(buf, false, 0);
}

bool BBMgr_MTK_FDM45::MakeCodePage(int s, uint32_t block, uint32_t page, uint8_t* buf) {
    const bool super = m_part_start[1] != 0xFFFFFFFFu && block == m_part_start[1];
    if (PlainLayout()) {
        if (super && page == m_pages_per_blk - 1) {
            MakeListPage(s, buf, 1, m_Codepart_num - 1, 4, true);
            return true;
        }
    } else if (super && page <= 2) {
        if (page == 0) {
            std::memcpy(buf, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        } else if (page == 1) {
            MakeSpacePage(s, buf);
        } else {
            MakeListPage(s, buf, 2, m_Codepart_num - 2, 4, true);
        }
        return true;
    }
    for (int p = 0; p < int(m_Codepart_num); ++p)
        if (HasBlockTable(p) && block == m_part_start[p]) return MakeBlockTablePage(s, p, page, buf);
    return false;
}

namespace {
BBSchemeRecord gRecord = {"MTK NAND FDM 4.5", "..\\BBMgr_MTK_FDM45.cpp", 157, &BBMgr_MTK_FDM45::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MTK_FDM45 = {QueryBBScheme, &gRecord._BBDummy};
