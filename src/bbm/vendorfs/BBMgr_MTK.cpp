#include "bbm/vendorfs/BBMgr_MTK.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/vendorfs/mtk_regions.h"
#include "bbm/vendorfs/mtk_spare.h"
#include "platform/bytes.h"
#include "platform/ose.h"

BBMgr_MTK::BBMgr_MTK(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_file("..\\BBMgr_MTK.cpp"), m_part_start(), m_part_size(), m_code_flag(), m_list_flag(), m_dwBlockMap(),
      m_Codepart_num(0), m_FS_Start(devBlocks), m_region_num(0), m_logical_blk_num(0), m_fs_present(false) {}

BBMgr_MTK::~BBMgr_MTK() {
    dbgprintf("BBMgr_MTK: dtor\n");
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (m_dwBlockMap[i]) m_flashapi_p->HostBufFree(m_dwBlockMap[i]);
        m_dwBlockMap[i] = nullptr;
    }
}

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MTK>(params); }

uint32_t BBMgr_MTK::NumBlocksProgGet() { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }

uint32_t BBMgr_MTK::Map(int s, uint32_t block) const {
    return (m_dwBlockMap[s] && block < m_dev_blocks) ? m_dwBlockMap[s][block] : 0xFFFFFFFFu;
}

void BBMgr_MTK::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const uint32_t p = Map(i, logical);
        phys[i] = p == 0xFFFFFFFFu ? m_dev_blocks - 1 : p;
    }
}

bool BBMgr_MTK::IsBad(int s, uint32_t block) const {
    const uint32_t n = std::min(m_bad_blk_cnt[s], m_blk_bad_max);
    for (uint32_t k = 0; k < n; ++k)
        if (m_bad_blk_tbl_p[s][k].BlockNum == block) return true;
    return false;
}

uint32_t BBMgr_MTK::CountBad(int s, uint32_t lo, uint32_t hi) const {
    const uint32_t n = std::min(m_bad_blk_cnt[s], m_blk_bad_max);
    uint32_t c = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (m_bad_blk_tbl_p[s][k].BlockNum >= lo && m_bad_blk_tbl_p[s][k].BlockNum <= hi) ++c;
    return c;
}

bool BBMgr_MTK::FailSocket(int s, const char* line) {
    m_flashapi_p->Post2EvtLog(line);
    return m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) != 0;
}

void BBMgr_MTK::SetUsage(uint32_t first, uint32_t end, uint32_t flag) {
    if (end > m_dev_blocks) end = m_dev_blocks;
    for (uint32_t b = first; b < end; ++b) m_flashapi_p->BlockUsageSet(1, b, flag);
}

void BBMgr_MTK::ReadPartition(int i) {
    char name[48];
    std::snprintf(name, sizeof name, "MTK Partition %d Start", i + 1);
    BB_SF_REQUIRED(name, &m_part_start[i], m_file);
    std::snprintf(name, sizeof name, "MTK Partition %d Size", i + 1);
    BB_SF_REQUIRED(name, &m_part_size[i], m_file);
    std::snprintf(name, sizeof name, "MTK Partition %d CodeFlag", i + 1);
    BB_SF_REQUIRED(name, &m_code_flag[i], m_file);
    std::snprintf(name, sizeof name, "MTK Partition %d MFlag", i + 1);
    BB_SF_REQUIRED(name, &m_list_flag[i], m_file);
}

void BBMgr_MTK::Initialize() {
    BadBlockMgr::Initialize();
    // The boot header records fill the first 512 main bytes.
    if (m_mainarea_sz_bytes < 512) Raise(553, __LINE__, m_file, "Page geometry not supportted by this BBM now");
    bool found = false;
    m_Codepart_num = kMaxPartitions;  // no file-system partition: every partition is code
    m_FS_Start = m_dev_blocks;
    m_fs_present = false;
    for (int i = 0; i < kMaxPartitions; ++i) {
        ReadPartition(i);
        const uint32_t start = m_part_start[i];
        if (start != 0xFFFFFFFFu && (start > m_dev_blocks || m_part_size[i] > m_dev_blocks - start))
            Raise(553, __LINE__, m_file, "Partition Address exceeds device size.");
        if (!found && m_code_flag[i] == 0) {
            found = true;
            m_Codepart_num = uint32_t(i);
            if (start != 0xFFFFFFFFu) {
                m_fs_present = true;
                m_FS_Start = start;
                m_region_num = m_part_size[i] / mtk::kRegionBlocks;
                m_logical_blk_num = FsDataBlocks(i);
            }
        }
    }
    ReadSettings();
    if (m_fs_present && uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num > m_dev_blocks)
        Raise(553, __LINE__, m_file, "Image Error: file-system area exceeds device size.");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s]) {
            m_dwBlockMap[s] = static_cast<uint32_t*>(m_flashapi_p->HostBufGet(4 * m_dev_blocks));
            if (!m_dwBlockMap[s]) {
                Raise(553, __LINE__, m_file, "No enough memory allocated\n");
                return;
            }
            std::memset(m_dwBlockMap[s], 0xFF, 4 * m_dev_blocks);
        }
        if (m_page_buf[s].empty()) m_page_buf[s].assign(m_page_sz_bytes, 0xFF);
        if (m_fs_present && m_BadBlksInRegion[s].size() != m_region_num) m_BadBlksInRegion[s].assign(m_region_num, 0);
    }

    uint32_t codeEnd = 0;
    for (uint32_t i = 0; i < m_Codepart_num; ++i) {
        if (m_part_start[i] == 0xFFFFFFFFu) continue;
        SetUsage(m_part_start[i], m_part_start[i] + 1, 1);
        codeEnd = m_part_start[i] + m_part_size[i];
    }
    if (m_fs_present) {
        const uint32_t pattern = m_FS_Start + m_logical_blk_num;
        SetUsage(pattern, pattern + m_region_num, 1);
        if (m_Codepart_num > 0 && m_part_start[m_Codepart_num - 1] != 0xFFFFFFFFu)
            codeEnd = m_part_start[m_Codepart_num - 1] + m_part_size[m_Codepart_num - 1];
        SetUsage(m_Codepart_num > 0 ? codeEnd : m_FS_Start, m_FS_Start, 0);
        SetUsage(pattern + m_region_num, m_dev_blocks, 0);
    }
    ExtraUsage();
    m_flashapi_p->BlockUsageCommit();
}

