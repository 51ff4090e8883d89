// "Qualcomm Multiple Partition style" under its second number: the
// partitions, withheld blocks, maps and checks of the Qualcomm
// multiple-partition scheme, with a mark table sized by the main area
// (16, 64 or 224 entries for 512, 2048 or 4096 bytes) rather than by the
// spare area.
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_MPF_OMAP";
}  // namespace

class BBMgr_Skip_MPF_OMAP : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_Skip_MPF_OMAP(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Skip_MPF_OMAP>(params);
    }

    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        if (!SetUpLayout(*this, m_flashapi_p, kFile, m_dev_blocks, GapRules{true, true})) return;
        BuildQmpMarkTable(m_flashapi_p, kFile, MarkEntries(), m_dev_word_size, m_mainarea_sz_words);
    }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    bool BadBlocksReadNotify() override {
        const bool refused = BadBlockMgr::BadBlocksReadNotify();
        if (!refused) MapBlocks();
        return refused;
    }
    bool HasSpecialBBmark() override { return m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~BBMgr_Skip_MPF_OMAP() override {
        dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n");
        FreeHostBuffers(m_flashapi_p);
    }

    bool MapBlocks() {
        return MapPartitions(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt,
                             "Not enough blocks in partition %d on SKT %d \n");
    }

private:
    // Main areas of other sizes take one entry per spare byte, as the
    // first-numbered scheme does.
    uint32_t MarkEntries() const {
        switch (m_mainarea_sz_bytes) {
        case 512: return 16;
        case 2048: return 64;
        case 4096: return 224;
        default: return m_spare_sz_bytes;
        }
    }
};

namespace {
BBSchemeRecord gRecord = {"Qualcomm Multiple Partition style", "..\\BBMgr_Skip_MPF_OMAP.cpp", 217,
                          &BBMgr_Skip_MPF_OMAP::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_MPF_OMAP = {QueryBBScheme, &gRecord._BBDummy};
