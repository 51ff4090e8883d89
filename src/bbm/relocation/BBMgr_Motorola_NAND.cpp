// "Motorola NAND": per socket five table blocks on the highest good blocks
// of the device: a block map in two copies (16 bits per block: the index of
// its replacement) and a bad-block table in three (2 bits per block, 11 good,
// 00 bad), each marked by a 4-character text at the end of its first page's
// spare area, every table page with a 3-byte Hamming code per 512 bytes.
// Bad data blocks are replaced by good blocks counted upward from the start
// of the reserve area (logical block D - 5, D = image blocks - most bad
// blocks). The scheme also hands out a special bad-block-mark descriptor.
//
// The image has to cover the whole device; at most 8192 blocks.
#include <cstring>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/relocation_table.h"
#include "bbm/relocation/spare_codes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Motorola_NAND";
constexpr uint32_t kTableBlocks = 5;
constexpr uint32_t kDescriptorEntries = 64;
}  // namespace

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    static const char* const BBM1_MARKER;
    static const char* const BBM0_MARKER;
    static const char* const BBT1_MARKER;
    static const char* const BBT0_MARKER;
    static const char* const NFI_MARKER;

    BBMgr_Motorola_NAND(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_blank_page_p(nullptr),
          m_bbt_pages(0),
          m_marker_len(uint16_t(std::strlen(BBM1_MARKER))),
          m_last_data_blk(devBlocks - blkBadMax - 1),
          m_bbt_p{},
          m_bbm_p{},
          m_special_mark_p(nullptr) {}
    ~BBMgr_Motorola_NAND() override {
        delete[] m_blank_page_p;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            delete[] m_bbt_p[i];
            delete[] m_bbm_p[i];
        }
        if (m_special_mark_p && m_flashapi_p) m_flashapi_p->HostBufFree(m_special_mark_p);
        dbgprintf("BBMgr_Motorola_NAND: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Motorola_NAND>(params); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_special_mark_p; }

    virtual void MapTableGenerate();
    // The (index + 1)-th block not listed on the socket, upward from D - 5.
    virtual uint32_t FindReplacement(uint32_t block, uint16_t index, int socket);
    virtual void UPDATE_BBT(uint32_t block, uint8_t* table);
    virtual void UPDATE_BBM(uint32_t block, uint8_t* map, uint32_t replacement);
    virtual void InsertTableMarker(uint32_t block, uint8_t* page);

private:
    // Logical block D: the table blocks are D - 5 to D - 1.
    uint32_t D() const { return m_img_blocks - m_blk_bad_max; }
    uint32_t MapPages() const;
    uint8_t* NewPages(uint32_t pages) const;
    void PutPageCodes(uint8_t* page) const;
    void BuildDescriptor();

    uint8_t* m_blank_page_p;
    uint32_t m_bbt_pages;
    uint16_t m_marker_len;
    uint32_t m_last_data_blk;
    uint8_t* m_bbt_p[MAX_SOCKET_NUM];
    uint8_t* m_bbm_p[MAX_SOCKET_NUM];
    uint16_t* m_special_mark_p;
};

const char* const BBMgr_Motorola_NAND::BBM1_MARKER = "m1Bb";
const char* const BBMgr_Motorola_NAND::BBM0_MARKER = "bB0m";
const char* const BBMgr_Motorola_NAND::BBT1_MARKER = "t1Bb";
const char* const BBMgr_Motorola_NAND::BBT0_MARKER = "bB0t";
const char* const BBMgr_Motorola_NAND::NFI_MARKER = "fN0i";

uint32_t BBMgr_Motorola_NAND::MapPages() const {
    const uint32_t f = 2 * m_dev_blocks / m_mainarea_sz_bytes;
    uint32_t m = f + ((f < 1024 && m_mainarea_sz_words > 512) ? 1 : 0);
    // Every block needs its entry: never fewer pages than that takes.
    const uint32_t cover = (2 * m_dev_blocks + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
    return m < cover ? cover : m;
}

uint8_t* BBMgr_Motorola_NAND::NewPages(uint32_t pages) const {
    uint8_t* p = new (std::nothrow) uint8_t[size_t(pages) * m_page_sz_bytes];
    if (p) std::memset(p, 0xFF, size_t(pages) * m_page_sz_bytes);
    return p;
}

void BBMgr_Motorola_NAND::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    // The codes take 3 bytes per 512-byte sector from spare byte 40, the
    // marker the last 4 spare bytes; a 16-bit bus stores the codes of two
    // sectors per six bytes.
    const uint32_t sectors = m_mainarea_sz_bytes / 512;
    if (sectors == 0 || 40 + 3 * sectors + m_marker_len > m_spare_sz_bytes || (m_dev_word_size == 2 && sectors % 2)) {
        Raise(553, __LINE__, kFile, "Page geometry not supportted by this BBM now");
        return;
    }
    m_bbt_pages = (m_dev_blocks + 4 * m_mainarea_sz_bytes - 1) / (4 * m_mainarea_sz_bytes);
    if (!m_blank_page_p) m_blank_page_p = NewPages(1);
    if (!m_blank_page_p) {
        Raise(553, __LINE__, kFile, "Unable to allocate Blank Page memory");
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        delete[] m_bbm_p[i];
        delete[] m_bbt_p[i];
        m_bbt_p[i] = nullptr;
        m_bbm_p[i] = NewPages(MapPages());
        if (!m_bbm_p[i]) {
            Raise(553, __LINE__, kFile, "Unable to allocate BBM table memory");
            return;
        }
        m_bbt_p[i] = NewPages(m_bbt_pages);
        if (!m_bbt_p[i]) {
            Raise(553, __LINE__, kFile, "Unable to allocate BBT table memory");
            return;
        }
    }
    if (m_dev_blocks < m_img_blocks) {
        Raise(553, __LINE__, kFile, "Image blks exceed device blks");
        return;
    }
    // Blocks between a shorter image's table blocks and the reserve area
    // would have nowhere to go.
    if (m_img_blocks != m_dev_blocks || m_img_blocks < m_blk_bad_max + kTableBlocks) {
        Raise(553, __LINE__, kFile, "Image blks must fill the device for this BBM");
        return;
    }
    if (!m_special_mark_p) BuildDescriptor();
}

void BBMgr_Motorola_NAND::BuildDescriptor() {
    FlashProgAPI* api = m_flashapi_p;
    uint32_t valid = 0, offset = 0, masks = 0;
    api->SFValueGet("Special BB Mark Valid", &valid);
    api->SFValueGet("Bad Block Marker Offset", &offset);
    api->SFValueGet("Bad Block Mark Masks", &masks);
    if (m_dev_width_bits != 8 && m_dev_width_bits != 16) {
        Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        return;
    }
    // Entry 63 ends the descriptor: an offset there or beyond has no entry.
    if (valid && offset >= kDescriptorEntries - 1) {
        Raise(553, __LINE__, kFile, "the value of 'Bad Block Marker Offset' is over range!");
        return;
    }
    uint16_t* d = static_cast<uint16_t*>(api->HostBufGet(kDescriptorEntries * sizeof(uint16_t)));
    if (!d) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return;
    }
    for (uint32_t k = 0; k < kDescriptorEntries; ++k) d[k] = 0;
    d[kDescriptorEntries - 1] = 15;
    if (m_dev_width_bits == 8) {
        d[0] = 3;
        if (m_mainarea_sz_words == 512) d[5] = 3;
        if (valid) d[offset] = 3;
    } else {
        d[0] = 1;
        if (m_mainarea_sz_words == 256) d[5] = 1;
        if (valid) {
            d[offset] = 1;
            if (masks == 1 || masks == 2) {
                const uint16_t code = masks == 1 ? 3 : 5;
                d[offset] = d[0] = code;
                if (m_mainarea_sz_words == 256) d[5] = code;
            }
        }
    }
    m_special_mark_p = d;
}

