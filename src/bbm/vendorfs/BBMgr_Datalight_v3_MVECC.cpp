// "FlashFX Pro 3.0 with MarvelECC": the FlashFX 3.0 layout for controllers
// that check the BMP pages with the 6-byte Monahans code. The map is built
// by one walk from the device top: bad top blocks, then the BMP pair, then
// the replacements below it, so no block above the pair replaces anything.
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/spare_codes.h"
#include "bbm/vendorfs/ffx_layout.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Datalight_v3_MVECC";
}  // namespace

class BBMgrDatalight_v3MVECC : public FfxBmpLayout {
public:
    BBMgrDatalight_v3MVECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                           uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                           uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : FfxBmpLayout(kFile, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                       dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}
    ~BBMgrDatalight_v3MVECC() override { dbgprintf("BBMgrDatalight_v3MVECC: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgrDatalight_v3MVECC>(params);
    }

    void Initialize() override {
        InitializeReservedLayout();
        if (!m_initialized) return;
        // The sector codes sit at spare bytes 40 + 6 per sector; a smaller
        // spare area would have them written past the page.
        if (MonahansSectorCodeSpareBytes(m_mainarea_sz_bytes) > m_spare_sz_bytes) {
            Raise(553, __LINE__, kFile, "The ECC of the BMP page does not fit this page size");
            return;
        }
    }

    bool BMPBufferGenerate() override {
        std::vector<uint32_t> entries(MapEntries() ? MapEntries() : 1);
        const ffx::MapView map{entries.data(), uint32_t(entries.size())};
        bool refused = false;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_bmp_phys_blk[s] = ffx::TopWalkMap(m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], m_dev_blocks, m_rba_blocks,
                                                map, 0, false);
            if (!CheckSocketFits(s, m_bad_blk_cnt[s])) refused = true;
            WriteBothCopies(s, PlainFields(), entries.data(), MapEntries());
            for (uint8_t* page : m_bmp_page_p[s])
                PutMonahansSectorCodes(page, m_mainarea_sz_bytes, uint8_t(m_dev_word_size));
        }
        return refused;
    }
};

namespace {
BBSchemeRecord gRecord = {"FlashFX Pro 3.0 with MarvelECC", "..\\BBMgr_Datalight_v3_MVECC.cpp", 142,
                          &BBMgrDatalight_v3MVECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v3_MVECC = {QueryBBScheme, &gRecord._BBDummy};
