// "Mixed style Multiple Partition" under number 203 (Phoenix skip type): a
// boot area of physical blocks 0 to 7 holding the image's first 4 blocks and
// a file-system partition from block 8 to the device end holding the next
// image blocks (the image is packed: its block 4 is the file system's first
// block). Bad blocks are skipped inside each partition.
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "bbm/skip/BBMgr_Skip.h"
#include "bbm/skip/skip_style.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_PhoenixSkipType";
constexpr uint32_t kBootBlocks = 8;
constexpr uint32_t kBootImageBlocks = 4;
constexpr uint32_t kSmallSpare = 20;
}  // namespace

class BBMgr_PhoenixSkipType : public BBMgr_Skip {
public:
    BBMgr_PhoenixSkipType(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_part_start(), m_part_end(), m_part_length(), m_part_max_bad(),
          m_part_bad_cnt(), m_blk_map_p() {
        dbgprintf("BBMgr_PhoenixSkipType: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_PhoenixSkipType>(params);
    }

    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        partition_walk::Translate(m_blk_map_p, logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ~BBMgr_PhoenixSkipType() override {
        dbgprintf("BBMgr_PhoenixSkipType: dtor\n");
        partition_walk::FreeMaps(m_blk_map_p, m_flashapi_p);
    }

private:
    uint32_t m_part_start[2];
    uint32_t m_part_end[2];
    uint32_t m_part_length[2];
    uint32_t m_part_max_bad[2];
    uint32_t m_part_bad_cnt[MAX_SOCKET_NUM][2];
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM];
};

void BBMgr_PhoenixSkipType::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (m_dev_blocks <= kBootBlocks) {
        Raise(553, __LINE__, kFile, "Device too small for the boot area and a file-system partition.");
        return;
    }
    m_part_start[0] = 0;
    m_part_end[0] = kBootBlocks - 1;
    m_part_length[0] = kBootImageBlocks;
    m_part_max_bad[0] = kBootImageBlocks;
    m_part_start[1] = kBootBlocks;
    m_part_end[1] = m_dev_blocks - 1;
    m_part_length[1] = m_dev_blocks > m_blk_bad_max + kBootBlocks ? m_dev_blocks - m_blk_bad_max - kBootBlocks : 0;
    m_flashapi_p->SFValueGet("Phoenix FileSystem Partition Length", &m_part_length[1]);
    const uint32_t size = m_part_end[1] - m_part_start[1] + 1;
    if (m_part_length[1] > size) {
        Raise(553, __LINE__, kFile, "Phoenix FileSystem Partition Length exceeds the file-system partition.");
        return;
    }
    // The spare blocks bound the allowance either way: more bad blocks
    // than spares would send the last image blocks past the device end.
    const uint32_t spare = size - m_part_length[1];
    m_part_max_bad[1] = spare < kSmallSpare ? spare : (m_blk_bad_max < spare ? m_blk_bad_max : spare);
    const uint32_t used = m_part_length[1] + kBootImageBlocks;
    for (uint32_t b = 0; b < used && b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageSet(1, b, 1);
    for (uint32_t b = used; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
    m_flashapi_p->BlockUsageCommit();
    if (!partition_walk::GetMaps(m_blk_map_p, m_flashapi_p, kFile, m_dev_blocks)) return;
    if (m_dev_width_bits == 16)
        m_flashapi_p->Post2EvtLog(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");
}

bool BBMgr_PhoenixSkipType::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        const BadBlkTable* list = m_bad_blk_tbl_p[s];
        const uint32_t count = list ? m_bad_blk_cnt[s] : 0;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = partition_walk::kUnmapped;
        for (uint32_t p = 0; p < 2; ++p) {
            m_part_bad_cnt[s][p] = partition_walk::CountListed(list, count, m_part_start[p], m_part_end[p]);
            if (m_part_bad_cnt[s][p] > m_part_max_bad[p]) {
                char msg[80];
                std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on skt %d \n", int(p),
                              int(SocketNumChange(uint32_t(s) + 1)));
                m_flashapi_p->Post2EvtLog(msg);
                m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1);
            }
            if (m_part_end[p] >= m_dev_blocks) {
                ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: endPart < m_dev_blocks");
                return false;
            }
            if (int32_t(m_part_start[p]) < 0) {
                ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: logBlock >= 0");
                return false;
            }
            // The image is packed: the file system's logical blocks start at 4.
            const uint32_t first = p == 0 ? 0 : m_part_start[p] - kBootImageBlocks;
            partition_walk::SkipWalk(list, count, m_part_start[p], first, m_part_end[p], m_part_start[p], map,
                                     m_dev_blocks);
        }
    }
    return false;
}

namespace {
BBSchemeRecord gRecord = {"Mixed style Multiple Partition", "..\\BBMgr_PhoenixSkipType.cpp", 203,
                          &BBMgr_PhoenixSkipType::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_PhoenixSkipType = {QueryBBScheme, &gRecord._BBDummy};
