// "BroadCom XOR Remapping": the image is laid out as a BH200 controller sees
// the flash, whose addresses are the device's XOR 0x1FC00000 less a start
// offset that depends on the device size. Partitions (withheld gaps as the
// Infinion scheme) count and skip bad blocks in that remapped numbering, and
// every mapped block is turned back into a device block.
#include <algorithm>
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_BH200_Broadcom";
constexpr uint32_t kXor = 0x1FC00000u;
constexpr uint32_t kRemapSpace = 0x20000000u;  // addresses the XOR reaches

}  // namespace

class BBMgr_BH200_Broadcom : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_BH200_Broadcom(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                         uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                         uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_BH200_Broadcom>(params);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    bool BadBlocksReadNotify() override;
    ~BBMgr_BH200_Broadcom() override {
        dbgprintf("BBMgr_BH200_Broadcom: dtor\n");
        FreeHostBuffers(m_flashapi_p);
        for (BadBlkTable*& p : m_remap_bad_p) {
            if (p && m_flashapi_p) m_flashapi_p->HostBufFree(p);
            p = nullptr;
        }
    }

    bool MapBlocks();

private:
    // Main-area bytes of a block.
    uint32_t BlockBytes() const { return m_mainarea_sz_words * m_dev_word_size * m_pages_per_blk; }
    void StartOffset();
    uint32_t ToRemapped(uint32_t block) const { return ((block * BlockBytes()) ^ kXor) - m_dwStartOffset; }
    uint32_t FromRemapped(uint32_t r) const { return ((r * BlockBytes() + m_dwStartOffset) ^ kXor) / BlockBytes(); }

    // Each socket's bad blocks in the remapped numbering, ascending.
    BadBlkTable* m_remap_bad_p[MAX_SOCKET_NUM] = {};
    uint32_t m_remap_cnt[MAX_SOCKET_NUM] = {};
    uint32_t m_remap_capacity = 0;
    uint32_t m_dwStartOffset = 0;
};

void BBMgr_BH200_Broadcom::StartOffset() {
    const uint64_t mainBytes = uint64_t(BlockBytes()) * m_dev_blocks;
    m_dwStartOffset = 0;
    if (mainBytes <= 0x8000000u)
        m_dwStartOffset = 0x18000000u;
    else if (mainBytes - 0x8000001u <= 0x7FFFFFFu)
        m_dwStartOffset = 0x10000000u;
}

void BBMgr_BH200_Broadcom::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (!ReadPartitions(*this, api, kFile, m_dev_blocks)) return;
    StartOffset();
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", int(m_dev_blocks), unsigned(m_dwStartOffset));
    WithholdGaps(api, m_dev_blocks, GapRules{true, true});
    if (!GetMaps(api, kFile, m_dev_blocks)) return;
    // The base check fails a socket with more bad blocks than this.
    m_remap_capacity = std::max(m_blk_bad_max, 1u);
    for (BadBlkTable*& p : m_remap_bad_p) {
        if (!p) p = static_cast<BadBlkTable*>(api->HostBufGet(m_remap_capacity * uint32_t(sizeof(BadBlkTable))));
        if (!p) {
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
    }
}

bool BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    StartOffset();
    const uint32_t b = BlockBytes();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_remap_cnt[s] = 0;
        if (!m_remap_bad_p[s] || !m_bad_blk_tbl_p[s]) continue;
        const uint32_t n = std::min(m_bad_blk_cnt[s], m_remap_capacity);
        for (uint32_t i = 0; i < n; ++i) m_remap_bad_p[s][i] = {ToRemapped(m_bad_blk_tbl_p[s][i].BlockNum) / b, 0};
        std::sort(m_remap_bad_p[s], m_remap_bad_p[s] + n,
                  [](const BadBlkTable& x, const BadBlkTable& y) { return x.BlockNum < y.BlockNum; });
        m_remap_cnt[s] = n;
    }
    MapBlocks();
    return false;
}

bool BBMgr_BH200_Broadcom::MapBlocks() {
    const partition_walk::Reporter r{m_flashapi_p, kFile, "Not enough blocks in partition %d on DUT%d \n",
                                     m_dev_blocks};
    const uint32_t remapLimit = kRemapSpace / BlockBytes();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        for (uint32_t k = 0; k < m_dev_blocks; ++k) map[k] = partition_walk::kUnmapped;
        for (uint32_t& c : m_part_bad_cnt[s]) c = 0;
        for (uint32_t p = 0; p < uint32_t(kPartitions); ++p) {
            if (!IsPartitionUsed(p)) continue;
            const uint32_t start = m_part_start[p], end = m_part_end[p];
            if (start < remapLimit) {
                const partition_walk::Partition part{p, start, end, m_part_len[p], start, end, start};
                if (!partition_walk::MapPartition(r, s, m_remap_bad_p[s], m_remap_cnt[s], part, map,
                                                  &m_part_bad_cnt[s][p]))
                    return false;
                // Back into device blocks; a candidate the controller cannot
                // address gets no block.
                for (uint32_t l = start; l <= end && l < m_dev_blocks; ++l) {
                    const uint32_t d = map[l] < remapLimit ? FromRemapped(map[l]) : partition_walk::kUnmapped;
                    map[l] = d < m_dev_blocks ? d : partition_walk::kUnmapped;
                }
            } else {
                // Past the remapped space only the first block is placed, on
                // the first good device block from the partition start.
                const partition_walk::Partition part{p, start, end, m_part_len[p], start, start, start};
                if (!partition_walk::MapPartition(r, s, m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], part, map,
                                                  &m_part_bad_cnt[s][p]))
                    return false;
            }
        }
    }
    return true;
}

namespace {
BBSchemeRecord gRecord = {"BroadCom XOR Remapping", "..\\BBMgr_BH200_Broadcom.cpp", 86,
                          &BBMgr_BH200_Broadcom::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_BH200_Broadcom = {QueryBBScheme, &gRecord._BBDummy};
