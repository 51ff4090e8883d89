// "Samsung Windows CE style": the image opens with a header page, and every
// other image page is programmed one page earlier than it stands in the
// image. The last logical block is, per socket, the table block (the highest
// good block): page 0 the header page, pages 1 and up the bad-block table
// (BBFI), one 16-bit unit per data word of the page, least significant byte
// first:
//   unit 0                 count of reserve blocks used
//   unit b + 1 (main only) replacement of block b, or 0xFFFF when good
// A table page whose last main unit holds an entry takes the header page's
// spare bytes with the make_ecc_512 code of its first 512 bytes at 8 to 10.
// Replacements are taken downward from just below the table block.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/hamming_ecc.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_SamMS";
}  // namespace

class BBMgr_SamMS : public BadBlockMgr {
public:
    struct SocketBBFI {
        uint32_t TableBlock;
        uint32_t UsedBlocks;
        uint32_t NextReplace;
        uint8_t* pBBFI;  // 16-bit units, little-endian byte pairs
    };

    BBMgr_SamMS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,
                uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                uint32_t bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_SocketBBFI{},
          m_pHeaderPage(nullptr),
          m_pPageBuf(nullptr),
          m_pSpareTemplate(nullptr),
          m_ulBBFIBytes(0),
          m_ulSpareBytes(m_spare_sz_words * m_dev_word_size),
          m_ulImageBlocks(imgBlocks) {}
    ~BBMgr_SamMS() override {
        dbgprintf("BBMgr_SamMS: dtor\n");
        if (!m_flashapi_p) return;
        for (SocketBBFI& s : m_SocketBBFI) {
            if (s.pBBFI) m_flashapi_p->HostBufFree(s.pBBFI);
            s.pBBFI = nullptr;
        }
        for (uint8_t** p : {&m_pHeaderPage, &m_pPageBuf, &m_pSpareTemplate}) {
            if (*p) m_flashapi_p->HostBufFree(*p);
            *p = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_SamMS>(params); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

private:
    uint32_t BbfiLogical() const { return m_dev_blocks - m_blk_bad_max - 1; }
    uint32_t UnitsPerTablePage() const { return m_mainarea_sz_words + m_spare_sz_words; }
    bool Listed(int socket, uint32_t block) const {
        for (uint32_t k = 0; k < m_bad_blk_cnt[socket]; ++k)
            if (m_bad_blk_tbl_p[socket][k].BlockNum == block) return true;
        return false;
    }
    // Byte offset in the table of block b's entry.
    uint32_t EntryOffset(uint32_t b) const {
        const uint32_t unit = b + 1, M = m_mainarea_sz_words;
        return 2 * ((unit / M) * UnitsPerTablePage() + unit % M);
    }
    // Builds socket i's table; true when the socket must fail.
    bool BuildTable(int i);

    SocketBBFI m_SocketBBFI[MAX_SOCKET_NUM];
    uint8_t* m_pHeaderPage;
    uint8_t* m_pPageBuf;
    uint8_t* m_pSpareTemplate;
    uint32_t m_ulBBFIBytes;
    uint32_t m_ulSpareBytes;
    // Blocks the image itself holds (its size from the host, rounded up to
    // whole blocks): the last page of the last of them has no next image
    // page to carry. The buffer's blocks when the host gives no size.
    uint32_t m_ulImageBlocks;
};

void BBMgr_SamMS::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;
    // The table counts one unit per data word of a 16-bit bus; it needs a
    // table page, room for the header spare's code bytes and an entry for
    // every block of the device.
    if (m_dev_word_size != 2 || m_pages_per_blk < 2 || m_ulSpareBytes < 11 || m_mainarea_sz_bytes < 512 ||
        uint64_t(m_pages_per_blk - 1) * m_mainarea_sz_words < uint64_t(m_dev_blocks) + 1 ||
        m_blk_bad_max + 1 >= m_dev_blocks) {
        Raise(553, __LINE__, kFile, "Page geometry not supported by this BBM");
        return;
    }
    if (!m_pHeaderPage) m_pHeaderPage = static_cast<uint8_t*>(api->HostBufGet(m_page_sz_bytes));
    if (!m_pPageBuf) m_pPageBuf = static_cast<uint8_t*>(api->HostBufGet(m_page_sz_bytes));
    if (!m_pSpareTemplate) m_pSpareTemplate = static_cast<uint8_t*>(api->HostBufGet(m_ulSpareBytes));
    m_ulBBFIBytes = (m_pages_per_blk - 1) * m_page_sz_bytes;
    bool ok = m_pHeaderPage && m_pPageBuf && m_pSpareTemplate;
    for (SocketBBFI& s : m_SocketBBFI) {
        if (!s.pBBFI) s.pBBFI = static_cast<uint8_t*>(api->HostBufGet(m_ulBBFIBytes));
        ok = ok && s.pBBFI;
    }
    if (!ok) {
        Raise(553, __LINE__, kFile, "No enough memory allocated\n");
        return;
    }
    if (api->ImageBufGet(0, m_pHeaderPage, m_page_sz_bytes) < m_page_sz_bytes) {
        Raise(553, __LINE__, kFile, "Cannot read the image header page");
        return;
    }
    std::memcpy(m_pSpareTemplate, m_pHeaderPage + m_mainarea_sz_bytes, m_ulSpareBytes);
    uint32_t imageBytes = 0;
    if (UserDataSizeGet(imageBytes)) {
        const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
        m_ulImageBlocks = uint32_t((imageBytes + blockBytes - 1) / blockBytes);
    }
    BadBlockMgr::Initialize();
}

bool BBMgr_SamMS::BuildTable(int i) {
    SocketBBFI& s = m_SocketBBFI[i];
    uint8_t* t = s.pBBFI;
    const uint32_t max = m_blk_bad_max, M = m_mainarea_sz_words;
    s.TableBlock = m_dev_blocks - 1;
    s.UsedBlocks = 0;
    s.NextReplace = 0;
    std::memset(t, 0xFF, m_ulBBFIBytes);
    while (s.TableBlock >= m_dev_blocks - max - 1 && Listed(i, s.TableBlock)) {
        ++s.UsedBlocks;
        --s.TableBlock;
    }
    if (s.UsedBlocks >= max) return true;
    s.NextReplace = s.TableBlock - 1;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        uint16_t entry = 0xFFFF;
        if (Listed(i, b)) {
            ++s.UsedBlocks;
            while (Listed(i, s.NextReplace & 0xFFFFu) && s.UsedBlocks <= max) {
                --s.NextReplace;
                ++s.UsedBlocks;
            }
            entry = uint16_t(s.NextReplace);
            --s.NextReplace;
        }
        le::Store16(t + EntryOffset(b), entry);
    }
    const bool fail = s.UsedBlocks >= max;
    le::Store16(t, uint16_t(s.UsedBlocks));
    // Every table page whose last main unit holds an entry gets the header
    // spare and its code, once the count stands in page 0, so that the code
    // matches the page as written.
    for (uint32_t q = 0; uint64_t(q + 1) * M <= uint64_t(m_dev_blocks) + 1; ++q) {
        uint8_t* page = t + 2 * q * UnitsPerTablePage();
        uint8_t* spare = page + m_mainarea_sz_bytes;
        std::memcpy(spare, m_pSpareTemplate, m_ulSpareBytes);
        make_ecc_512(page);
        std::memcpy(spare + 8, ecc_gen, 3);
    }
    return fail;
}

