#include "bbm/vendorfs/BBMgr_MTK_WCT.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_MTK_WCT.cpp";
}  // namespace

BBMgr_MTK_WCT::BBMgr_MTK_WCT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                             uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_dwPartitionStartBlock(), m_dwPartitionSize(), m_dwPartitionAttribute(), m_dwPartitionMaxblocks(),
      m_ECC_Version(0), m_FMD_Version(0), m_Feature(0), m_max_partitions(0), m_num_code_partitions(0),
      m_num_fs_partitions(0), m_map_table_offset(0), m_dwBlockMap(), m_dwMapTableIndex(), m_FS_Start_L(devBlocks),
      m_FS_Start_P(0), m_FS_blocks(0), m_region_num(0), m_logical_blk_num(0), m_fs_present(false),
      m_ex_header0(0), m_ex_header1(0), m_ex_addr(0), m_fs_remap_rec(), m_remap_rec_cnt(),
      m_logical_remap_blk(nullptr), m_fs_regions(0), m_clear_remap_on_map(true) {}

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
    dbgprintf("BBMgr_MTK_WCT: dtor\n");
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (m_dwBlockMap[i]) m_flashapi_p->HostBufFree(m_dwBlockMap[i]);
        if (m_dwMapTableIndex[i]) m_flashapi_p->HostBufFree(m_dwMapTableIndex[i]);
        if (m_fs_remap_rec[i]) m_flashapi_p->HostBufFree(m_fs_remap_rec[i]);
        m_dwBlockMap[i] = m_dwMapTableIndex[i] = nullptr;
        m_fs_remap_rec[i] = nullptr;
    }
    if (m_logical_remap_blk) m_flashapi_p->HostBufFree(m_logical_remap_blk);
    m_logical_remap_blk = nullptr;
}

BadBlockMgr* BBMgr_MTK_WCT::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MTK_WCT>(params); }

uint32_t BBMgr_MTK_WCT::NumBlocksProgGet() {
    return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
}

void BBMgr_MTK_WCT::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const uint32_t p = (m_dwBlockMap[i] && logical < m_dev_blocks) ? m_dwBlockMap[i][logical] : 0xFFFFFFFFu;
        phys[i] = p == 0xFFFFFFFFu ? m_dev_blocks - 1 : p;
    }
}

// ---- Image access -------------------------------------------------------------

void BBMgr_MTK_WCT::ReadStream(uint64_t offset, uint8_t* dst, uint32_t n) {
    // On a 16-bit device a stream byte at offset o is image byte o ^ 1, so the
    // read covers whole bus words and is exchanged pairwise.
    const uint64_t first = m_dev_word_size == 2 ? (offset & ~uint64_t(1)) : offset;
    const uint64_t last = m_dev_word_size == 2 ? ((offset + n + 1) & ~uint64_t(1)) : offset + n;
    const uint32_t len = uint32_t(last - first);
    uint8_t tmp[64];
    std::vector<uint8_t> big;
    uint8_t* buf = tmp;
    if (len > sizeof tmp) {
        big.resize(len);
        buf = big.data();
    }
    if (n == 0) return;
    if (m_flashapi_p->ImageBufGet(first, buf, len) != len) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Image Error: cannot read %u bytes at image offset 0x%llX.", unsigned(n),
                      static_cast<unsigned long long>(offset));
        Raise(553, __LINE__, kFile, msg);
        return;
    }
    if (m_dev_word_size == 2) SwapBuff(buf, len);
    std::memcpy(dst, buf + (offset - first), n);
}

uint32_t BBMgr_MTK_WCT::ReadLE32(uint64_t offset) {
    uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ReadStream(offset, b, 4);
    return le::Load32(b);
}

uint32_t BBMgr_MTK_WCT::GetBlkDataInFile(uint32_t k) {
    const uint64_t off = uint64_t(m_map_table_offset) + 4 + 4ull * k;
    return ReadLE32(off + (off / m_mainarea_sz_bytes) * m_spare_sz_bytes);
}

uint32_t BBMgr_MTK_WCT::GetPhyBlkForFS(uint64_t offset, uint32_t i) { return ReadLE32(offset + 4ull * i); }

uint64_t BBMgr_MTK_WCT::BlockImageOffset(uint32_t block) const {
    return uint64_t(block) * m_pages_per_blk * m_page_sz_bytes;
}

BBMgr_MTK_WCT::RegionHeader BBMgr_MTK_WCT::ReadRegionHeader(uint32_t block) {
    uint8_t h[kRegionHeaderBytes];
    ReadStream(BlockImageOffset(block), h, kRegionHeaderBytes);
    RegionHeader r;
    r.lead_blocks = le::Load32(h + 0);
    r.groups = le::Load32(h + 4);
    r.list_entries = le::Load32(h + 8);
    r.data_blocks = le::Load32(h + 12);
    r.first_reserve = le::Load32(h + 20);
    r.table_size = le::Load32(h + 28);
    if (r.groups == 0 || r.groups > 256 || r.list_entries > m_dev_blocks || r.data_blocks > r.list_entries) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "Image Error: bad file-system region header in block %u.", unsigned(block));
        Raise(553, __LINE__, kFile, msg);
    }
    return r;
}

