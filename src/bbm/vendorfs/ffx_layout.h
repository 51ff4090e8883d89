// What the FlashFX 3.0 style layouts share: a user area programmed one to
// one, a reserved area at the device end whose good blocks replace the
// user-area bad blocks per socket, and two copies of the block-map page on
// two adjacent good reserved blocks, programmed right after the image as
// logical blocks E and E + 1.
//
// A layout scheme builds the map of each socket in BMPBufferGenerate and
// stores the lower BMP block in m_bmp_phys_blk; everything else (buffers,
// translation, counts, page supply) is here.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/vendorfs/ffx_bmp.h"

class FfxBmpLayout : public BadBlockMgr {
public:
    FfxBmpLayout(const char* file, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                 uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                 uint32_t devUserDataMax, uint32_t bbMarkOffset);

    // Blocks E and E + 1 go to the socket's BMP pair; any other block to
    // itself (past the reserved area when at or above it), or to the
    // replacement of its list entry on that socket.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;  // E + 2
    uint32_t NumBlocksReadGet() override;  // E: the BMP pages are not read back
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    // Image pages below E; page 0 of the BMP blocks per socket; 0xFF pages.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;
    // The mark descriptor of 16-bit devices (3, 0, 3, 0, 0, 0, 15): the
    // first two words of the spare area, under the high-byte mask.
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~FfxBmpLayout() override;

    // Builds the eight BMP pages; true when the host refused a socket failure.
    virtual bool BMPBufferGenerate() = 0;

protected:
    // The FlashFX 3.0 start-up: R = N x 24 / 1024 as the bad-block cap, the
    // base, the BMP area, the mark descriptor of 16-bit devices and the
    // user-data line.
    void InitializeReservedLayout();
    // Page buffers, the reserved area of R blocks, the layout checks, E and
    // the BMP blocks' program flags. False after an error.
    bool SetUpBmpArea(uint32_t reserved);
    // The parity bit with the scheme's error for a wrong position (553).
    uint32_t InsertParityBit(uint32_t value, uint32_t pos, uint32_t bits, int odd);
    // The copy (0 or 1) that logical block `block` holds; error 32 otherwise.
    bool BmpCopyOf(uint32_t block, uint32_t& copy);
    // The too-small checks of one socket with C listed blocks; false when
    // the host refused a failure.
    bool CheckSocketFits(int socket, uint32_t listed);
    // The header of the plain layout: user-area size, block-size code, R.
    ffx::BmpFields PlainFields();
    // Both copies of a socket's page from its map.
    void WriteBothCopies(int socket, const ffx::BmpFields& fields, const uint32_t* map, uint32_t entries);
    uint32_t MapEntries() const { return ffx::MapEntries(m_mainarea_sz_bytes); }

    const char* m_file;
    uint32_t m_rba_start_blk;
    uint32_t m_rba_blocks;
    uint32_t m_uba_start_blk;
    uint32_t m_bmp_logical_blk;
    uint32_t m_page_buf_bytes;
    uint8_t* m_bmp_page_p[MAX_SOCKET_NUM][2];
    uint8_t* m_blank_page_p;
    uint16_t* m_special_bb_mark_p;
    uint32_t m_dev_last_blk;
    uint32_t m_bmp_phys_blk[MAX_SOCKET_NUM];
};
