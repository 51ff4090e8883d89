// "MPF MECC": partitions skip-mapped per socket; unless "BBT Enabled" says
// otherwise the last used partition holds the device's "Bbt0" table and
// its "1tbB" mirror, generated per socket in 528-byte sectors under the
// Reed-Solomon sector code; tables found on devices at power-up replace the
// factory marks (see imx_rs_table.h).
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/imx_rs_table.h"
#include "platform/ose.h"

namespace {
const ImxRsTableMgr::RsStyle kRsStyle = {"BBMgr_MPF_MECC", "BBMgr_MPF_MECC", "BBMgr_MPF_MECC", true, true};
}  // namespace

class BBMgr_MPF_MECC : public ImxRsTableMgr {
public:
    BBMgr_MPF_MECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : ImxRsTableMgr(kRsStyle, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api,
                        dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MPF_MECC>(params); }
    ~BBMgr_MPF_MECC() override { dbgprintf("BBMgr_MPF_MECC: dtor\n"); }

    // Four Hamming bytes over buf[0..511]; `offset` is not used. The table
    // sectors are guarded by the Reed-Solomon sector code instead, the only
    // one the stored self-test values agree with.
    static void ComputeECC_V1(const uint8_t* buf, uint8_t* ecc, int /*offset*/) { imx_bbt::EccV1(buf, ecc); }
};

namespace {
BBSchemeRecord gRecord = {"MPF MECC", "..\\BBMgr_MPF_MECC.cpp", 234, &BBMgr_MPF_MECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MPF_MECC = {QueryBBScheme, &gRecord._BBDummy};
