// "Monahans BBM": the image goes one to one into the blocks below a reserve
// pool of N blocks at the device end; a block that is bad on a socket is
// relocated, on that socket, to a good pool block counted from the top down,
// and the pairs are written as the 'N','R' relocation table into the last
// page of block 0 (relocation_table.h). The other pages of the last 24 of
// block 0 are kept for further tables and can be left erased. With "Spare
// area" set the table page's spare area carries a code; this scheme writes
// the 6-byte Monahans code per 512 bytes, its variants their own.
//
// Only devices with 64 spare bytes per page are served. Other schemes build
// on it by number (the Monahans and FlashFX 4.1 composite) or by derivation
// (the variants with other spare-area codes).
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_Monahans : public BadBlockMgr {
public:
    BBMgr_Monahans(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Features, geometry checks (553), the pool's program flags cleared and
    // the per-socket buffers got.
    void Initialize() override;
    // The base checks first (their refusal is the answer, nothing rebuilt);
    // then per socket the too-many check, the replacements and the table.
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The smaller of the image blocks and the blocks below the pool.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // The image page; per socket the table page for block 0's last page;
    // nothing on block 0's reserved table pages when force-filling.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // The image page only: a read never substitutes the table.
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    ~BBMgr_Monahans() override;

    // A listed bad block goes to its replacement, any other block to itself;
    // `start` is not used. Error 40 for a result past the device, active
    // socket or not.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

protected:
    // For the variants: `consoleName` is the class name their console lines
    // carry.
    BBMgr_Monahans(const char* consoleName, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                   uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t devUserDataMax, uint32_t bbMarkOffset);

    // Hooks of the variants, at the places their features are read.
    virtual void ReadFeaturesAfterBase() {}
    virtual void ReadFeaturesAfterSpareArea() {}
    // Whether the table page's code fits this page geometry (asked only with
    // m_update_ecc): the 6-byte fields need a main area of at most 2048 bytes.
    virtual bool TablePageCodeFits();
    // Puts the spare-area code into a table page that holds its final main
    // area (asked only with m_update_ecc).
    virtual void PutTablePageCode(uint8_t* page);

    uint32_t m_reserved_blks;
    uint32_t m_next_reserved_blk;
    bool m_update_ecc;
    bool m_force_fill_ff;
    uint32_t* m_replace_blk_p[MAX_SOCKET_NUM];
    uint8_t* m_table_page_p[MAX_SOCKET_NUM];

private:
    const char* m_console_name;
};
