#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/vendorfs/BBMgr_Datalight_v41.h"
#include "platform/ose.h"

BBMgrDatalight_v41_OMAP::BBMgrDatalight_v41_OMAP(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                                 uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                                 FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                                 uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                                 uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgrDatalight_v3(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                        dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_ecc_pos(2),
      m_omap_ecc_blk_cnt(4) {
    dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
}

BBMgrDatalight_v41_OMAP::~BBMgrDatalight_v41_OMAP() { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

BadBlockMgr* BBMgrDatalight_v41_OMAP::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgrDatalight_v41_OMAP>(params);
}

void BBMgrDatalight_v41_OMAP::Initialize() {
    dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    uint32_t v = 0;
    m_omap_ecc_blk_cnt = 4;
    if (api->SFValueGet("OMAP ECC Block Cnt", &v)) m_omap_ecc_blk_cnt = v;

    m_ecc_pos = 2;
    char msg[112];
    if (api->SFValueGet("ECC store from", &v)) {
        const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(m_mainarea_sz_bytes / 512) * 3;
        if (int64_t(v) < limit) {
            m_ecc_pos = uint16_t(v);
        } else {
            std::snprintf(msg, sizeof msg, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                          int(v), int(limit - 1));
            api->Post2EvtLog(msg);
        }
    }
    std::snprintf(msg, sizeof msg, "OMAP ECC result store from #%d byte of spare area, 0 based.\n", int(m_ecc_pos));
    api->Post2EvtLog(msg);
}

bool BBMgrDatalight_v41_OMAP::BadBlocksReadNotify() { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

void BBMgrDatalight_v41_OMAP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                          ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
    if (!data || block < m_bmp_logical_blk || page != 0) return;
    uint32_t copy = 0;
    if (!BmpCopyOf(block, copy)) return;
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = m_bmp_page_p[s][copy];
        data[s] = buf;
        if (!buf || m_spare_sz_bytes < 4 || !BBMgr_SwapEndian(buf, 0, nullptr, 0)) continue;
        buf[m_mainarea_sz_bytes + 3] = 0x00;
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
    }
}

int BBMgrDatalight_v41_OMAP::QueryExpOnChipECCState(int block) {
    return block < int(m_omap_ecc_blk_cnt) ? 0 : 15;
}

namespace {
BBSchemeRecord gRecord = {"FlashFX Pro 4.1 with OMAP", "..\\BBMgr_Datalight_v41_OMAP.cpp", 212,
                          &BBMgrDatalight_v41_OMAP::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v41_OMAP = {QueryBBScheme, &gRecord._BBDummy};
