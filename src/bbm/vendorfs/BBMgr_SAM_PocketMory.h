// "Samsung PocketMory Filesystem": a PocketMory flash file system image laid
// out in seven user-described areas, repeated in 1, 2 or 4 banks. Per socket
// and bank a VFL context records the bad blocks; the block map replaces bad
// blocks of areas 4 and 7 from the reserve area 6, maps area 3 in good
// pairs and the TOC (area 2) on its first good block. Two pages per bank are
// generated: the system page and the VFL context page, each with a 53-bit
// BCH-type parity per 512 bytes in its spare area.
//
// Source files: BBMgr_SAM_PocketMory.cpp (areas, gaps, block map) and
// BBMgr_SAM_PocketMory_cxt.cpp (VFL context, generated pages, parity).
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    static constexpr uint32_t kAreas = 7;
    static constexpr uint32_t kCxtBytes = 2012;
    static constexpr uint32_t kListEntries = 800;
    static constexpr uint32_t kSystemPage = 126;

    BBMgr_SAMSUNG_Pocketmory(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                             uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset);
    ~BBMgr_SAMSUNG_Pocketmory() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // Generated pages per socket (mode 1); an all-0xFF image page is not
    // programmed (null data).
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // The 7-byte parity of 512 bytes: D(X) * X^53 mod G(X), G = 0x3CF650C4FC8BFD,
    // X^52 in bit 7 of out[0] down to X^0 in bit 3 of out[6].
    static void enc_reg(uint32_t len, const uint8_t* data, uint8_t* out7);
    // Spare area of a generated page (flag 0: system page, 1: context page).
    void MakeSpareData(const uint8_t* main, uint8_t* spare, int flag) const;

private:
    bool IsBad(int s, uint32_t block) const;
    void MapBlocks();
    void MakeVFLCxtLs();
    void MakeVFLCxt(int s, uint32_t k);
    void MakeSystemPage(int s, uint32_t k);
    void MakeCxtPage(int s, uint32_t k);
    void Flag(uint64_t from, uint64_t to, bool used);

    uint32_t m_dwPad[kAreas] = {};
    uint32_t* m_pdwBlockMap[MAX_SOCKET_NUM] = {};
    uint8_t* m_pCxtPageBuf[MAX_SOCKET_NUM] = {};
    uint8_t* m_pBlankPage = nullptr;
    uint32_t m_dwStart[kAreas] = {};
    uint32_t m_dwEnd[kAreas] = {};
    uint32_t m_dwLength[kAreas] = {};
    uint32_t m_dwOption[kAreas] = {};
    uint8_t* m_pVFLCxt[MAX_SOCKET_NUM][4] = {};
    uint32_t m_dwBankPhyStart[4] = {};
    uint32_t m_dwBankStart[4] = {};
    uint32_t m_dwTotBankNum = 1;
    uint32_t m_chips = 1;
    uint32_t m_planes = 1;
};
