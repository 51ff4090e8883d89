// "MTK Android Nand Writer 6516": the plain skip layout with one logical
// block more, the mark block, put on the last block of the device and filled
// with marker pages, blank pages and, per socket, a page listing the
// socket's bad blocks.
//
// "Skip With ReedSolomonECC" (BBMgr_Skip_With_ReedSolomonECC) keeps the same
// layout of members but writes only image pages; the variant is chosen at
// construction.
#pragma once

#include "bbm/skip/BBMgr_Skip.h"

class BBMgr_MTK6516 : public BBMgr_Skip {
public:
    static const char MARK[41];  // the marker text with its zero byte
    static constexpr uint32_t kDefaultMarkPos = 0x0FFFFFFFu;

    BBMgr_MTK6516(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Reads "BB: mark position", gets the list pages, fixes the mark block.
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The plain skip count plus the mark block.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // The image page; in the mark block the generated pages.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    // The base checks; from then on the list page may be handed out.
    bool BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override;
    ~BBMgr_MTK6516() override;

    // The mark block on the device's last block; every other block by the
    // skip walk from `start` (error 40 past the device).
    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override;
    // Swaps the bytes of each pair below count.
    virtual void SwapBuff(uint8_t* buf, uint32_t count);

protected:
    // markBlock false: the Reed-Solomon variant.
    BBMgr_MTK6516(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t devUserDataMax, uint32_t bbMarkOffset, bool markBlock);

    const char* SourceFile() const;

    uint16_t m_mark_blk;
    uint8_t m_bSetBBTable;
    uint32_t m_bb_mark_pos;
    uint8_t* m_list_page_p[MAX_SOCKET_NUM];

private:
    bool BuildFixedPages();
    void BuildListPage(int socket);
    // Fails a socket whose mark block is listed bad, or whose last user
    // block would share the mark block's block; true when the host refused.
    bool FailCrowdedSockets();
    bool MarkBlockListed(int socket) const;

    bool m_mark_block;          // MTK style: the mark block is generated
    uint8_t* m_fixed_pages_p;   // the marker page, then an all-0xFF page
};
