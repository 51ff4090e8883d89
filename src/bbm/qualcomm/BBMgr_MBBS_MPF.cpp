// "Multi bad block scheme multi partition style" (243): partitions 0..BBS0
// keep their blocks in place, BBS0+1..BBS1 use aligned pairs of good
// blocks, the rest skip bad blocks inside the partition.
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/mbbs_partitions.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_MBBS_MPF";
}  // namespace

class BBMgr_MBBS_MPF : public BBMgr_Qualcomm, public MbbsPartitions {
public:
    BBMgr_MBBS_MPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MBBS_MPF>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override {
        const bool refused = BadBlockMgr::BadBlocksReadNotify();
        if (!refused) MapBlocks();
        return refused;
    }
    bool HasSpecialBBmark() override { return m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    bool BBMDisturbBlankCheck() override { return true; }
    ~BBMgr_MBBS_MPF() override {
        dbgprintf("BBMgr_MBBS_MPF: dtor\n");
        FreeMbbsBuffers(m_flashapi_p);
    }

    bool MapBlocks();

private:
    uint32_t m_bbs_part[2] = {0, 1};
};

void BBMgr_MBBS_MPF::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (!ReadMbbsPartitions(api, kFile, false)) return;
    for (uint32_t b = 0; b < 2; ++b) m_bbs_part[b] = Boundary(api, b);
    WithholdGaps(api, m_dev_blocks, GapRules{true, true});
    if (!GetMbbsBuffers(api, kFile, m_dev_blocks)) return;
    // One code per spare byte.
    BuildQmpMarkTable(api, kFile, m_spare_sz_words * m_dev_word_size, m_dev_word_size, m_mainarea_sz_words);
}

void BBMgr_MBBS_MPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_blk_map_p[s];
        if (map && block < m_dev_blocks && map[block] != partition_walk::kUnmapped) continue;
        mode = DATA_PER_SOCKET;
        data[s] = nullptr;
    }
}

bool BBMgr_MBBS_MPF::MapBlocks() {
    FlashProgAPI* api = m_flashapi_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ResetSocket(s, m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], m_dev_blocks);
        MapInPlace(api, s, 0, m_bbs_part[0], 0, false, m_dev_blocks);
        MapPairs(api, s, m_bbs_part[0] + 1, m_bbs_part[1], m_dev_blocks);
        if (!MapSkipped(api, kFile, s, m_bbs_part[1] + 1, m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], m_dev_blocks))
            return false;
    }
    return true;
}

namespace {
BBSchemeRecord gRecord = {"Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF.cpp", 243,
                          &BBMgr_MBBS_MPF::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MBBS_MPF = {QueryBBScheme, &gRecord._BBDummy};
