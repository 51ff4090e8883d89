#include "bbm/skip/BBMgr_ReadBack.h"

#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_ReadBack";

uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }
}  // namespace

BBMgr_ReadBack::BBMgr_ReadBack(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_read_bad_blks(false),
      m_move_read_blks(false),
      m_read_from_blk(0),
      m_total_read_blks(Smaller(m_dev_blocks, m_img_blocks)),
      m_bb_mark_std(true),
      m_special_bb_mark_p(nullptr) {}

BBMgr_ReadBack::~BBMgr_ReadBack() {
    FreeMarkDescriptor(m_flashapi_p, m_special_bb_mark_p);
    dbgprintf("BBMgr_ReadBack: dtor\n");
}

BadBlockMgr* BBMgr_ReadBack::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_ReadBack>(params); }

void BBMgr_ReadBack::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;
    api->Post2EvtLog("BBMgr_ReadBack::Initialize()\n");
    api->Post2EvtLog("\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    api->Post2EvtLog("This BBM can only be used for 'Load Master' or 'Read Job'\n");
    api->Post2EvtLog("If you machine get dead while read or verify, Please ask Kestrova Algo Engineer\n");
    api->Post2EvtLog("wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() "
                     "properly\n");
    api->Post2EvtLog("\nAnd, it's prefered to close the 'partial download' feature\n");
    api->Post2EvtLog("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n");

    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    m_read_bad_blks = false;
    m_move_read_blks = false;
    m_read_from_blk = 0;
    m_total_read_blks = Smaller(m_dev_blocks, m_img_blocks);
    m_bb_mark_std = true;

    uint32_t v = 0;
    if (api->SFValueGet("BBM RB: Read Bad Blocks", &v)) m_read_bad_blks = v != 0;
    if (api->SFValueGet("BBM RB: Move Read Blocks", &v)) m_move_read_blks = v != 0;
    if (api->SFValueGet("BBM RB: Read Chip Blocks From", &v)) {
        const uint32_t limit = m_move_read_blks ? m_dev_blocks : m_total_read_blks;
        m_read_from_blk = v < limit ? v : 0;
    }
    const uint32_t from = m_read_from_blk;
    if (api->SFValueGet("BBM RB: Total Read Blocks", &v)) {
        if (m_move_read_blks) {
            const bool fits = v != 0 && v <= m_img_blocks && uint64_t(v) + from <= m_dev_blocks;
            m_total_read_blks = Smaller(fits ? v : m_dev_blocks - from, m_img_blocks);
        } else {
            const bool fits = v != 0 && uint64_t(v) + from <= m_total_read_blks;
            m_total_read_blks = fits ? v : m_total_read_blks - from;
        }
    } else if (m_move_read_blks && uint64_t(m_total_read_blks) + from > m_dev_blocks) {
        // A moved window must not reach past the chip: the reads would
        // address blocks the device does not have.
        m_total_read_blks = m_dev_blocks - from;
    }

    uint32_t style = 0;
    if (api->SFValueGet("BBM RB: BB Mark Style", &v)) style = v;
    m_bb_mark_std = style == 0;
    if (!m_bb_mark_std) {
        // The style goes into the descriptor as the mark word's code; a value
        // that is no mark code (1..6) would make the check see no factory
        // mark, and erase would then wipe the blocks' only record of it.
        if (style > 6) {
            Raise(553, __LINE__, kFile, "'BBM RB: BB Mark Style' has bad value");
            return;
        }
        uint32_t at = 0;
        if (!api->SFValueGet("BBM RB: BB Mark Location", &at)) {
            Raise(553, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
            return;
        }
        if (at >= m_spare_sz_words) {
            Raise(553, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");
            return;
        }
        // 2 x spare words + 20 bytes: room for a code per spare word and the
        // end codes behind them.
        if (!m_special_bb_mark_p) m_special_bb_mark_p = NewMarkDescriptor(api, m_spare_sz_words + 10);
        if (!m_special_bb_mark_p) {
            Raise(553, __LINE__, kFile, "Allocation of special bad block mark failed.");
            return;
        }
        for (uint32_t k = 0; k < at; ++k) m_special_bb_mark_p[k] = 0;
        m_special_bb_mark_p[at] = uint16_t(style);
        for (uint32_t k = at + 1; k <= m_spare_sz_words; ++k) m_special_bb_mark_p[k] = 15;
        char msg[100];
        std::snprintf(msg, sizeof msg, "BB mark located at #%uth of spare area, style is 0x%X\n", unsigned(at),
                      unsigned(style));
        api->Post2EvtLog(msg);
    }
    PostSettings();
}

void BBMgr_ReadBack::PostSettings() {
    FlashProgAPI* api = m_flashapi_p;
    api->Post2EvtLog("\nAccording the default settings and/or the special feature settings, \n");
    api->Post2EvtLog("This BBM will work as below information: \n");
    if (m_read_bad_blks) {
        api->Post2EvtLog("As enabled to read the bad block, Please pay attention to the below settings:\n");
        api->Post2EvtLog("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        api->Post2EvtLog("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const unsigned f = unsigned(m_read_from_blk);
    const unsigned t = unsigned(m_total_read_blks);
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "Only blocks #%uth ~ #%uth of the chip will be read and other location of the image file is "
                  "meaningless\n",
                  f, f + t - 1);
    api->Post2EvtLog(msg);
    if (m_move_read_blks)
        std::snprintf(msg, sizeof msg, "#%uth ~ #%uth blocks of the chip will located from 0th ~ #%uth blocks of the "
                      "image file.\n", f, f + t - 1, t - 1);
    else
        std::snprintf(msg, sizeof msg,
                      "#%uth ~ #%uth blocks of the chip will located at the same location of the image file.\n", f,
                      f + t - 1);
    api->Post2EvtLog(msg);
    api->Post2EvtLog("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been "
                     "over range!\n");
}

uint32_t BBMgr_ReadBack::ChipBlock(uint32_t logical) const {
    return m_move_read_blks ? logical + m_read_from_blk : logical;
}

int BBMgr_ReadBack::SocketListing(uint32_t chipBlock) const {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!m_bad_blk_tbl_p[i]) continue;
        for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k)
            if (m_bad_blk_tbl_p[i][k].BlockNum == chipBlock) return i;
    }
    return -1;
}

