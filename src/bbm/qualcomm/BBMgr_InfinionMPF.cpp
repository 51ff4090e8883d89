// "Infinion Multiple Partitions style": up to 16 partitions from the "IMP
// Partition" features, each partition's image blocks skip-mapped onto its
// own good blocks; the blocks below the first partition, between the data
// of two partitions and behind the last one's data are withheld. Large-page
// devices get the special bad-block mark.
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/bb_mark_tables.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_InfinionMPF";
// The descriptor: 55 codes on an 8-bit bus (end code last), 29 on a 16-bit
// one in the same buffer.
constexpr uint32_t kEntries = 55;

}  // namespace

class BBMgr_InfinionMPF : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_InfinionMPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                      uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_InfinionMPF>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    bool BadBlocksReadNotify() override {
        const bool refused = BadBlockMgr::BadBlocksReadNotify();
        if (!refused) MapBlocks();
        return refused;
    }
    // Small-page devices keep their factory marks where the scan reads them.
    bool HasSpecialBBmark() override { return m_mainarea_sz_words > 512 && m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~BBMgr_InfinionMPF() override {
        dbgprintf("BBMgr_InfinionMPF: dtor\n");
        FreeHostBuffers(m_flashapi_p);
    }

    bool MapBlocks() { return MapPartitions(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt); }
};

void BBMgr_InfinionMPF::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (!SetUpLayout(*this, api, kFile, m_dev_blocks, GapRules{true, true}, NameFamily::Imp)) return;
    if (m_special_bb_mark_p) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        return;
    }
    uint16_t* t = static_cast<uint16_t*>(api->HostBufGet(kEntries * 2));
    if (!t) return;  // no descriptor: the factory marks are read the default way
    for (uint32_t k = 0; k < kEntries; ++k) t[k] = mark_table::kIgnore;
    if (m_dev_word_size == 1) {
        t[0] = t[52] = t[53] = mark_table::kLowByte;
        t[54] = mark_table::kEnd;
    } else {
        t[0] = t[26] = t[27] = mark_table::kWord;
        t[28] = mark_table::kEnd;
    }
    m_special_bb_mark_p = t;
}

namespace {
BBSchemeRecord gRecord = {"Infinion Multiple Partitions style", "..\\BBMgr_InfinionMPF.cpp", 136,
                          &BBMgr_InfinionMPF::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_InfinionMPF = {QueryBBScheme, &gRecord._BBDummy};
