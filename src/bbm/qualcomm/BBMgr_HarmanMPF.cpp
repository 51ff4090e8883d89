// "Harman Multiple Partition style": up to 16 partitions skip-mapped inside
// themselves, the blocks outside the partitions' data withheld, and a
// special bad-block-mark table the user can extend.
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/harman_partitions.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_HarmanMPF";
}  // namespace

class BBMgr_HarmanMPF : public BBMgr_Qualcomm, public HarmanPartitions {
public:
    BBMgr_HarmanMPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_HarmanMPF>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        SetUpPartitions(*this, m_flashapi_p, kFile, m_dev_blocks, m_dev_word_size, m_mainarea_sz_words);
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
    ~BBMgr_HarmanMPF() override {
        dbgprintf("BBMgr_HarmanMPF: dtor\n");
        FreeHostBuffers(m_flashapi_p);
    }

    bool MapBlocks() { return MapHarman(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt); }
};

namespace {
BBSchemeRecord gRecord = {"Harman Multiple Partition style", "..\\BBMgr_HarmanMPF.cpp", 190,
                          &BBMgr_HarmanMPF::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_HarmanMPF = {QueryBBScheme, &gRecord._BBDummy};
