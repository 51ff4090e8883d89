/*
 * Lays out the four table pages of a socket in one buffer, addressed by page index times page
 * size. Build patches header words, marker bits and codes but clears nothing, so the buffer must
 * first hold what Reset leaves. The codes come last because they cover the finished main bytes;
 * SetMarker alone does not renew them.
 */
#include "bbm/partition/sg_bbt_pages.h"

#include <cstring>

#include "bbm/skip/skip_table_codes.h"
#include "platform/bytes.h"

namespace sg_bbt {

namespace {
constexpr uint32_t kHeaderZeros = 31;
constexpr uint32_t kCodeChunk = 256;
constexpr uint32_t kCodes = 8;  // over main bytes 0 to 2047
}  // namespace

void Reset(uint8_t* pages, uint32_t pageBytes) {
    std::memset(pages, 0xFF, size_t(kPagesPerSocket) * pageBytes);
    std::memset(pages, 0, kHeaderZeros);
    std::memset(pages + 2 * size_t(pageBytes), 0, kHeaderZeros);
}

void SetMarker(uint8_t* pages, uint32_t pageBytes, uint8_t code, uint32_t block) {
    // Block 6 gives byte 1 and shift 4: bits 4 and 5 are replaced and the other three blocks of
    // that byte keep theirs.
    const uint32_t shift = 2 * (block % 4);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t& b = pages[size_t(2 * copy + 1) * pageBytes + block / 4];
        b = uint8_t((b & ~(3u << shift)) | ((code & 3u) << shift));
    }
}

void Build(uint8_t* pages, uint32_t mainBytes, uint32_t pageBytes, const BadBlockMgr::BadBlkTable* list,
           uint32_t count) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* h = pages + size_t(2 * copy) * pageBytes;
        std::memcpy(h, "BBT", 4);
        le::Store32(h + 4, 0);
        le::Store32(h + 8, copy);
        le::Store32(h + 12, 0x200);
        le::Store32(h + 16, count);
    }
    for (uint32_t i = 0; list && i < count; ++i)
        if (list[i].BlockNum / 4 < mainBytes) SetMarker(pages, pageBytes, 0, list[i].BlockNum);
    for (uint32_t p = 0; p < kPagesPerSocket; ++p) {
        uint8_t* page = pages + size_t(p) * pageBytes;
        // A code is written only while its 256 bytes lie in the main area and its two bytes fit
        // the spare; 512 main bytes give two codes.
        for (uint32_t m = 0; m < kCodes && (m + 1) * kCodeChunk <= mainBytes && 2 * m + 1 < pageBytes - mainBytes; ++m)
            le::Store16(page + mainBytes + 2 * m, SgTableHamming256(page + m * kCodeChunk));
    }
}

}  // namespace sg_bbt
