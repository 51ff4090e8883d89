// The pages the MTK WCT layout generates per socket: the boot header, the
// FOTA super block (header, space and list pages), partition block tables,
// the ex-header copies, and the file-system pattern and mapping-table pages.
// Every other page is handed out from the image unchanged.
#include <algorithm>
#include <cstring>

#include "bbm/vendorfs/BBMgr_MTK_WCT.h"
#include "platform/bytes.h"

namespace {

enum Kind {
    kImage = 0,
    kBootHeader,
    kSuperHeader,
    kSpace,
    kList,
    kBlockTable,
    kExHeader,
    kPattern,
    kMappingTable,
};

const char kSuperBlockSignature[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";

}  // namespace

uint32_t BBMgr_MTK_WCT::M(int s, uint32_t block) const {
    if (block >= m_dev_blocks) return 0xFFFFFFFFu;
    const uint32_t* m = Fmd5() ? m_dwMapTableIndex[s] : m_dwBlockMap[s];
    return m ? m[block] : 0xFFFFFFFFu;
}

void BBMgr_MTK_WCT::SwapBuff(uint8_t* buf, uint32_t n) const {
    for (uint32_t i = 0; i + 1 < n; i += 2) std::swap(buf[i], buf[i + 1]);
}

uint8_t* BBMgr_MTK_WCT::BeginPage(int s, const uint8_t* image) {
    std::vector<uint8_t>& b = m_page_buf[s];
    b.assign(m_page_sz_bytes, 0xFF);
    if (image) std::memcpy(b.data(), image, m_page_sz_bytes);
    if (m_dev_word_size == 2) SwapBuff(b.data(), m_page_sz_bytes);
    return b.data();
}

void BBMgr_MTK_WCT::SetSpareAreaValues(const uint8_t* main, uint8_t* spare, bool fs_area, int value) {
    const mtk::SpareVariant v{false, false, false, !Fmd5()};
    mtk::SetSpareAreaValues(mtk::SparePage{main, spare, m_mainarea_sz_words, m_spare_sz_words, m_dev_word_size}, v,
                            fs_area, value);
}

void BBMgr_MTK_WCT::SetSpareAreaValues_Ver2(const uint8_t* main, uint8_t* spare, bool fs_area, int) {
    const mtk::SpareVariant v{false, false, false, !Fmd5()};
    mtk::SetSpareAreaValues_Ver2(mtk::SparePage{main, spare, m_mainarea_sz_words, m_spare_sz_words, m_dev_word_size},
                                 v, fs_area);
}

void BBMgr_MTK_WCT::FillSpare(uint8_t* buf, bool fs_area, int value) {
    if (m_ECC_Version == 2)
        SetSpareAreaValues_Ver2(buf, buf + m_mainarea_sz_bytes, fs_area, value);
    else
        SetSpareAreaValues(buf, buf + m_mainarea_sz_bytes, fs_area, value);
}

void BBMgr_MTK_WCT::FinishPages(DATA_MODE_E& mode, uint8_t** data) {
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dev_word_size == 2) SwapBuff(m_page_buf[s].data(), m_page_sz_bytes);
        data[s] = m_page_buf[s].data();
    }
}

// ---- Page contents ------------------------------------------------------------

void BBMgr_MTK_WCT::MakeBootHeaderPage(int s, uint8_t* buf) {
    const uint32_t start0 = PartStart(0);
    for (uint32_t r = 0; r < 8 && 64 * (r + 1) <= m_mainarea_sz_bytes; ++r) {
        uint8_t* rec = buf + 64 * r;
        if (Format() == 1) {
            uint8_t hdr[kExHeaderBytes];
            ExHeaderFor(s, hdr);
            uint32_t exXor = 0;
            for (uint32_t w = 0; w < kExHeaderBytes / 4; ++w) exXor ^= le::Load32(hdr + 4 * w);
            le::Store32(rec + 24, le::Load32(rec + 24) ^ exXor);
        }
        for (uint32_t k = 1; k <= 6; ++k) {
            const uint32_t b = start0 + k;
            const uint32_t v = (m_max_partitions > 1 && b < PartStart(1) && b < m_dev_blocks) ? m_dwBlockMap[s][b] : 0;
            le::Store16(rec + 50 + 2 * (k - 1), uint16_t(v));
        }
    }
    FillSpare(buf, false, 0);
}

