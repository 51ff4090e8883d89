// "Skip PalmOne": plain bad-block skipping, and in place of page 15 of the
// first logical block a bad-block table page per socket for the boot loader.
// Devices with three or more bad blocks among blocks 0 to 3 fail.
//
// Table page (8-bit devices; M = main-area bytes; numbers low byte first):
//   0..3          CE FA AD BA (head word, most significant byte first)
//   4..7          n, the socket's listed bad blocks
//   8..8+4n-1     each listed bad block (its low 16 bits) as 32 bits
//   next 4        AF DE FE CA (tail word, most significant byte first)
//   up to M - 1   0xFF
//   CRC-32 (calc_crc) of bytes 0..M-1 at spare bytes 0..3 when M is 2048,
//   else at spare bytes 1..4 (spare byte 5 is the small-page bad-block mark)
//   rest          0xFF
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class BBMgr_Skip_PalmOne : public SkipStyleScheme {
public:
    BBMgr_Skip_PalmOne(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Takes the host buffers (error 553 when none is given), sets the mark
    // offset, then the base Initialize. Only 8-bit devices whose pages hold
    // the longest table are accepted (error 553).
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // Page 15 of block 0: each socket's table page, rebuilt from the lists
    // of the last power-up.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    // The base checks, then MapBlocks in every case; the base answer.
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_PalmOne() override;

    // Copies each socket's list and fails sockets with three or more bad
    // blocks among blocks 0 to 3 (one event-log line and failure per such
    // block from the third on).
    void MapBlocks();

    static constexpr uint32_t kTablePage = 15;

private:
    void BuildTablePage(int socket);
    // Bad blocks one table page lists: head, count and tail take 12 bytes
    // of the main area, each entry 4.
    uint32_t TableRoom() const { return (m_mainarea_sz_words - 12) / 4; }
    uint32_t MarkOffsetForPage() const { return m_mainarea_sz_words == 2048 ? 0 : 5; }
    uint32_t CrcOffset() const { return m_mainarea_sz_words == 2048 ? m_mainarea_sz_words : m_mainarea_sz_words + 1; }

    uint8_t* m_bb_hi_p[MAX_SOCKET_NUM];
    uint8_t* m_bb_lo_p[MAX_SOCKET_NUM];
    uint8_t* m_bb_list_p[MAX_SOCKET_NUM];  // u32 entries, native order
    uint32_t m_magic_head;
    uint32_t m_magic_tail;
    uint8_t* m_table_page_p[MAX_SOCKET_NUM];
    uint32_t m_bb_count[MAX_SOCKET_NUM];
};

// The boot loader's CRC-32: the non-reflected table of 0x04C11DB7 ...
void crc32_init(uint32_t* crctab);
// ... and its check over n >= 4 bytes: the first four bytes enter the
// register directly (complemented), the rest are shifted in, nothing is
// appended, the result is complemented.
uint32_t calc_crc(const uint32_t* crctab, const uint8_t* buf, uint32_t n);
