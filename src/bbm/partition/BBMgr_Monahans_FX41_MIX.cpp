// "Monahans_FX41_MIX": the first M blocks are a Monahans relocation area
// (scheme 108, its reserve pool of Q blocks at the device end), the blocks
// between a FlashFX 4.1 area (scheme 210, which sees them as a device of its
// own counted from M). Both members are built by number through the
// registry, and every operation is routed to one or both by block range.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Monahans_FX41_MIX";
const char kMonBlocksFeature[] = "MONFX41_MIX: Monahans blocks";
const char kMonReservedFeature[] = "MON: Number of Reserved blocks";
// What the boot ROM finds at the start of the BMP pages' spare area.
const uint8_t kBmpSpareStart[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
}  // namespace

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
public:
    BBMgr_Monahans_FX41_MIX(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                            uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                            uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                            uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_mon_bbm_p(nullptr),
          m_fx41_bbm_p(nullptr),
          m_mon_blocks(6),
          m_mon_reserved_blocks(5),
          m_params{devBlocks,     imgBlocks,   pagesPerBlock, blkBadMax, mainWords,      spareWords, api,
                   dataWidth,     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax} {}

    ~BBMgr_Monahans_FX41_MIX() override {
        dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
        for (BadBlockMgr** member : {&m_mon_bbm_p, &m_fx41_bbm_p}) {
            if (*member) (*member)->DeleteObj();
            *member = nullptr;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Monahans_FX41_MIX>(params);
    }

    // Builds member scheme `id` from `params` through the registry.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id) {
        QueryFn query = nullptr;
        if (!GetBBSchemeCallBack(id, &query)) {
            char msg[40];
            std::snprintf(msg, sizeof msg, "Unsupported  ID=0x%2X", unsigned(id));
            Raise(553, __LINE__, kFile, msg);
            return nullptr;
        }
        const char* name = nullptr;
        if (!BBSchemeGetName(query, &name)) {
            Raise(553, __LINE__, kFile, "Error, BBM not contructed");
            return nullptr;
        }
        char msg[128];
        std::snprintf(msg, sizeof msg, "Bad blocking scheme = %s", name);
        m_flashapi_p->Post2EvtLog(msg);
        BadBlockMgr* scheme = nullptr;
        if (!BBSchemeContruct(query, params, &scheme)) {
            Raise(553, __LINE__, kFile, "Error, BBM not contructed");
            return nullptr;
        }
        return scheme;
    }

    void Initialize() override {
        dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        FlashProgAPI* api = m_flashapi_p;
        if (m_mainarea_sz_bytes != 2048) {
            Raise(553, __LINE__, kFile, "Only 2048 page devices supportted by this BBM now");
            return;
        }
        uint32_t v = 0;
        m_mon_blocks = 6;
        if (api->SFValueGet(kMonBlocksFeature, &v)) m_mon_blocks = v;
        m_mon_reserved_blocks = m_mon_blocks - 1;
        if (api->SFValueGet(kMonReservedFeature, &v)) m_mon_reserved_blocks = v;
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                      "BB(at the end of the chip)\n",
                      int(m_mon_blocks), int(m_mon_reserved_blocks));
        api->Post2EvtLog(msg);
        // The FlashFX area is what the two Monahans parts leave of the device
        // and of the image; without it the member geometry would wrap.
        const uint64_t both = uint64_t(m_mon_blocks) + m_mon_reserved_blocks;
        if (m_mon_blocks == 0 || both >= m_dev_blocks || both >= m_img_blocks) {
            Raise(553, __LINE__, kFile, "Monahans area and reserve leave no FlashFX area");
            return;
        }

        if (!m_mon_bbm_p) {
            BB_SCHEME_PARAMS p = m_params;
            m_mon_bbm_p = Construct(&p, 108);
        }
        if (!m_fx41_bbm_p) {
            BB_SCHEME_PARAMS p = m_params;
            p.DevBlocks = m_dev_blocks - uint32_t(both);
            p.ImgBlocks = m_img_blocks - uint32_t(both);
            m_fx41_bbm_p = Construct(&p, 210);
        }
        if (!m_mon_bbm_p) {
            Raise(553, __LINE__, kFile, "Monahans not contructed");
            return;
        }
        m_mon_bbm_p->Initialize();
        m_mon_bbm_p->NewImageDataNotify();
        if (!m_fx41_bbm_p) {
            Raise(553, __LINE__, kFile, "FX41 not contructed");
            return;
        }
        m_fx41_bbm_p->Initialize();
        m_fx41_bbm_p->NewImageDataNotify();
        const uint32_t bmp = BmpFirstBlock();
        api->BlockUsageSet(1, bmp, 1);
        api->BlockUsageSet(1, bmp + 1, 1);
        api->BlockUsageCommit();
    }

    uint32_t NumBlocksProgGet() override {
        uint32_t n = m_fx41_bbm_p ? m_fx41_bbm_p->NumBlocksProgGet() + m_mon_blocks : 0;
        if (n > m_dev_blocks) n = m_dev_blocks;
        if (n > m_img_blocks) n = m_img_blocks;
        return n;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t b, uint32_t* phys) override {
        if (!phys) return;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = b;
        if (!m_mon_bbm_p || !m_fx41_bbm_p) return;
        if (b < m_mon_blocks) {
            m_mon_bbm_p->BlockNumTranslate(b, phys);
        } else if (b < FlashFxEnd()) {
            m_fx41_bbm_p->BlockNumTranslate(b - m_mon_blocks, phys);
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] += m_mon_blocks;
            if (b >= BmpFirstBlock())
                dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", int(b), int(phys[0]));
        } else {
            Raise(553, __LINE__, kFile, "BlockNumTranslate() blk over range!");
        }
    }

    void PageDataGet(uint32_t b, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        if (b >= NumBlocksProgGet() || page >= m_pages_per_blk || !m_mon_bbm_p || !m_fx41_bbm_p) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
        mode = DATA_FROM_IMAGE;
        BadBlockMgr::PageDataGet(b, page, mode, data, info);
        if (b < BmpFirstBlock() || page != 0) {
            m_mon_bbm_p->PageDataGet(b, page, mode, data, info);
        } else if (b < FlashFxEnd()) {
            m_fx41_bbm_p->PageDataGet(b - m_mon_blocks, 0, mode, data, info);
            if (!data || m_page_sz_bytes < 2048 + sizeof kBmpSpareStart) return;
            const int n = mode == DATA_PER_SOCKET ? MAX_SOCKET_NUM : 1;
            for (int s = 0; s < n; ++s)
                if (data[s]) std::memcpy(data[s] + 2048, kBmpSpareStart, sizeof kBmpSpareStart);
        } else {
            Raise(553, __LINE__, kFile, "PageDataGet() block_num over range!");
        }
    }

    void PageDataGetRead(uint32_t b, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        DATA_MODE_E mode = DATA_FROM_IMAGE;
        uint8_t* pages[MAX_SOCKET_NUM] = {};
        BadBlockMgr::PageDataGet(b, page, mode, pages, info);
        data = pages[0];
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (m_mon_bbm_p) m_mon_bbm_p->NewDevicesNotify();
        if (m_fx41_bbm_p) m_fx41_bbm_p->NewDevicesNotify();
    }

    int ReportBadBlock(uint16_t mask, uint32_t b) override {
        int r = BadBlockMgr::ReportBadBlock(mask, b);
        if (r != 0) return r;
        if (m_mon_bbm_p) r = m_mon_bbm_p->ReportBadBlock(mask, b);
        if (m_fx41_bbm_p && b >= m_mon_blocks && b < FlashFxEnd()) r = m_fx41_bbm_p->ReportBadBlock(mask, b - m_mon_blocks);
        return r;
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        if (m_mon_bbm_p && m_mon_bbm_p->BadBlocksReadNotify()) return true;
        return m_fx41_bbm_p && m_fx41_bbm_p->BadBlocksReadNotify();
    }

    int QueryExpOnChipECCState(int b) override { return uint32_t(b) < m_mon_blocks ? 0 : 15; }

private:
    // The composite's first BMP block: F + M - 2.
    uint32_t BmpFirstBlock() { return m_fx41_bbm_p->NumBlocksProgGet() + m_mon_blocks - 2; }
    // The first block of the Monahans reserve pool: N - Q.
    uint32_t FlashFxEnd() const { return m_dev_blocks - m_mon_reserved_blocks; }

    BadBlockMgr* m_mon_bbm_p;
    BadBlockMgr* m_fx41_bbm_p;
    uint32_t m_mon_blocks;
    uint32_t m_mon_reserved_blocks;
    // The composite's own construction values, for its members.
    BB_SCHEME_PARAMS m_params;
};

namespace {
BBSchemeRecord gRecord = {"Monahans_FX41_MIX", "..\\BBMgr_Monahans_FX41_MIX.cpp", 236,
                          &BBMgr_Monahans_FX41_MIX::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace
extern const BBSchemeEntry BBScheme_BBMgr_Monahans_FX41_MIX = {QueryBBScheme, &gRecord._BBDummy};
