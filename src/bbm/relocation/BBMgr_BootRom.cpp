// "Boot Rom": the Monahans relocation table in the last page of block 0,
// always protected by the boot ROM's BCH parity, with the reserve pool given
// by the shared "RBA area" features and replacements counted downward from
// the top of the pool or upward from its start ("Reserved block direction").
//
// The last N blocks of the device are never programmed, wherever the pool
// starts. Only 2048 + 64-byte pages are served: the parity covers the main
// area and the first 32 spare bytes.
#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/spare_codes.h"
#include "bbm/relocation/relocation_table.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_BootRom";
}  // namespace

class BBMgr_BootRom : public BadBlockMgr {
public:
    BBMgr_BootRom(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                  uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                  uint32_t bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_rba_blocks(2 * devBlocks / 100),
          m_rba_top(devBlocks),
          m_rba_start(devBlocks - 2 * devBlocks / 100),
          m_boot_rom_ecc(true),
          m_rba_downward(true),
          m_replace_blk_p{},
          m_table_page_p{} {}
    ~BBMgr_BootRom() override {
        reloc::ReleaseSocketBuffers(m_flashapi_p, m_replace_blk_p, m_table_page_p);
        dbgprintf("BBMgr_BootRom: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_BootRom>(params); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override {
        const uint32_t below = m_dev_blocks - m_rba_blocks;
        return m_img_blocks < below ? m_img_blocks : below;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        reloc::BasePageForRead(*this, block, page, data, info);
    }

    // A listed bad block goes to its replacement, any other block to itself;
    // error 40 for a result past the device, active socket or not.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
        if (!phys) return;
        if (!reloc::TranslateSockets(m_bad_blk_tbl_p, m_bad_blk_cnt, m_replace_blk_p, m_rba_blocks, logical,
                                     m_dev_blocks, phys))
            Raise(40, __LINE__, kFile, nullptr);
    }

private:
    uint32_t m_rba_blocks;
    uint32_t m_rba_top;
    uint32_t m_rba_start;
    bool m_boot_rom_ecc;
    bool m_rba_downward;
    uint32_t* m_replace_blk_p[MAX_SOCKET_NUM];
    uint8_t* m_table_page_p[MAX_SOCKET_NUM];
};

void BBMgr_BootRom::Initialize() {
    dbgprintf("BBMgr_BootRom::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;

    if (m_spare_sz_bytes != 64) {
        Raise(553, __LINE__, kFile, "Only Large page devices supportted by this BBM now");
        return;
    }
    // The parity reads the first 2080 bytes of the page.
    if (m_mainarea_sz_bytes != kBootRomMainBytes) {
        Raise(553, __LINE__, kFile, "The ECC of the BB table page does not fit this page size");
        return;
    }
    char why[reloc::kWhyBytes];
    if (!reloc::ReadPoolSize(api, m_spec_func_RBA_size, m_dev_blocks, m_rba_blocks, why)) {
        Raise(553, __LINE__, kFile, why);
        return;
    }
    if (reloc::TableBytes(m_rba_blocks) >= m_mainarea_sz_bytes) {
        Raise(553, __LINE__, kFile, "No Enough space for the BB table\n");
        return;
    }
    dbgprintf("Number of Reserved blocks=#%d\n", int(m_rba_blocks));

    uint32_t v = 1;
    if (api->SFValueGet("Reserved block direction", &v)) m_rba_downward = v == 1;

    m_rba_start = m_dev_blocks - m_rba_blocks;
    v = m_rba_start;
    if (api->SFValueGet(m_spec_func_RBA_start, &v)) {
        m_rba_start = v;
        if (uint64_t(v) + m_rba_blocks < m_dev_blocks) m_rba_top = v + m_rba_blocks;
    }
    // Where the replacements land is checked per socket once its bad
    // blocks are known.

    if (!reloc::ClaimPoolAndBuffers(api, m_dev_blocks, m_rba_blocks, m_replace_blk_p, m_table_page_p,
                                    m_page_sz_bytes)) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return;
    }
}

bool BBMgr_BootRom::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_replace_blk_p[0]) return false;  // Initialize did not finish
    bool refused = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const BadBlkTable* list = m_bad_blk_tbl_p[i];
        const uint32_t n = m_bad_blk_cnt[i];
        dbgprintf("m_usBadBlkFound[skt] %d", int(m_bad_blk_found[i]));
        if (n > m_rba_blocks) {
            reloc::ReplaceByThemselves(list, n, m_rba_blocks, m_replace_blk_p[i]);
            if (reloc::FailOverfullSocket(m_flashapi_p, i, n, m_rba_blocks)) refused = true;
            continue;
        }
        if (m_rba_downward)
            reloc::ReplaceDownward(list, n, m_rba_top, m_replace_blk_p[i]);
        else
            reloc::ReplaceUpward(list, n, m_rba_start, m_replace_blk_p[i]);
        // A replacement past the device or on a block the image programs
        // itself would lose data: that socket fails.
        const reloc::SocketCheck landed =
            reloc::CheckLandings(m_flashapi_p, i, list, n, m_rba_blocks, m_replace_blk_p[i], NumBlocksProgGet(),
                                 m_dev_blocks, m_spec_func_RBA_start, m_rba_start);
        if (landed != reloc::kSocketServed) {
            if (landed == reloc::kFailureRefused) refused = true;
            continue;
        }
        reloc::WriteTablePage(m_table_page_p[i], m_page_sz_bytes, m_dev_word_size, list, m_replace_blk_p[i], n,
                              m_rba_top - m_rba_blocks);
    }
    return refused;
}

void BBMgr_BootRom::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    const reloc::PageStart start =
        reloc::StartSchemePage(*this, block, page, mode, data, info, NumBlocksProgGet(), m_pages_per_blk);
    if (start == reloc::kPageOutside) Raise(40, __LINE__, kFile, nullptr);
    if (start != reloc::kPageServed) return;
    if (block != 0 || page != m_pages_per_blk - 1 || !data[0] || !m_table_page_p[0]) return;
    mode = DATA_PER_SOCKET;
    reloc::CompleteTablePages(m_table_page_p, data[0], uint32_t(reloc::TableBytes(m_rba_blocks)), m_page_sz_bytes,
                              data);
    if (m_boot_rom_ecc)
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) PutBootRomParity(m_table_page_p[i], uint8_t(m_dev_word_size));
}

namespace {
BBSchemeRecord gRecord = {"Boot Rom", "..\\BBMgr_BootRom.cpp", 225, &BBMgr_BootRom::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_BootRom = {QueryBBScheme, &gRecord._BBDummy};
