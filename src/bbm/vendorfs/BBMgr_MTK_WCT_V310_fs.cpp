// File-system regions of the MTK V310 scheme. Each file-system image is a
// run of regions: header blocks (not programmed), data blocks and reserve
// blocks. A region's map lists physical blocks with a group each; bad
// reserve blocks are replaced from their group, and the data blocks are
// taken from the top of the map. When a reserve block is replaced, the
// region data's replacement and per-group tables are patched in a per-socket
// copy of the region.
#include <cstring>

#include "bbm/vendorfs/BBMgr_MTK_WCT_V310.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_MTK_WCT_V310";
constexpr uint32_t kMaxGroups = 8;  // the per-group table is the last 16 bytes of the data
}  // namespace

bool BBMgr_MTK_WCT_V310::ReadRegionHeader(uint32_t block, uint32_t end, Region& r) {
    uint8_t raw[kHeaderBytes];
    const uint64_t offset = uint64_t(block) * m_pages_per_blk * m_page_sz_bytes;
    if (!GetImageData(offset, raw, kHeaderBytes, false, true, true)) return false;
    r.first_block = block;
    for (int w = 0; w < 12; ++w) r.words[w] = le::Load32(raw + 4 * w);
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_mainarea_sz_bytes;
    const uint64_t len = r.words[7];
    r.data_blocks = uint32_t((len + blockBytes - 1) / blockBytes);
    r.data_pages = uint32_t((len + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes);
    const uint64_t next = uint64_t(block) + r.words[0] + r.data_blocks + r.words[3];
    // Image data: a region must move the walk on, stay inside its image,
    // and describe groups and a map this layout can use.
    const uint32_t groups = r.words[1];
    const uint32_t entries = r.words[2];
    if (next > end || next == block || groups == 0 || groups > kMaxGroups || entries > m_dev_blocks ||
        r.words[5] > entries) {
        Raise(553, __LINE__, kFile, "IM File Error.\n");
        return false;
    }
    return true;
}

void BBMgr_MTK_WCT_V310::InitFSData(uint32_t count) {
    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    if (!m_firstFsImage || count == 0) {
        Raise(553, __LINE__, kFile, "There is no need to make FS.\n");
        return;
    }
    const tImage* fs = m_firstFsImage;

    // First pass: count the regions and flag their blocks.
    uint32_t regions = 0;
    for (uint32_t f = 0; f < count; ++f) {
        const uint32_t end = fs[f].start + fs[f].count;
        for (uint32_t b = fs[f].start; b < end;) {
            Region r = {};
            if (!ReadRegionHeader(b, end, r)) return;
            EnableBlocks(r.FirstData(), r.FirstData() + r.data_blocks + r.words[3]);
            b = r.FirstData() + r.data_blocks + r.words[3];
            ++regions;
        }
    }

    // Second pass: keep the headers and read the maps.
    m_regions = reinterpret_cast<Region*>(Alloc(regions * uint32_t(sizeof(Region)), 0));
    if (!m_regions) return;
    uint32_t n = 0;
    for (uint32_t f = 0; f < count; ++f) {
        const uint32_t end = fs[f].start + fs[f].count;
        for (uint32_t b = fs[f].start; b < end && n < regions; ++n) {
            Region& r = m_regions[n];
            if (!ReadRegionHeader(b, end, r)) return;
            m_regionCnt = n + 1;  // the destructor frees what was read so far
            const uint64_t mapOffset = uint64_t(b) * m_pages_per_blk * m_page_sz_bytes + kHeaderBytes;
            dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() debug 3 region %d offsetFSMAP 0x%X\n", int(n),
                      unsigned(mapOffset));
            const uint32_t entries = r.words[2];
            r.map = reinterpret_cast<uint32_t*>(Alloc(entries * 4u, 0));
            if (!r.map) return;
            if (entries) {
                uint8_t* raw = reinterpret_cast<uint8_t*>(r.map);
                if (!GetImageData(mapOffset, raw, entries * 4u, false, true, true)) return;
                for (uint32_t e = 0; e < entries; ++e) {
                    const uint32_t v = le::Load32(raw + 4 * e);
                    r.map[e] = v;
                    if ((v >> 8) >= m_dev_blocks || (v & 0xFF) >= r.words[1]) {
                        Raise(553, __LINE__, kFile, "IM File Error.\n");
                        return;
                    }
                }
            }
            b = r.FirstData() + r.data_blocks + r.words[3];
        }
    }

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_regionBuf[s] = reinterpret_cast<uint8_t**>(Alloc(m_regionCnt * uint32_t(sizeof(uint8_t*)), 0));
        if (!m_regionBuf[s]) return;
        for (uint32_t r = 0; r < m_regionCnt; ++r) {
            const uint64_t bytes = uint64_t(m_regions[r].data_pages) * m_page_sz_bytes;
            if (bytes > 0xFFFFFFFFu) {
                Raise(553, __LINE__, kFile, "IM File Error.\n");
                return;
            }
            m_regionBuf[s][r] = Alloc(uint32_t(bytes), 0xFF);
            if (!m_regionBuf[s][r]) return;
        }
    }
}