void BBMgr_MTK_WCT::MakeHeaderPage(uint8_t* buf) {
    std::memcpy(buf, kSuperBlockSignature, sizeof kSuperBlockSignature - 1);
}

void BBMgr_MTK_WCT::MakeListPage(int s, uint8_t* buf) {
    const int n = int(m_num_code_partitions);
    const bool cut = Format() == 1 && n > 0 && (m_dwPartitionAttribute[n - 1] & FinalImageBit());
    const int first = Format() == 3 ? 1 : 2;
    const int limit = cut ? n - 1 : n;
    // A U-image before the final image keeps its image entry and is not counted.
    const int u = UImageBefore() > 0 && UImageBefore() < limit ? UImageBefore() : -1;
    const int count = n - first - (cut ? 1 : 0) - (u >= 0 ? 1 : 0);
    for (int j = 0; j < 10; ++j) {
        const int part = first + j;
        if (part == u) continue;
        const bool listed = part < limit && !(Format() == 1 && j == 0);
        le::Store32(buf + 16 * j + 8, listed ? M(s, PartStart(part)) : 0);
        const uint32_t attr = part < kMaxPartitions ? m_dwPartitionAttribute[part] : 0;
        if (attr & kAttrBlockTable)
            std::memcpy(buf + 16 * j + 12, "ENFB", 4);
        else if (attr & kAttrReserved)
            std::memcpy(buf + 16 * j + 12, "RESB", 4);
    }
    for (int j = 0; j < 10; ++j) {
        const int part = first + j;
        const bool listed = part < limit && part != u && !(Format() == 1 && j == 0);
        if (listed && (m_dwPartitionAttribute[part] & kAttrListFirst)) le::Store32(buf + 8, M(s, PartStart(part)));
    }
    le::Store32(buf + 160, uint32_t(count));
    FillSpare(buf, false, 0);
}

void BBMgr_MTK_WCT::MakeSpacePage(int s, uint8_t* buf) {
    const int n = int(m_num_code_partitions);
    const bool finalLast = n > 0 && (m_dwPartitionAttribute[n - 1] & FinalImageBit());
    const int base = Format() == 2 ? 2 : 3;
    const bool cut = Format() == 1 && finalLast;
    const int limit = cut ? n - 1 : n;
    const int u = UImageBefore() > 0 && UImageBefore() < limit ? UImageBefore() : -1;
    le::Store32(buf + 4, uint32_t(n - base - (cut ? 1 : 0) - (u >= 0 ? 1 : 0)));
    auto entry = [&](int part, uint8_t* at) {
        if (part >= limit || part >= kMaxPartitions || part == u) {
            std::memset(at, 0, 12);
            return;
        }
        const uint32_t start = PartStart(part);
        const uint32_t last = start + m_dwPartitionSize[part] - 1;
        le::Store32(at, M(s, start));
        le::Store32(at + 4, M(s, last));
        le::Store32(at + 8, m_dwPartitionMaxblocks[part] ? M(s, start) + m_dwPartitionMaxblocks[part] - 1 : M(s, last));
    };
    for (int j = 0; j < 10; ++j) entry(base + j, buf + 8 + 12 * j);
    auto slot = [&](int part, uint8_t* at) {
        std::memset(at, 0xFF, 16);
        if (part < 0) return;
        const uint32_t start = PartStart(part);
        le::Store32(at, M(s, start));
        le::Store32(at + 4, M(s, start + m_dwPartitionSize[part] - 1));
    };
    const uint32_t slots = SpaceSlotCount();
    if (slots == 1) {
        slot(n > 0 && (m_dwPartitionAttribute[n - 1] & kAttrUImage) ? n - 1 : -1, buf + 128);
    } else {
        slot(u, buf + 128);
        slot(finalLast ? n - 1 : -1, buf + 144);
    }
    const uint32_t tail = 128 + 16 * slots;
    for (int j = 10; j < 14; ++j) entry(base + j, buf + tail + 12 * (j - 10));
    std::memset(buf + tail + 48, 0, 76);
    // The sum always covers the first 67 words, wherever it is stored.
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += le::Load32(buf + 4 * w);
    le::Store32(buf + tail + 124, sum);
    FillSpare(buf, false, 0);
}

