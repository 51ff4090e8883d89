// "Monahans with InternalECC": the Monahans scheme for devices that compute
// their own ECC: every block is programmed with the on-chip ECC on, and with
// "Spare area" set the table page leaves each sector's 8-byte ECC field
// erased for the device to fill.
#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/BBMgr_Monahans.h"
#include "bbm/relocation/spare_codes.h"

namespace {
const char kFile[] = "BBMgr_Monahans_InternalECC";
}  // namespace

class BBMgr_Monahans_InternalECC : public BBMgr_Monahans {
public:
    BBMgr_Monahans_InternalECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                               uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Monahans(kFile, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Monahans_InternalECC>(params);
    }
    int QueryExpOnChipECCState(int) override { return 15; }

protected:
    bool TablePageCodeFits() override { return 16 * (m_mainarea_sz_bytes / 512) <= m_spare_sz_bytes; }
    void PutTablePageCode(uint8_t* page) override { PutInternalEccFields(page, m_mainarea_sz_bytes); }
};

namespace {
BBSchemeRecord gRecord = {"Monahans with InternalECC", "..\\BBMgr_Monahans_InternalECC.cpp", 230,
                          &BBMgr_Monahans_InternalECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Monahans_InternalECC = {QueryBBScheme, &gRecord._BBDummy};