std::vector<BBMgr_MTK_WCT::Disk> BBMgr_MTK_WCT::FsDisks() const {
    std::vector<Disk> disks;
    if (Format() == 1) {
        for (uint32_t i = m_num_code_partitions; i < m_max_partitions; ++i)
            disks.push_back(Disk{m_dwPartitionStartBlock[i], m_dwPartitionSize[i]});
    } else {
        disks.push_back(Disk{m_FS_Start_L, m_logical_blk_num});
    }
    return disks;
}

void* BBMgr_MTK_WCT::HostAlloc(uint32_t bytes, uint8_t fill) {
    void* p = m_flashapi_p->HostBufGet(bytes ? bytes : 1);
    if (!p) {
        Raise(553, __LINE__, kFile, "No enough memory allocated\n");
        return nullptr;
    }
    std::memset(p, fill, bytes);
    return p;
}

void BBMgr_MTK_WCT::SetUsage(uint32_t first, uint32_t end, uint32_t flag) {
    if (end > m_dev_blocks) end = m_dev_blocks;
    for (uint32_t b = first; b < end; ++b) m_flashapi_p->BlockUsageSet(1, b, flag);
    m_flashapi_p->BlockUsageCommit();
}

// ---- Initialize -----------------------------------------------------------------

void BBMgr_MTK_WCT::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_flashapi_p;
    // The boot header records and the super-block pages fill 512 main bytes.
    if (m_mainarea_sz_bytes < 512) Raise(553, __LINE__, kFile, "Page geometry not supportted by this BBM now");
    m_FMD_Version = m_ECC_Version = m_Feature = m_map_table_offset = 0;
    api->SFValueGet("FMD Version", &m_FMD_Version);
    api->SFValueGet("ECC Version", &m_ECC_Version);
    api->SFValueGet("Feature set", &m_Feature);
    api->SFValueGet("Map Table Offset", &m_map_table_offset);

    m_fs_present = false;
    m_FS_Start_L = m_dev_blocks;
    if (Format() == 1) {
        uint32_t v = 0;
        api->SFValueGet("Ex-Header Block", &v);
        m_ex_header0 = uint16_t(v);
        m_ex_header1 = uint16_t(v >> 16);
        m_ex_addr = 0;
        api->SFValueGet("Ex-Header Addr", &m_ex_addr);
    } else {
        // An absent start is taken as "no file-system area", like -1.
        uint32_t start = 0xFFFFFFFFu;
        api->SFValueGet("FielSystem Start Block", &start);
        if (start != 0xFFFFFFFFu) {
            m_fs_present = true;
            m_FS_Start_L = start;
            m_logical_blk_num = ReadLE32(m_map_table_offset);
            api->SFValueGet("FielSystem Start Physical Block", &m_FS_Start_P);
            api->SFValueGet("FileSystem Physical number of Blocks", &m_FS_blocks);
            m_region_num = uint16_t(m_FS_blocks / 256);
            if (m_FS_Start_L > m_dev_blocks || m_logical_blk_num > m_dev_blocks - m_FS_Start_L)
                Raise(553, __LINE__, kFile, "Image Error: file-system area exceeds device size.");
        }
    }
    if (Format() == 0 && !Fmd5())
        Raise(553, __LINE__, kFile, "Feature set: layout format 0 is not supported with FMD 4.");

    uint32_t maxParts = 0;
    api->SFValueGet("Max Partitions", &maxParts);
    if (maxParts == 0) {
        Raise(553, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
        return;
    }
    if (maxParts > uint32_t(kMaxPartitions)) maxParts = kMaxPartitions;
    m_max_partitions = maxParts;
    m_num_code_partitions = maxParts;
    for (uint32_t i = 0; i < maxParts; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "MTK Partition %u Start", unsigned(i));
        api->SFValueGet(name, &m_dwPartitionStartBlock[i]);
        std::snprintf(name, sizeof name, "MTK Partition %u Size", unsigned(i));
        api->SFValueGet(name, &m_dwPartitionSize[i]);
        std::snprintf(name, sizeof name, "MTK Partition %u Attribute", unsigned(i));
        api->SFValueGet(name, &m_dwPartitionAttribute[i]);
        std::snprintf(name, sizeof name, "MTK Partition %u Max Blks", unsigned(i));
        api->SFValueGet(name, &m_dwPartitionMaxblocks[i]);
        const uint32_t start = m_dwPartitionStartBlock[i];
        if (start > m_dev_blocks && start != 0xFFFFFFFFu)
            Raise(553, __LINE__, kFile, "Partition Address exceeds device size.");
        // The maps index by partition block: a partition must end on the device.
        if (start != 0xFFFFFFFFu && m_dwPartitionSize[i] > m_dev_blocks - start)
            Raise(553, __LINE__, kFile, "Partition Address exceeds device size.");
        if (Format() == 1 && !m_fs_present && (m_dwPartitionAttribute[i] & kAttrFileSystem)) {
            m_num_code_partitions = i;
            m_fs_present = true;
        }
    }
    m_num_fs_partitions = maxParts - m_num_code_partitions;

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s]) m_dwBlockMap[s] = static_cast<uint32_t*>(HostAlloc(4 * m_dev_blocks, 0xFF));
        m_page_buf[s].assign(m_page_sz_bytes, 0xFF);
        if (Fmd5() && !m_dwMapTableIndex[s])
            m_dwMapTableIndex[s] = static_cast<uint32_t*>(HostAlloc(4 * m_dev_blocks, 0xFF));
    }
    // The pattern page is needed only by a file-system area.
    if (!Fmd5() && m_fs_present) {
        if (m_map_table_offset < m_page_sz_bytes)
            Raise(553, __LINE__, kFile, "Image Error: Map Table Offset lies inside the first image page.");
        m_pattern_data.assign(m_page_sz_bytes, 0xFF);
        ReadStream(m_map_table_offset - m_page_sz_bytes, m_pattern_data.data(), m_page_sz_bytes);
        if (m_dev_word_size == 2) SwapBuff(m_pattern_data.data(), m_page_sz_bytes);  // back to image order
    }

    SetUsage(0, PartStart(0) == 0xFFFFFFFFu ? 0 : PartStart(0), 0);

    if (m_fs_present) {
        if (Fmd5()) {
            if (Format() == 1) m_FS_Start_L = PartStart(int(m_num_code_partitions));
            MakeFSData();
        } else {
            const uint32_t pattern = m_FS_Start_L + m_logical_blk_num;
            SetUsage(pattern, pattern + m_region_num, 1);
            SetUsage(pattern + m_region_num, m_dev_blocks, 0);
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (Fmd5()) {
                if (!m_fs_remap_rec[s])
                    m_fs_remap_rec[s] = static_cast<uint8_t*>(HostAlloc(m_blk_bad_max * kRemapRecordBytes, 0xFF));
                m_remap_rec_cnt[s] = 0;
            } else {
                m_BadBlksInRegion[s].assign(m_region_num, 0);
            }
        }
    }

    for (uint32_t i = 0; i < m_num_code_partitions; ++i) {
        const uint32_t start = PartStart(int(i));
        if (start == 0xFFFFFFFFu) continue;
        SetUsage(start, start + 1, 1);
        const uint32_t next = i + 1 < m_num_code_partitions ? PartStart(int(i + 1)) : m_FS_Start_L;
        SetUsage(start + m_dwPartitionSize[i], next, 0);
    }

    if (Format() == 1) FinalCodeChecks();
}

