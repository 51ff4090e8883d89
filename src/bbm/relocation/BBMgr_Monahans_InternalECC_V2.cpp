// "Monahans with InternalECC V2": the first "OMAP ECC Block Cnt" blocks
// (default 1, block 0 with the table page) are programmed with the on-chip
// ECC off and carry software codes: with "Spare area" set the table page gets
// the 6-byte Monahans codes. With a count of 0 every block uses the on-chip
// ECC and the table page leaves its ECC fields erased as scheme 230 does.
#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/BBMgr_Monahans.h"
#include "bbm/relocation/spare_codes.h"

namespace {
const char kFile[] = "BBMgr_Monahans_InternalECC_V2";
}  // namespace

class BBMgr_Monahans_InternalECC_V2 : public BBMgr_Monahans {
public:
    BBMgr_Monahans_InternalECC_V2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                  uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Monahans(kFile, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_omap_ecc_blk_cnt(1) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Monahans_InternalECC_V2>(params);
    }
    int QueryExpOnChipECCState(int block) override { return block < m_omap_ecc_blk_cnt ? 0 : 15; }

    // The 6-byte code, as the free function computes it.
    static void ECC_Monahans_6BYTE(const uint8_t* data, uint8_t* ecc, uint8_t wordSize) {
        ::ECC_Monahans_6BYTE(data, ecc, wordSize);
    }

protected:
    void ReadFeaturesAfterBase() override {
        uint32_t v = 1;
        m_omap_ecc_blk_cnt = 1;
        if (m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_omap_ecc_blk_cnt = int32_t(v);
    }
    bool TablePageCodeFits() override {
        if (m_omap_ecc_blk_cnt > 0) return BBMgr_Monahans::TablePageCodeFits();
        return 16 * (m_mainarea_sz_bytes / 512) <= m_spare_sz_bytes;
    }
    void PutTablePageCode(uint8_t* page) override {
        if (m_omap_ecc_blk_cnt > 0)
            PutMonahansSectorCodes(page, m_mainarea_sz_bytes, uint8_t(m_dev_word_size));
        else
            PutInternalEccFields(page, m_mainarea_sz_bytes);
    }

private:
    int32_t m_omap_ecc_blk_cnt;
};

namespace {
BBSchemeRecord gRecord = {"Monahans with InternalECC V2", "..\\BBMgr_Monahans_InternalECC_V2.cpp", 233,
                          &BBMgr_Monahans_InternalECC_V2::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Monahans_InternalECC_V2 = {QueryBBScheme, &gRecord._BBDummy};
