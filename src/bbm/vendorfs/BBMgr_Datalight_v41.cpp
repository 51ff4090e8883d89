#include "bbm/vendorfs/BBMgr_Datalight_v41.h"

#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Datalight_v41";
}  // namespace

BBMgrDatalight_v41::BBMgrDatalight_v41(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                       uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                       uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                       uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                       uint32_t bbMarkOffset)
    : BBMgrDatalight_v3(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                        dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_ecc1_pos(12),
      m_ecc2_pos(8),
      m_blk_status_pos(7),
      m_hw_ecc(false),
      m_header_ecc(true) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgrDatalight_v41>(params);
}

void BBMgrDatalight_v41::Initialize() {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    const uint32_t spare = m_spare_sz_bytes;

    m_ecc1_pos = 12;
    m_ecc2_pos = 8;
    uint32_t v = 0;
    if (api->SFValueGet("ECC1 store from", &v) && spare >= 3 && v <= spare - 3) m_ecc1_pos = uint16_t(v);
    if (api->SFValueGet("ECC2 store from", &v) && spare >= 3 && v <= spare - 3) m_ecc2_pos = uint16_t(v);

    m_blk_status_pos = uint16_t(m_ecc2_pos - 1);
    if (api->SFValueGet("Hardware ECC", &v) && v == 1) {
        m_hw_ecc = true;
        m_blk_status_pos = 3;
    }
    if (api->SFValueGet("Block Status Position", &v)) m_blk_status_pos = uint16_t(v);

    char msg[112];
    if (m_hw_ecc) {
        api->Post2EvtLog("HW ECC will be used for the header.");
    } else {
        std::snprintf(msg, sizeof msg, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.",
                      int(m_ecc1_pos), int(m_ecc2_pos));
        api->Post2EvtLog(msg);
    }
    if (m_blk_status_pos < spare) {
        std::snprintf(msg, sizeof msg,
                      "Block Status is stored at #%dth byte of spare area, 0 based. will be updated",
                      int(m_blk_status_pos));
        api->Post2EvtLog(msg);
    }
    if (api->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_header_ecc = false;
}

bool BBMgrDatalight_v41::BadBlocksReadNotify() { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

void BBMgrDatalight_v41::PatchHeader(uint8_t* page) {
    const uint32_t main = m_mainarea_sz_bytes, spare = m_spare_sz_bytes;
    if (m_blk_status_pos < spare) page[main + m_blk_status_pos] = 0x0F;
    if (m_hw_ecc) return;
    if (!BBMgr_SwapEndian(page, 0, nullptr, 0)) return;
    const uint32_t d = m_ecc1_pos > m_ecc2_pos ? m_ecc1_pos - m_ecc2_pos : m_ecc2_pos - m_ecc1_pos;
    for (uint32_t k = 0; k * 512 < main && k * 512 + 512 <= main; ++k) {
        if (3 * k + 3 > d) break;  // the two copies would overlap
        const uint32_t e = ffx::DclEccGenerate(page + 512 * k, 512);
        const uint8_t code[3] = {uint8_t(e >> 14), uint8_t(e >> 6), uint8_t((e << 2) | 3u)};
        for (uint32_t pos : {uint32_t(m_ecc1_pos), uint32_t(m_ecc2_pos)})
            if (spare >= 3 && pos + 3 * k <= spare - 3)
                for (int i = 0; i < 3; ++i) page[main + pos + 3 * k + uint32_t(i)] = code[i];
    }
    BBMgr_SwapEndian(page, 0, nullptr, 0);
}

void BBMgrDatalight_v41::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
    if (!data || block < m_bmp_logical_blk || page != 0) return;
    uint32_t copy = 0;
    if (!BmpCopyOf(block, copy)) return;
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = m_bmp_page_p[s][copy];
        if (m_header_ecc && data[s]) PatchHeader(data[s]);
    }
}

namespace {
BBSchemeRecord gRecord = {"Datalight FlashFX Pro 4.1", "..\\BBMgr_Datalight_v41.cpp", 210,
                          &BBMgrDatalight_v41::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v41 = {QueryBBScheme, &gRecord._BBDummy};
