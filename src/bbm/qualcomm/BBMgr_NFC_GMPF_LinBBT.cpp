// "Multi-Partition w NFC an BBT": up to 16 partitions skip-mapped per socket
// as the generic multiple-partition scheme does, and each socket's "Bbt0"
// bad-block table page (two bits per block, Reed-Solomon code over the
// first sector) in page 0 of the programmed blocks of the last used
// partition. With a single partition no table is written.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/sector_codes.h"
#include "bbm/qualcomm/BBMgr_Qualcomm.h"
#include "bbm/qualcomm/bb_mark_tables.h"
#include "bbm/qualcomm/bbt_page.h"
#include "bbm/qualcomm/qmp_partitions.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_NFC_GMPF_LinBBT";

// The table sector: bitmap bytes 0..511 (blocks 0..2047), signature and
// version at 512..518, the sector code at 519..527.
constexpr uint32_t kBitmapBytes = 512;
constexpr uint32_t kSignatureAt = 512;
constexpr uint32_t kEccAt = 519;
constexpr uint32_t kEccBytes = 9;
constexpr uint32_t kTableBytes = kEccAt + kEccBytes;
constexpr uint32_t kTableBlocks = kBitmapBytes * bbt_page::kBlocksPerByte;

}  // namespace

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_Qualcomm, public QmpPartitionSet {
public:
    BBMgr_NFC_GMPF_LinBBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                          uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                          uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                          uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                         dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_bbt_start_blk(devBlocks) {
        // This scheme's descriptor lives on the module heap, not in the
        // partition set's host buffer.
        m_special_bb_mark_p = new (std::nothrow) uint16_t[mark_table::kNfcEntries];
        if (m_special_bb_mark_p &&
            mark_table::FillNfc(m_special_bb_mark_p, m_dev_word_size) != mark_table::Fault::None) {
            delete[] m_special_bb_mark_p;  // a constructor that raises runs no destructor
            m_special_bb_mark_p = nullptr;
            Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_NFC_GMPF_LinBBT>(params);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool FillBadBlocksWithZeros() override { return true; }
    bool HasSpecialBBmark() override { return m_special_bb_mark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~BBMgr_NFC_GMPF_LinBBT() override {
        dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
        partition_walk::FreeMaps(m_blk_map_p, m_flashapi_p);
        for (uint8_t*& p : m_bbt_page_p) {
            if (p && m_flashapi_p) m_flashapi_p->HostBufFree(p);
            p = nullptr;
        }
        delete[] m_special_bb_mark_p;
        m_special_bb_mark_p = nullptr;
    }
    // The map entry of each socket; error 40 for a block without a mapping
    // or mapped past the device on a socket with an active device. `start`
    // is not used.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override;

    bool MapBlocks();

private:
    void BuildTable(int socket);

    uint32_t m_bbt_start_blk;
    uint8_t* m_bbt_page_p[MAX_SOCKET_NUM] = {};
};

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    FlashProgAPI* api = m_flashapi_p;
    if (!ReadPartitions(*this, api, kFile, m_dev_blocks)) return;
    if (!FlagDataBlocks(api, kFile, m_dev_blocks)) return;

    m_bbt_start_blk = m_dev_blocks;
    for (int i = 0; i < kPartitions; ++i)
        if (IsPartitionUsed(uint32_t(i))) m_bbt_start_blk = m_part_start[i];
    if (m_bbt_start_blk == m_part_start[0]) m_bbt_start_blk = m_dev_blocks;  // one partition: no table

    // A table that left bad blocks out would tell the reader they are good.
    if (m_bbt_start_blk < m_dev_blocks) {
        if (m_page_sz_bytes < kTableBytes) {
            Raise(553, __LINE__, kFile, "Bad block table needs pages of at least 528 bytes.");
            return;
        }
        if (m_dev_blocks > kTableBlocks) {
            Raise(553, __LINE__, kFile, "Bad block table supports devices of at most 2048 blocks.");
            return;
        }
    }

    if (!partition_walk::GetMaps(m_blk_map_p, api, kFile, m_dev_blocks)) return;
    for (uint8_t*& p : m_bbt_page_p) {
        if (p) continue;
        p = static_cast<uint8_t*>(api->HostBufGet(m_page_sz_bytes));
        if (!p) {
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
        std::memset(p, 0xFF, m_page_sz_bytes);
    }
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
    if (!phys) return;
    TranslateFromMaps(logical, phys, m_dev_blocks);
    // A socket failed for a shortage maps its last blocks past the device;
    // that must not end the job for the sockets still in it.
    const uint16_t active = ActiveSockets();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (phys[s] >= m_dev_blocks && (active & (1u << s))) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
    }
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                        ImagePageInfo& info) {
    if (data)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    mode = DATA_FROM_IMAGE;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data || !data[0] || block < m_bbt_start_blk || page != 0) return;
    dbgprintf("\n Location of BBT is Block# %u; page %u\n", unsigned(block), unsigned(page));
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_bbt_page_p[s];
}

void BBMgr_NFC_GMPF_LinBBT::BuildTable(int socket) {
    uint8_t* page = m_bbt_page_p[socket];
    if (!page || m_page_sz_bytes < kTableBytes) return;
    std::memset(page, 0xFF, m_page_sz_bytes);
    bbt_page::WriteSignature(page + kSignatureAt, bbt_page::Table::Main, m_dev_word_size == 2);
    for (uint32_t k = 0; k < m_bad_blk_cnt[socket]; ++k)
        bbt_page::MarkBad(page, kBitmapBytes, m_bad_blk_tbl_p[socket][k].BlockNum);
    RsSectorEcc(page, page + kEccAt);
    dbgprintf("\n ECC for Socket# %u: ", unsigned(SocketNumChange(uint32_t(socket) + 1)));
    for (uint32_t k = 0; k < kEccBytes; ++k) dbgprintf("%02X ", unsigned(page[kEccAt + k]));
    dbgprintf("\n");
}

bool BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) BuildTable(s);
    dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    MapBlocks();
    return false;
}

bool BBMgr_NFC_GMPF_LinBBT::MapBlocks() {
    dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    return MapPartitions(m_flashapi_p, kFile, m_dev_blocks, m_bad_blk_tbl_p, m_bad_blk_cnt);
}

namespace {
BBSchemeRecord gRecord = {"Multi-Partition w NFC an BBT", "..\\BBMgr_NFC_GMPF_LinBBT.cpp", 160,
                          &BBMgr_NFC_GMPF_LinBBT::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_NFC_GMPF_LinBBT = {QueryBBScheme, &gRecord._BBDummy};
