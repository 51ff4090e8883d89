// "AMAX GBBM v2.2": the v2.2 SMD layout, with the tables rebuilt whenever
// the first image page is asked for.
#include "bbm/BBSchemeFrame.h"
#include "bbm/replacement/BBMgr_GBBM22_SMDImageFormat.h"

namespace {
const char kFile[] = "BBMgr_GBBM22_AMAX";
}  // namespace

class BBMgr_GBBM22_AMAX : public BBMgr_GBBM22_SMDImageFormat {
public:
    BBMgr_GBBM22_AMAX(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                      uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_GBBM22_SMDImageFormat(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api,
                                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax,
                                      bbMarkOffset, "BBMgr_GBBM22_AMAX", kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_GBBM22_AMAX>(params); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        if (block == 0 && page == 0 && block < NumBlocksProgGet()) PCBBufferGenerate();
        BBMgr_GBBM22_SMDImageFormat::PageDataGet(block, page, mode, data, info);
    }
};

namespace {
BBSchemeRecord gRecord = {"AMAX GBBM v2.2", "..\\BBMgr_GBBM22_AMAX", 112, &BBMgr_GBBM22_AMAX::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GBBM22_AMAX = {QueryBBScheme, &gRecord._BBDummy};
