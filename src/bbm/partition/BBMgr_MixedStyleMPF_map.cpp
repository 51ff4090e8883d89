// The bad-block map pages of the mixed-style scheme and their read-back in
// table-style bad-block detection.
#include <cstring>

#include "bbm/partition/BBMgr_MixedStyleMPF.h"
#include "bbm/partition/mixed_map_code.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const uint8_t kSigLast[4] = {0x42, 0x62, 0x74, 0x30};   // "Bbt0": the copy in the device's last block
const uint8_t kSigOther[4] = {0x31, 0x74, 0x62, 0x42};  // "1tbB"
constexpr uint32_t kSigOffset = 514;
constexpr uint32_t kParityOffset = 518;
}  // namespace

void BBMgr_MixedStyleMPF::BuildMapPage(int s, uint32_t q, uint32_t page, uint8_t* buf) {
    if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, 0, nullptr, 0);
    std::memcpy(buf + kSigOffset, q == m_dev_blocks - 1 ? kSigLast : kSigOther, 4);
    const uint32_t chunks = m_page_sz_bytes / mixed_map::kChunkBytes;
    const uint64_t first = uint64_t(page) * m_mainarea_sz_bytes * 4;
    const BadBlkTable* list = m_bad_blk_tbl_p[s];
    for (uint32_t c = 0; c < chunks; ++c) {
        uint8_t* chunk = buf + size_t(c) * mixed_map::kChunkBytes;
        std::memset(chunk, 0xFF, mixed_map::kMapBytes);
        if (c == 1) chunk[512] = 0x01;
        const uint64_t b0 = first + uint64_t(c) * mixed_map::kBlocksPerChunk;
        for (uint32_t k = 0; list && k < m_bad_blk_cnt[s] && b0 <= m_dev_blocks; ++k) {
            const uint32_t b = list[k].BlockNum;
            if (b < b0 || b >= b0 + mixed_map::kBlocksPerChunk) continue;
            const uint32_t off = b - uint32_t(b0);
            chunk[off / 4] = uint8_t(chunk[off / 4] & ~(3u << (2 * (off % 4))));
        }
        mixed_map::ChunkParity(chunk, chunk + kParityOffset);
    }
    if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, 0, nullptr, 0);
}

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (int32_t& l : m_BBTableLastPage) l = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableGetNumPages() { return int(m_BBTablepages); }

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || uint32_t(index) >= m_BBTablepages || m_BBTablepagesPerBlock == 0) return 0;
    page = int(uint32_t(index) % m_BBTablepagesPerBlock);
    const uint32_t copy = uint32_t(index) / m_BBTablepagesPerBlock;
    block = int(copy);
    const uint32_t mp = MapPartition();
    if (mp < kPartitions) {
        if (m_PartStyle[mp] == 3)
            block = int(m_PartStart[mp] + copy);
        else
            block = int(m_PartEnd[mp] - m_BBTablepages / m_BBTablepagesPerBlock + 1 + copy);
    }
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int index, uint16_t** pages) {
    if (index < 0 || uint32_t(index) >= m_BBTablepages || !pages || !m_BadBlockInfo_p) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    const uint32_t pic = uint32_t(index) % m_BBTablepagesPerBlock;
    const uint64_t first = uint64_t(pic) * m_mainarea_sz_bytes * 4;
    const uint32_t chunks = m_page_sz_bytes / mixed_map::kChunkBytes;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        uint8_t* buf = m_BBTablePage_p[i];
        if (!(active & (1u << i)) || !pages[i] || !buf) continue;
        std::memset(buf, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(buf, reinterpret_cast<uint8_t*>(pages[i]), 0, 0);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, 0, nullptr, 0);
        for (uint32_t c = 0; c < chunks && first + uint64_t(c) * mixed_map::kBlocksPerChunk <= m_dev_blocks; ++c) {
            const uint8_t* chunk = buf + size_t(c) * mixed_map::kChunkBytes;
            if (std::memcmp(chunk + kSigOffset, kSigLast, 4) != 0 && std::memcmp(chunk + kSigOffset, kSigOther, 4) != 0) {
                dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
                break;
            }
            uint8_t parity[mixed_map::kParityBytes];
            mixed_map::ChunkParity(chunk, parity);
            if (std::memcmp(parity, chunk + kParityOffset, mixed_map::kParityBytes) != 0) {
                dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
                break;
            }
            const uint64_t b0 = first + uint64_t(c) * mixed_map::kBlocksPerChunk;
            for (uint32_t k = 0; k < mixed_map::kMapBytes; ++k) {
                for (uint32_t m = 0; m < 4; ++m) {
                    const uint64_t b = b0 + 4 * k + m;
                    if (b < m_dev_blocks && ((chunk[k] >> (2 * m)) & 3u) != 3u) m_BadBlockInfo_p[b] |= uint8_t(1u << i);
                }
            }
            if (int32_t(pic) > m_BBTableLastPage[i]) m_BBTableLastPage[i] = int32_t(pic);
        }
    }
    return 1;
}

bool BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* map) {
    if (!map || !m_BadBlockInfo_p) return false;
    const uint16_t active = ActiveDUTMaskGet();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if ((active & (1u << i)) && m_BBTableLastPage[i] < int32_t(m_BBTablepagesPerBlock) - 1) return false;
    std::memcpy(map, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}
