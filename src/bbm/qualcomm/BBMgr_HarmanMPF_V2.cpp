// "Harman Multiple Partition V2 style": the Harman partitions, and for
// partitions 5 on a count of valid pages: the pages of a partition's last
// data block beyond that count are not programmed.
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/harman_partitions.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_HarmanMPF_V2";
constexpr uint32_t kFirstCounted = 5;  // partitions numbered from 1
}  // namespace

class BBMgr_HarmanMPF_V2 : public BBMgr_Qualcomm, public HarmanPartitions {
public:
    BBMgr_HarmanMPF_V2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_HarmanMPF_V2>(params); }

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
    ~BBMgr_HarmanMPF_V2() override {
        dbgprintf("BBMgr_HarmanMPF_V2: dtor\n");
        FreeHostBuffers(m_flashapi_p);
    }

    bool MapBlocks() { return MapHarman(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt); }

private:
    uint32_t m_part_valid_pages[kPartitions] = {};
    uint32_t m_part_used_cnt = 0;
    char m_valid_name[kPartitions][40] = {};
};

void BBMgr_HarmanMPF_V2::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (!ReadPartitions(*this, api, kFile, m_dev_blocks)) return;
    m_part_used_cnt = LeadingUsed();
    for (uint32_t n = kFirstCounted; n <= m_part_used_cnt; ++n) {
        std::snprintf(m_valid_name[n - 1], sizeof m_valid_name[0], "QMP Partition %u validpagecnt", unsigned(n));
        if (!BB_SF_REQUIRED(m_valid_name[n - 1], &m_part_valid_pages[n - 1], kFile)) return;
    }
    WithholdGaps(api, m_dev_blocks, GapRules{true, true});
    if (!GetMaps(api, kFile, m_dev_blocks)) return;
    BuildQmpMarkTable(api, kFile, kMarkEntries, m_dev_word_size, m_mainarea_sz_words);
}

void BBMgr_HarmanMPF_V2::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    for (uint32_t n = kFirstCounted; n <= m_part_used_cnt; ++n) {
        const uint32_t i = n - 1;
        if (m_part_len[i] == 0 || block != m_part_start[i] + m_part_len[i] - 1) continue;
        // Pages of the last data block that the count leaves valid.
        const uint32_t v = m_part_valid_pages[i] - (m_part_len[i] - 1) * m_pages_per_blk;
        if (page > v && page < m_pages_per_blk) {
            if (data)
                for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
            return;
        }
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

namespace {
BBSchemeRecord gRecord = {"Harman Multiple Partition V2 style", "..\\BBMgr_HarmanMPF_V2.cpp", 221,
                          &BBMgr_HarmanMPF_V2::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_HarmanMPF_V2 = {QueryBBScheme, &gRecord._BBDummy};
