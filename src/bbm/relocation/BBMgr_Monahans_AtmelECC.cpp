// "Monahans with AtmelECC": the Monahans scheme whose table page carries, with
// "Spare area" set, the Atmel controller's two 3-byte codes per 512 bytes.
// "ECC Byte Swap Enable" stores them in code order on 16-bit devices too.
#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/BBMgr_Monahans.h"
#include "bbm/relocation/spare_codes.h"

namespace {
const char kFile[] = "BBMgr_Monahans_AtmelECC";
}  // namespace

class BBMgr_Monahans_AtmelECC : public BBMgr_Monahans {
public:
    BBMgr_Monahans_AtmelECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                            uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                            uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                            uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Monahans(kFile, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_ecc_byte_swap(false) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Monahans_AtmelECC>(params);
    }

protected:
    void ReadFeaturesAfterSpareArea() override {
        uint32_t v = 0;
        m_ecc_byte_swap = m_flashapi_p->SFValueGet("ECC Byte Swap Enable", &v) && v != 0;
    }
    void PutTablePageCode(uint8_t* page) override {
        // The controller reads the bus words as they come; without the swap
        // option the code bytes are paired so that the device holds 0 to 5.
        const bool swapPairs = m_dev_word_size == 2 && !m_ecc_byte_swap;
        for (uint32_t s = 0; s < m_mainarea_sz_bytes / 512; ++s) {
            uint8_t code[6];
            ECC_Monahans_2_3BByte(page + 512 * s, code);
            PutSectorCode6(page, m_mainarea_sz_bytes, s, code, swapPairs);
        }
    }

private:
    bool m_ecc_byte_swap;
};

namespace {
BBSchemeRecord gRecord = {"Monahans with AtmelECC", "..\\BBMgr_Monahans_AtmelECC.cpp", 201,
                          &BBMgr_Monahans_AtmelECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Monahans_AtmelECC = {QueryBBScheme, &gRecord._BBDummy};