bool BBMgr_MTK::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool refused = false;
    char line[128];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const unsigned sock = unsigned(SocketNumChange(uint32_t(i + 1)));
        if (m_bad_blk_cnt[i] > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n",
                          unsigned(m_bad_blk_cnt[i]), sock, unsigned(m_blk_bad_max));
            if (!FailSocket(i, line)) refused = true;
        } else if (m_fs_present) {
            const uint32_t count = CountBad(i, m_FS_Start, m_FS_Start + mtk::kRegionBlocks * m_region_num);
            const int64_t allowed = int64_t(mtk::kRegionCapacity) * m_region_num - int64_t(m_logical_blk_num);
            if (int64_t(count) > allowed) {
                std::snprintf(line, sizeof line,
                              "Found too many bad blocks in FS area: %u, on DUT%u, max allowed is %d \n",
                              unsigned(count), sock, int(allowed));
                if (!FailSocket(i, line)) refused = true;
            }
        }
    }
    if (refused) return true;
    MapBlocks();
    return false;
}

bool BBMgr_MTK::MapCode(int s) {
    for (uint32_t b = 0; b < m_FS_Start; ++b) {
        const uint32_t phys = SkipWalk(s, b, 0);
        if (phys >= m_dev_blocks) break;  // the rest lies past the program walk
        m_dwBlockMap[s][b] = phys;
    }
    return true;
}

void BBMgr_MTK::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, 4 * m_dev_blocks);
        MapCode(s);
    }
    if (m_fs_present)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) MapFileSystem(s);
}

void BBMgr_MTK::MapFileSystem(int s) {
    // The map table follows the pattern blocks in the image.
    const uint64_t table = uint64_t(m_FS_Start + m_logical_blk_num + m_region_num) * m_pages_per_blk * m_page_sz_bytes;
    std::vector<uint8_t> raw(4ull * m_logical_blk_num);
    if (!raw.empty() && m_flashapi_p->ImageBufGet(table, raw.data(), uint32_t(raw.size())) != raw.size()) {
        Raise(553, __LINE__, m_file, "Image Error: cannot read the file-system map table.");
        return;
    }
    std::vector<uint32_t> positions(m_logical_blk_num);
    for (uint32_t k = 0; k < m_logical_blk_num; ++k) positions[k] = le::Load32(&raw[4 * k]);
    const mtk::RegionArea area{m_FS_Start, m_region_num, m_FS_Start, m_FS_Start + m_logical_blk_num, m_dev_blocks};
    const mtk::RegionResult res = mtk::MapRegions(
        area, positions, [&](uint32_t l, uint32_t st) { return SkipWalk(s, l, st); },
        [&](uint32_t b) { return IsBad(s, b); }, [&](uint32_t lo, uint32_t hi) { return CountBad(s, lo, hi); },
        m_dwBlockMap[s], m_BadBlksInRegion[s].data());
    char line[128];
    const unsigned sock = unsigned(SocketNumChange(uint32_t(s + 1)));
    if (res.status == mtk::RegionResult::kBeyondCapacity) {
        std::snprintf(line, sizeof line, "FS map entry %u (%u) exceeds the FS area capacity, on DUT%u \n",
                      unsigned(res.block), unsigned(res.value), sock);
        FailSocket(s, line);
    } else if (res.status == mtk::RegionResult::kNoRoom) {
        std::snprintf(line, sizeof line, "Found too many bad blocks: no good block left for block %u, on DUT%u \n",
                      unsigned(res.block), sock);
        FailSocket(s, line);
    }
}

namespace {
BBSchemeRecord gRecord = {"MTK File Trans format", "..\\BBMgr_MTK.cpp", 99, &BBMgr_MTK::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MTK = {QueryBBScheme, &gRecord._BBDummy};
