// "BBM_ReadBack": for jobs that read devices back into an image (load
// master, read jobs). A window of chip blocks is read into the same image
// blocks or moved to the image start; pages of factory bad blocks are left
// out unless the user asks for them; no socket is failed for its bad blocks;
// and the factory mark may be described by a style code and a spare-area
// position. Blocks are never skipped: image block n is chip block n (plus
// the window's first block when moving).
//
// Bad blocks are looked up by chip block, also when the window is moved.
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class BBMgr_ReadBack : public BadBlockMgr {
public:
    BBMgr_ReadBack(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Reads the "BBM RB: ..." features, fits the window into the device and
    // the image, and builds the mark descriptor when a style is given (error
    // 553 when its location is missing or outside the spare area, or the
    // host gives no memory).
    void Initialize() override;
    // The chip block of the image block; 0 for a socket that lists it bad
    // (unless bad blocks are read). No range error.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The window when moving, else the smaller of device and image.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // PageDataGetRead's page for every socket.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    // The image page; null outside the window and for a block any socket
    // lists bad (unless bad blocks are read). Error 40 when the page lies
    // outside the host's window.
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    // No socket is ever failed for its bad blocks.
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~BBMgr_ReadBack() override;

private:
    uint32_t ChipBlock(uint32_t logical) const;
    // The first socket index whose list holds the chip block, or -1.
    int SocketListing(uint32_t chipBlock) const;
    void PostSettings();

    bool m_read_bad_blks;
    bool m_move_read_blks;
    uint32_t m_read_from_blk;
    uint32_t m_total_read_blks;
    bool m_bb_mark_std;
    uint16_t* m_special_bb_mark_p;
};
