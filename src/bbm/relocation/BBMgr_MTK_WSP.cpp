// "WSP NAND Training": the top "Bad Block Table Size" + 2 blocks of the
// device are a reservoir (RBA), the rest the user area (UBA), programmed one
// to one. A bad user block is replaced, on its socket, by the next good
// reservoir block counted upward from the reservoir start. The two highest
// good blocks of each socket carry the tables, both the same:
//   page 0   bytes 12, 13: the reservoir block after the last replacement
//   page 3   the bit-mask table: one bit per block, 0 for a bad user block
//   page 4+  the bad-block table: the bad user blocks as 16-bit numbers,
//            half a main area per page
// all little-endian, built on a copy of the image's page; on a 16-bit bus
// the offsets apply to the page with the bytes of each word exchanged. On
// large pages every 256 bytes of the first 2048 get an 11-bit Hamming pair
// in the spare area.
#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/bit_parity.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_MTK_WSP";
}  // namespace

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                  uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                  uint32_t bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_usRBAStartNo(0),
          m_usRBABlkAmount(0),
          m_usUBAStartNo(0),
          m_usBitMaskSize(0),
          m_usBBTSize(0),
          m_ulPageBytes(0),
          m_NextFreeRBABlk{},
          m_UBABlocks(0),
          m_BBT_p{},
          m_BitMask_p{},
          m_Page_p{},
          m_TableBlk{} {
        dbgprintf("BBMgr_MTK_WSP::ctor\n");
    }
    ~BBMgr_MTK_WSP() override {
        dbgprintf("BBMgr_MTK_WSP: dtor\n");
        FreeTables();
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MTK_WSP>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    // The user area may leave its spare area out; the tables never do.
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t) override {
        return m_mainarea_sz_words + (m_prog_spare == 0 && block < m_UBABlocks ? 0 : m_spare_sz_words);
    }
    uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
        return m_mainarea_sz_words + (m_prog_spare == 1 ? m_spare_sz_words : 0);
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void NewImageDataNotify() override {}
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        return CalculateReplacementBlks();
    }

    // Replacements, table blocks and both tables of every socket; false.
    virtual bool CalculateReplacementBlks();

private:
    static uint32_t SwapEndian(uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    static uint16_t SwapWord(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
    static void SwapEndianBuff(uint8_t* p, uint32_t bytes) {
        for (uint32_t k = 0; k + 1 < bytes; k += 2) std::swap(p[k], p[k + 1]);
    }
    void FreeTables();
    bool Listed(int socket, uint32_t block) const;
    uint32_t BbtPages() const;
    // The bytes of the bit-mask table that reach the device: those that fit
    // the main area of its page.
    uint32_t BitMaskBytes() const { return std::min(m_usBitMaskSize, m_mainarea_sz_bytes); }
    void UpdateECC(uint8_t* page) const;

    uint32_t m_usRBAStartNo;
    uint32_t m_usRBABlkAmount;
    uint32_t m_usUBAStartNo;
    uint32_t m_usBitMaskSize;
    uint32_t m_usBBTSize;
    uint32_t m_ulPageBytes;
    uint32_t m_NextFreeRBABlk[MAX_SOCKET_NUM];
    uint32_t m_UBABlocks;
    uint8_t* m_BBT_p[MAX_SOCKET_NUM];
    uint8_t* m_BitMask_p[MAX_SOCKET_NUM];
    uint8_t* m_Page_p[MAX_SOCKET_NUM];
    uint32_t m_TableBlk[MAX_SOCKET_NUM][2];
};

void BBMgr_MTK_WSP::FreeTables() {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        delete[] m_BBT_p[i];
        delete[] m_BitMask_p[i];
        delete[] m_Page_p[i];
        m_BBT_p[i] = m_BitMask_p[i] = m_Page_p[i] = nullptr;
    }
}

