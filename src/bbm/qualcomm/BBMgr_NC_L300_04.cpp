// "NComputing L300 0.4": the image may begin with blocks that are not device
// data (the data offset). "QMP Max Partitions" partitions numbered from 0:
// partition 0 is mapped one to one (a bad block is left out, not replaced),
// every further one skip-mapped inside itself; only partition data is
// programmed, and block 7 must be good.
#include <cstdio>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/bb_mark_tables.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_NC_L300_04";
constexpr uint32_t kUnused = 0xFFFFFFFFu;
constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kMustBeGood = 7;

}  // namespace

class BBMgr_NC_L300_04 : public BBMgr_Qualcomm {
public:
    BBMgr_NC_L300_04(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_NC_L300_04>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        partition_walk::Translate(m_blk_map_p, logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    bool BadBlocksReadNotify() override {
        const bool refused = BadBlockMgr::BadBlocksReadNotify();
        if (!refused) MapBlocks();
        return refused;
    }
    bool HasSpecialBBmark() override { return m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~BBMgr_NC_L300_04() override {
        dbgprintf("BBMgr_NC_L300_04: dtor\n");
        delete[] m_part_start;
        delete[] m_part_end;
        delete[] m_part_len;
        delete[] m_part_size;
        for (uint32_t*& c : m_part_bad_cnt) {
            delete[] c;
            c = nullptr;
        }
        partition_walk::FreeMaps(m_blk_map_p, m_flashapi_p);
        if (m_special_bb_mark_p && m_flashapi_p) m_flashapi_p->HostBufFree(m_special_bb_mark_p);
    }

    bool MapBlocks();
    uint32_t IsPartitionUsed(uint32_t p) const { return p < m_part_cnt && m_part_start[p] != kUnused ? 1 : 0; }

private:
    bool AllocatePartitions();
    bool BuildMarkTable();
    void FailSocket(int s, const char* format);

    uint32_t* m_part_start = nullptr;
    uint32_t* m_part_end = nullptr;
    uint32_t* m_part_len = nullptr;
    uint32_t* m_part_size = nullptr;
    uint32_t* m_part_bad_cnt[MAX_SOCKET_NUM] = {};
    uint16_t* m_special_bb_mark_p = nullptr;
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};
    uint32_t m_part_cnt = 0;
    uint32_t m_data_offset = 0;
    uint32_t m_data_blk_offset = 0;
};

bool BBMgr_NC_L300_04::AllocatePartitions() {
    const uint32_t n = m_part_cnt;
    m_part_start = new (std::nothrow) uint32_t[n];
    m_part_end = new (std::nothrow) uint32_t[n];
    m_part_len = new (std::nothrow) uint32_t[n];
    m_part_size = new (std::nothrow) uint32_t[n];
    bool ok = m_part_start && m_part_end && m_part_len && m_part_size;
    for (uint32_t*& c : m_part_bad_cnt) {
        c = new (std::nothrow) uint32_t[n]();
        ok = ok && c;
    }
    if (!ok) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return false;
    }
    for (uint32_t p = 0; p < n; ++p) m_part_start[p] = kUnused;
    return true;
}

void BBMgr_NC_L300_04::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (m_part_start) return;  // set up once
    if (!BB_SF_REQUIRED("QMP Max Partitions", &m_part_cnt, kFile)) return;
    if (m_part_cnt == 0) {
        Raise(553, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
        return;
    }
    // Every partition takes a block at least: the arrays below are sized by
    // the count.
    if (m_part_cnt > m_dev_blocks) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "QMP Max Partitions (%u) exceeds device size (%u blocks).", unsigned(m_part_cnt),
                      unsigned(m_dev_blocks));
        m_part_cnt = 0;
        Raise(553, __LINE__, kFile, msg);
        return;
    }
    if (!BB_SF_REQUIRED("QMP Data Offset", &m_data_offset, kFile)) return;
    if (!AllocatePartitions()) return;

    const uint32_t w = m_pages_per_blk * (m_mainarea_sz_words + m_spare_sz_words);
    if (w == 0 || m_data_offset % w != 0) {
        Raise(553, __LINE__, kFile, "This algorithm only supports data beginning at a block offset.");
        return;
    }
    m_data_blk_offset = m_data_offset / w;
    for (uint32_t b = 0; b < m_data_blk_offset && b < m_dev_blocks; ++b) api->BlockUsageSet(1, b, 0);

    for (uint32_t p = 0; p < m_part_cnt; ++p)
        if (!ReadNumberedQmpPartition(*this, api, kFile, p, m_dev_blocks, &m_part_start[p], &m_part_end[p],
                                      &m_part_len[p], &m_part_size[p]))
            return;

    // Only the partitions' data keeps its flag.
    const int64_t f = m_data_blk_offset;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        bool data = false;
        for (uint32_t p = 0; p < m_part_cnt && !data && int64_t(b) >= f; ++p) {
            if (!IsPartitionUsed(p)) continue;
            const int64_t first = f + int32_t(m_part_start[p]);
            data = int64_t(b) >= first && int64_t(b) <= first + int64_t(m_part_len[p]) - 1;
        }
        if (!data) api->BlockUsageSet(1, b, 0);
    }
    api->BlockUsageCommit();

    if (!partition_walk::GetMaps(m_blk_map_p, api, kFile, m_dev_blocks)) return;
    BuildMarkTable();
}

