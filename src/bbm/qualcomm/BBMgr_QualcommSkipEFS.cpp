// "Qualcomm MSM EFS Skip": the MSM6100 EFS layout that also maps the image
// blocks between the boot partition and the file system (for erasing) as
// long as they stay below the device FS start, and fails a socket only for
// a shortage of padding; a bad device FS start block is simply jumped.
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/efs_layout.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_QualcommSkipEFS";
}  // namespace

class BBMgr_QualcommSkipEFS : public BBMgr_Qualcomm, public QualcommEfsLayout {
public:
    BBMgr_QualcommSkipEFS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                          uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                          uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                          uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_QualcommSkipEFS>(params);
    }

    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        if (!ReadLayout(m_flashapi_p, kFile)) return;
        if (!partition_walk::GetMaps(m_blk_map_p, m_flashapi_p, kFile, m_dev_blocks)) return;
        WithholdBetween(m_flashapi_p, m_dev_blocks);
    }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateLayout(m_flashapi_p, kFile, logical, phys, m_dev_blocks);
    }
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        const bool refused = FailShortSockets(m_flashapi_p, SocketCheck::PaddingOnly, m_bad_blk_tbl_p, m_bad_blk_cnt);
        if (!refused) MapBlocks();
        return refused;
    }
    ~BBMgr_QualcommSkipEFS() override {
        dbgprintf("BBMgr_QualcommSkipEFS: dtor\n");
        partition_walk::FreeMaps(m_blk_map_p, m_flashapi_p);
    }

    void MapBlocks() {
        MapLayout(m_flashapi_p, m_bad_blk_tbl_p, m_bad_blk_cnt, NumBlocksProgGet(), m_dev_blocks, true);
    }
};

namespace {
BBSchemeRecord gRecord = {"Qualcomm MSM EFS Skip", "..\\BBMgr_QualcommSkipEFS.cpp", 43,
                          &BBMgr_QualcommSkipEFS::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_QualcommSkipEFS = {QueryBBScheme, &gRecord._BBDummy};
