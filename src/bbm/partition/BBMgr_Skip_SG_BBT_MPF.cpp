// "Skip_SG_BBT_MPF": up to 16 partitions given in blocks ("QMP Partition n
// Start/End/Length/Attribute", Start 0xFFFFFFFF = not used), bad blocks
// skipped inside each partition, only the partitions' data programmed. The
// last two logical blocks carry two copies of a per-socket bad-block table
// (BBT0, BBT1), placed on the highest good block and the next good block
// below it. Devices with main areas of 2048 words only.
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/sg_bbt_pages.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "bbm/skip/BBMgr_Skip.h"
#include "bbm/skip/skip_style.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_SG_BBT_MPF";
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
constexpr uint32_t kWorkSpaceBound = 33791;
}  // namespace

class BBMgr_SG_BBT_MPF : public BBMgr_Skip, public QmpPartitionSet {
public:
    BBMgr_SG_BBT_MPF(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
          m_main_bytes(m_dev_word_size * m_mainarea_sz_words),
          m_spare_bytes(m_dev_word_size * m_spare_sz_words),
          m_page_bytes(m_main_bytes + m_spare_bytes),
          m_block_bytes(m_page_bytes * m_pages_per_blk),
          m_msg(),
          m_part_attr(),
          m_bbt_cursor(),
          m_workspace_p(nullptr) {
        m_bb_mark_offset = 48;
        if (m_mainarea_sz_words != 2048) Raise(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_SG_BBT_MPF>(params); }

    using BBMgr_Skip::BlockNumTranslate;
    using QmpPartitionSet::IsPartitionUsed;

    void Initialize() override;
    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (!m_workspace_p) return;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) sg_bbt::Reset(SocketPages(s), m_page_bytes);
    }
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        if (m_workspace_p && page <= 1 && m_dev_blocks >= 2 && (block == m_dev_blocks - 1 || block == m_dev_blocks - 2)) {
            mode = DATA_PER_SOCKET;
            const uint32_t first = block == m_dev_blocks - 1 ? 0 : 2;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = SocketPages(s) + size_t(first + page) * m_page_bytes;
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ~BBMgr_SG_BBT_MPF() override {
        dbgprintf("BBMgr_SG_BBT_MPF: dtor\n");
        FreeHostBuffers(m_flashapi_p);
    }

    void SetMarkerInBBT0_and_BBT1(uint8_t value, uint32_t block, uint32_t socket) {
        sg_bbt::SetMarker(SocketPages(int(socket)), m_page_bytes, value, block);
    }

private:
    uint8_t* SocketPages(int s) const { return m_workspace_p + size_t(s) * sg_bbt::kPagesPerSocket * m_page_bytes; }
    // The highest good block at or below j whose run of listed blocks up to
    // the device end has been passed; kUnmapped when none is left.
    uint32_t TopDown(int s, uint32_t j) const;
    uint32_t CountListed(int s, uint32_t lo, uint32_t hi) const {
        return partition_walk::CountListed(m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], lo, hi);
    }

    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
    uint32_t m_block_bytes;
    char m_msg[100];
    uint32_t m_part_attr[kPartitions];
    uint32_t m_bbt_cursor[MAX_SOCKET_NUM];
    uint8_t* m_workspace_p;
};

void BBMgr_SG_BBT_MPF::Initialize() {
    m_workspace_p = nullptr;
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!ReadPartitions(*this, m_flashapi_p, kFile, m_dev_blocks)) return;
    for (int i = 0; i < kPartitions; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "QMP Partition %d Attribute", i + 1);
        if (!BB_SF_REQUIRED(name, &m_part_attr[i], kFile)) return;
        if (IsPartitionUsed(uint32_t(i)) && m_part_end[i] >= m_dev_blocks) {
            Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
            return;
        }
    }
    if (!GetMaps(m_flashapi_p, kFile, m_dev_blocks)) return;
    if (!FlagDataBlocks(m_flashapi_p, kFile, m_dev_blocks)) return;
    // The last two logical blocks carry the tables: a partition's data there
    // would be overwritten by them.
    for (int i = 0; i < kPartitions; ++i) {
        if (IsPartitionUsed(uint32_t(i)) && uint64_t(m_part_start[i]) + m_part_len[i] + 2 > m_dev_blocks) {
            Raise(553, __LINE__, kFile, "Partition data must leave the last two blocks for the bad-block tables.");
            return;
        }
    }
    for (uint32_t b = m_dev_blocks < 2 ? 0 : m_dev_blocks - 2; b < m_dev_blocks; ++b)
        m_flashapi_p->BlockUsageSet(1, b, 1);
    m_flashapi_p->BlockUsageCommit();
    void* ws = nullptr;
    const uint32_t size = m_flashapi_p->WorkSpaceGet(&ws);
    // 16 table pages; the fixed bound is 16 pages of 2112 bytes.
    const uint64_t need = uint64_t(m_page_bytes) * sg_bbt::kPagesPerSocket * MAX_SOCKET_NUM;
    if (!ws || size <= kWorkSpaceBound || size < need) {
        std::snprintf(m_msg, sizeof m_msg, "Work Space not large enough, check Database !!!");
        Raise(545, __LINE__, kFile, m_msg);
        return;
    }
    m_workspace_p = static_cast<uint8_t*>(ws);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) sg_bbt::Reset(SocketPages(s), m_page_bytes);
}

uint32_t BBMgr_SG_BBT_MPF::TopDown(int s, uint32_t j) const {
    int64_t c = j;
    int64_t top = int64_t(m_dev_blocks) - 1;
    for (;;) {
        if (c < 0) return kUnmapped;
        const uint32_t k = CountListed(s, uint32_t(c), uint32_t(top));
        if (k == 0) return uint32_t(c);
        top = c - 1;
        c -= k;
    }
}

bool BBMgr_SG_BBT_MPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_workspace_p || m_dev_blocks < 2) return false;  // Initialize did not complete
    const partition_walk::Reporter r{m_flashapi_p, kFile, "Not enough blocks in partition %d on DUT%d \n",
                                     m_dev_blocks};
    if (!MapPartitions(r, m_bad_blk_tbl_p, m_bad_blk_cnt)) return false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        for (uint32_t j : {m_dev_blocks - 1, m_dev_blocks - 2}) {
            m_bbt_cursor[s] = TopDown(s, j);
            map[j] = m_bbt_cursor[s];
        }
        // A partition's data must stay below both tables on this socket.
        const uint32_t low = map[m_dev_blocks - 2];
        bool crowded = low == kUnmapped;
        for (int i = 0; i < kPartitions && !crowded; ++i) {
            if (!IsPartitionUsed(uint32_t(i)) || m_part_len[i] == 0) continue;
            if (map[m_part_start[i] + m_part_len[i] - 1] >= low) crowded = true;
        }
        if (crowded) {
            std::snprintf(m_msg, sizeof m_msg, "Not enough blocks for the bad-block tables on DUT%d \n",
                          int(SocketNumChange(uint32_t(s) + 1)));
            m_flashapi_p->Post2EvtLog(m_msg);
            m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1);
        }
        sg_bbt::Build(SocketPages(s), m_main_bytes, m_page_bytes, m_bad_blk_tbl_p[s], m_bad_blk_cnt[s]);
    }
    return false;
}

namespace {
BBSchemeRecord gRecord = {"Skip_SG_BBT_MPF", "..\\BBMgr_Skip_SG_BBT_MPF.cpp", 244, &BBMgr_SG_BBT_MPF::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_SG_BBT_MPF = {QueryBBScheme, &gRecord._BBDummy};
