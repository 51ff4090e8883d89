// "MTK File Trans format": up to 16 partitions; the first that is not a code
// partition is the file-system area, laid out in regions of 256 blocks with
// 244 data blocks and a pattern block each (mtk_regions.h). Everything below
// it is placed by plain skipping. Per socket the scheme generates a boot
// header page in block 0, a partition list page, block tables at the start
// of marked partitions and the pattern pages, with the MTK spare codes.
//
// "MTK NAND FDM 4.5" (BBMgr_MTK_FDM45) extends this layout; the hooks below
// are where it differs.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/qualcomm/BBMgr_Qualcomm.h"

class BBMgr_MTK : public BBMgr_Qualcomm {
public:
    static constexpr int kMaxPartitions = 16;

    BBMgr_MTK(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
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
    ~BBMgr_MTK() override;

    // ---- Where FDM 4.5 differs ------------------------------------------------
    // Reads the features of partition index i (numbered i + 1), all required.
    virtual void ReadPartition(int i);
    // Further required features, after the partitions.
    virtual void ReadSettings() {}
    // Logical data blocks of the file-system image, from its partition's features.
    virtual uint32_t FsDataBlocks(int part) const { return m_list_flag[part]; }
    // Places the blocks below the file-system area of one socket.
    virtual bool MapCode(int s);
    // Generated pages of a block below the file-system area; false: image page.
    virtual bool MakeCodePage(int s, uint32_t block, uint32_t page, uint8_t* buf);
    virtual void FillSpare(uint8_t* buf, bool fs_area, int value);
    // Further program flags, applied with the others.
    virtual void ExtraUsage() {}

protected:
    const char* File() const { return m_file; }
    uint32_t Map(int s, uint32_t block) const;
    bool IsBad(int s, uint32_t block) const;
    uint32_t CountBad(int s, uint32_t lo, uint32_t hi) const;
    bool FailSocket(int s, const char* line);
    void SetUsage(uint32_t first, uint32_t end, uint32_t flag);
    void MapBlocks();
    void MapFileSystem(int s);
    // Partition list: entries for partitions first .. first + 9, tagged
    // "ENFB" (list flag 1) and, with `resb`, "RESB" (list flag 2).
    void MakeListPage(int s, uint8_t* buf, int first, uint32_t count, uint32_t countBytes, bool resb);
    // False when the page is not part of the partition's table.
    bool MakeBlockTablePage(int s, int part, uint32_t page, uint8_t* buf);
    bool HasBlockTable(int part) const;

    const char* m_file;  // source file named in this object's errors
    uint32_t m_part_start[kMaxPartitions];
    uint32_t m_part_size[kMaxPartitions];
    uint32_t m_code_flag[kMaxPartitions];
    uint32_t m_list_flag[kMaxPartitions];
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    std::vector<uint8_t> m_page_buf[MAX_SOCKET_NUM];
    uint32_t m_Codepart_num;
    uint32_t m_FS_Start;
    uint32_t m_region_num;
    uint32_t m_logical_blk_num;
    std::vector<uint32_t> m_BadBlksInRegion[MAX_SOCKET_NUM];
    bool m_fs_present;
};