void BBMgr_MTK_WSP::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;
    if (!BB_SF_REQUIRED("Bad Block Table Size", &m_usBBTSize, kFile)) return;
    if (!BB_SF_REQUIRED("Bit Mask Table Size", &m_usBitMaskSize, kFile)) return;
    dbgprintf("m_usBBTSize = %d\n", int(m_usBBTSize));
    dbgprintf("m_usBitMaskSize = %d\n", int(m_usBitMaskSize));

    // The layout checks come before the lists are sized from the table
    // size, so that a size no device can hold allocates nothing.
    const uint64_t amount = uint64_t(m_usBBTSize) + 2;
    const int64_t start = int64_t(m_dev_blocks) - int64_t(amount);
    const char* layoutError = nullptr;
    if (m_img_blocks > m_dev_blocks)
        layoutError = "Image blks exceed device blks";
    else if (m_usUBAStartNo >= m_dev_blocks)
        layoutError = "UBA area exceeds device size.";
    else if (start + int64_t(amount) > int64_t(m_dev_blocks))
        layoutError = "RBA area exceeds device size.";
    else if (start + int64_t(amount) != int64_t(m_dev_blocks))
        layoutError = "RBA area is not at the end of the device";
    else if (start <= int64_t(m_usUBAStartNo) && int64_t(m_usUBAStartNo) <= start + int64_t(amount))
        layoutError = "UBA start block is in RBA area.";
    else if (m_img_blocks < m_dev_blocks)
        // Every block up to the device end is programmed from the image.
        layoutError = "Image blks must fill the device for this BBM";
    else if (m_mainarea_sz_words > 512 && (m_mainarea_sz_bytes < 2048 || m_spare_sz_bytes < 64))
        // The large-page code covers 2048 main bytes with 64 spare bytes.
        layoutError = "Page geometry not supportted by this BBM now";
    else if (m_pages_per_blk < 4 + BbtPages())
        // Block of too few pages for the bad-block table pages.
        layoutError = "Page geometry not supportted by this BBM now";
    if (layoutError) {
        Raise(553, __LINE__, kFile, layoutError);
        return;
    }
    m_usRBABlkAmount = uint32_t(amount);
    m_usRBAStartNo = uint32_t(start);
    m_usUBAStartNo = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();
    if (!m_initialized) return;

    m_ulPageBytes = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
    FreeTables();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        m_BBT_p[i] = new uint8_t[m_usBBTSize ? m_usBBTSize : 1];
        m_BitMask_p[i] = new uint8_t[BitMaskBytes() ? BitMaskBytes() : 1];
        m_Page_p[i] = new uint8_t[m_ulPageBytes];
        std::memset(m_BBT_p[i], 0xFF, m_usBBTSize);
        std::memset(m_BitMask_p[i], 0xFF, BitMaskBytes());
        std::memset(m_Page_p[i], 0xFF, m_ulPageBytes);
    }

    m_UBABlocks = m_img_blocks - m_usUBAStartNo - m_usRBABlkAmount;
    for (uint32_t b = m_usRBAStartNo; b + 2 < m_dev_blocks; ++b) api->BlockUsageSet(1, b, 0);
    api->BlockUsageSet(1, m_dev_blocks - 2, 1);
    api->BlockUsageSet(1, m_dev_blocks - 1, 1);
    api->BlockUsageCommit();
}

bool BBMgr_MTK_WSP::Listed(int i, uint32_t block) const {
    for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k)
        if (m_bad_blk_tbl_p[i][k].BlockNum == block) return true;
    return false;
}

bool BBMgr_MTK_WSP::CalculateReplacementBlks() {
    if (!m_Page_p[0]) return false;  // Initialize did not finish
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        std::memset(m_BitMask_p[i], 0xFF, BitMaskBytes());
        uint32_t c = m_dev_blocks - 1;
        while (c > 0 && Listed(i, c)) --c;
        m_TableBlk[i][0] = c;
        c = c > 0 ? c - 1 : 0;
        while (c > 0 && Listed(i, c)) --c;
        m_TableBlk[i][1] = c;

        BadBlkTable* list = m_bad_blk_tbl_p[i];
        std::memset(m_BBT_p[i], 0xFF, m_usBBTSize);
        uint32_t counter = m_usRBAStartNo, users = 0;
        for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k) {
            const uint32_t b = list[k].BlockNum;
            if (b >= m_usRBAStartNo) {
                list[k].ReplaceBlock = b;
                continue;
            }
            while (Listed(i, counter)) ++counter;
            // Neither table is written past its end.
            if (b / 8 < BitMaskBytes()) m_BitMask_p[i][b / 8] &= uint8_t(~(1u << (b & 7)));
            if (2 * users + 2 <= m_usBBTSize) le::Store16(m_BBT_p[i] + 2 * users, uint16_t(b));
            ++users;
            list[k].ReplaceBlock = counter++;
        }
        m_NextFreeRBABlk[i] = counter;
    }
    return false;
}

