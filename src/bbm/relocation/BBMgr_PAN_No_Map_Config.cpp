// "PAN No Map Config style": the PAN boot-area scheme whose socket check
// counts only the bad blocks inside the boot area, against "# of Allowable
// Bad Blocks in Boot Area" (the reserve size by default). The reserve the
// map uses stays the geometry's, so an allowance above it can end the
// power-up with "Too many bad blocks in Device".
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/BBMgr_PAN_No_Map.h"
#include "bbm/relocation/relocation_table.h"

class BBMgrPAN_No_Map_Config : public BBMgrPAN_No_Map {
public:
    BBMgrPAN_No_Map_Config(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                           uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                           uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgrPAN_No_Map(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                          dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_AllowedBootBadBlocks(m_NumReserveBlocks) {
        SetDtorName("BBMgrPAN_No_Map_Config");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgrPAN_No_Map_Config>(params);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        uint32_t v = m_AllowedBootBadBlocks;
        if (m_flashapi_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &v)) m_AllowedBootBadBlocks = v;
        // The flags and the device check of the plain scheme, without
        // building the lists again.
        InitializeAreas();
    }

protected:
    bool FailCrowdedSocket(int i, bool* refused) override {
        const uint32_t n = reloc::ListedIn(m_bad_blk_tbl_p[i], m_bad_blk_cnt[i], 0, m_NumBootBlocks);
        if (n <= m_AllowedBootBadBlocks) return false;
        char msg[100];
        std::snprintf(msg, sizeof msg, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                      int(SocketNumChange(uint32_t(i) + 1)), int(n));
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) *refused = true;
        return true;
    }

private:
    uint32_t m_AllowedBootBadBlocks;
};

namespace {
BBSchemeRecord gRecord = {"PAN No Map Config style", "..\\BBMgr_PAN_No_Map_Config.cpp", 169,
                          &BBMgrPAN_No_Map_Config::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_PAN_No_Map_Config = {QueryBBScheme, &gRecord._BBDummy};
