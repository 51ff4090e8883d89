// "Multiple Partition Uboot": the generic multiple-partition scheme that in
// addition writes each socket's own bad-block table into page 0 of the last
// two blocks (main table "Bbt0" in the last, mirror "1tbB" in the one
// before), laid out sector by sector with a Reed-Solomon code per 512-byte
// sector, reads the factory marks by its own page test and fails devices
// with a bad block among their last four blocks.
//
// The table page is built main area first, spare area behind it; sector i
// is main bytes 512i..512i+511 with spare bytes 16i..16i+15. On the device
// the sectors follow one another, 528 bytes each.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/sector_codes.h"
#include "bbm/qualcomm/BBMgr_GenericMPF.h"
#include "bbm/qualcomm/bbt_page.h"

namespace {

const char kFile[] = "BBMgr_MPF_Uboot";

constexpr uint32_t kSectorMain = 512;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kSectorBytes = kSectorMain + kSectorSpare;
// Sector bytes the code covers: the main bytes and spare bytes 0..6.
constexpr uint32_t kCoveredBytes = kSectorMain + 7;
constexpr uint32_t kEccAt = 7;  // spare byte of the nine ECC bytes
// Largest spare area the in-place rearrangement holds (16 KiB main areas).
constexpr uint32_t kMaxSpare = 512;
// Page byte positions that all have to miss for a factory-bad block.
constexpr uint32_t kMarkPositions[] = {512, 517, 2048};

// The sector code of the table page over 519 sector bytes; its nine bytes
// land at ecc[7..15] (spare bytes 7..15 of the sector), ecc[0..6] untouched.
void calc_ecc(const uint8_t* work, uint8_t* ecc) { RsSectorEcc(work, ecc + kEccAt); }

}  // namespace

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    BBMgr_MPF_Uboot(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MPF_Uboot>(params); }

    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override;
    // The table blocks are not moved: they translate to themselves.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return 1; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int query, int block, int& page, uint16_t* compData, uint16_t* compMask) override;
    int BB_MarkAnalyzePageResult(int query, int block, uint16_t* compResult) override;
    int BB_MarkGetNumPages(int) override { return 1; }
    bool BB_GetBadBlockInfo(uint8_t* map) override;
    ~BBMgr_MPF_Uboot() override { FreeBuffers(); }

    virtual void GetBlankPage(DATA_MODE_E& mode, uint8_t** data);
    virtual void GetBBTable(int type, DATA_MODE_E& mode, uint8_t** data);
    virtual void GenerateBBTable(int type, uint8_t* page, BadBlockMgr::BadBlkTable* list, int count);
    virtual void InsertECCInPage(uint8_t* page);
    virtual void PopulateSubPageBuffer(int sector, uint8_t* page, uint8_t* work);
    virtual void CopyECCToPageBuffer(int sector, uint8_t* page, uint8_t* ecc);
    virtual void RearrangePageBuffer(uint8_t* page);

private:
    void FreeBuffers();
    uint32_t Sectors() const { return m_mainarea_sz_bytes / kSectorMain; }
    // The scan's compare buffers hold one entry per page word.
    uint32_t ScanEntries() const { return m_page_sz_words < m_page_sz_bytes ? m_page_sz_words : m_page_sz_bytes; }

    uint8_t* m_blank_page_p = nullptr;
    uint8_t** m_bbt_page_p = nullptr;
    uint16_t* m_mark_data_p = nullptr;
    uint16_t* m_mark_mask_p = nullptr;
    uint8_t* m_bb_info_p = nullptr;
};

