// Page supply of the MTK V310 scheme: image pages in the controller's sector
// format, the pages that carry each socket's block positions, the patched
// file-system region pages and the dummy block.
#include <cstring>

#include "bbm/vendorfs/BBMgr_MTK_WCT_V310.h"
#include "bbm/vendorfs/mtk_bch4_v31.h"
#include "platform/bytes.h"

namespace {
const char kFile[] = "BBMgr_MTK_WCT_V310";
constexpr uint32_t kSpaceWords = 68;
constexpr uint32_t kNone = 0xFFFFFFFFu;
}  // namespace

// ---- Field writers ------------------------------------------------------------------

void BBMgr_MTK_WCT_V310::SwapEndian(uint8_t* page, uint32_t offset, uint32_t value) {
    le::Store32(page + offset, value);
}

// Stores the low half first, each half high byte first, the layout used with 16-bit words:
// 0x11223344 lands as 33 44 11 22.
void BBMgr_MTK_WCT_V310::SwapWordEndian(uint8_t* page, uint32_t offset, uint32_t value) {
    be::Store16(page + offset, uint16_t(value));
    be::Store16(page + offset + 2, uint16_t(value >> 16));
}

// Chooses the byte order by the device's word size. A field reaching past the main area raises an
// error and is not written. The bound is summed in 64 bits, so a huge offset cannot wrap around
// and pass.
void BBMgr_MTK_WCT_V310::Put32(uint8_t* page, uint32_t offset, uint32_t value) {
    // The field offsets follow from table counts in the image.
    if (uint64_t(offset) + 4 > m_mainarea_sz_bytes) {
        Raise(553, __LINE__, kFile, "IM File Error: a generated field lies beyond the page.\n");
        return;
    }
    if (m_dev_word_size == 2)
        SwapWordEndian(page, offset, value);
    else
        SwapEndian(page, offset, value);
}

// Mirrors Put32 for both word sizes, so MakeSpacePage can read a word and write it back without
// changing its bytes.
uint32_t BBMgr_MTK_WCT_V310::Get32(const uint8_t* page, uint32_t offset) const {
    if (m_dev_word_size == 2) return uint32_t(be::Load16(page + offset)) | (uint32_t(be::Load16(page + offset + 2)) << 16);
    return le::Load32(page + offset);
}

// ---- Generated pages --------------------------------------------------------------------

void BBMgr_MTK_WCT_V310::MakeBRLYTPage(uint8_t* page, int s) {
    Put32(page, 0x0C, m_bootAddress[s]);
    Put32(page, 0x10, m_bootEnd[s]);
    // Entry 0 is covered by the two fields above. Entry 1 has its fields at 28 and 32, and each
    // later one sits 20 bytes further on.
    for (uint32_t j = 1; j < m_header.bootCount; ++j) {
        Put32(page, 20 * j + 8, m_bootRemap[s][j].start_page);
        Put32(page, 20 * j + 12, m_bootRemap[s][j].end_page);
    }
}

void BBMgr_MTK_WCT_V310::MakeCBRPage(uint8_t* page, int s) { Put32(page, 0x40, m_codeBase[s]); }

void BBMgr_MTK_WCT_V310::MakeListPage(uint8_t* page, int s) {
    Put32(page, 0x14, m_codeBaseM1[s]);
    Put32(page, 0x18, m_codeBase[s]);
    Put32(page, 0x1C, m_codeEndBlock[s]);
    uint32_t n = m_codeImageCnt;
    // A trailing B image gets no list entry. The test of n comes first because n - 1 would wrap on
    // an empty list.
    if (n && (m_images[n - 1].flags & kFlagBImage)) --n;
    for (uint32_t j = 1; j < n; ++j) {
        // The slot is derived from j, so a skipped U image leaves its slot as the image has it and
        // later entries do not move up.
        if (m_images[j].flags & kFlagUImage) continue;
        Put32(page, 16 * j + 0x24, m_codeRemap[s][j].start_page);
        Put32(page, 16 * j + 0x28, m_codeRemap[s][j].end_page);
    }
}

