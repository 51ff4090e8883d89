// "Generic MPF NFC BBT ECC": the i.MX partition scheme for the i.MX35
// controller with main and mirror tables built from scratch and guarded by
// the Reed-Solomon sector code (see imx_rs_table.h).
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/imx_rs_table.h"
#include "platform/ose.h"

namespace {
const ImxRsTableMgr::RsStyle kRsStyle = {"BBMgr_GMPF_NFC_IMX35_BBT", "BBMgr_GMPF_NFC_BBT_ECC", "GMPF_NFC_BBT_ECC",
                                         false, false};
}  // namespace

class BBMgr_GMPF_NFC_IMX35_BBT : public ImxRsTableMgr {
public:
    BBMgr_GMPF_NFC_IMX35_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                             uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : ImxRsTableMgr(kRsStyle, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api,
                        dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_GMPF_NFC_IMX35_BBT>(params);
    }
    ~BBMgr_GMPF_NFC_IMX35_BBT() override { dbgprintf("BBMgr_GMPF_NFC_IMX35_BBT: dtor\n"); }
};

namespace {
BBSchemeRecord gRecord = {"Generic MPF NFC BBT ECC", "..\\BBMgr_GMPF_NFC_IMX35_BBT.cpp", 220,
                          &BBMgr_GMPF_NFC_IMX35_BBT::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GMPF_NFC_IMX35_BBT = {QueryBBScheme, &gRecord._BBDummy};