void BBMgr_MTK_WCT::FinalCodeChecks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_ex_header_buf[s].size() != kExHeaderBytes) m_ex_header_buf[s].assign(kExHeaderBytes, 0);
    for (uint32_t i = 0; i + 1 < m_num_code_partitions; ++i)
        if (m_dwPartitionAttribute[i] & kAttrUImage) Raise(553, __LINE__, kFile, "U-Image is not the last code image");
}

void BBMgr_MTK_WCT::MakeFSData() {
    const std::vector<Disk> disks = FsDisks();
    std::vector<RemapBlock> regions;
    for (const Disk& d : disks) {
        if (d.start == 0xFFFFFFFFu) continue;
        for (uint64_t p = 0; p < d.size;) {
            const uint32_t block = uint32_t(d.start + p);
            if (block >= m_dev_blocks) break;
            const RegionHeader h = ReadRegionHeader(block);
            SetUsage(block, uint32_t(block + uint64_t(h.lead_blocks) > m_dev_blocks ? m_dev_blocks : block + h.lead_blocks), 0);
            const uint64_t remap = uint64_t(block) + h.lead_blocks;
            if (remap < m_dev_blocks) SetUsage(uint32_t(remap), uint32_t(remap + 1), 1);
            regions.push_back(RemapBlock{uint32_t(remap), h.table_size});
            p += uint64_t(h.lead_blocks) + h.data_blocks + 1;
        }
    }
    // Records name their region in 8 bits.
    if (regions.size() > 255) Raise(553, __LINE__, kFile, "Image Error: more than 255 file-system regions.");
    if (m_logical_remap_blk) m_flashapi_p->HostBufFree(m_logical_remap_blk);
    m_logical_remap_blk =
        static_cast<RemapBlock*>(HostAlloc(uint32_t(sizeof(RemapBlock) * (regions.empty() ? 1 : regions.size())), 0xFF));
    for (size_t r = 0; r < regions.size(); ++r) m_logical_remap_blk[r] = regions[r];
    m_fs_regions = uint32_t(regions.size());
    m_region_num = uint16_t(regions.size());
}

namespace {
BBSchemeRecord gRecord = {"MTK WCT/SE2/CS5 Style", "..\\BBMgr_MTK_WCT.cpp", 178, &BBMgr_MTK_WCT::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MTK_WCT = {QueryBBScheme, &gRecord._BBDummy};
