#include "bbm/qualcomm/BBMgr_GenericMPF.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_GenericMPF";
}  // namespace

BBMgr_GenericMPF::BBMgr_GenericMPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                   uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                   uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                   uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                   uint32_t bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgr_GenericMPF::~BBMgr_GenericMPF() {
    dbgprintf("BBMgr_GenericMPF: dtor\n");
    FreeHostBuffers(m_flashapi_p);
}

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_GenericMPF>(params);
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!ReadPartitions(*this, m_flashapi_p, kFile, m_dev_blocks)) return;
    if (!FlagDataBlocks(m_flashapi_p, kFile, m_dev_blocks)) return;
    if (!GetMaps(m_flashapi_p, kFile, m_dev_blocks)) return;
    BuildShortMarkTable(m_flashapi_p, kFile, m_dev_word_size);
}

void BBMgr_GenericMPF::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    TranslateFromMaps(logical, phys, m_dev_blocks);
}

uint32_t BBMgr_GenericMPF::NumBlocksProgGet() { return m_dev_blocks; }

bool BBMgr_GenericMPF::BadBlocksReadNotify() {
    const bool refused = BadBlockMgr::BadBlocksReadNotify();
    if (!refused) MapBlocks();
    return refused;
}

bool BBMgr_GenericMPF::HasSpecialBBmark() { return m_mainarea_sz_words <= 512 && m_special_bb_mark_p; }

uint16_t* BBMgr_GenericMPF::GetSpecialBBmark() { return m_special_bb_mark_p; }

bool BBMgr_GenericMPF::MapBlocks() {
    return MapPartitions(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt);
}

namespace {
BBSchemeRecord gRecord = {"Generic Multiple Partition", "..\\BBMgr_GenericMPF.cpp", 116,
                          &BBMgr_GenericMPF::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GenericMPF = {QueryBBScheme, &gRecord._BBDummy};