void BBMgr_MTK_WCT_V310::StoreTable16(uint8_t* buf, const Region& r, uint32_t dataByte, uint16_t value) {
    // Both tables lie inside the region data; image data that puts them
    // elsewhere is refused rather than written past the copy.
    if (uint64_t(dataByte) + 2 > r.words[7]) {
        Raise(553, __LINE__, kFile, "IM File Error.\n");
        return;
    }
    uint8_t* p = buf + uint64_t(dataByte / m_mainarea_sz_bytes) * m_page_sz_bytes + dataByte % m_mainarea_sz_bytes;
    if (m_dev_width_bits == 8)
        le::Store16(p, value);
    else if (m_dev_width_bits == 16)
        be::Store16(p, value);  // one data word
    else
        Raise(553, __LINE__, kFile, "Unsupported data width.\n");
}

bool BBMgr_MTK_WCT_V310::MakeFSRemapTable(int s, uint32_t* blockMap) {
    dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", s);
    uint8_t* used = m_usedBlock[s];
    for (uint32_t ri = 0; ri < m_regionCnt; ++ri) {
        const Region& r = m_regions[ri];
        const uint32_t G = r.words[1];
        const uint32_t N = r.words[2];
        const uint32_t R = r.words[3];
        const uint32_t D = r.data_blocks;
        const uint32_t first = r.FirstData();
        uint32_t cursor[kMaxGroups];
        for (uint32_t g = 0; g < G; ++g) cursor[g] = r.words[5];

        uint8_t* buf = m_regionBuf[s][ri];
        if (r.data_pages) {
            const uint64_t offset = uint64_t(first) * m_pages_per_blk * m_page_sz_bytes;
            if (!GetImageData(offset, buf, r.data_pages * m_page_sz_bytes, false, false, false)) return true;
        }

        bool changed = false;
        for (uint32_t k = 0; k < R; ++k) {
            // Reserve block k is map entry k; a map shorter than the reserve
            // has no block for it.
            if (k >= N) return FailSocket(s, true);
            const uint32_t B = r.map[k] >> 8;
            const uint32_t g = r.map[k] & 0xFF;
            if (!used[B]) {
                blockMap[first + D + k] = B;
                used[B] = 1;
                continue;
            }
            uint32_t x = cursor[g];
            while (x < N && !((r.map[x] & 0xFF) == g && !used[r.map[x] >> 8])) ++x;
            if (x >= N) return FailSocket(s, true);
            blockMap[first + D + k] = r.map[x] >> 8;
            used[r.map[x] >> 8] = 1;
            StoreTable16(buf, r, 2 * k, uint16_t(x / G));
            StoreTable16(buf, r, r.words[7] - 16 + 2 * g, uint16_t(x / G + 1));
            cursor[g] = x + 1;
            changed = true;
        }

        uint32_t top = N;  // entries above it are taken or of another group
        for (uint32_t l = 0; l < D; ++l) {
            while (top > cursor[0] && !((r.map[top - 1] & 0xFF) == 0 && !used[r.map[top - 1] >> 8])) --top;
            if (top <= cursor[0]) return FailSocket(s, true);
            --top;
            blockMap[first + l] = r.map[top] >> 8;
            used[r.map[top] >> 8] = 1;
        }

        if (changed) {
            const uint32_t blockBytes = m_pages_per_blk * m_mainarea_sz_bytes;
            for (uint32_t l = 0; l < D; ++l)
                m_fsDataBytes[s][first + l] = l + 1 < D ? blockBytes : r.words[7] - (D - 1) * blockBytes;
        }
    }
    return true;
}

const uint8_t* BBMgr_MTK_WCT_V310::RegionPage(int s, uint32_t block, uint32_t page) {
    if (page == 0 || m_pageRegion[s] < 0 || m_pageRegionBlock[s] != block) {
        m_pageRegion[s] = -1;
        m_pageRegionBlock[s] = block;
        for (uint32_t ri = 0; ri < m_regionCnt; ++ri) {
            const Region& r = m_regions[ri];
            if (block >= r.FirstData() && block < r.FirstData() + r.data_blocks) {
                m_pageRegion[s] = int32_t(ri);
                dbgprintf("PageDataGet disk %d region %d\n", s, int(ri));
                break;
            }
        }
    }
    if (m_pageRegion[s] < 0 || !m_regionBuf[s] || !m_regionBuf[s][m_pageRegion[s]]) {
        Raise(553, __LINE__, kFile, "Algo logic error!.\n");
        return nullptr;
    }
    const Region& r = m_regions[m_pageRegion[s]];
    const uint64_t at = (uint64_t(block - r.FirstData()) * m_pages_per_blk + page) * m_page_sz_bytes;
    if (at + m_page_sz_bytes > uint64_t(r.data_pages) * m_page_sz_bytes) {
        Raise(553, __LINE__, kFile, "Algo logic error!.\n");
        return nullptr;
    }
    return m_regionBuf[s][m_pageRegion[s]] + at;
}