bool BBMgr_MTK_WCT::MakeBlockTablePage(int s, int part, uint32_t page, uint8_t* buf) {
    const uint32_t E = m_mainarea_sz_bytes / 4;
    const bool fromPage1 = Format() == 1 && (m_dwPartitionAttribute[part] & kAttrTablePage1);
    if (fromPage1 && page == 0) return false;
    const uint64_t first = uint64_t(fromPage1 ? page - 1 : page) * E;
    const uint32_t size = m_dwPartitionSize[part];
    if (first >= size) return false;
    const uint32_t n = uint32_t(std::min<uint64_t>(E, size - first));
    const uint32_t start = PartStart(part);
    for (uint32_t e = 0; e < n; ++e) le::Store32(buf + 4 * e, M(s, uint32_t(start + 1 + first + e)));
    FillSpare(buf, false, 0);
    return true;
}

void BBMgr_MTK_WCT::GetExtBlkData(uint32_t block, uint8_t* out) {
    const uint32_t main = m_mainarea_sz_bytes;
    const uint32_t o = m_ex_addr % main;
    const uint64_t at = BlockImageOffset(block) + uint64_t(m_ex_addr / main) * m_page_sz_bytes + o;
    if (o + kExHeaderBytes <= main) {
        ReadStream(at, out, kExHeaderBytes);
    } else {
        const uint32_t part = main - o;
        ReadStream(at, out, part);
        ReadStream(at + part + m_spare_sz_bytes, out + part, kExHeaderBytes - part);
    }
}

void BBMgr_MTK_WCT::MakeExHeaderPage() {
    uint8_t image[kExHeaderBytes];
    GetExtBlkData(m_ex_header0, image);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::vector<uint8_t>& h = m_ex_header_buf[s];
        h.assign(image, image + kExHeaderBytes);
        PatchExHeader(s, h.data());
    }
}

void BBMgr_MTK_WCT::PatchExHeader(int s, uint8_t* h) const {
    const uint32_t f = m_ex_header0 == 0 ? 0 : PartStart(1);
    const uint32_t l = PartStart(1) + m_dwPartitionSize[1] - 1;
    for (uint32_t k = 0; k < 10; ++k)
        if (f + k <= l) le::Store32(h + 32 + 4 * k, M(s, f + k));
    le::Store32(h + 72, M(s, l));
}

void BBMgr_MTK_WCT::ExHeaderFor(int s, uint8_t* out) {
    if (m_ex_header_buf[s].size() == kExHeaderBytes)
        std::memcpy(out, m_ex_header_buf[s].data(), kExHeaderBytes);
    else
        std::memset(out, 0, kExHeaderBytes);
}

bool BBMgr_MTK_WCT::IsExHeaderPage(uint32_t page) const {
    const uint32_t A = m_ex_addr / m_mainarea_sz_bytes;
    const uint32_t B = (m_ex_addr + kExHeaderBytes) / m_mainarea_sz_bytes;
    return page == A || page == B;
}

void BBMgr_MTK_WCT::MakeExHeaderPages(int s, uint32_t page, uint8_t* buf) {
    const uint32_t main = m_mainarea_sz_bytes;
    const uint32_t A = m_ex_addr / main;
    const uint32_t B = (m_ex_addr + kExHeaderBytes) / main;
    const uint32_t o = m_ex_addr % main;
    const uint8_t* h = m_ex_header_buf[s].data();
    if (A == B) {
        std::memcpy(buf + o, h, kExHeaderBytes);
    } else if (page == A) {
        std::memcpy(buf + o, h, main - o);
    } else {
        std::memcpy(buf, h + (main - o), kExHeaderBytes - (main - o));
    }
    FillSpare(buf, false, 0);
}

void BBMgr_MTK_WCT::MakePatternPage(int s, uint32_t region, uint8_t* buf) {
    const uint32_t v = (region < m_BadBlksInRegion[s].size() ? m_BadBlksInRegion[s][region] : 0) + 12;
    if (m_mainarea_sz_bytes >= 324) {
        le::Store32(buf + 64, v);
        le::Store32(buf + 320, v);
    }
    FillSpare(buf, true, int(v));
}

