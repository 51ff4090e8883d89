// "Marvell File System": the partitions, maps and translation of the
// Qualcomm multiple-partition scheme with its withheld gaps, except that
// the blocks above partition 16's data keep their flags and nothing is
// committed; the factory scan always gets the short fixed mark table.
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Marvell";
}  // namespace

class BBMgr_Marvell : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_Marvell(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Marvell>(params); }

    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        if (!SetUpLayout(*this, m_flashapi_p, kFile, m_dev_blocks, GapRules{false, false})) return;
        BuildShortMarkTable(m_flashapi_p, kFile, m_dev_word_size);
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
    ~BBMgr_Marvell() override {
        dbgprintf("BBMgr_Marvell: dtor\n");
        FreeHostBuffers(m_flashapi_p);
    }

    bool MapBlocks() { return MapPartitions(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt); }
};

namespace {
BBSchemeRecord gRecord = {"Marvell File System", "..\\BBMgr_Marvell.cpp", 105, &BBMgr_Marvell::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Marvell = {QueryBBScheme, &gRecord._BBDummy};
