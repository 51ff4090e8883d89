// "Skip HCC EFFS": plain bad-block skipping, and in place of the last page
// of logical block 0 a bad-block page per socket for the HCC EFFS flash file
// system, listing that device's factory bad blocks.
//
// Bad-block page (numbers low byte first):
//   0..3        42 23 1A BB
//   4..7        CRC of bytes 8..2047
//   8..9        N, the socket's listed bad blocks
//   10..        the N listed blocks, 16 bits each; 0xFF up to byte 2047
//   2048..2051  0xFF
//   2052..2055  ECC of bytes 0..2047: X x 65536 + Y, X the XOR of the bit
//               indices of all 1 bits, Y = X or, for an odd number of 1
//               bits, X XOR 0xFFFF
//   2056..2059  53 74 98 78
//   rest        0xFF
#pragma once

#include <cstdint>

#include "bbm/skip/BBMgr_Skip.h"
#include "bbm/skip/skip_style.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    static constexpr uint32_t kMainBytes = 2048;
    static constexpr uint32_t kPageBytesNeeded = 2060;
    static constexpr uint32_t kMaxEntries = (kMainBytes - 10) / 2;

    BBMgr_Skip_HCC_EFFS(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The base Initialize, then the four page buffers. Error 553 for pages
    // shorter than the layout, lists longer than it holds, or a host without
    // memory.
    void Initialize() override;
    // The last page of block 0: each socket's bad-block page.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override;
    // The base checks, then the bad-block page of every socket; the base
    // answer.
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_HCC_EFFS() override;

private:
    void BuildPage(int socket);

    uint32_t m_page_bytes;
    uint8_t* m_bbt_page_p[MAX_SOCKET_NUM];
};

// The page's CRC: a 32-bit register from 1, each byte's bits from bit 0
// shifted out at the bottom against 0x84088000; no final inversion.
uint32_t HccEffsCrc(const uint8_t* data, uint32_t len);
// The page's bit-index ECC over len bytes (at most 8192: 16-bit indices).
uint32_t HccEffsEcc(const uint8_t* data, uint32_t len);
