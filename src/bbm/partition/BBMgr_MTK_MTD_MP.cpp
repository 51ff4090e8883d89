// "MTK_MTD_MP" under number 213: up to 32 partitions, each with a physical
// start and a data size; the image holds the partitions' data back to back
// without padding. An image block goes to its partition's physical start
// plus its offset inside the partition, moved up past the socket's bad
// blocks counted from block 0. Image blocks of no partition are not
// programmed.
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/skip_style.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_MTK_MTD_MP";
constexpr uint32_t kPartitions = 32;
constexpr uint32_t kUnused = 0xFFFFFFFFu;
}  // namespace

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    BBMgr_MTK_MTD_MP(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_PhyStartBlock(), m_DataStartBlock(), m_DataBlocks() {
        for (uint32_t& s : m_PhyStartBlock) s = kUnused;
        dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MTK_MTD_MP>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t b, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ~BBMgr_MTK_MTD_MP() override { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

    uint32_t IsPartitionUsed(uint32_t i) const { return i < kPartitions && m_PhyStartBlock[i] != kUnused; }

private:
    // The first used partition holding image block b; kPartitions when none.
    uint32_t PartitionOf(uint32_t b) const {
        for (uint32_t i = 0; i < kPartitions; ++i)
            if (IsPartitionUsed(i) && b >= m_DataStartBlock[i] && uint64_t(b) < uint64_t(m_DataStartBlock[i]) + m_DataBlocks[i])
                return i;
        return kPartitions;
    }

    uint32_t m_PhyStartBlock[kPartitions];
    uint32_t m_DataStartBlock[kPartitions];
    uint32_t m_DataBlocks[kPartitions];
};

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    const uint64_t blockMain = uint64_t(m_mainarea_sz_bytes) * m_pages_per_blk;
    if (blockMain == 0) {
        Raise(553, __LINE__, kFile, "No main area in a block.");
        return;
    }
    uint64_t dataStart = 0;
    for (uint32_t i = 0; i < kPartitions; ++i) {
        char name[48];
        uint32_t v = 0;
        std::snprintf(name, sizeof name, "Partition %d Physical Start", int(i));
        m_PhyStartBlock[i] = m_flashapi_p->SFValueGet(name, &v) ? uint32_t(v / blockMain) : kUnused;
        v = 0;
        std::snprintf(name, sizeof name, "Partition %d Data Size", int(i));
        m_DataBlocks[i] = m_flashapi_p->SFValueGet(name, &v) ? uint32_t(v / blockMain) : 0;
        m_DataStartBlock[i] = uint32_t(dataStart);
        dataStart += m_DataBlocks[i];
        if (!IsPartitionUsed(i)) continue;
        char msg[120];
        std::snprintf(msg, sizeof msg, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n", int(i),
                      int(m_PhyStartBlock[i]), int(m_DataStartBlock[i]), int(m_DataBlocks[i]));
        m_flashapi_p->Post2EvtLog(msg);
    }
    // Two partitions sharing device blocks would program one over the other.
    for (uint32_t i = 0; i < kPartitions; ++i) {
        for (uint32_t j = 0; j < kPartitions; ++j) {
            if (i == j || !IsPartitionUsed(i) || !IsPartitionUsed(j) || m_DataBlocks[i] == 0 || m_DataBlocks[j] == 0)
                continue;
            if (m_PhyStartBlock[i] <= m_PhyStartBlock[j] &&
                uint64_t(m_PhyStartBlock[i]) + m_DataBlocks[i] > m_PhyStartBlock[j]) {
                char msg[80];
                std::snprintf(msg, sizeof msg, "Partition %d overlaps partition %d on the device.", int(i), int(j));
                Raise(553, __LINE__, kFile, msg);
                return;
            }
        }
    }
    const uint32_t n = NumBlocksProgGet();
    for (uint32_t b = 0; b < n; ++b)
        if (m_flashapi_p->BlockUsageGet(1, b) && PartitionOf(b) == kPartitions) m_flashapi_p->BlockUsageSet(1, b, 0);
    m_flashapi_p->BlockUsageCommit();
    m_flashapi_p->Post2EvtLog("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_flashapi_p->Post2EvtLog("Please note FW >= 5.35.00 required!!!!\n");
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(uint32_t b, uint32_t* phys) {
    const uint32_t i = PartitionOf(b);
    if (i == kPartitions) {
        dbgprintf("blk = #%d, doesn't belongs to any partition!\n", int(b));
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    const uint64_t x = uint64_t(b) - m_DataStartBlock[i] + m_PhyStartBlock[i];
    if (x >= m_dev_blocks) {
        dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n", int(b), 0, int(x),
                  int(m_dev_blocks));
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    BlockNumTranslate_Skip(uint32_t(x), phys, 0);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (phys[s] < m_dev_blocks) continue;
        dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n", int(b), s,
                  int(phys[s]), int(m_dev_blocks));
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
}

namespace {
BBSchemeRecord gRecord = {"MTK_MTD_MP", "..\\BBMgr_MTK_MTD_MP.cpp", 213, &BBMgr_MTK_MTD_MP::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MTK_MTD_MP = {QueryBBScheme, &gRecord._BBDummy};
