// "Qualcomm Multiple Partition v2.1": partitions skip-mapped as in the
// Qualcomm multiple-partition scheme, their number a setting ("QMP Max
// Partitions", names numbered from 0), behind an image that may start with
// whole blocks that are not device data ("QMP Data Offset"): image block k
// holds device block k - B.
#include <cstdio>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/bb_mark_tables.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_QualcommMPF_21";
const char kWidthError[] = "device data width specified niether 16 nor 8!?";
// More partitions than this are no layout but a mistyped setting.
constexpr uint32_t kMaxPartitions = 1024;
}  // namespace

class BBMgr_QualcommMPF_21 : public BBMgr_Qualcomm {
public:
    BBMgr_QualcommMPF_21(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                         uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                         uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_QualcommMPF_21>(params);
    }

    using BBMgr_Skip::BlockNumTranslate;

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
    ~BBMgr_QualcommMPF_21() override {
        dbgprintf("BBMgr_QualcommMPF_21: dtor\n");
        FreeArrays();
        partition_walk::FreeMaps(m_blk_map_p, m_flashapi_p);
        if (m_special_bb_mark_p && m_flashapi_p) m_flashapi_p->HostBufFree(m_special_bb_mark_p);
        m_special_bb_mark_p = nullptr;
    }

    bool MapBlocks();
    uint32_t IsPartitionUsed(uint32_t j) const {
        return j < m_part_cnt && m_part_start && m_part_start[j] != 0xFFFFFFFFu ? 1 : 0;
    }

private:
    bool AllocArrays(uint32_t n);
    void FreeArrays();
    bool ReadPartition(uint32_t j);
    bool KeepsFlag(uint32_t b) const;
    void BuildMarkTable();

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

bool BBMgr_QualcommMPF_21::AllocArrays(uint32_t n) {
    FreeArrays();
    m_part_start = new (std::nothrow) uint32_t[n]();
    m_part_end = new (std::nothrow) uint32_t[n]();
    m_part_len = new (std::nothrow) uint32_t[n]();
    m_part_size = new (std::nothrow) uint32_t[n]();
    bool ok = m_part_start && m_part_end && m_part_len && m_part_size;
    for (uint32_t*& c : m_part_bad_cnt) {
        c = new (std::nothrow) uint32_t[n]();
        ok = ok && c;
    }
    if (!ok) FreeArrays();
    m_part_cnt = ok ? n : 0;
    return ok;
}

void BBMgr_QualcommMPF_21::FreeArrays() {
    for (uint32_t** a : {&m_part_start, &m_part_end, &m_part_len, &m_part_size}) {
        delete[] *a;
        *a = nullptr;
    }
    for (uint32_t*& c : m_part_bad_cnt) {
        delete[] c;
        c = nullptr;
    }
    m_part_cnt = 0;
}

bool BBMgr_QualcommMPF_21::ReadPartition(uint32_t j) {
    return ReadNumberedQmpPartition(*this, m_flashapi_p, kFile, j, m_dev_blocks, &m_part_start[j], &m_part_end[j],
                                    &m_part_len[j], &m_part_size[j]);
}

// Image block b is programmed when it carries data of a used partition,
// shifted by the data offset. Partitions not used take no part.
bool BBMgr_QualcommMPF_21::KeepsFlag(uint32_t b) const {
    const int64_t blk = b, off = m_data_blk_offset;
    if (blk < off) return false;
    for (uint32_t j = 0; j < m_part_cnt; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const int64_t first = int64_t(m_part_start[j]) + off;
        if (blk >= first && blk <= first + int64_t(m_part_len[j]) - 1) return true;
    }
    return false;
}

void BBMgr_QualcommMPF_21::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;