bool BBMgr_Motorola_NAND::BadBlocksReadNotify() {
    const bool refused = BadBlockMgr::BadBlocksReadNotify();
    FlashProgAPI* api = m_flashapi_p;
    if (!refused && m_bbm_p[0]) {
        for (uint32_t b = D() - kTableBlocks; b < D(); ++b) api->BlockUsageSet(1, b, 1);
        for (uint32_t b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            api->BlockUsageSet(0, b, 1);
            api->BlockUsageSet(1, b, 0);
        }
        MapTableGenerate();
    }
    api->BlockUsageCommit();
    return refused;
}

void BBMgr_Motorola_NAND::MapTableGenerate() {
    if (m_dev_blocks > 8192) {
        Raise(553, __LINE__, kFile, "BBM table is larger than one block");
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        std::memset(m_bbm_p[i], 0xFF, size_t(MapPages()) * m_page_sz_bytes);
        std::memset(m_bbt_p[i], 0xFF, size_t(m_bbt_pages) * m_page_sz_bytes);
        BadBlkTable* list = m_bad_blk_tbl_p[i];
        for (uint32_t j = 0; j < m_bad_blk_cnt[i]; ++j) {
            const uint32_t b = list[j].BlockNum;
            UPDATE_BBT(b, m_bbt_p[i]);
            if (b + kTableBlocks <= m_last_data_blk) {  // a data block: b <= D - 6
                const uint32_t r = FindReplacement(b, uint16_t(j), i);
                list[j].ReplaceBlock = r;
                UPDATE_BBM(b, m_bbm_p[i], r);
            }
        }
    }
}