void BBMgr_MTK_WCT::MakeMappingTablePage(int s, uint32_t region, uint32_t page, uint8_t* buf) {
    const uint64_t main = m_mainarea_sz_bytes;
    const uint64_t lo = page * main;
    const uint64_t T = m_logical_remap_blk[region].mapping_table_size;
    auto put16 = [&](uint64_t tableByte, uint16_t v) {
        if (tableByte >= lo && tableByte + 2 <= lo + main) le::Store16(buf + (tableByte - lo), v);
    };
    for (uint32_t k = 0; k < m_remap_rec_cnt[s]; ++k) {
        const uint8_t* r = m_fs_remap_rec[s] + kRemapRecordBytes * k;
        if (r[0] != region) continue;
        put16(2ull * le::Load16(r + 2), le::Load16(r + 8));
        if (T >= 16 && T - 16 >= lo && T - 16 < lo + main) put16(T - 16 + 2ull * r[4], le::Load16(r + 6));
    }
    FillSpare(buf, true, 0);
}

// ---- Which page is generated -----------------------------------------------------

int BBMgr_MTK_WCT::GeneratedKind(uint32_t block, uint32_t page, int& part) const {
    part = -1;
    if (block == PartStart(0) && page == 0) return kBootHeader;
    const int fmt = Format();
    if (block < m_FS_Start_L) {
        int superPart = 1, tablesFrom = 2;
        if (fmt == 0) return kImage;
        if (fmt == 3) {
            if (m_max_partitions > 1 && block == PartStart(1) && page == m_pages_per_blk - 1) return kList;
        } else {
            if (fmt == 1 && (block == m_ex_header0 || block == m_ex_header1))
                return IsExHeaderPage(page) ? kExHeader : kImage;
            superPart = fmt == 2 ? 1 : 2;
            tablesFrom = fmt == 2 ? 3 : 4;
            if (int(m_max_partitions) > superPart && block == PartStart(superPart) && page <= 2)
                return page == 0 ? kSuperHeader : page == 1 ? kSpace : kList;
        }
        for (int p = tablesFrom; p < int(m_num_code_partitions); ++p)
            if (block == PartStart(p) && (m_dwPartitionAttribute[p] & kAttrBlockTable)) {
                part = p;
                return kBlockTable;
            }
        return kImage;
    }
    if (fmt == 1) {
        if (!Fmd5() || !m_logical_remap_blk) return kImage;
        for (uint32_t r = 0; r < m_fs_regions; ++r)
            if (m_logical_remap_blk[r].log_blk_num == block &&
                uint64_t(page) * m_mainarea_sz_bytes < m_logical_remap_blk[r].mapping_table_size) {
                part = int(r);
                return kMappingTable;
            }
        return kImage;
    }
    if (!Fmd5() && m_fs_present && page == 0) {
        const uint64_t first = uint64_t(m_FS_Start_L) + m_logical_blk_num;
        if (block >= first && block < first + m_region_num) {
            part = int(block - first);
            return kPattern;
        }
    }
    return kImage;
}

void BBMgr_MTK_WCT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data[0]) return;
    int part = -1;
    const int kind = GeneratedKind(block, page, part);
    if (kind == kImage) return;
    const uint8_t* image = data[0];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = BeginPage(s, image);
        switch (kind) {
        case kBootHeader: MakeBootHeaderPage(s, buf); break;
        case kSuperHeader: MakeHeaderPage(buf); break;
        case kSpace: MakeSpacePage(s, buf); break;
        case kList: MakeListPage(s, buf); break;
        case kBlockTable:
            if (!MakeBlockTablePage(s, part, page, buf)) {
                mode = DATA_FROM_IMAGE;
                return;  // image page: the pointers stay the base's
            }
            break;
        case kExHeader: MakeExHeaderPages(s, page, buf); break;
        case kPattern:
            std::memcpy(buf, m_pattern_data.data(), m_page_sz_bytes);
            if (m_dev_word_size == 2) SwapBuff(buf, m_page_sz_bytes);
            MakePatternPage(s, uint32_t(part), buf);
            break;
        case kMappingTable: MakeMappingTablePage(s, uint32_t(part), page, buf); break;
        default: break;
        }
    }
    FinishPages(mode, data);
}