    uint32_t n = 0;
    if (!BB_SF_REQUIRED("QMP Max Partitions", &n, kFile)) return;
    if (n == 0) {
        Raise(553, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
        return;
    }
    if (!BB_SF_REQUIRED("QMP Data Offset", &m_data_offset, kFile)) return;
    if (n > kMaxPartitions) {
        Raise(553, __LINE__, kFile, "Image Error: Number of Partitions is invalid value.");
        return;
    }
    if (!AllocArrays(n)) {
        Raise(553, __LINE__, kFile, "Not Enough Available memory.");
        return;
    }

    const uint64_t blockWords = uint64_t(m_pages_per_blk) * (m_mainarea_sz_words + m_spare_sz_words);
    if (blockWords == 0 ? m_data_offset != 0 : m_data_offset % blockWords != 0) {
        Raise(553, __LINE__, kFile, "This algorithm only supports data beginning at a block offset.");
        return;
    }
    m_data_blk_offset = blockWords ? uint32_t(m_data_offset / blockWords) : 0;
    for (uint32_t b = 0; b < m_data_blk_offset && b < m_dev_blocks; ++b) api->BlockUsageSet(1, b, 0);

    for (uint32_t j = 0; j < m_part_cnt; ++j)
        if (!ReadPartition(j)) return;

    for (uint32_t b = 0; b < m_dev_blocks; ++b)
        if (!KeepsFlag(b)) api->BlockUsageSet(1, b, 0);
    api->BlockUsageCommit();

    if (!partition_walk::GetMaps(m_blk_map_p, api, kFile, m_dev_blocks)) return;
    if (!m_special_bb_mark_p) BuildMarkTable();
}

void BBMgr_QualcommMPF_21::BuildMarkTable() {
    uint16_t* t = static_cast<uint16_t*>(m_flashapi_p->HostBufGet(mark_table::kQmp21Entries * 2));
    if (!t) return;  // no table: the factory marks are read the default way
    uint32_t position = 0;
    const bool have = m_flashapi_p->SFValueGet("BB Mark position", &position) != 0;
    const mark_table::Fault f = mark_table::FillQmp21(t, m_dev_word_size, m_mainarea_sz_words, have, position);
    if (f == mark_table::Fault::None) {
        m_special_bb_mark_p = t;
        return;
    }
    m_flashapi_p->HostBufFree(t);
    Raise(553, __LINE__, kFile,
          f == mark_table::Fault::Width ? kWidthError : "Invalid setting for \"BB Mark position\"");
}

// The data of partition j sits in image blocks S + B .. S + L + B - 1 and
// belongs on device blocks from S up: the walk maps image blocks S + B ..
// E + B onto them, each socket jumping its own bad blocks of the partition.
bool BBMgr_QualcommMPF_21::MapBlocks() {
    const partition_walk::Reporter r{m_flashapi_p, kFile, "Not enough blocks in partition %d on DUT%d \n",
                                     m_dev_blocks};
    const uint64_t devBlocks = m_dev_blocks;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = partition_walk::kUnmapped;
        for (uint32_t j = 0; j < m_part_cnt; ++j) m_part_bad_cnt[s][j] = 0;
        for (uint32_t j = 0; j < m_part_cnt; ++j) {
            if (!IsPartitionUsed(j)) continue;
            partition_walk::Partition p{j, m_part_start[j], m_part_end[j], m_part_len[j], 1, 0, m_part_start[j]};
            const uint64_t first = uint64_t(m_part_start[j]) + m_data_blk_offset;
            const uint64_t end = uint64_t(m_part_end[j]) + m_data_blk_offset;
            if (first < devBlocks) {  // else nothing of it lies in the logical range
                p.walk_first = uint32_t(first);
                p.walk_last = uint32_t(end < devBlocks ? end : devBlocks - 1);
            }
            if (!partition_walk::MapPartition(r, s, m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], p, map,
                                              &m_part_bad_cnt[s][j]))
                return false;
        }
    }
    return true;
}

namespace {
BBSchemeRecord gRecord = {"Qualcomm Multiple Partition v2.1", "..\\BBMgr_QualcommMPF_21.cpp", 115,
                          &BBMgr_QualcommMPF_21::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_QualcommMPF_21 = {QueryBBScheme, &gRecord._BBDummy};
