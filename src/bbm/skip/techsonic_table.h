// The Techsonic table-block layout shared by "Techsonic Mode4 style" and
// "Techsonic Mode5 style": the first good block of each device holds a
// bad-block table page (the same page in every page of the block), and the
// image is skipped in behind it. With "device blocks offset" D > 0 the first
// D + 1 good blocks are left alone and no table is written.
//
// Table page, per socket, after the base checks of every power-up:
//   0..12   the 13-character signature
//   13      0x00, then 0xFF 0xFF
//   16..    count field: (listed count + 1), 1 byte (Mode4) or 2 bytes low
//           first (Mode5), followed by zero bytes up to the first entry
//   19/20.. each listed bad block as 16 bits, low byte first
//   rest    0xFF, spare included
#pragma once

#include <cstdint>

#include "bbm/skip/BBMgr_Skip.h"
#include "bbm/skip/skip_style.h"

class TechsonicSkip : public BBMgr_Skip {
public:
    static const char* const m_spec_func_offset;  // "device blocks offset"

    // Reads "device blocks offset" and takes the four table pages (error 553
    // when the host gives none). Mode5 then flags the table block as used in
    // both usage maps.
    void Initialize() override;
    // The table block (D = 0, the last logical block) lands on the first good
    // block; image block l on the (l + D + 2)-th good block.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    // S image blocks, plus the table block when D is 0.
    uint32_t NumBlocksProgGet() override;
    // S: the table block is neither read nor verified.
    uint32_t NumBlocksReadGet() override;
    // The table block hands out each socket's table page for every page.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    // The base checks, then the table pages of every socket; a socket whose
    // list does not fit the page fails (event log, DUTErrorSet code 6).
    bool BadBlocksReadNotify() override;

    // What tells the two styles apart.
    struct Style {
        const char* file;          // source file name for errors
        const char* signature;     // 13 characters
        uint32_t count_bytes;      // width of the count field: 1 or 2
        bool flag_table_block;     // set the usage flags of the table block
    };

protected:
    TechsonicSkip(BB_SCHEME_CTOR_PARAMS, const Style& style);
    // Gives the table pages back; the scheme classes print their own line.
    ~TechsonicSkip() override;

private:
    // S, kept below the device less the D + 1 blocks in front of the image.
    uint32_t ImageBlocks() const;
    bool IsTableBlock(uint32_t block);
    // False when the socket's list does not fit and the host refused to
    // fail the socket.
    bool BuildTablePage(int socket);
    // The count field, then two zero bytes.
    uint32_t FirstEntryOffset() const { return 16 + m_style.count_bytes + 2; }

protected:
    uint8_t* m_table_page_p[MAX_SOCKET_NUM];
    uint32_t m_blk_offset;

private:
    const Style m_style;
};