void BBMgr_ReadBack::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    const uint32_t chip = ChipBlock(logical);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = chip;
    if (m_read_bad_blks) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!m_bad_blk_tbl_p[i]) continue;
        for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k) {
            if (m_bad_blk_tbl_p[i][k].BlockNum != chip) continue;
            phys[i] = 0;
            dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%u\n", i, unsigned(chip));
            break;
        }
    }
}

uint32_t BBMgr_ReadBack::NumBlocksProgGet() {
    return m_move_read_blks ? m_total_read_blks : Smaller(m_dev_blocks, m_img_blocks);
}

uint32_t BBMgr_ReadBack::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_ReadBack::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    uint8_t* p = nullptr;
    PageDataGetRead(block, page, p, info);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = p;
}

void BBMgr_ReadBack::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    data = nullptr;
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    const uint64_t windowStart = info.WindowOffset();
    // The whole page must lie inside the host's window, on both sides.
    if (page >= m_pages_per_blk || offset < windowStart ||
        offset - windowStart + m_page_sz_bytes > info.WindowBytes()) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    uint8_t* p = info.beg_data_p + size_t(offset - windowStart);

    const uint32_t f = m_read_from_blk;
    const uint32_t t = m_total_read_blks;
    if (m_move_read_blks ? block >= t : (block < f || uint64_t(block) >= uint64_t(f) + t)) {
        if (page == 0)
            dbgprintf(m_move_read_blks ? "PageDataGetRead Block #%u over range B\n"
                                       : "PageDataGetRead Block #%u over range A\n",
                      unsigned(block));
        return;
    }
    if (!m_read_bad_blks) {
        const uint32_t chip = ChipBlock(block);
        const int socket = SocketListing(chip);
        if (socket >= 0) {
            if (page == 0) dbgprintf("PageDataGetRead Bad block at dut #%d, block #%u\n", socket, unsigned(chip));
            return;
        }
    }
    data = p;
}

bool BBMgr_ReadBack::BadBlocksReadNotify() { return false; }

bool BBMgr_ReadBack::HasSpecialBBmark() { return !m_bb_mark_std; }

uint16_t* BBMgr_ReadBack::GetSpecialBBmark() { return m_special_bb_mark_p; }

namespace {
BBSchemeRecord gRecord = {"BBM_ReadBack", "..\\BBMgr_ReadBack.cpp", 140, &BBMgr_ReadBack::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_ReadBack = {QueryBBScheme, &gRecord._BBDummy};
