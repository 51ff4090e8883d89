// "QMP with BRCM ECC": the Qualcomm multiple-partition scheme with three
// console lines of its own; it computes no ECC.
#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_BRCM_ECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_QualcommMPF(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api,
                            dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax,
                            bbMarkOffset) {
        dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_QMP_BRCM_ECC>(params);
    }

    void Initialize() override {
        dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
    ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
};

namespace {
BBSchemeRecord gRecord = {"QMP with BRCM ECC", "..\\BBMgr_QMPBRCMECC.cpp", 231, &BBMgr_QMP_BRCM_ECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_QMPBRCMECC = {QueryBBScheme, &gRecord._BBDummy};
