// "Mixed style Multiple Partition" (number 156): up to 16 partitions, each
// with a style for its bad blocks: 0 one-to-one (a bad block is left
// unprogrammed on its socket), 1 skipped upward from the partition start,
// 2 skipped downward from the partition end with the bad-block map (BBMAP)
// in the partition, 3 one-to-one with the BBMAP. The BBMAP copies are
// generated per socket (two bits per block, a signature and Reed-Solomon
// parity per 528-byte chunk) and read back when the power-up's bad-block
// detection runs in table style. NO PADDING partitions are held in the data
// file without their unused blocks.
//
// Layout, translation and page supply: BBMgr_MixedStyleMPF.cpp; the map
// pages and their read-back: BBMgr_MixedStyleMPF_map.cpp.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/skip/skip_style.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    static constexpr uint32_t kPartitions = 16;
    static constexpr uint32_t kUndefined = 0xFFFFFFFFu;

    BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MixedStyleMPF() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // True when a used partition leaves bad blocks unprogrammed (style 0 or
    // 3); computed once per object.
    bool BBMDisturbBlankCheck() override;
    // 2 (table style) when a used partition holds the BBMAP, else 0.
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
    bool BB_GetBadBlockInfo(uint8_t* map) override;

    // Downward skip from `end` for each socket; error 40 for a result past
    // the device on an active socket.
    virtual void Skip_Rev(uint32_t logical, uint32_t* phys, uint32_t end);

    bool IsPartitionUsed(uint32_t p) const;
    // The partition holding data-file block `block`; kPartitions when none.
    uint32_t FindPartition(uint32_t block) const;

private:
    // Block 0 and the BBMAP block trade places in operation modes 3 and 10.
    bool Exchanging();
    // The first used partition holding the BBMAP; kPartitions when none.
    uint32_t MapPartition() const;
    bool SocketLists(int s, uint32_t block) const;
    // The map page of socket s over the image page in buf (q: the physical
    // block of the copy).
    void BuildMapPage(int s, uint32_t q, uint32_t page, uint8_t* buf);

    uint32_t m_PartDataStart[kPartitions];
    uint32_t m_PartStart[kPartitions];
    uint32_t m_PartEnd[kPartitions];
    uint32_t m_PartLength[kPartitions];
    uint32_t m_PartStyle[kPartitions];
    uint32_t m_PartMaxBB[kPartitions];
    bool m_PartNoPadding[kPartitions];
    uint8_t* m_BBTablePage_p[MAX_SOCKET_NUM];
    uint32_t m_BBTablepages;
    uint32_t m_BBTablepagesPerBlock;
    int32_t m_BBTableLastPage[MAX_SOCKET_NUM];
    uint8_t* m_BadBlockInfo_p;
    uint32_t m_bbmarklocation;
    uint16_t m_bbmarkmask;
    uint32_t m_BBMapBlock;
    uint8_t* m_SwapPage_p;
    bool m_disturb_known;
    bool m_disturb;
};
