// "MPF IECC": partitions skip-mapped per socket, with the partition checks,
// listings and mark table of the MECC scheme but no bad-block table; it
// tells the algorithm that the device's on-chip ECC is on for the blocks
// from "Internal ECC Starting Block #" on and off below.
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/imx_bbt.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_MPF_IECC";
constexpr int kEccOnAllSockets = 15;
// Without the feature no block is expected to carry on-chip ECC.
constexpr uint32_t kNoOnChipEcc = 0xFFFFFFFFu;

}  // namespace

class BBMgr_MPF_IECC : public BBMgr_Qualcomm, public ImxTablePartitions {
public:
    BBMgr_MPF_IECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MPF_IECC>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (logical > m_dev_blocks - 1) {
            Raise(552, __LINE__, kFile, "Wrong Block # Passed In");
            return;
        }
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        MapBlocks();
        LogPartitionTables(m_flashapi_p, m_bad_blk_tbl_p, m_bad_blk_cnt, m_dev_blocks);
        return false;
    }
    bool HasSpecialBBmark() override { return m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    int BB_QueryStyle() override { return 2; }
    int BB_TableQueryPage(int idx, int& block, int& page) override {
        return TableQueryPage(idx, m_dev_blocks, block, page);
    }
    int QueryExpOnChipECCState(int block) override {
        return uint32_t(block) >= m_iecc_start_blk ? kEccOnAllSockets : 0;
    }
    ~BBMgr_MPF_IECC() override {
        dbgprintf("BBMgr_MPF_IECC: dtor\n");
        FreeTableBuffers(m_flashapi_p);
    }

    bool MapBlocks() {
        const partition_walk::Reporter r{m_flashapi_p, kFile, "Not enough blocks in partition %d on DUT%d \n",
                                         m_dev_blocks};
        return MapImx(r, m_bad_blk_tbl_p, m_bad_blk_cnt, m_max_partitions);
    }

private:
    static const Style kStyle;
    uint32_t m_iecc_start_blk = kNoOnChipEcc;
    uint32_t m_dbg_level = 1;
};

const ImxTablePartitions::Style BBMgr_MPF_IECC::kStyle = {kFile, true,
                                                           "device data width specified nither 16 nor 8!?"};

void BBMgr_MPF_IECC::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    if (!api) return;
    api->SFValueGet("Debug Messages in Eventlog", &m_dbg_level);
    api->SFValueGet("Internal ECC Starting Block #", &m_iecc_start_blk);
    char msg[100];
    std::snprintf(msg, sizeof msg, "BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d", __DATE__,
                  __TIME__, int(m_iecc_start_blk), int(m_dbg_level));
    api->Post2EvtLog(msg);
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        Raise(553, __LINE__, kFile, kStyle.width_msg);
        return;
    }
    if (!GetTableBuffers(api, kStyle, m_page_sz_bytes, m_dev_blocks, "Malloc is not successful.")) return;
    if (!ReadOrderedPartitions(*this, api, kStyle, m_dev_blocks)) return;
    FlagPartitionBlocks(api, m_dev_blocks, m_max_partitions, false);
    if (!GetMaps(api, kFile, m_dev_blocks, "Malloc is not successful.")) return;
    BuildImxMarkTable(api, kStyle, m_dev_word_size, m_mainarea_sz_words);
}

namespace {
BBSchemeRecord gRecord = {"MPF IECC", "..\\BBMgr_MPF_IECC.cpp", 257, &BBMgr_MPF_IECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MPF_IECC = {QueryBBScheme, &gRecord._BBDummy};