// Reads the first 68 words, replaces the block positions of this socket's code images and writes
// the words back with a new sum. Words that no step sets, such as 0, 1 and 66, keep their image
// values.
void BBMgr_MTK_WCT_V310::MakeSpacePage(uint8_t* page, int s) {
    const uint32_t ppb = m_pages_per_blk;
    uint32_t w[kSpaceWords];
    for (uint32_t i = 0; i < kSpaceWords; ++i) w[i] = Get32(page, 4 * i);
    for (uint32_t m = 1; m <= 20 && m < m_codeImageCnt; ++m) {
        const tImage& img = m_images[m];
        if (img.flags & (kFlagUImage | kFlagBImage)) continue;
        const RemapEntry& e = m_codeRemap[s][m];
        // Three words per image, split around words 32 to 35, which are kept for the U and B
        // images: m = 10 takes 29 to 31, m = 11 takes 36 to 38 and m = 20 ends at 65.
        const uint32_t at = m <= 10 ? 2 + 3 * (m - 1) : 6 + 3 * (m - 1);
        w[at] = e.start_page / ppb;
        w[at + 1] = e.last_page / ppb;
        // With a reservation this is the last reserved block: start block 10 with 5 reserved gives
        // 14. Without one it repeats the last used block.
        w[at + 2] = img.reserved ? e.start_page / ppb + img.reserved - 1 : w[at + 1];
    }
    // Preset, so that a layout lacking a U or B image does not keep positions from the image.
    w[32] = w[33] = w[34] = w[35] = kNone;
    if (m_uImage >= 0) {
        w[32] = m_codeRemap[s][m_uImage].start_page / ppb;
        w[33] = m_codeRemap[s][m_uImage].last_page / ppb;
    }
    if (m_codeImageCnt && (m_images[m_codeImageCnt - 1].flags & kFlagBImage)) {
        w[34] = m_codeRemap[s][m_codeImageCnt - 1].start_page / ppb;
        w[35] = m_codeRemap[s][m_codeImageCnt - 1].last_page / ppb;
    }
    // The sum wraps at 32 bits and covers words 0 to 66, so it has to follow every change above.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 67; ++i) sum += w[i];
    w[67] = sum;
    for (uint32_t i = 0; i < kSpaceWords; ++i) Put32(page, 4 * i, w[i]);
}

// Fills one page of a table with img.count entries and returns false when the page lies past its
// end. With 2048 main bytes a page holds 512 entries, so a count of 600 puts 88 in the second page
// and leaves the rest of it untouched.
bool BBMgr_MTK_WCT_V310::MakeMappingTablePage(uint8_t* page, int s, uint32_t image, uint32_t pageNo) {
    const tImage& img = m_images[image];
    const uint32_t q = (img.flags & kFlagMapPage1) ? pageNo - 1 : pageNo;
    const uint32_t perPage = m_mainarea_sz_bytes / 4;
    const uint64_t first = uint64_t(perPage) * q;
    if (first >= img.count) return false;
    const uint32_t k = uint32_t(img.count - first < perPage ? img.count - first : perPage);
    for (uint32_t w = 0; w < k; ++w) {
        // The table sits in block img.start, so the blocks it describes begin one later.
        const uint64_t logical = uint64_t(img.start) + 1 + first + w;
        Put32(page, 4 * w, logical < m_dev_blocks ? m_remapIndex[s][logical] : kNone);
    }
    return true;
}

// Patches the page in place with the positions of socket s. The result tells PageDataGet whether
// the page now differs from the image and needs new ECC.
bool BBMgr_MTK_WCT_V310::GeneratePage(uint8_t* page, int s, uint32_t block, uint32_t pageNo) {
    bool made = false;
    if (m_header.bootCount && m_bootImages[0].count && block == m_bootImages[0].start && pageNo == 1) {
        MakeBRLYTPage(page, s);
        made = true;
    }
    if (m_codeImageCnt && m_images[0].count && block == m_images[0].start) {
        switch (pageNo) {
        case 0: MakeCBRPage(page, s); made = true; break;
        case 2: MakeListPage(page, s); made = true; break;
        case 3: MakeSpacePage(page, s); made = true; break;
        default: break;
        }
    }
    for (uint32_t j = 1; j < m_codeImageCnt; ++j) {
        const tImage& img = m_images[j];
        if (!(img.flags & (kFlagMapTable | kFlagLastFirst)) || img.start != block) continue;
        // Such a table starts on page 1; without this test pageNo - 1 would wrap for page 0.
        if (pageNo == 0 && (img.flags & kFlagMapPage1)) continue;
        if (MakeMappingTablePage(page, s, j, pageNo)) made = true;
    }
    return made;
}

// ---- Sector format and ECC ------------------------------------------------------------------