BBMgr_MPF_Uboot::BBMgr_MPF_Uboot(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                 uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                 uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_GenericMPF(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                       dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {
    const uint32_t pageBytes = m_page_sz_bytes;
    m_blank_page_p = new (std::nothrow) uint8_t[pageBytes];
    m_bbt_page_p = new (std::nothrow) uint8_t*[MAX_SOCKET_NUM]();
    bool ok = m_blank_page_p && m_bbt_page_p;
    for (int s = 0; ok && s < MAX_SOCKET_NUM; ++s) {
        m_bbt_page_p[s] = new (std::nothrow) uint8_t[pageBytes];
        ok = m_bbt_page_p[s] != nullptr;
    }
    m_mark_data_p = new (std::nothrow) uint16_t[pageBytes];
    m_mark_mask_p = new (std::nothrow) uint16_t[pageBytes];
    m_bb_info_p = new (std::nothrow) uint8_t[m_dev_blocks ? m_dev_blocks : 1]();
    if (!ok || !m_mark_data_p || !m_mark_mask_p || !m_bb_info_p) {
        // A constructor that raises runs no destructor: give everything back first.
        FreeBuffers();
        Raise(553, __LINE__, kFile, "Not Enough Available memory.");
        return;
    }
    std::memset(m_blank_page_p, 0xFF, pageBytes);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) std::memset(m_bbt_page_p[s], 0xFF, pageBytes);
    for (uint32_t k = 0; k < pageBytes; ++k) m_mark_data_p[k] = m_mark_mask_p[k] = 0x00FF;
    for (uint32_t pos : kMarkPositions)
        if (pos < pageBytes) m_mark_mask_p[pos] = 0x0000;
}

void BBMgr_MPF_Uboot::FreeBuffers() {
    delete[] m_blank_page_p;
    m_blank_page_p = nullptr;
    if (m_bbt_page_p)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) delete[] m_bbt_page_p[s];
    delete[] m_bbt_page_p;
    m_bbt_page_p = nullptr;
    delete[] m_mark_data_p;
    m_mark_data_p = nullptr;
    delete[] m_mark_mask_p;
    m_mark_mask_p = nullptr;
    delete[] m_bb_info_p;
    m_bb_info_p = nullptr;
}

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    if (!m_initialized) return;
    if (m_dev_blocks / bbt_page::kBlocksPerByte > m_mainarea_sz_bytes) {
        Raise(553, __LINE__, kFile, "Bad block manager does not support creating tables larger than 1 page.");
        return;
    }
    // The sector layout: whole 512-byte sectors, 16 spare bytes each.
    if (m_mainarea_sz_bytes % kSectorMain != 0 || m_spare_sz_bytes != Sectors() * kSectorSpare ||
        m_spare_sz_bytes > kMaxSpare || Sectors() == 0) {
        Raise(553, __LINE__, kFile, "Bad block manager supports only pages of 512-byte sectors with 16 spare bytes each.");
        return;
    }
    if (m_dev_blocks < 2) return;
    for (uint32_t b : {m_dev_blocks - 2, m_dev_blocks - 1}) {
        m_flashapi_p->BlockUsageSet(1, b, 1);
        m_flashapi_p->BlockUsageCommit();
    }
}

void BBMgr_MPF_Uboot::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (phys && m_dev_blocks >= 2 && logical >= m_dev_blocks - 2) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical;
        return;
    }
    BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
}

void BBMgr_MPF_Uboot::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
    if (m_dev_blocks < 2 || block < m_dev_blocks - 2) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (block >= m_dev_blocks || page >= m_pages_per_blk || !m_bbt_page_p) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    if (page != 0) {
        GetBlankPage(mode, data);
        return;
    }
    GetBBTable(int(m_dev_blocks - block), mode, data);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) InsertECCInPage(data[s]);
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    const bool refused = BBMgr_GenericMPF::BadBlocksReadNotify();
    const int64_t tableArea = int64_t(m_dev_blocks) - 4;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint32_t k = 0; k < m_bad_blk_cnt[s]; ++k) {
            const uint32_t b = m_bad_blk_tbl_p[s][k].BlockNum;
            if (int64_t(b) < tableArea) continue;
            char msg[100];
            std::snprintf(msg, sizeof msg, "Device failed due to bad block in table area: skt:%d blkNum:%d", s,
                          int(b));
            m_flashapi_p->Post2EvtLog(msg);
            m_flashapi_p->DUTErrorSet(7, uint8_t(1u << s), 0, 0);
            break;
        }
    }
    return refused;
}

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    if (m_bb_info_p) std::memset(m_bb_info_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int query, int, int& page, uint16_t* compData, uint16_t* compMask) {
    page = query;
    if (!compData || !compMask || !m_mark_data_p) return 1;
    const uint32_t n = ScanEntries();
    std::memcpy(compData, m_mark_data_p, n * sizeof(uint16_t));
    std::memcpy(compMask, m_mark_mask_p, n * sizeof(uint16_t));
    return 1;
}

