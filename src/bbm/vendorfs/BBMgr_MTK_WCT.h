// "MTK WCT/SE2/CS5 Style": an MTK boot and FOTA layout. A boot header block,
// up to 16 code partitions and a file-system area, each socket with its own
// logical-to-physical block map built once the bad blocks are known.
//
// Code partitions are placed by skipping (FMD 4) or from a physical-block
// list carried in the image (FMD 5, "FMD Version" 0x500); the file-system
// area is cut into regions, with a pattern block per region (FMD 4) or a
// remap block and group-wise reserve blocks per region (FMD 5). The pages
// that carry physical block numbers (boot header, FOTA super block, block
// tables, ex-header, pattern and mapping-table pages) are generated per
// socket; their spare areas get the MTK codes (mtk_spare.h).
//
// Every multi-byte value inside the image is little-endian in byte-stream
// order; on a 16-bit device the image bytes of each bus word are exchanged
// first.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/vendorfs/mtk_spare.h"

class BBMgr_MTK_WCT : public BBMgr_Qualcomm {
public:
    static constexpr int kMaxPartitions = 16;
    static constexpr uint32_t kFmd5 = 0x500;
    static constexpr uint32_t kExHeaderBytes = 128;
    static constexpr uint32_t kRegionHeaderBytes = 48;
    static constexpr uint32_t kRemapRecordBytes = 10;

    // Partition attribute bits.
    static constexpr uint32_t kAttrBlockTable = 0x01;  // block table in the first block, list tag "ENFB"
    static constexpr uint32_t kAttrReserved = 0x02;    // list tag "RESB"
    static constexpr uint32_t kAttrFileSystem = 0x04;  // file-system partition (format 1)
    static constexpr uint32_t kAttrListFirst = 0x08;   // start also in the list page's first entry
    static constexpr uint32_t kAttrUImage = 0x10;      // U-image, the last code partition (format 1)
    static constexpr uint32_t kAttrTablePage1 = 0x20;  // block table from page 1 (format 1)

    BBMgr_MTK_WCT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // Unmapped (or out-of-range) logical blocks go to the last device block.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_MTK_WCT() override;

    // ---- Where the V306 layout differs --------------------------------------
    // The last Initialize checks on the code partitions (format 1) and the
    // ex-header buffers they need.
    virtual void FinalCodeChecks();
    // After the maps of a power-up: the stored ex-header copies.
    virtual void AfterMapsBuilt();
    // The socket's 128-byte ex-header as the boot header sees it.
    virtual void ExHeaderFor(int s, uint8_t* out);
    // The attribute bit of the final code image the FOTA pages leave out.
    virtual uint32_t FinalImageBit() const { return kAttrUImage; }
    // A U-image standing before the final image (above 0), or -1.
    virtual int UImageBefore() const { return -1; }
    // Space page: 16-byte slots from byte 128, then the last four entries.
    virtual uint32_t SpaceSlotCount() const { return 1; }
    virtual void MakeExHeaderPages(int s, uint32_t page, uint8_t* buf);
    // Which pages of an ex-header block are generated.
    virtual bool IsExHeaderPage(uint32_t page) const;

protected:
    // The image's description of one file-system region (FMD 5).
    struct RegionHeader {
        uint32_t lead_blocks;   // blocks before the remap block
        uint32_t groups;        // group count
        uint32_t list_entries;  // entries of the block list behind the header
        uint32_t data_blocks;
        uint32_t first_reserve;
        uint32_t table_size;  // bytes of the region's mapping table
    };
    struct Disk {
        uint32_t start;
        uint32_t size;
    };
    struct RemapBlock {
        uint32_t log_blk_num;
        uint32_t mapping_table_size;
    };

    int Format() const { return int(m_Feature & 3u); }
    bool Fmd5() const { return m_FMD_Version == kFmd5; }
    uint32_t PartStart(int i) const { return m_dwPartitionStartBlock[i]; }

    // ---- Image access (scheme-own file: BBMgr_MTK_WCT.cpp) -----------------
    // Copies n image bytes from `offset` in byte-stream order (pairs exchanged
    // on 16-bit devices). Error 553 when the image cannot supply them.
    void ReadStream(uint64_t offset, uint8_t* dst, uint32_t n);
    uint32_t ReadLE32(uint64_t offset);
    // Format-5 map-table entry k (main-area addressing).
    uint32_t GetBlkDataInFile(uint32_t k);
    // The 32-bit word i behind image offset `offset`.
    uint32_t GetPhyBlkForFS(uint64_t offset, uint32_t i);
    uint64_t BlockImageOffset(uint32_t block) const;
    RegionHeader ReadRegionHeader(uint32_t block);
    std::vector<Disk> FsDisks() const;
    void* HostAlloc(uint32_t bytes, uint8_t fill);
    void SetUsage(uint32_t first, uint32_t end, uint32_t flag);
    void MakeFSData();

