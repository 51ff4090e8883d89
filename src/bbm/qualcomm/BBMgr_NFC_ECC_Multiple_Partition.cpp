// "NFC MPF": the generic multiple-partition scheme with the NFC controller's
// 64-entry mark table, always offered, and bad blocks filled with zeros.
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_GenericMPF.h"
#include "bbm/qualcomm/bb_mark_tables.h"

namespace {
const char kFile[] = "BBMgr_NFC_ECC_Multiple_Partition";
}  // namespace

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    BBMgr_NFC_ECC_Multiple_Parition(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                    uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                    FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                    uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                    uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_GenericMPF(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                           dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_nfc_bb_mark_p(new (std::nothrow) uint16_t[mark_table::kNfcEntries]) {
        if (m_nfc_bb_mark_p && mark_table::FillNfc(m_nfc_bb_mark_p, m_dev_word_size) != mark_table::Fault::None) {
            // Gone before the raise: a constructor that unwinds runs no destructor.
            delete[] m_nfc_bb_mark_p;
            m_nfc_bb_mark_p = nullptr;
            Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_NFC_ECC_Multiple_Parition>(params);
    }

    bool FillBadBlocksWithZeros() override { return true; }
    bool HasSpecialBBmark() override { return m_nfc_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_nfc_bb_mark_p; }
    ~BBMgr_NFC_ECC_Multiple_Parition() override { delete[] m_nfc_bb_mark_p; }

private:
    uint16_t* m_nfc_bb_mark_p;
};

namespace {
BBSchemeRecord gRecord = {"NFC MPF", "..\\BBMgr_NFC_ECC_Multiple_Partition.cpp", 129,
                          &BBMgr_NFC_ECC_Multiple_Parition::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_NFC_ECC_Multiple_Partition = {QueryBBScheme, &gRecord._BBDummy};