// Bad on a socket when all three mark positions missed there. Positions the
// scan's buffer does not hold (pages of fewer words) take no part.
int BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int, int block, uint16_t* compResult) {
    if (!compResult || !m_bb_info_p || block < 0 || uint32_t(block) >= m_dev_blocks) return 0;
    uint32_t v = 0xFFFF;
    bool any = false;
    for (uint32_t pos : kMarkPositions) {
        if (pos >= ScanEntries()) continue;
        v &= compResult[pos];
        any = true;
    }
    if (any && v != 0) m_bb_info_p[block] = uint8_t(v);
    return 0;
}

bool BBMgr_MPF_Uboot::BB_GetBadBlockInfo(uint8_t* map) {
    if (!map || !m_bb_info_p) return false;
    std::memcpy(map, m_bb_info_p, m_dev_blocks);
    return true;
}

void BBMgr_MPF_Uboot::GetBlankPage(DATA_MODE_E& mode, uint8_t** data) {
    mode = DATA_FROM_IMAGE;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_blank_page_p;
}

void BBMgr_MPF_Uboot::GetBBTable(int type, DATA_MODE_E& mode, uint8_t** data) {
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        GenerateBBTable(type, m_bbt_page_p[s], m_bad_blk_tbl_p[s], int(m_bad_blk_cnt[s]));
        data[s] = m_bbt_page_p[s];
    }
}

void BBMgr_MPF_Uboot::GenerateBBTable(int type, uint8_t* page, BadBlockMgr::BadBlkTable* list, int count) {
    if (!page) return;
    std::memset(page, 0xFF, m_page_sz_bytes);
    if ((type == 1 || type == 2) && m_spare_sz_bytes >= bbt_page::kSignatureBytes)
        bbt_page::WriteSignature(page + m_mainarea_sz_bytes, type == 1 ? bbt_page::Table::Main : bbt_page::Table::Mirror,
                                 false);
    // Blocks the bitmap cannot hold stay out rather than overwrite the spare area.
    for (int k = 0; list && k < count; ++k) bbt_page::MarkBad(page, m_mainarea_sz_bytes, list[k].BlockNum);
}

void BBMgr_MPF_Uboot::InsertECCInPage(uint8_t* page) {
    if (!page) return;
    uint8_t work[kCoveredBytes];
    uint8_t ecc[kSectorSpare];
    for (uint32_t i = 0; i < Sectors(); ++i) {
        PopulateSubPageBuffer(int(i), page, work);
        calc_ecc(work, ecc);
        CopyECCToPageBuffer(int(i), page, ecc);
    }
    RearrangePageBuffer(page);
}

void BBMgr_MPF_Uboot::PopulateSubPageBuffer(int sector, uint8_t* page, uint8_t* work) {
    const uint32_t i = uint32_t(sector);
    std::memcpy(work, page + kSectorMain * i, kSectorMain);
    std::memcpy(work + kSectorMain, page + m_mainarea_sz_bytes + kSectorSpare * i, kCoveredBytes - kSectorMain);
}

void BBMgr_MPF_Uboot::CopyECCToPageBuffer(int sector, uint8_t* page, uint8_t* ecc) {
    std::memcpy(page + m_mainarea_sz_bytes + kSectorSpare * uint32_t(sector) + kEccAt, ecc + kEccAt,
                kSectorSpare - kEccAt);
}

// Main-then-spare to sector by sector, in place: the spare area is set
// aside, the main sectors move up from the last one down, and each sector's
// spare bytes follow its main bytes.
void BBMgr_MPF_Uboot::RearrangePageBuffer(uint8_t* page) {
    const uint32_t n = Sectors();
    uint8_t spare[kMaxSpare];
    std::memcpy(spare, page + m_mainarea_sz_bytes, n * kSectorSpare);
    for (uint32_t i = n; i-- > 0;) std::memmove(page + kSectorBytes * i, page + kSectorMain * i, kSectorMain);
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(page + kSectorBytes * i + kSectorMain, spare + kSectorSpare * i, kSectorSpare);
}

namespace {
BBSchemeRecord gRecord = {"Multiple Partition Uboot", "..\\BBMgr_MPF_Uboot.cpp", 184, &BBMgr_MPF_Uboot::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MPF_Uboot = {QueryBBScheme, &gRecord._BBDummy};
