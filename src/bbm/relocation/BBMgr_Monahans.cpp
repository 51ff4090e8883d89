#include "bbm/relocation/BBMgr_Monahans.h"

#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/spare_codes.h"
#include "bbm/relocation/relocation_table.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Monahans";
const char kReservedFeature[] = "MON: Number of Reserved blocks";
const char kNextFeature[] = "MON: Next Block of Reserved Area";
const char kForceFillFeature[] = "MON: Force filling FF to reserved bad block tables";
// Block 0's last pages kept for bad-block tables, the table page among them.
constexpr uint32_t kTablePages = 24;
}  // namespace

BBMgr_Monahans::BBMgr_Monahans(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                               uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Monahans("BBMgr_Monahans", devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api,
                     dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgr_Monahans::BBMgr_Monahans(const char* consoleName, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                               uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                               uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                  dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_reserved_blks(16),
      m_next_reserved_blk(devBlocks),
      m_update_ecc(false),
      m_force_fill_ff(false),
      m_replace_blk_p{},
      m_table_page_p{},
      m_console_name(consoleName) {}

BBMgr_Monahans::~BBMgr_Monahans() {
    reloc::ReleaseSocketBuffers(m_flashapi_p, m_replace_blk_p, m_table_page_p);
    dbgprintf("%s: dtor\n", m_console_name);
}

BadBlockMgr* BBMgr_Monahans::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Monahans>(params); }

bool BBMgr_Monahans::TablePageCodeFits() {
    return MonahansSectorCodeSpareBytes(m_mainarea_sz_bytes) <= m_spare_sz_bytes;
}

void BBMgr_Monahans::PutTablePageCode(uint8_t* page) {
    PutMonahansSectorCodes(page, m_mainarea_sz_bytes, uint8_t(m_dev_word_size));
}

void BBMgr_Monahans::Initialize() {
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_console_name, int(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    ReadFeaturesAfterBase();

    if (m_spare_sz_bytes != 64) {
        Raise(553, __LINE__, kFile, "Only Large page devices supportted by this BBM now");
        return;
    }
    m_reserved_blks = 16;
    char why[reloc::kWhyBytes];
    if (!reloc::ReadPoolSize(api, kReservedFeature, m_dev_blocks, m_reserved_blks, why)) {
        Raise(553, __LINE__, kFile, why);
        return;
    }
    if (reloc::TableBytes(m_reserved_blks) >= m_mainarea_sz_bytes) {
        Raise(553, __LINE__, kFile, "No Enough space for the BB table\n");
        return;
    }
    dbgprintf("Number of Reserved blocks=#%d\n", int(m_reserved_blks));

    uint32_t v = 0;
    m_update_ecc = api->SFValueGet(m_spec_func_spare_area_type, &v) && v != 0;
    if (m_update_ecc) dbgprintf("Need to Update ECC field\n");
    ReadFeaturesAfterSpareArea();
    // The code fields are laid out for main areas of up to 2048 bytes; a
    // larger page would have them run past the 64-byte spare area.
    if (m_update_ecc && !TablePageCodeFits()) {
        Raise(553, __LINE__, kFile, "The ECC of the BB table page does not fit this page size");
        return;
    }

    v = 0;
    m_force_fill_ff = api->SFValueGet(kForceFillFeature, &v) && v == 1;

    // Where the replacements counted down from here land is checked per
    // socket, once its bad blocks are known.
    v = m_next_reserved_blk;
    if (api->SFValueGet(kNextFeature, &v)) m_next_reserved_blk = v;

    if (!reloc::ClaimPoolAndBuffers(api, m_dev_blocks, m_reserved_blks, m_replace_blk_p, m_table_page_p,
                                    m_page_sz_bytes)) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return;
    }
}

bool BBMgr_Monahans::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_replace_blk_p[0]) return false;  // Initialize did not finish
    bool refused = false;
    const uint32_t n_max = m_reserved_blks;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const BadBlkTable* list = m_bad_blk_tbl_p[i];
        const uint32_t n = m_bad_blk_cnt[i];
        if (n > n_max) {
            reloc::ReplaceByThemselves(list, n, n_max, m_replace_blk_p[i]);
            if (reloc::FailOverfullSocket(m_flashapi_p, i, n, n_max)) refused = true;
            continue;
        }
        reloc::ReplaceDownward(list, n, m_next_reserved_blk, m_replace_blk_p[i]);
        const reloc::SocketCheck landed = reloc::CheckLandings(m_flashapi_p, i, list, n, n_max, m_replace_blk_p[i],
                                                               NumBlocksProgGet(), m_dev_blocks, kNextFeature,
                                                               m_next_reserved_blk);
        if (landed != reloc::kSocketServed) {
            if (landed == reloc::kFailureRefused) refused = true;
            continue;
        }
        reloc::WriteTablePage(m_table_page_p[i], m_page_sz_bytes, m_dev_word_size, list, m_replace_blk_p[i], n,
                              m_next_reserved_blk - n_max);
    }
    return refused;
}

void BBMgr_Monahans::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Monahans::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
    if (!phys) return;
    if (!reloc::TranslateSockets(m_bad_blk_tbl_p, m_bad_blk_cnt, m_replace_blk_p, m_reserved_blks, logical,
                                 m_dev_blocks, phys))
        Raise(40, __LINE__, kFile, nullptr);
}

uint32_t BBMgr_Monahans::NumBlocksProgGet() {
    const uint32_t below = m_dev_blocks - m_reserved_blks;
    return m_img_blocks < below ? m_img_blocks : below;
}

uint32_t BBMgr_Monahans::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Monahans::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    const reloc::PageStart start =
        reloc::StartSchemePage(*this, block, page, mode, data, info, NumBlocksProgGet(), m_pages_per_blk);
    if (start == reloc::kPageOutside) Raise(40, __LINE__, kFile, nullptr);
    if (start != reloc::kPageServed) return;
    if (block != 0 || !data[0]) return;

    const uint32_t last = m_pages_per_blk - 1;
    // Blocks of fewer than 24 pages keep every page but the last for tables.
    const uint32_t firstTable = m_pages_per_blk > kTablePages ? m_pages_per_blk - kTablePages : 0;
    if (page == last) {
        if (!m_table_page_p[0]) return;
        mode = DATA_PER_SOCKET;
        reloc::CompleteTablePages(m_table_page_p, data[0], uint32_t(reloc::TableBytes(m_reserved_blks)),
                                  m_page_sz_bytes, data);
        if (m_update_ecc)
            for (int i = 0; i < MAX_SOCKET_NUM; ++i) PutTablePageCode(m_table_page_p[i]);
    } else if (page >= firstTable && m_force_fill_ff) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    }
}

void BBMgr_Monahans::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    reloc::BasePageForRead(*this, block, page, data, info);
}

namespace {
BBSchemeRecord gRecord = {"Monahans BBM", "..\\BBMgr_Monahans.cpp", 108, &BBMgr_Monahans::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Monahans = {QueryBBScheme, &gRecord._BBDummy};
