// "Voicemate2" (scheme 51) and its later firmware layout (scheme 65, in
// BBMgr_Voicemate2_1_27.cpp): a fixed device layout of a management block,
// small areas that must be good as a whole (pairs, triples, quadruples),
// plainly skipped areas with a ceiling, and per-language regions of 398
// blocks at the device end.
//
// The management page (page 0 of logical blocks 0 and 65) lists where each
// area lies on this socket's device, as big-endian block addresses (block x
// main bytes x pages per block) with a 4-byte ECC per 128-byte half. Some
// image blocks hold tables of such addresses (plus offsets) into other
// blocks; they are rewritten per socket to the blocks its bad blocks forced,
// each with its ECC word in a partner block. Those blocks are kept in the
// host work space: the image's (the master) and one copy per socket.
//
// The two schemes share everything but the areas before the languages,
// which each describes in Layout and Translate.
#pragma once

#include <cstdint>

#include "bbm/skip/BBMgr_Skip.h"

class BBMgr_Voicemate2 : public BBMgr_Skip {
public:
    static constexpr uint32_t kLanguageBlocks = 398;
    static constexpr uint32_t kMaxLanguages = 6;
    static constexpr uint32_t kMaxTableBlocks = 6 * kMaxLanguages + 4;

    BBMgr_Voicemate2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t devUserDataMax, uint32_t bbMarkOffset);
    ~BBMgr_Voicemate2() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

    // The 4-byte ECC of n bytes (n = 4: address bits 0-1; n = 128: bits 0-6):
    // 0x00, column parities, line parities of address bits 4-6, of bits 0-3.
    static void tools_calculate_ecc(const uint8_t* data, uint32_t n, uint8_t* ecc4);

protected:
    // An address table whose words are moved to `target(s)` (fixed tables)
    // or to the translation of the block they point to (target 0xFFFFFFFF).
    struct TableBlock {
        uint32_t block;
        uint32_t partner;
        bool language;
    };

    // ---- What the two layouts define ----
    virtual uint32_t LanguageCount() const { return 3; }
    uint32_t LanguageStart(uint32_t L) const;
    // First block of the language regions.
    virtual uint32_t LanguageBase() const;
    // The computed entries and area starts of socket s.
    virtual void Layout(int s);
    // Physical block of a logical block below the languages (or after them).
    virtual uint32_t TranslateFixed(int s, uint32_t logical) const;
    virtual void FixedEntries(int s);
    // The fixed address tables and where socket s moves their words.
    virtual uint32_t FixedTableCount() const { return 1; }
    virtual TableBlock FixedTable(uint32_t i) const;
    virtual uint32_t FixedTarget(int s, uint32_t i) const;

    // ---- Shared search and page helpers ----
    bool IsBad(int s, uint32_t block) const;
    uint32_t Search_Valid_Block(int s, uint32_t from) const;
    uint32_t Assign_Dynamic_Region(int s, uint32_t from, uint32_t k) const;
    // Skip translation from `start`, a result at or past `limit` becoming limit - 1.
    uint32_t SkipCapped(int s, uint32_t logical, uint32_t start, uint32_t limit) const;
    uint32_t BlockAddress(uint32_t block) const { return block * m_main_bytes * m_pages_per_blk; }
    void Store_Address_Into_Managment_Block(int s, uint32_t k, uint32_t block);
    void StoreRaw(int s, uint32_t k, uint32_t value);
    void Store_ECC_Into_Managment_Block(int s, uint32_t half);
    void LanguageEntries(int s);
    void BadBlockEntries(int s);

    uint8_t* m_mgmtPage[MAX_SOCKET_NUM] = {};
    uint32_t m_area[MAX_SOCKET_NUM][10] = {};  // pair, triple and quadruple starts
    uint32_t m_lang[MAX_SOCKET_NUM][2 * kMaxLanguages] = {};  // A and B per language
    uint8_t* m_work = nullptr;
    uint32_t m_main_bytes;
    uint32_t m_spare_bytes;
    uint32_t m_page_bytes;

private:
    uint32_t TableCount() const { return 6 * LanguageCount() + FixedTableCount() * 2; }
    // Block number of table slot t (languages: S, S+1, S+2, S+3, S+68, S+69).
    uint32_t TableBlockAt(uint32_t t) const;
    int TableSlotOf(uint32_t block) const;
    uint8_t* Slot(uint32_t t, int copy) const;  // copy -1: the master
    void MoveWords(uint32_t table, uint32_t partner, int s, int64_t delta, uint32_t wordAt);
    void RelocateTables();
};
