// "Samsung GBBM2": the image goes into the user block area; per socket two
// UPCB blocks at the bottom of the RBA and one LPCB at the device top carry
// the PCB headers and the single-sector bad-block maps. Logical blocks past
// the data blocks are UPCB 1, UPCB 2 and the LPCB.
#pragma once

#include "bbm/replacement/gbbm_tables.h"

class BBMgr_GBBM2 : public GbbmScheme {
public:
    BBMgr_GBBM2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,
                uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                uint32_t bbMarkOffset);
    ~BBMgr_GBBM2() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_data_blk_cnt + 3; }
    uint32_t NumBlocksReadGet() override { return m_data_blk_cnt; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void NewImageDataNotify() override {}
    int PCBBufferGenerate() override;

    static const char* const m_OS_startblk_str;
    static const char* const m_OS_numblks_str;

protected:
    enum PcbBlock : uint32_t { kUpcb1 = 0, kUpcb2 = 1, kLpcb = 2 };
    static constexpr int kKinds = 5;

    // Behaviour the UPCB variant changes.
    const char* FileName() const override;
    virtual void ReadLastFeatures() {}
    // Small pages on a 16-bit bus or device leave the spare area erased.
    bool SmallSpareIs16() const override { return m_bus_width == 16 || m_dev_word_size == 2; }
    void SmallSpare16(uint8_t* buf, int kind) const override;
    virtual void LargePage(uint32_t d, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info);
    // Builds one socket's five pages; false after an error.
    bool BuildSocket(int socket) override;
    // Large pages the scheme composes (1024 main words; the variant adds 2048).
    virtual bool LargeWordsSupported(uint32_t words) const { return words == 1024; }

    uint32_t FirstUpcb(int i) const { return m_pcb_bottom[0][i]; }
    uint32_t SecondUpcb(int i) const { return m_pcb_bottom[1][i]; }
    uint32_t FirstLpcb(int i) const { return m_pcb_top[0][i]; }
    uint8_t* Buf(int kind, int socket) const { return m_kind_buf_p[kind][socket]; }
    // Main sector 0 and spare chunk 0 of a buffer.
    const uint8_t* Chunk0(const uint8_t* buf) const { return buf + m_mainarea_sz_bytes; }
    // Large pages composed in the socket's compose buffer: a header page
    // (header twice, then sectors 2 and 3 and their chunks from `image`, or
    // 0xFF), and a map page (the map twice, the map header alone twice).
    void ComposeHeaderPage(int i, int hdrKind, const uint8_t* image);
    void ComposeMapPage(int i, int mapKind);
    // The image page through the base supply (null after an error).
    const uint8_t* ImagePage(uint32_t block, uint32_t page, ImagePageInfo& info);

    uint8_t m_bus_width;
    // Kinds 0 to 4 per socket: UPCB header, erased, LPCB header, UPCB map, LPCB map.
    uint8_t* m_kind_buf_p[kKinds][MAX_SOCKET_NUM];
    // A map sector holding only its header, in buffer byte order, per socket.
    uint8_t m_map_header_sector[MAX_SOCKET_NUM][kSectorBytes];
};
