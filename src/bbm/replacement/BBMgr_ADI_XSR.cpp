// "XSR with ADI solution": the GBBM 2.2 PIA layout behind a boot area. Blocks
// 0 to 7 hold a boot loader of "BootCode SizeBlock" blocks, programmed with
// the socket's bad blocks skipped; the XSR area starts at block 8 with no
// UBA offset. The maps leave the boot area out, the LPCB header names the
// second LPCB, a shared empty map page fills the back half of large map
// pages, and large pages carry a 3-byte code of their first sector.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/replacement/BBMgr_GBBM2_PIA_RFS121.h"
#include "bbm/replacement/gbbm_codes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_ADI_XSR";
const char kBootCodeSize[] = "BootCode SizeBlock";
constexpr uint32_t kBootBlocks = 8;
}  // namespace

class BBMgr_ADI_XSR : public BBMgr_GBBM2_PIA_RFS121 {
public:
    BBMgr_ADI_XSR(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_GBBM2_PIA_RFS121(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api,
                                 dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax,
                                 bbMarkOffset) {
        m_locked_floor = kBootBlocks;
    }
    ~BBMgr_ADI_XSR() override {
        dbgprintf("BBMgr_ADI_XSR: dtor\n");
        delete[] m_emptymap_buf_p;
        m_emptymap_buf_p = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_ADI_XSR>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    bool BadBlocksReadNotify() override;

protected:
    const char* FileName() const override { return kFile; }
    void CountPartitions(uint32_t read) override { m_partition_num = uint8_t(read); }
    uint32_t PartitionVersion() const override { return 0x00010000; }
    uint32_t LpcbPartner(int i) const override { return SecondLpcb(i); }
    bool SetSpareAreaValuesLargeDW(uint8_t* page, uint8_t* spare, int) override {
        SetLargeChunk0(spare);
        GbbmXsrEcc(page, m_dev_word_size, spare + 8);
        return true;
    }
    bool BuildSocket(int i) override {
        if (!BBMgr_GBBM2_PIA_RFS121::BuildSocket(i)) return false;
        static const uint8_t kHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
        std::memset(m_emptymap_buf_p, 0xFF, m_pcb_buf_sz);
        std::memcpy(m_emptymap_buf_p, kHeader, 4);
        return FinishPage(m_emptymap_buf_p, kUpcb2HeaderOrEmptyMap);
    }
    void ComposeLargeMap(int i, int mapKind) override {
        const uint8_t* map = Buf(mapKind, i);
        const uint8_t* e = m_emptymap_buf_p;
        const uint8_t* sectors[4] = {map, map, e, e};
        const uint8_t* chunks[4] = {map + m_mainarea_sz_bytes, map + m_mainarea_sz_bytes, e + m_mainarea_sz_bytes,
                                    e + m_mainarea_sz_bytes};
        ComposeLarge(m_compose_buf_p[i], sectors, chunks);
    }

private:
    uint32_t m_dwBootLoaderBlks = 0;
    uint8_t* m_emptymap_buf_p = nullptr;
};

void BBMgr_ADI_XSR::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    m_partitions_read = ReadPartitions();
    CountPartitions(m_partitions_read);
    dbgprintf("m_partition_num = %d\n", int(m_partition_num));
    uint32_t unlocked = 0;
    if (!InitializeReserve(kFile, &unlocked)) return;
    if (!CheckPageGeometry(kFile, true) || !AllocatePageBuffers(kFile, m_kind_buf_p, kKinds)) return;
    if (!FreshPageBuf(m_emptymap_buf_p, m_pcb_buf_sz)) {
        Raise(553, __LINE__, kFile, "No enough memory allocated\n");
        return;
    }

    if (!SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, kFile)) return;
    if (!SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, kFile)) return;
    if (!SFValueGetPrivate(kBootCodeSize, &m_dwBootLoaderBlks, __LINE__, kFile)) return;
    m_UnlockedAreaStartBlk = unlocked;
    m_usUBAStartNo = 0;
    char msg[120];
    std::snprintf(msg, sizeof msg, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
                  int(m_usRBAStartNo), int(m_usRBABlkAmount), int(m_dwBootLoaderBlks));
    api->Post2EvtLog(msg);
    std::snprintf(msg, sizeof msg, "m_UnlockedAreaStartBlk=%d", int(m_UnlockedAreaStartBlk));
    api->Post2EvtLog(msg);
    m_data_blk_cnt = m_img_blocks > m_usRBABlkAmount ? m_img_blocks - m_usRBABlkAmount : 0;

    const uint64_t rbaEnd = uint64_t(m_usRBAStartNo) + m_usRBABlkAmount;
    const char* err = nullptr;
    if (m_img_blocks > m_dev_blocks)
        err = "Image blks exceed device blks";
    else if (rbaEnd > m_dev_blocks)
        err = "RBA area exceeds device size.";
    else if (rbaEnd != m_dev_blocks)
        // The data blocks would otherwise run into the RBA.
        err = "RBA area is not at the end of the device";
    else if (m_UnlockedAreaStartBlk < kBootBlocks)
        err = "Start of second partition is below UBA start";
    else if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        err = "Start of second partition overlaps with RBA area";
    else if (m_dwBootLoaderBlks >= kBootBlocks)
        err = "bootloader block size overlaps with XSR area";
    if (err) {
        Raise(553, __LINE__, kFile, err);
        return;
    }
    for (uint32_t b = m_dwBootLoaderBlks; b < kBootBlocks; ++b) api->BlockUsageSet(1, b, 0);
    for (uint32_t b = m_data_blk_cnt; b < m_data_blk_cnt + kPcbBlocks; ++b) api->BlockUsageSet(1, b, 1);
    for (uint32_t b = m_data_blk_cnt + kPcbBlocks; b < m_dev_blocks; ++b) api->BlockUsageSet(1, b, 0);
    api->BlockUsageCommit();
}

