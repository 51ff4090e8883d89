#include "bbm/qualcomm/BBMgr_QualcommMPF.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_QualcommMPF";
}  // namespace

BBMgr_QualcommMPF::BBMgr_QualcommMPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                     uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                     FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                     uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                     uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() {
    dbgprintf("BBMgr_QualcommMPF: dtor\n");
    FreeHostBuffers(m_flashapi_p);
}

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_QualcommMPF>(params);
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!SetUpLayout(*this, m_flashapi_p, kFile, m_dev_blocks, GapRules{true, true})) return;
    BuildQmpMarkTable(m_flashapi_p, kFile, m_spare_sz_bytes, m_dev_word_size, m_mainarea_sz_words);
}

void BBMgr_QualcommMPF::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    TranslateFromMaps(logical, phys, m_dev_blocks);
}

uint32_t BBMgr_QualcommMPF::NumBlocksProgGet() { return m_dev_blocks; }

bool BBMgr_QualcommMPF::BadBlocksReadNotify() {
    const bool refused = BadBlockMgr::BadBlocksReadNotify();
    if (!refused) MapBlocks();
    return refused;
}

bool BBMgr_QualcommMPF::HasSpecialBBmark() { return m_special_bb_mark_p != nullptr; }

uint16_t* BBMgr_QualcommMPF::GetSpecialBBmark() { return m_special_bb_mark_p; }

bool BBMgr_QualcommMPF::MapBlocks() {
    return MapPartitions(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt,
                         "Not enough blocks in partition %d on SKT %d \n");
}

namespace {
BBSchemeRecord gRecord = {"Qualcomm Multiple Partition style", "..\\BBMgr_QualcommMPF.cpp", 26,
                          &BBMgr_QualcommMPF::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_QualcommMPF = {QueryBBScheme, &gRecord._BBDummy};
