// "Skip with Partition style" with 16 partitions whose first partition is a
// boot area for an OMAP processor: each of its blocks but the last receives
// a copy of the image's first block (main and spare bytes as they stand),
// and its last block is its only reserve. The other partitions follow the
// pattern of scheme 66; no mark template.
#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/smp_skip_scheme.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_Partition_OMAP_boot";
}  // namespace

class BBMgr_SkipMPF_OMAP : public SmpSkipScheme {
public:
    BBMgr_SkipMPF_OMAP(BB_SCHEME_CTOR_PARAMS)
        : SmpSkipScheme(BB_SCHEME_CTOR_ARGS, 16, kFile),
          m_boot_buf_p(nullptr),
          m_main_bytes(m_dev_word_size * m_mainarea_sz_words),
          m_spare_bytes(m_dev_word_size * m_spare_sz_words),
          m_page_bytes(m_main_bytes + m_spare_bytes) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_SkipMPF_OMAP>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        if (!ReadPartitions(*this, m_flashapi_p, m_dev_blocks, m_pages_per_blk)) return;
        if (m_num_partitions > 0) {
            for (uint32_t b = m_part_start[0]; b < m_part_end[0]; ++b) m_flashapi_p->BlockUsageSet(1, b, 1);
            m_flashapi_p->BlockUsageSet(1, m_part_end[0], 0);
            m_part_length[0] = m_part_size[0] - 1;
        }
        FlagReserves(m_flashapi_p, 1);
        // Blocks outside every partition have no physical block: withheld.
        FlagOutside(m_flashapi_p, m_dev_blocks);
        m_flashapi_p->BlockUsageCommit();
        if (!GetMaps(m_flashapi_p, m_dev_blocks)) return;
        if (m_num_partitions > 0) CopyBootBlock();
    }

    // Every page of the boot partition comes from the copy of the image's
    // first block, the same for all four sockets.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        if (m_num_partitions == 0 || block > m_part_end[0] || !m_boot_buf_p) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        if (page >= m_pages_per_blk) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
        mode = DATA_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_boot_buf_p + uint64_t(page) * m_page_sz_bytes;
    }

    // The work space belongs to the host: nothing to give back.
    ~BBMgr_SkipMPF_OMAP() override { dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }

private:
    // The copy must hold a whole block, and the image must deliver it: a
    // short copy would hand out bytes of whatever the work space held.
    void CopyBootBlock() {
        void* ws = nullptr;
        const uint32_t room = m_flashapi_p->WorkSpaceGet(&ws);
        const uint64_t bytes = uint64_t(m_page_bytes) * m_pages_per_blk;
        if (!ws || room < bytes) {
            Raise(553, __LINE__, kFile, "Work space too small for a copy of the boot block.");
            return;
        }
        if (m_flashapi_p->ImageBufGet(0, ws, uint32_t(bytes)) < bytes) {
            Raise(553, __LINE__, kFile, "Cannot read the image's first block for the boot partition.");
            return;
        }
        m_boot_buf_p = static_cast<uint8_t*>(ws);
    }

    uint8_t* m_boot_buf_p;
    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;
};

namespace {
BBSchemeRecord gRecord = {"Skip with Partition style", "..\\BBMgr_Skip_Partition_OMAP_boot.cpp", 120,
                          &BBMgr_SkipMPF_OMAP::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition_OMAP_boot = {QueryBBScheme, &gRecord._BBDummy};