void BBMgr_MTK_WCT_V310::ConvertFormat(const uint8_t* image, uint8_t* out) const {
    const uint32_t sectors = m_page_sz_bytes / kSectorBytes;
    for (uint32_t s = 0; s < sectors; ++s) {
        // The image keeps the whole main area first and the spare after it, while the controller
        // wants each 512 bytes followed by its own 16 spare bytes.
        std::memcpy(out + kSectorBytes * s, image + 512 * s, 512);
        std::memcpy(out + kSectorBytes * s + 512, image + m_mainarea_sz_bytes + 16 * s, 16);
    }
}

void BBMgr_MTK_WCT_V310::AddSectorEcc(uint8_t* page) const {
    auto* self = const_cast<BBMgr_MTK_WCT_V310*>(this);
    const uint32_t sectors = m_page_sz_bytes / kSectorBytes;
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t* sector = page + kSectorBytes * s;
        // The controller codes the bytes of each data word low byte first.
        if (m_dev_word_size == 2) self->BBMgr_SwapEndian(sector, kSectorBytes, nullptr, 16);
        make_ecc_512_4bit_v31(sector);
        // Swaps back, so that the page returns to device byte order with the code included.
        if (m_dev_word_size == 2) self->BBMgr_SwapEndian(sector, kSectorBytes, nullptr, 16);
    }
}

// All pages are blank except page 0, which holds the text and m_goodBI[1], the value
// BB_MarkQueryPage compares in its odd queries. That is how a later programming recognises the
// block. The mark is written after the text, so the text cannot cover it.
void BBMgr_MTK_WCT_V310::MakeDummyPage(uint8_t* page, uint32_t pageNo) const {
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (pageNo != 0 || !m_remarkPattern) return;
    const uint32_t n = uint32_t(std::strlen(m_remarkPattern));
    const uint16_t mark = m_goodBI[1];
    if (m_dev_word_size == 2) {
        // Text bytes in pairs, the first byte the low half of its word.
        for (uint32_t i = 0; i < n; i += 2) {
            const uint8_t lo = uint8_t(m_remarkPattern[i]);
            const uint8_t hi = i + 1 < n ? uint8_t(m_remarkPattern[i + 1]) : 0xFF;
            // With the text "ABC" the bytes become B A FF C; an odd length is padded with 0xFF.
            be::Store16(page + i, uint16_t((hi << 8) | lo));
        }
        be::Store16(page + BI_OFFSET[1], mark);
    } else {
        std::memcpy(page, m_remarkPattern, n);
        le::Store16(page + BI_OFFSET[1], mark);
    }
}

// ---- PageDataGet ---------------------------------------------------------------------------

void BBMgr_MTK_WCT_V310::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data[0] || !m_staging || !m_pageBuf[0]) return;
    const uint8_t* image = data[0];
    bool own = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Each socket starts from a fresh copy, because GeneratePage writes positions that hold
        // for one socket only.
        std::memcpy(m_staging, image, m_page_sz_bytes);
        const uint8_t* src = m_staging;
        bool changed = GeneratePage(m_staging, s, block, page);
        const uint32_t fsBytes = block < m_dev_blocks ? m_fsDataBytes[s][block] : 0;
        // With 2048 main bytes and 5000 region bytes, pages 0 to 2 come from RegionPage and page 3
        // does not.
        if (uint64_t(page) * m_mainarea_sz_bytes < fsBytes) {
            src = RegionPage(s, block, page);
            if (!src) {
                // Clears the sockets already served too, so that none is left with a page while
                // another has none.
                for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
                return;
            }
            changed = true;
        }
        // Once one socket has its own page, the later ones get their own buffers as well.
        // Otherwise an unchanged page would be converted into m_pageBuf[0] and overwrite what
        // socket 0 is to receive.
        if (changed || own) {
            own = true;
            ConvertFormat(src, m_pageBuf[s]);
            AddSectorEcc(m_pageBuf[s]);
            data[s] = m_pageBuf[s];
        } else {
            // The image carries its own code for unchanged pages.
            ConvertFormat(src, m_pageBuf[0]);
            data[s] = m_pageBuf[0];
        }
    }
    if (own) mode = DATA_PER_SOCKET;
    // By now data[0] points at m_pageBuf[0], not at the image, so it can be overwritten. Running
    // last also keeps the dummy page free of sector ECC.
    if (block == 0) MakeDummyPage(data[0], page);
}