void BBMgr_MTK_WSP::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    if (logical >= NumBlocksProgGet()) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    if (logical >= m_UBABlocks) {
        // Reservoir blocks other than the table blocks are never programmed.
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            phys[i] = logical;
            if (logical == m_dev_blocks - 1) phys[i] = m_TableBlk[i][0];
            if (logical == m_dev_blocks - 2) phys[i] = m_TableBlk[i][1];
        }
        return;
    }
    uint64_t p = uint64_t(logical) + m_usUBAStartNo;
    if (p >= m_usRBAStartNo) p += m_usRBABlkAmount;
    if (p >= m_dev_blocks) {
        Raise(553, __LINE__, kFile, "effective block number exceeds device size");
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = uint32_t(p);
        for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k) {
            if (m_bad_blk_tbl_p[i][k].BlockNum == p) {
                phys[i] = m_bad_blk_tbl_p[i][k].ReplaceBlock;
                break;
            }
        }
    }
}

uint32_t BBMgr_MTK_WSP::BbtPages() const {
    const uint32_t h = m_mainarea_sz_bytes / 2;
    return h ? (m_usBBTSize + h - 1) / h : 0;
}

void BBMgr_MTK_WSP::UpdateECC(uint8_t* page) const {
    if (m_mainarea_sz_words <= 512) return;
    uint8_t* spare = page + m_mainarea_sz_bytes;
    for (uint32_t s = 0; s < 8; ++s) {
        // Bit k of E1: the bits of the unit whose index has bit k set; of
        // E2: those whose index has it clear.
        const BitAddressParity p = BitAddressParityOf(page + 256 * s, 256);
        uint8_t* at = spare + 16 * (s / 2) + (s % 2 ? 12 : 8);
        le::Store16(at, uint16_t(p.set));
        le::Store16(at + 2, uint16_t(p.Clear(0x7FF)));
    }
}

void BBMgr_MTK_WSP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    if (block < m_UBABlocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (block + 2 < m_dev_blocks || !m_Page_p[0]) return;  // a reservoir block: not programmed
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t tables = BbtPages();
    if (!data[0] || !(page == 0 || page == 3 || (page >= 4 && page - 4 < tables))) return;
    if (page == 3) dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", int(block), int(page));
    if (page >= 4) dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", int(block), int(page));

    const uint8_t* image = data[0];
    const uint32_t h = m_mainarea_sz_bytes / 2;
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        uint8_t* out = m_Page_p[i];
        std::memcpy(out, image, m_ulPageBytes);
        if (m_dev_word_size == 2) SwapEndianBuff(out, m_ulPageBytes);
        if (page == 0) {
            le::Store16(out + 12, uint16_t(m_NextFreeRBABlk[i]));
        } else if (page == 3) {
            std::memcpy(out, m_BitMask_p[i], BitMaskBytes());
        } else {
            const uint32_t q = page - 4;
            const uint32_t len = std::min(h, m_usBBTSize - q * h);
            std::memcpy(out, m_BBT_p[i] + q * h, len);
        }
        UpdateECC(out);
        if (m_dev_word_size == 2) SwapEndianBuff(out, m_ulPageBytes);
        data[i] = out;
    }
}

namespace {
BBSchemeRecord gRecord = {"WSP NAND Training", "..\\BBMgr_MTK_WSP.cpp", 148, &BBMgr_MTK_WSP::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MTK_WSP = {QueryBBScheme, &gRecord._BBDummy};
