// "Monahans with BCH ECC": the Monahans scheme whose table page carries, with
// "Spare area" set, the boot ROM's 30-byte BCH parity over its first 2080
// bytes. Its console lines are those of the Monahans scheme.
#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/BBMgr_Monahans.h"
#include "bbm/relocation/spare_codes.h"

class BBMgr_Monahans_with_BCH_ECC : public BBMgr_Monahans {
public:
    BBMgr_Monahans_with_BCH_ECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Monahans("BBMgr_Monahans", devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api,
                         dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Monahans_with_BCH_ECC>(params);
    }

protected:
    // The parity covers exactly a 2048-byte main area and 32 spare bytes.
    bool TablePageCodeFits() override { return m_mainarea_sz_bytes == kBootRomMainBytes; }
    void PutTablePageCode(uint8_t* page) override { PutBootRomParity(page, uint8_t(m_dev_word_size)); }
};

namespace {
BBSchemeRecord gRecord = {"Monahans with BCH ECC", "..\\BBMgr_Monahans_with_BCH_ECC.cpp", 248,
                          &BBMgr_Monahans_with_BCH_ECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Monahans_with_BCH_ECC = {QueryBBScheme, &gRecord._BBDummy};
