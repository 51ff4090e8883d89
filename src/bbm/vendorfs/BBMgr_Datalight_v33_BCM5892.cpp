#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/vendorfs/BBMgr_Datalight_v33.h"
#include "bbm/vendorfs/ffx33_codes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Datalight_v33_BCM5892";
}  // namespace

BBMgrDatalight_v33_BCM5892::BBMgrDatalight_v33_BCM5892(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                                       uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                                       FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                                       uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                                       uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgrDatalight_v33(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_ecc_pos(32) {
    dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
}

BBMgrDatalight_v33_BCM5892::~BBMgrDatalight_v33_BCM5892() { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

BadBlockMgr* BBMgrDatalight_v33_BCM5892::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgrDatalight_v33_BCM5892>(params);
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
    dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    BBMgrDatalight_v33::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    m_ecc_pos = m_mainarea_sz_bytes == 512 ? 8 : 32;
    // The sector codes (3 bytes each) and the 2-byte spare code follow each
    // other from the position on; all of them must stay in the spare area.
    const int64_t last = int64_t(m_spare_sz_bytes) - int64_t(m_mainarea_sz_bytes / 512) * 3 - 2;
    char msg[112];
    uint32_t v = 0;
    if (api->SFValueGet("ECC store from", &v)) {
        if (int64_t(v) <= last) {
            m_ecc_pos = uint16_t(v);
        } else {
            std::snprintf(msg, sizeof msg, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                          int(v), int(last));
            api->Post2EvtLog(msg);
        }
    }
    std::snprintf(msg, sizeof msg, "ECC result store from #%d byte of spare area, 0 based.\n", int(m_ecc_pos));
    api->Post2EvtLog(msg);
}

bool BBMgrDatalight_v33_BCM5892::BadBlocksReadNotify() { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

void BBMgrDatalight_v33_BCM5892::PatchSpare(uint8_t* page) {
    const uint32_t main = m_mainarea_sz_bytes, spare = m_spare_sz_bytes;
    static const uint8_t kMarker[4] = {0x42, 0x64, 0xD9, 0x12};
    uint32_t protectedBytes = 32;
    if (main != 512 && main != 2048) {
        Raise(553, __LINE__, kFile, "Page size note supported yet!\n");
        return;
    }
    const uint32_t sectors = main / 512;
    if (main == 512) protectedBytes = 8;
    if (spare < protectedBytes || uint32_t(m_ecc_pos) + 3 * sectors + 2 > spare) return;
    if (!BBMgr_SwapEndian(page, 0, nullptr, 0)) return;
    uint8_t* sp = page + main;
    if (main == 512) {
        for (int i = 0; i < 4; ++i) sp[i] = kMarker[i];
        sp[4] = 0x0F;
    } else {
        sp[1] = 0x0F;
        for (int i = 0; i < 4; ++i) sp[2 + i] = kMarker[i];
    }
    for (uint32_t k = 0; k < sectors; ++k) {
        const uint32_t e = ffx33::NANDCalcSwEcc(page + 512 * k, 512);
        for (uint32_t i = 0; i < 3; ++i) sp[m_ecc_pos + 3 * k + i] = uint8_t(~(e >> (8 * i)));
    }
    uint8_t block[512];
    for (uint32_t i = 0; i < 512; ++i) block[i] = i < protectedBytes ? sp[i] : 0xFF;
    const uint32_t e2 = ffx33::NANDCalcSwEcc(block, 512);
    const uint32_t p = m_ecc_pos + 3 * sectors;
    sp[p] = uint8_t(~e2);
    sp[p + 1] = uint8_t((~(e2 >> 12) & 0x0Fu) | ((~(e2 >> 16) & 0x0Fu) << 4));
    BBMgr_SwapEndian(page, 0, nullptr, 0);
}

void BBMgrDatalight_v33_BCM5892::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                             ImagePageInfo& info) {
    BBMgrDatalight_v33::PageDataGet(block, page, mode, data, info);
    if (!data || mode != DATA_PER_SOCKET || !IsHeaderPage(block, page)) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (data[s]) PatchSpare(data[s]);
}

namespace {
BBSchemeRecord gRecord = {"FlashFX Pro 3.3 with BCM5892", "..\\BBMgr_Datalight_v33_BCM5892.cpp", 208,
                          &BBMgrDatalight_v33_BCM5892::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v33_BCM5892 = {QueryBBScheme, &gRecord._BBDummy};
