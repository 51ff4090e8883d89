// "Datalight FlashFX Pro 3.3": the image one to one; a bad block of a socket
// goes to a good block taken from the device top downward. The two top good
// blocks hold the bad-block manager header ("dBBM5.00", geometry and the
// replacement map under CRC-32): the lower one receives it in place of image
// block img - 2, the upper one stays free for the header's next copy.
// "FlashFX Pro 3.3 with BCM5892" adds the boot ROM's marker and software
// ECC in the spare area of the header pages.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
public:
    BBMgrDatalight_v33(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // The image page; the header pages of block img - 2 per socket, their
    // spare area from the image.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;
    ~BBMgrDatalight_v33() override;

    // Builds each socket's header; 0, or 15 after an error.
    virtual int BMPBufferGenerate();

protected:
    uint32_t HeaderLogicalBlock() const { return m_img_blocks - 2; }
    // Whether (block, page) is one of the header pages.
    bool IsHeaderPage(uint32_t block, uint32_t page) const;

    uint32_t m_header_bytes;
    uint8_t* m_header_buf_p[MAX_SOCKET_NUM];
    uint8_t* m_page_buf_p[MAX_SOCKET_NUM];
    uint32_t m_ReservedAreaBlocks;
    uint32_t m_serial_number;
    uint32_t m_HeaderPhyBlock[MAX_SOCKET_NUM];
    uint32_t m_HeaderPhyBlockNext[MAX_SOCKET_NUM];

private:
    // The header blocks and replacements of one socket; false when the host
    // refused a failure.
    bool PlaceSocket(int socket);
    // Lowers `cand` past the listed blocks; false when it reaches `floor`.
    bool SearchBelowListed(int socket, uint32_t& cand, uint32_t floor) const;
};

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgrDatalight_v33_BCM5892() override;

private:
    // Marker, sector codes and spare code into one header page buffer.
    void PatchSpare(uint8_t* page);

    uint16_t m_ecc_pos;
};
