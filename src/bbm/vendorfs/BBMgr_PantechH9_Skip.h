// "Pantech Bad Block Management": three fixed areas of a 2048-block device
// of 2048 + 64 byte pages (boot and DMSS code in blocks 0-383, data 1 in
// 384-1023, data 2 from 1024), each filled in order with bad blocks skipped,
// and per socket the system block of the device's NAND file system, with one
// bad-block list per area, in pages 0-7 of logical block 0.
//
// The system block is a little-endian structure; on the device each 4-byte
// group of a sector is reversed and every 528-byte sector carries a
// Reed-Solomon code over GF(2^10).
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_PantechH9_Skip : public BadBlockMgr {
public:
    static constexpr uint32_t kSysBlockBytes = 0x4000;
    static constexpr uint32_t kSysPages = 8;
    static constexpr uint32_t kDevPageBytes = 2112;
    static constexpr uint32_t kListRoom = 507;

    static const char* const m_sBootDMSSSize;
    static const char* const m_sData1Size;
    static const char* const m_sData2Size;
    static const char m_nand_nfs_id[];    // "OKNFS1S0"
    static const char m_OKNFS_SYS_VER[];  // "OKNFS_SYS_FAT_100S"

    BBMgr_PantechH9_Skip(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                         uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                         uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t devUserDataMax, uint32_t bbMarkOffset);
    ~BBMgr_PantechH9_Skip() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // Error 553 for a logical block that holds no image data.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // Pages 0-7 of logical block 0 are each socket's system block.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // The device sector of 520 source bytes: bytes 0-519 with every 4-byte
    // group reversed, then the 8 parity bytes.
    static void MakeDeviceSector(const uint8_t* source520, uint8_t* sector528);
    // The 8 parity bytes of the 520 device-sector bytes.
    static void shm_gen_ecc520(const uint8_t* src, uint8_t* dst);

private:
    // Builds every socket's system block; a socket with more bad blocks in
    // one area than its list holds fails (event log, DUTErrorSet code 6).
    // True when the host refused such a failure.
    bool BMPBufferGenerate();
    void init_system_block(int socket);
    void fill_h9_system_parameters(int socket);
    void MapBlocks(int socket);
    void gen_nand_system_block_image(int socket);
    void add_bad_block(int list, uint32_t block);
    static int getLogicalPartion(uint32_t block);
    // Places logical [from, to) on physical blocks from `phys` on, skipping
    // and recording the listed bad blocks; answers the cursor after the run.
    uint32_t MapArea(int socket, uint32_t from, uint32_t to, uint32_t phys, uint32_t& listAt);

    uint32_t m_Data1Start = 384;
    uint32_t m_Data2Start = 1024;
    uint32_t m_Data2End = 2047;
    uint32_t m_BootDMSSBlocks = 0;
    uint32_t m_Data1Blocks = 0;
    uint32_t m_Data2Blocks = 0;
    uint32_t* m_BlockMap_p[MAX_SOCKET_NUM] = {};
    uint8_t* m_SysBlock_p[MAX_SOCKET_NUM] = {};
    uint8_t* m_SysImage_p[MAX_SOCKET_NUM] = {};
    uint8_t* m_CurSysBlock_p = nullptr;
    uint32_t m_listCount[3] = {};
    bool m_listFull = false;  // a bad block found no room in its list
};