bool BBMgr_SamMS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_flashapi_p || !m_SocketBBFI[0].pBBFI) return false;
    bool result = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!BuildTable(i)) continue;
        char msg[80];
        std::snprintf(msg, sizeof msg, "Number of bad blocks exceeds maximum on dut%d",
                      int(SocketNumChange(uint32_t(i) + 1)));
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) result = true;
    }
    return result;
}

void BBMgr_SamMS::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const SocketBBFI& s = m_SocketBBFI[i];
        if (logical == BbfiLogical()) {
            phys[i] = s.TableBlock;
            continue;
        }
        phys[i] = logical;
        if (!s.pBBFI || logical >= m_dev_blocks) continue;
        const uint16_t e = le::Load16(s.pBBFI + EntryOffset(logical));
        if (e != 0xFFFF) phys[i] = e;
    }
}

void BBMgr_SamMS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    const uint32_t ppb = m_pages_per_blk;
    if (block == BbfiLogical()) {
        mode = DATA_PER_SOCKET;
        if (page == 0) {
            for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_pHeaderPage;
            return;
        }
        if (page >= ppb || !m_SocketBBFI[0].pBBFI) {
            Raise(553, __LINE__, kFile, "Bad pBFFI");
            return;
        }
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            data[i] = m_SocketBBFI[i].pBBFI + (page - 1) * m_page_sz_bytes;
        return;
    }
    if (page + 1 < ppb) {
        BadBlockMgr::PageDataGet(block, page + 1, mode, data, info);
        return;
    }
    // The last page carries the next block's first image page, which lies
    // past the image for its last block: that page stays unprogrammed.
    if (page >= ppb || block + 1 >= m_img_blocks || block + 1 >= m_ulImageBlocks) {
        if (page >= ppb) Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    if (info.num_blks && block == info.beg_blk + info.num_blks - 1) {
        const uint64_t offset = uint64_t(block + 1) * ppb * m_page_sz_bytes;
        if (!m_pPageBuf || m_flashapi_p->ImageBufGet(offset, m_pPageBuf, m_page_sz_bytes) < m_page_sz_bytes) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_pPageBuf;
        return;
    }
    BadBlockMgr::PageDataGet(block + 1, 0, mode, data, info);
}

namespace {
BBSchemeRecord gRecord = {"Samsung Windows CE style", "..\\BBMgr_SamMS.cpp", 16, &BBMgr_SamMS::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_SamMS = {QueryBBScheme, &gRecord._BBDummy};
