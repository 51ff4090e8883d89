// The i.MX partition schemes whose two bad-block table pages ("Bbt0" main
// and "1tbB" mirror, page 0 of the last two logical blocks) are built from
// scratch per socket in 528-byte sectors, the first two guarded by the
// Reed-Solomon sector code, unless "BBT Enabled" says the image brings its
// own. The last used partition is then the table area; tables that devices
// already carry are read back at power-up. A scheme names its file and its
// wording in an RsStyle.
#pragma once

#include <cstdint>

#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/imx_bbt.h"

class ImxRsTableMgr : public BBMgr_Qualcomm, public ImxTablePartitions {
public:
    struct RsStyle {
        const char* file;
        const char* built_name;    // the start-up line's "<name> was built on ..."
        const char* prefix;        // of the table-search lines
        bool forget_found_blocks;   // each scan starts without the tables of the previous one
        bool log_built_pages_only;  // the page-request line only for pages the scheme builds
    };

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    uint32_t GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(uint32_t index, uint32_t* phys) override;
    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int idx, int& block, int& page) override {
        return TableQueryPage(idx, m_dev_blocks, block, page);
    }
    int BB_TableAnalyzeResult(int idx, uint16_t** data) override;
    int BB_TableGetNumPages() override { return 4; }
    bool BB_GetBadBlockInfo(uint8_t* map) override { return GetBadBlockInfo(m_flashapi_p, map, m_dev_blocks); }
    ~ImxRsTableMgr() override;

    bool MapBlocks();

protected:
    ImxRsTableMgr(const RsStyle& rs, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                  uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t devUserDataMax, uint32_t bbMarkOffset);

private:
    // 1 when the tables are written (the last used partition is then the
    // table area), 0 when the image's own pages are programmed.
    uint32_t Written() const { return m_bbt_enabled ? 0 : 1; }
    // Sectors of the page that carry table bits: 1 or 2.
    uint32_t TableSectors() const;
    bool BuildTable(int socket, uint32_t block);
    void Log();
    void LogEcc(const char* what, const uint8_t* ecc);

    const RsStyle m_rs;
    const Style m_style;
    uint32_t m_bbt_enabled = 0;
    uint32_t m_debug = 1;
    char m_msg_buf[100] = {};
};