    // ---- Maps (BBMgr_MTK_WCT_map.cpp) ----------------------------------------
    bool IsBad(int socket, uint32_t block) const;
    uint32_t CountBad(int socket, uint32_t lo, uint32_t hi) const;
    // Fails one socket (code 6) with an event-log line; false when refused.
    bool FailSocket(int socket, const char* line);
    // Answers 1 when the host refused a socket failure.
    int FMD4MapBlocks();
    int FMD5MapBlocks();
    bool FMD4MapSocket(int s, bool& refused);
    bool FMD5MapSocket(int s, bool& refused);
    bool FMD5MapFileSystem(int s, bool& refused);
    void AddRemapRecord(int s, uint32_t region, uint32_t index, uint32_t group, uint32_t pos);
    // The largest skip-walk answer that still lies on the device, or false.
    bool Skip(int s, uint32_t logical, uint32_t start, uint32_t& phys) const;

    // ---- Pages (BBMgr_MTK_WCT_pages.cpp) -------------------------------------
    // M(b): the map-table index (FMD 5) or the physical block.
    uint32_t M(int s, uint32_t block) const;
    // Copies the image page into the socket's buffer in byte-stream order.
    uint8_t* BeginPage(int s, const uint8_t* image);
    void FillSpare(uint8_t* buf, bool fs_area, int value);
    // Hands the buffers out (pairs exchanged back on 16-bit devices).
    void FinishPages(DATA_MODE_E& mode, uint8_t** data);
    void SetSpareAreaValues(const uint8_t* main, uint8_t* spare, bool fs_area, int value);
    void SetSpareAreaValues_Ver2(const uint8_t* main, uint8_t* spare, bool fs_area, int value);
    void SwapBuff(uint8_t* buf, uint32_t n) const;
    void MakeBootHeaderPage(int s, uint8_t* buf);
    void MakeHeaderPage(uint8_t* buf);
    void MakeListPage(int s, uint8_t* buf);
    void MakeSpacePage(int s, uint8_t* buf);
    // False when the page is not part of the partition's table.
    bool MakeBlockTablePage(int s, int part, uint32_t page, uint8_t* buf);
    void MakeExHeaderPage();
    // Writes the socket's blocks into a 128-byte ex-header.
    void PatchExHeader(int s, uint8_t* hdr) const;
    void MakePatternPage(int s, uint32_t region, uint8_t* buf);
    void MakeMappingTablePage(int s, uint32_t region, uint32_t page, uint8_t* buf);
    // Which generated page (block, page) is; 0 = an image page.
    int GeneratedKind(uint32_t block, uint32_t page, int& part) const;
    void GetExtBlkData(uint32_t block, uint8_t* out);

    uint32_t m_dwPartitionStartBlock[kMaxPartitions];
    uint32_t m_dwPartitionSize[kMaxPartitions];
    uint32_t m_dwPartitionAttribute[kMaxPartitions];
    uint32_t m_dwPartitionMaxblocks[kMaxPartitions];
    uint32_t m_ECC_Version;
    uint32_t m_FMD_Version;
    uint32_t m_Feature;
    uint32_t m_max_partitions;
    uint32_t m_num_code_partitions;
    uint32_t m_num_fs_partitions;
    uint32_t m_map_table_offset;
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint32_t* m_dwMapTableIndex[MAX_SOCKET_NUM];
    std::vector<uint8_t> m_page_buf[MAX_SOCKET_NUM];
    std::vector<uint8_t> m_pattern_data;
    std::vector<uint8_t> m_ex_header_buf[MAX_SOCKET_NUM];
    uint32_t m_FS_Start_L;
    uint32_t m_FS_Start_P;
    uint32_t m_FS_blocks;
    uint16_t m_region_num;
    uint32_t m_logical_blk_num;
    std::vector<uint32_t> m_BadBlksInRegion[MAX_SOCKET_NUM];
    bool m_fs_present;
    uint16_t m_ex_header0;
    uint16_t m_ex_header1;
    uint32_t m_ex_addr;
    uint8_t* m_fs_remap_rec[MAX_SOCKET_NUM];
    uint32_t m_remap_rec_cnt[MAX_SOCKET_NUM];
    RemapBlock* m_logical_remap_blk;
    uint32_t m_fs_regions;  // regions of m_logical_remap_blk (FMD 5)
    bool m_clear_remap_on_map;  // FMD 5 maps start from empty records (else NewDevicesNotify clears them)
};
