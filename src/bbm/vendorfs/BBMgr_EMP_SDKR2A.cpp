#include "bbm/vendorfs/BBMgr_EMP_SDKR2A.h"

#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_EMP_SDKR2A";
constexpr uint32_t kMarkCodes = 9;
// Spare units 0, 1 and 5 are compared whole, combined with AND over the
// sockets; the same on 8- and 16-bit devices. 15 ends the template.
constexpr uint16_t kMarkTemplate[] = {3, 3, 0, 0, 0, 3, 15};
}  // namespace

BBMgr_EMP_SDKR2A::BBMgr_EMP_SDKR2A(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                   uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                   uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                   uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                   uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgr_EMP_SDKR2A::~BBMgr_EMP_SDKR2A() {
    dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n");
    if (m_special_bbmark) m_flashapi_p->HostBufFree(m_special_bbmark);
    m_special_bbmark = nullptr;
}

BadBlockMgr* BBMgr_EMP_SDKR2A::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_EMP_SDKR2A>(params);
}

void BBMgr_EMP_SDKR2A::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (m_special_bbmark) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        Raise(553, __LINE__, kFile, "device\tdata width specified niether 16\tnor\t8!?");
        return;
    }
    auto* codes = static_cast<uint16_t*>(m_flashapi_p->HostBufGet(kMarkCodes * sizeof(uint16_t)));
    if (!codes) return;
    for (uint32_t i = 0; i < kMarkCodes; ++i) codes[i] = 0;
    for (uint32_t i = 0; i < sizeof kMarkTemplate / sizeof kMarkTemplate[0]; ++i) codes[i] = kMarkTemplate[i];
    m_special_bbmark = codes;
}

void BBMgr_EMP_SDKR2A::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = logical;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = SkipWalk(i, logical, 0);
        if (phys[i] >= m_dev_blocks) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
    }
}

uint32_t BBMgr_EMP_SDKR2A::NumBlocksProgGet() {
    // Unsigned as in the plain skip scheme: an allowance above the device
    // leaves the image's count and the walk reports what does not fit.
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t BBMgr_EMP_SDKR2A::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_EMP_SDKR2A::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                   ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

bool BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool refused = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        for (uint32_t n = 0; n < m_bad_blk_cnt[i]; ++n) {
            const uint32_t b = m_bad_blk_tbl_p[i][n].BlockNum;
            if (b > 1) continue;
            char line[64];
            std::snprintf(line, sizeof line,
                          b == 0 ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n", i + 1);
            m_flashapi_p->Post2EvtLog(line);
            if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 0) == 0) refused = true;
        }
    }
    return refused;
}

bool BBMgr_EMP_SDKR2A::HasSpecialBBmark() { return true; }

uint16_t* BBMgr_EMP_SDKR2A::GetSpecialBBmark() { return m_special_bbmark; }

namespace {
BBSchemeRecord gRecord = {"EMP File System for SDKR2A", "..\\BBMgr_EMP_SDKR2A.cpp", 146,
                          &BBMgr_EMP_SDKR2A::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_EMP_SDKR2A = {QueryBBScheme, &gRecord._BBDummy};