void BBMgr_ADI_XSR::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    if (logical >= NumBlocksProgGet()) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (logical < kBootBlocks) {
            // Skip walk inside the boot area; a bad block 0 has failed the
            // socket already and is not passed over.
            uint32_t p = logical, lower = 0, j = 0;
            do {
                j = 0;
                for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k) {
                    const uint32_t b = m_bad_blk_tbl_p[i][k].BlockNum;
                    if (b != 0 && b >= lower && b <= p) ++j;
                }
                lower = p + 1;
                p += j;
            } while (j);
            phys[i] = p;
        } else if (logical >= m_data_blk_cnt) {
            // PCB blocks sit behind the data blocks, where the pages are served.
            phys[i] = PcbPhys(logical - m_data_blk_cnt, i);
        } else {
            const BadBlkTable* e = Entry(i, logical);
            phys[i] = e ? e->ReplaceBlock : logical;
        }
    }
}

bool BBMgr_ADI_XSR::BadBlocksReadNotify() {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_flashapi_p) return false;
    bool refused = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        uint32_t n = 0;
        for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k)
            if (m_bad_blk_tbl_p[i][k].BlockNum < kBootBlocks) ++n;
        if (n <= kBootBlocks - m_dwBootLoaderBlks) continue;
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "There are too many bad blocks in BootLoader Area on the device need:%d blocks of padding on "
                      "DUT%d \n",
                      2, int(SocketNumChange(uint32_t(i) + 1)));
        if (FailSocket(i, msg)) refused = true;
    }
    if (refused) return true;
    return PCBBufferGenerate() != 0;
}

namespace {
BBSchemeRecord gRecord = {"XSR with ADI solution", "..\\BBMgr_ADI_XSR.cpp", 172, &BBMgr_ADI_XSR::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_ADI_XSR = {QueryBBScheme, &gRecord._BBDummy};
