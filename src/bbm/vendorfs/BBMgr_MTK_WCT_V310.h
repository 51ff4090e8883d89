// "MTK WCT/SE2/CS5 Style V310": the MTK layout described by the image
// itself. The image is an image map file: a 48-byte header with the geometry
// it was built for and the offsets of a boot image table, an image table
// (code images, then file-system images) and a control table (the ordered
// physical blocks of the boot images after the first and of the code
// images). From these and each socket's bad blocks the scheme builds one
// logical-to-physical map per socket.
//
// Pages are written in the controller's sector format (512 data bytes then
// 16 spare bytes per sector). Pages the scheme generates (BRLYT, CBR, list,
// space and mapping-table pages, which carry the block positions chosen per
// socket) and file-system region pages whose tables it patched get a new
// 4-bit BCH code; other pages keep the code the image carries.
//
// Logical block 0 is a dummy block on each socket's highest free block,
// carrying a remark text and mark value, so that a later programming run
// recognises it (mark style 1) and counts it good.
//
// Byte order: every multi-byte field of the image is little-endian in the
// byte stream; on a 16-bit device the bytes of each bus word are exchanged
// first. Fields written into pages follow the same rule.
//
// Source files: BBMgr_MTK_WCT_V310.cpp (set-up, image reader, translation),
// _layout.cpp (per-socket boot and code layout), _fs.cpp (file-system
// regions), _pages.cpp (page supply and generated pages), _marks.cpp (mark
// queries).
#pragma once

#include <cstdint>