bool BBMgr_NC_L300_04::BuildMarkTable() {
    if (m_special_bb_mark_p) return true;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        return false;
    }
    const uint32_t factory = (m_mainarea_sz_words == 512 && m_dev_word_size == 1) ? 5 : 0;
    uint32_t user = factory;
    m_flashapi_p->SFValueGet("BB Mark position", &user);
    if (user >= kMarkEntries - 1) {
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB Mark position\"");
        return false;
    }
    uint16_t* t = static_cast<uint16_t*>(m_flashapi_p->HostBufGet(kMarkEntries * 2));
    if (!t) return true;  // no descriptor: the factory marks are read the default way
    mark_table::Clear(t, kMarkEntries);
    const uint16_t code = m_dev_word_size == 1 ? mark_table::kLowByte : mark_table::kWord;
    t[factory] = code;
    t[user] = code;
    m_special_bb_mark_p = t;
    return true;
}

void BBMgr_NC_L300_04::FailSocket(int s, const char* text) {
    m_flashapi_p->Post2EvtLog(text);
    m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1);
}

bool BBMgr_NC_L300_04::MapBlocks() {
    if (!m_part_start || !m_flashapi_p) return false;
    const partition_walk::Reporter r{m_flashapi_p, kFile, "Not enough blocks in partition %d on DUT%d \n",
                                     m_dev_blocks};
    const uint32_t f = m_data_blk_offset;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        const BadBlkTable* list = m_bad_blk_tbl_p[s];
        const uint32_t count = list ? m_bad_blk_cnt[s] : 0;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = partition_walk::kUnmapped;

        if (IsPartitionUsed(0)) {
            for (uint64_t l = m_part_start[0]; l <= m_part_end[0] && l < m_dev_blocks; ++l) {
                // A logical block below the data offset has no device block.
                if (l < f) continue;
                const uint32_t phys = uint32_t(l) - f;
                map[l] = partition_walk::CountListed(list, count, phys, phys) ? partition_walk::kUnmapped : phys;
            }
        }
        for (uint32_t p = 0; p < m_part_cnt; ++p) m_part_bad_cnt[s][p] = 0;
        for (uint32_t p = 1; p < m_part_cnt; ++p) {
            if (!IsPartitionUsed(p)) continue;
            const uint32_t start = m_part_start[p], end = m_part_end[p];
            // Counted, checked and reported; walked below from Start - F.
            const partition_walk::Partition part{p, start, end, m_part_len[p], 1, 0, start};
            if (!partition_walk::MapPartition(r, s, list, count, part, map, &m_part_bad_cnt[s][p])) return false;
            if (partition_walk::CountListed(list, count, kMustBeGood, kMustBeGood)) {
                char msg[100];
                std::snprintf(msg, sizeof msg, "Block#7 is bad on DUT%d \n", int(SocketNumChange(uint32_t(s) + 1)));
                FailSocket(s, msg);
            }
            if (start < f) continue;  // its candidates would lie below the device
            partition_walk::SkipWalk(list, count, start - f, start, end, start - f, map, m_dev_blocks);
        }
    }
    return true;
}

namespace {
BBSchemeRecord gRecord = {"NComputing L300 0.4", "..\\BBMgr_NC_L300_04.cpp", 182, &BBMgr_NC_L300_04::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_NC_L300_04 = {QueryBBScheme, &gRecord._BBDummy};
