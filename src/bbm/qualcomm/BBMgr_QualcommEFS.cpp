#include "bbm/qualcomm/BBMgr_QualcommEFS.h"

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_QualcommEFS";
}  // namespace

BBMgr_QualcommEFS::BBMgr_QualcommEFS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                     uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                     FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                     uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                     uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() {
    dbgprintf("BBMgr_QualcommEFS: dtor\n");
    partition_walk::FreeMaps(m_blk_map_p, m_flashapi_p);
}

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_QualcommEFS>(params);
}

void BBMgr_QualcommEFS::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!ReadLayout(m_flashapi_p, kFile)) return;
    if (!partition_walk::GetMaps(m_blk_map_p, m_flashapi_p, kFile, m_dev_blocks)) return;
    WithholdBetween(m_flashapi_p, m_dev_blocks);
}

void BBMgr_QualcommEFS::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    TranslateLayout(m_flashapi_p, kFile, logical, phys, m_dev_blocks);
}

bool BBMgr_QualcommEFS::BadBlocksReadNotify() { return NotifyWith(SocketCheck::FsStartAndPadding); }

bool BBMgr_QualcommEFS::NotifyWith(SocketCheck check) {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool refused = FailShortSockets(m_flashapi_p, check, m_bad_blk_tbl_p, m_bad_blk_cnt);
    if (!refused) MapBlocks();
    return refused;
}

void BBMgr_QualcommEFS::MapBlocks() {
    MapLayout(m_flashapi_p, m_bad_blk_tbl_p, m_bad_blk_cnt, NumBlocksProgGet(), m_dev_blocks, false);
}

namespace {
BBSchemeRecord gRecord = {"Qualcomm MSM6100 EFS style", "..\\BBMgr_QualcommEFS.cpp", 9, &BBMgr_QualcommEFS::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_QualcommEFS = {QueryBBScheme, &gRecord._BBDummy};
