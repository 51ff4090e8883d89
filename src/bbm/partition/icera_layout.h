// The ICERA arrangement shared by schemes 152 and 240: header copies in
// blocks 0 to m_dwNumHeaderCpy - 1 (page 0 a header naming where this
// socket's boot-code copies lie, page 1 the socket's bad-block bitmap), the
// boot-code area skipping bad blocks up to the file-system start, up to five
// file-system partitions each skipping from its own start, and the top
// m_blk_bad_max blocks as reserve. The bitmaps are read back in table-style
// bad-block detection. The two schemes differ in the code that protects the
// header and bitmap pages (and one header field): the hooks below.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/skip/skip_style.h"

class IceraLayout : public BadBlockMgr {
public:
    static constexpr int kFsPartitions = 5;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    bool BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
    bool BB_GetBadBlockInfo(uint8_t* map) override;
    ~IceraLayout() override;

    // The first used file-system partition holding `block`; -1 when none.
    int FindFSPartition(int block) const;

    // The checksum of the header: the complemented folded sum of
    // (b0 << 8) + (b1 << 16) + b2 over the groups of four bytes.
    static uint32_t CalculateChecksumI4(const uint8_t* data, int len);

protected:
    IceraLayout(BB_SCHEME_CTOR_PARAMS, const char* name, const char* file);

    // Writes the page code into `page` (programmed order, page bytes).
    virtual void CodePage(uint8_t* page) = 0;
    // Checks the code of a bitmap page read back from socket i (programmed
    // order, may be altered); false after reporting a mismatch.
    virtual bool ReadBackCodeOk(int index, int socket, uint8_t* page) = 0;
    // Scheme 240 also names the last block of boot-code copy 3 at bytes 56-59.
    virtual bool LastBootBlockField() const { return false; }

    // Device order <-> programmed order (a pair exchange on a 16-bit bus).
    void ToggleDeviceOrder(uint8_t* page) {
        if (m_dev_word_size == 2) BBMgr_SwapEndian(page, 0, nullptr, 0);
    }
    void RaiseHere(uint32_t code, uint16_t line, const char* msg) const { Raise(code, line, m_file, msg); }

    const char* const m_name;  // the class name the console texts carry
    const char* const m_file;

    uint32_t m_dwRBAStartBlock;
    uint32_t m_dwRBABlocks;
    uint32_t m_dwUBAStartBlock;
    int32_t m_dwLastTablePage;
    uint8_t* m_BadBlockInfo_p;
    uint32_t m_dwNumHeaderCpy;
    uint32_t m_dwMaxBBallowedWithinHeaderArea;
    uint32_t m_dwBootCodeBlocks;
    uint32_t m_dwBootCodeCopies;
    uint32_t m_dwImageFSStartBlock;
    uint32_t m_dwFSStartBlock[kFsPartitions];
    uint32_t m_dwFSDataBlocks[kFsPartitions];
    uint32_t m_dwFSMaxBB[kFsPartitions];
    uint32_t m_dwBootReserveBlocks;
    uint8_t* m_HeaderPage_p[MAX_SOCKET_NUM];
    uint8_t* m_BitmapPage_p[MAX_SOCKET_NUM];
    uint8_t* m_EccPage_p[MAX_SOCKET_NUM];

private:
    // The smaller of the image and the device less its reserve.
    uint32_t ProgBlocks() const;
    bool IsFsUsed(int k) const;
    bool Listed(int s, uint32_t block) const;
    uint32_t CountListed(int s, uint64_t lo, uint64_t hiExclusive) const;
    void BuildHeader(uint32_t copy, uint8_t* const* image);
    void BuildBitmap();
};
