// "Samsung GBBM2.2 For PIA File": the GBBM 2.2 layout with six PCB blocks
// per socket (two erased reserve blocks and two UPCBs at the bottom of the
// RBA, two LPCBs at the top), single-sector maps for up to 127 bad blocks, a
// partition page from the optional partition features and a 4-byte code in
// the spare chunk of large pages. Logical blocks past the data blocks are
// the six PCB blocks.
#pragma once

#include "bbm/replacement/gbbm_tables.h"

class BBMgr_GBBM2_PIA_RFS121 : public GbbmScheme {
public:
    BBMgr_GBBM2_PIA_RFS121(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                           uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                           uint32_t devUserDataMax, uint32_t bbMarkOffset);
    ~BBMgr_GBBM2_PIA_RFS121() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_data_blk_cnt + kPcbBlocks; }
    uint32_t NumBlocksReadGet() override { return m_data_blk_cnt + kPcbBlocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void NewImageDataNotify() override {}
    int PCBBufferGenerate() override;

protected:
    static constexpr uint32_t kPcbBlocks = 6;
    static constexpr uint32_t kMaxPartitions = 31;
    static constexpr int kKinds = 5;
    enum PcbBlock : uint32_t { kRsv1 = 0, kRsv2 = 1, kUpcb1 = 2, kUpcb2 = 3, kLpcb1 = 4, kLpcb2 = 5 };

    // Reads partitions 1 to 31 until the first missing feature; answers the
    // number of complete partitions.
    uint32_t ReadPartitions();
    void PcbBlocksPicked(int socket) override;
    // The physical block of PCB block d on socket i.
    uint32_t PcbPhys(uint32_t d, int i) const { return d < 4 ? m_pcb_bottom[d][i] : m_pcb_top[d - 4][i]; }

    // What the XSR flavour changes.
    const char* FileName() const override;
    virtual void CountPartitions(uint32_t read);
    virtual uint32_t PartitionVersion() const { return 0x00011000; }
    virtual uint32_t LpcbPartner(int i) const { return FirstLpcb(i); }
    // Chunk 0 of a large page's spare area, with the code of its sector.
    bool SetSpareAreaValuesLargeDW(uint8_t* page, uint8_t* spare, int kind) override;
    bool BuildSocket(int i) override;
    // A large map page of `mapKind` in the socket's compose buffer.
    virtual void ComposeLargeMap(int i, int mapKind);

    uint32_t FirstUpcb(int i) const { return m_pcb_bottom[2][i]; }
    uint32_t SecondUpcb(int i) const { return m_pcb_bottom[3][i]; }
    uint32_t FirstLpcb(int i) const { return m_pcb_top[0][i]; }
    uint32_t SecondLpcb(int i) const { return m_pcb_top[1][i]; }
    uint8_t* Buf(int kind, int socket) const { return m_kind_buf_p[kind][socket]; }

    uint8_t m_bus_width;
    // Kinds 0 to 4 per socket: UPCB header, partition, LPCB header, UPCB map, LPCB map.
    uint8_t* m_kind_buf_p[kKinds][MAX_SOCKET_NUM];
    // ID, Attribute, Start, Length of partitions 1 to 31 as read.
    uint32_t m_part_values[kMaxPartitions][4];
    uint32_t m_partitions_read;
    uint8_t m_partition_num;
    uint32_t m_part_tbl[kMaxPartitions][4];
};
