// "Multiple Parition Skip for MLC": the Infinion partition layout (withheld
// gaps, per-partition skip maps) under the "QMP Partition" features, with
// the special bad-block mark always on and user-extendable, and erased
// image pages left out while programming: an MLC page is best left unwritten
// rather than written with 0xFF.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_SkipMPF_MLC";
constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kProgramOp = 3;

}  // namespace

class BBMgr_SkipMPF_MLC : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_SkipMPF_MLC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                      uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_blank_page_p(new (std::nothrow) uint8_t[m_page_sz_bytes]) {
        if (m_blank_page_p) std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_SkipMPF_MLC>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override {
        const bool refused = BadBlockMgr::BadBlocksReadNotify();
        if (!refused) MapBlocks();
        return refused;
    }
    bool HasSpecialBBmark() override { return m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~BBMgr_SkipMPF_MLC() override {
        dbgprintf("BBMgr_SkipMPF_MLC: dtor\n");
        FreeHostBuffers(m_flashapi_p);
        delete[] m_blank_page_p;
    }

    bool MapBlocks() { return MapPartitions(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt); }

private:
    uint8_t* m_blank_page_p;
};

void BBMgr_SkipMPF_MLC::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!SetUpLayout(*this, m_flashapi_p, kFile, m_dev_blocks, GapRules{true, true})) return;
    BuildQmpMarkTable(m_flashapi_p, kFile, kMarkEntries, m_dev_word_size, m_mainarea_sz_words);
}

void BBMgr_SkipMPF_MLC::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                    ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data || !data[0] || !m_blank_page_p || !m_flashapi_p) return;
    const uint32_t* op = m_flashapi_p->OpModeGet();
    if (!op || *op != kProgramOp || std::memcmp(data[0], m_blank_page_p, m_page_sz_bytes) != 0) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", int(block), int(page));
}

namespace {
BBSchemeRecord gRecord = {"Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC.cpp", 153,
                          &BBMgr_SkipMPF_MLC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_SkipMPF_MLC = {QueryBBScheme, &gRecord._BBDummy};