uint32_t BBMgr_Motorola_NAND::FindReplacement(uint32_t, uint16_t index, int socket) {
    return reloc::CountUp(m_bad_blk_tbl_p[socket], m_bad_blk_cnt[socket], D() - kTableBlocks, uint32_t(index) + 1);
}

void BBMgr_Motorola_NAND::UPDATE_BBT(uint32_t block, uint8_t* table) {
    const uint32_t perPage = 4 * m_mainarea_sz_bytes;
    const uint32_t page = block / perPage;
    if (page >= m_bbt_pages) {
        Raise(553, __LINE__, kFile, "Bad BBT table");
        return;
    }
    // A 16-bit device holds each bus word high byte first in the buffer;
    // the blocks of its low byte come first.
    uint32_t byte = (block / 4) % m_mainarea_sz_bytes;
    if (m_dev_word_size == 2) byte ^= 1;
    table[size_t(page) * m_page_sz_bytes + byte] &= uint8_t(~(3u << (2 * (block % 4))));
}

void BBMgr_Motorola_NAND::UPDATE_BBM(uint32_t block, uint8_t* map, uint32_t replacement) {
    const uint32_t page = block / (m_mainarea_sz_bytes / 2);
    if (page >= MapPages()) return;
    uint8_t* e = map + size_t(page) * m_page_sz_bytes + (2 * block) % m_mainarea_sz_bytes;
    const uint32_t v = replacement - (D() - kTableBlocks);
    e[m_dev_word_size == 2 ? 1 : 0] = uint8_t(v);
    e[m_dev_word_size == 2 ? 0 : 1] = uint8_t(v >> 8);
}

void BBMgr_Motorola_NAND::InsertTableMarker(uint32_t block, uint8_t* page) {
    const char* marker = nullptr;
    switch (block - (D() - kTableBlocks)) {
        case 0:
            marker = NFI_MARKER;
            break;
        case 1:
            marker = BBT0_MARKER;
            break;
        case 2:
            marker = BBT1_MARKER;
            break;
        case 3:
            marker = BBM0_MARKER;
            break;
        default:
            marker = BBM1_MARKER;
            break;
    }
    uint8_t* spare = page + m_mainarea_sz_bytes;
    spare[1] = 0x00;
    std::memcpy(spare + m_spare_sz_bytes - m_marker_len, marker, m_marker_len);
}

void BBMgr_Motorola_NAND::PutPageCodes(uint8_t* page) const {
    const uint32_t sectors = m_mainarea_sz_bytes / 512;
    uint8_t codes[3 * 16];  // the device's order
    for (uint32_t s = 0; s < sectors && s < 16; ++s)
        ECC_Hamming_3BYTE(page + 512 * s, codes + 3 * s, uint8_t(m_dev_word_size));
    uint8_t* field = page + m_mainarea_sz_bytes + 40;
    for (uint32_t k = 0; k < 3 * sectors && k < sizeof codes; ++k) field[m_dev_word_size == 2 ? (k ^ 1) : k] = codes[k];
}

void BBMgr_Motorola_NAND::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
    const uint32_t first = D() - kTableBlocks;
    if (block < first || block >= D() || !m_bbm_p[0]) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    if (page >= m_pages_per_blk) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    const bool isMap = block >= D() - 2;
    const uint32_t tablePages = isMap ? MapPages() : m_bbt_pages;
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (page >= tablePages) {
            data[i] = m_blank_page_p;
            continue;
        }
        uint8_t* p = (isMap ? m_bbm_p[i] : m_bbt_p[i]) + size_t(page) * m_page_sz_bytes;
        PutPageCodes(p);
        if (page == 0) InsertTableMarker(block, p);
        data[i] = p;
    }
}

void BBMgr_Motorola_NAND::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    const uint32_t first = D() - kTableBlocks;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const BadBlkTable* list = m_bad_blk_tbl_p[i];
        const uint32_t n = m_bad_blk_cnt[i];
        phys[i] = logical;
        if (logical < first) {
            for (uint32_t j = 0; j < n; ++j) {
                if (list[j].BlockNum == logical) {
                    phys[i] = list[j].ReplaceBlock;
                    break;
                }
            }
        } else if (logical < D()) {
            phys[i] = reloc::CountDown(list, n, m_dev_blocks, logical - first + 1);
        }
    }
}

namespace {
BBSchemeRecord gRecord = {"Motorola NAND", "..\\BBMgr_Motorola_NAND.cpp", 174, &BBMgr_Motorola_NAND::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Motorola_NAND = {QueryBBScheme, &gRecord._BBDummy};
