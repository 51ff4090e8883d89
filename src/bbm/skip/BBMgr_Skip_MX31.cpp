/*
 * Adapts the common DPS copy scheme to pages of 2112 bytes. The Dps overrides supply the block
 * usage, the extent of the ECC area and the sector codes, while PageDataGet hands each socket its
 * own copy where one exists and falls back to the image elsewhere.
 */
#include "bbm/skip/BBMgr_Skip_MX31.h"

#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/skip_table_codes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_MX31";
constexpr DpsCopySkip::Layout kLayout = {kFile, 0x4200, 16, 8};
constexpr uint32_t kSectors = 12;
constexpr uint32_t kSectorBytes = 528;
}  // namespace

BBMgr_Skip_MX31::BBMgr_Skip_MX31(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                 uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                 uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                 uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                 uint32_t bbMarkOffset)
    : DpsCopySkip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset, kLayout) {
    uint32_t v = 0;
    // Any value other than 1, or a feature that is not set, keeps the mark offset that the base
    // class was given.
    if (!api || !api->SFValueGet("Bad Block Marker Offset", &v) || v != 1) return;
    if (m_mainarea_sz_words == 2048)
        m_bb_mark_offset = 48;
    else
        Raise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
}

BBMgr_Skip_MX31::~BBMgr_Skip_MX31() { dbgprintf("BBMgr_Skip_MX31: dtor\n"); }

BadBlockMgr* BBMgr_Skip_MX31::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_MX31>(params);
}

// With 1024 blocks and at most 20 bad ones, blocks 0 to 999 and 1020 to 1023 are flagged 1 and
// blocks 1000 to 1019 are flagged 0. The subtraction is unsigned, so the device must have at least
// m + kTopBlocks blocks.
void BBMgr_Skip_MX31::DpsBlockUsage() {
    // The user area and the four end blocks are programmed, the reserve
    // between them is not.
    const uint32_t n = m_dev_blocks, m = m_blk_bad_max;
    for (uint32_t b = 0; b < n; ++b)
        m_flashapi_p->BlockUsageSet(1, b, (b < n - m - kTopBlocks || b >= n - kTopBlocks) ? 1 : 0);
}

// This is the end of the last sector: 11 x 2112 / 4 + 528 = 6336 bytes, the first three pages. It
// must grow with kSectors, since DpsSectorEcc writes up to here.
uint32_t BBMgr_Skip_MX31::DpsEccExtent() const { return (kSectors - 1) * m_page_bytes / 4 + kSectorBytes; }

void BBMgr_Skip_MX31::DpsSectorEcc(uint8_t* copy) {
    // 512 main bytes, then 16 spare bytes whose bytes 6 to 8 protect the main
    // bytes and 9 and 10 the spare bytes 0 to 2.
    for (uint32_t s = 0; s < kSectors; ++s) {
        // Four sectors share a page: sector 5 starts at 5 x 2112 / 4 = 2640, which is byte 528 of
        // page 1.
        uint8_t* sector = copy + s * m_page_bytes / 4;
        // Both codes are taken before anything is stored; the bytes written, 518 to 522, lie
        // outside the ranges they protect.
        const uint32_t main = Mx31Hamming512(sector);
        const uint16_t spare = Mx31Hamming3(sector + 512);
        sector[518] = uint8_t(main);
        sector[519] = uint8_t(main >> 8);
        sector[520] = uint8_t(main >> 16);
        sector[521] = uint8_t(spare);
        sector[522] = uint8_t(spare >> 8);
    }
}

void BBMgr_Skip_MX31::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
    // Socket 0 decides for all sockets: a null copy pointer means that the page is not a DPS page
    // and comes from the image.
    if (data && CopyPage(0, block, page)) {
        mode = DATA_PER_SOCKET;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = CopyPage(k, block, page);
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

namespace {
BBSchemeRecord gRecord = {"Skip_MX31", "..\\BBMgr_Skip_MX31.cpp", 134, &BBMgr_Skip_MX31::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_MX31 = {QueryBBScheme, &gRecord._BBDummy};
