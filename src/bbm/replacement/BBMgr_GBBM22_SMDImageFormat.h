// "GBBM v2.2 for SMD Image Format": the GBBM layout of the v2.2 family. Per
// socket six PCB blocks: two erased reserve blocks and two UPCBs at the
// bottom of the RBA, two LPCBs at the device top; four-sector maps for up to
// 254 bad blocks, a partition page ("XSRPARTI") from the partition features
// and an EPIA page. Logical blocks past the data blocks are the six PCB
// blocks in that order.
#pragma once

#include "bbm/replacement/gbbm_tables.h"

class BBMgr_GBBM22_SMDImageFormat : public GbbmScheme {
public:
    BBMgr_GBBM22_SMDImageFormat(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset);
    ~BBMgr_GBBM22_SMDImageFormat() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_data_blk_cnt + kPcbBlocks; }
    uint32_t NumBlocksReadGet() override { return m_data_blk_cnt; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void NewImageDataNotify() override {}
    int PCBBufferGenerate() override;

    // Reads "NumOfPartEntry" and that many partitions' four features.
    void InitializePartInfo();

protected:
    // For the AMAX flavour: the same body under another name.
    BBMgr_GBBM22_SMDImageFormat(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset,
                                const char* className, const char* fileName);
    void PcbBlocksPicked(int socket) override;
    const char* FileName() const override { return m_file_name; }

    static constexpr uint32_t kPcbBlocks = 6;
    static constexpr int kKinds = 7;
    static constexpr uint32_t kMaxPartitions = 31;
    enum PcbBlock : uint32_t { kRsv1 = 0, kRsv2 = 1, kUpcb1 = 2, kUpcb2 = 3, kLpcb1 = 4, kLpcb2 = 5 };

    uint32_t FirstUpcb(int i) const { return m_pcb_bottom[2][i]; }
    uint32_t SecondUpcb(int i) const { return m_pcb_bottom[3][i]; }
    uint32_t FirstLpcb(int i) const { return m_pcb_top[0][i]; }
    uint32_t SecondLpcb(int i) const { return m_pcb_top[1][i]; }
    uint8_t* Buf(int kind, int socket) const { return m_kind_buf_p[kind][socket]; }
    bool BuildSocket(int socket) override;
    // One large page per socket from (kind, sector index) pairs; kind < 0: 0xFF.
    void ComposeLargeV22(int socket, const int kinds[4], const uint32_t sectors[4]);

    const char* m_class_name;
    const char* m_file_name;
    uint8_t m_bus_width;
    uint32_t m_epia_id;
    uint32_t m_epia_size;
    uint8_t m_epia_inf[512];
    // Kinds 0 to 6 per socket, slots of the host work space.
    uint8_t* m_kind_buf_p[kKinds][MAX_SOCKET_NUM];
    uint32_t m_NumOfPartEntry;
    // ID, Attribute, Start, Length per partition as read, and as written.
    uint32_t m_part_info[kMaxPartitions][4];
    uint32_t m_part_tbl[kMaxPartitions][4];
};