#include "bbm/qualcomm/BBMgr_Qualcomm.h"

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t kHeaderBytes = 48;
    static constexpr uint32_t kSectorBytes = 528;
    static constexpr uint32_t kRemarkTextMax = 252;  // bytes of the remark text taken from the host

    // Image table flags.
    static constexpr uint32_t kFlagMapTable = 0x01;   // first block carries a mapping table
    static constexpr uint32_t kFlagFirstFs = 0x04;    // first file-system image
    static constexpr uint32_t kFlagUImage = 0x10;
    static constexpr uint32_t kFlagMapPage1 = 0x20;   // mapping table from page 1
    static constexpr uint32_t kFlagLastFirst = 0x40;  // mapping table, last block moved to the front
    static constexpr uint32_t kFlagBImage = 0x80;     // must be the last code image

    // One entry of the boot image table or of the image table.
    struct tImage {
        uint32_t start;     // first logical block
        uint32_t count;     // logical blocks
        uint32_t flags;     // image table only
        uint32_t reserved;  // blocks set aside including spares; 0 = no limit
    };

    // Mark values: [0] unmarked, [1] the remark value (default).
    static const uint16_t GOOD_BI[2];
    static const uint32_t BI_OFFSET[2];
    static const char REMARK_PATTERN[];

    BBMgr_MTK_WCT_V310(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Reads and checks the image map file, sets the block flags of every
    // image and allocates the per-socket layout.
    void Initialize() override;
    // Blocks of no image go to the last device block (with a console line).
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    // Lays out every socket: dummy block, boot, code and file-system images.
    // True when the host refused a socket failure.
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override;
    int BB_MarkQueryPage(int query, int block, int& page, uint16_t* compData, uint16_t* compMask) override;
    int BB_MarkAnalyzePageResult(int query, int block, uint16_t* compResult) override;
    int BB_MarkGetNumPages(int block) override;
    // The bad-block map with each socket's remarked dummy block counted good;
    // false when a socket holds no remarked block above its good blocks.
    bool BB_GetBadBlockInfo(uint8_t* map) override;
    ~BBMgr_MTK_WCT_V310() override;

private:
    struct RemapEntry {
        uint32_t start_page;
        uint32_t end_page;
        uint32_t last_page;
    };
    // One file-system region as the image describes it.
    struct Region {
        uint32_t first_block;  // region's first block (its header)
        uint32_t words[12];    // the header: 0 header blocks, 1 G, 2 N, 3 R, 5 first index, 7 length
        uint32_t data_blocks;  // D
        uint32_t data_pages;
        uint32_t* map;         // N entries: (block << 8) | group
        uint32_t FirstData() const { return first_block + words[0]; }
    };

    // ---- Image access (BBMgr_MTK_WCT_V310.cpp) ----
    bool GetImageData(uint64_t offset, uint8_t* buf, uint32_t size, bool mainOnly, bool swap32, bool swap16);
    uint8_t* Alloc(uint32_t bytes, uint8_t fill);
    uint8_t* ReadBuffer(uint32_t bytes);
    void Free(void* p);
    void InitCodeData();
    void ReadRemarkSettings();
    void DisableBlocks(uint32_t from, uint32_t to);
    void EnableBlocks(uint32_t from, uint32_t to);
    void LogLine(const char* fmt, uint32_t value);

    // ---- Layout (BBMgr_MTK_WCT_V310_layout.cpp) ----
    // Each answers false only when a socket failure was refused.
    bool FailSocket(int s, bool logLine);
    bool MakeLastGoodBlockTable(int s);
    bool BadBlockOverNum(int s, const tImage& img) const;
    bool MakeBootRemapTable(int s);
    bool MakeCodeRemapTable(int s);
    bool Free(int s, uint32_t block) const { return block < m_dev_blocks && m_usedBlock[s][block] == 0; }

    // ---- File system (BBMgr_MTK_WCT_V310_fs.cpp) ----
    void InitFSData(uint32_t count);
    bool ReadRegionHeader(uint32_t block, uint32_t end, Region& r);
    bool MakeFSRemapTable(int s, uint32_t* blockMap);
    void StoreTable16(uint8_t* buf, const Region& r, uint32_t dataByte, uint16_t value);
    const uint8_t* RegionPage(int s, uint32_t block, uint32_t page);

    // ---- Pages (BBMgr_MTK_WCT_V310_pages.cpp) ----
    // Field writers: a little-endian 32-bit value as the device reads it.
    void SwapEndian(uint8_t* page, uint32_t offset, uint32_t value);
    void SwapWordEndian(uint8_t* page, uint32_t offset, uint32_t value);
    void Put32(uint8_t* page, uint32_t offset, uint32_t value);
    uint32_t Get32(const uint8_t* page, uint32_t offset) const;
    void MakeBRLYTPage(uint8_t* page, int s);
    void MakeCBRPage(uint8_t* page, int s);
    void MakeListPage(uint8_t* page, int s);
    void MakeSpacePage(uint8_t* page, int s);
    bool MakeMappingTablePage(uint8_t* page, int s, uint32_t image, uint32_t pageNo);
    bool GeneratePage(uint8_t* page, int s, uint32_t block, uint32_t pageNo);
    void ConvertFormat(const uint8_t* image, uint8_t* out) const;
    void AddSectorEcc(uint8_t* page) const;
    void MakeDummyPage(uint8_t* page, uint32_t pageNo) const;

    uint8_t* m_markResult[2] = {};
    bool m_markInfoFailed = false;
    char* m_remarkPattern = nullptr;  // own copy, NUL-terminated
    uint16_t m_goodBI[2] = {GOOD_BI[0], GOOD_BI[1]};

    uint32_t* m_blockMap[MAX_SOCKET_NUM] = {};
    uint32_t* m_remapIndex[MAX_SOCKET_NUM] = {};
    uint8_t* m_usedBlock[MAX_SOCKET_NUM] = {};
    uint8_t* m_pageBuf[MAX_SOCKET_NUM] = {};
    uint8_t* m_staging = nullptr;
    uint8_t* m_readBuf = nullptr;  // table bytes while Initialize reads them

    struct Header {
        uint16_t pageSize;
        uint16_t blockSize;
        uint8_t ioWidth;
        uint32_t featureSet;
        uint16_t fdmVer;
        uint16_t eccVer;
        uint32_t imexVer;
        uint32_t bootTableOffset;
        uint32_t imageTableOffset;
        uint32_t ctrlTableOffset;
        uint16_t bootCount;
        uint16_t imageCount;
    } m_header = {};
    tImage* m_bootImages = nullptr;
    tImage* m_images = nullptr;
    tImage* m_firstFsImage = nullptr;
    uint32_t m_codeImageCnt = 0;
    int32_t m_uImage = -1;
    uint32_t m_fsImageCnt = 0;
    struct {
        uint32_t size;
        uint32_t* phyBlkIdx;
    } m_ctrlInfo = {0, nullptr};

    RemapEntry* m_bootRemap[MAX_SOCKET_NUM] = {};
    RemapEntry* m_codeRemap[MAX_SOCKET_NUM] = {};
    uint32_t m_bootAddress[MAX_SOCKET_NUM] = {};
    uint32_t m_bootEnd[MAX_SOCKET_NUM] = {};
    uint32_t m_codeBaseM1[MAX_SOCKET_NUM] = {};
    uint32_t m_codeBase[MAX_SOCKET_NUM] = {};
    uint32_t m_codeEndBlock[MAX_SOCKET_NUM] = {};

    // File-system regions of all file-system images, in image order.
    Region* m_regions = nullptr;
    uint32_t m_regionCnt = 0;
    uint8_t** m_regionBuf[MAX_SOCKET_NUM] = {};  // per region: data pages x page bytes
    uint32_t* m_fsDataBytes[MAX_SOCKET_NUM] = {};
    // The region of the block PageDataGet asked page 0 of, per socket.
    uint32_t m_pageRegionBlock[MAX_SOCKET_NUM] = {};
    int32_t m_pageRegion[MAX_SOCKET_NUM] = {-1, -1, -1, -1};
};
