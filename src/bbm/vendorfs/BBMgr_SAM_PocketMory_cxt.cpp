// PocketMory VFL contexts, the two generated pages per bank and their spare
// areas.
#include <cstring>

#include "bbm/ecc/bch_encoder.h"
#include "bbm/vendorfs/BBMgr_SAM_PocketMory.h"
#include "platform/bytes.h"

namespace {

constexpr uint64_t kGenerator = 0x3CF650C4FC8BFDull;  // (X + 1) times the 4-error BCH generator
constexpr int kDegree = 53;
constexpr uint32_t kListAt = 152;
constexpr uint32_t kBitmapAt = 1752;
constexpr uint32_t kBitmapBlocks = 256 * 64;
constexpr uint32_t kSlotsAt = 2008;

const BchEncoder<64>& Code() {
    static const BchEncoder<64> code = [] {
        int coefficients[kDegree + 1];
        for (int d = 0; d <= kDegree; ++d) coefficients[d] = int((kGenerator >> d) & 1u);
        return BchEncoder<64>(coefficients, kDegree, 0, BchFormat{BchBitOrder::kMsbFirst, false, false});
    }();
    return code;
}

}  // namespace

void BBMgr_SAMSUNG_Pocketmory::enc_reg(uint32_t len, const uint8_t* data, uint8_t* out7) {
    if (!Code().Encode(data, len, out7)) std::memset(out7, 0, 7);
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) MakeVFLCxt(s, k);
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxt(int s, uint32_t k) {
    uint8_t* c = m_pVFLCxt[s][k];
    const uint32_t P = m_dwBankPhyStart[k];
    const uint32_t* S = m_dwStart;
    std::memset(c, 0xFF, kCxtBytes);
    le::Store32(c, k);
    for (uint32_t i = 0; i < 10; ++i) le::Store16(c + 4 + 2 * i, uint16_t(S[6] / m_planes + i));
    le::Store16(c + 134, 0);
    le::Store32(c + 136, 0xFFFFFFFFu);
    le::Store32(c + 140, 3);
    le::Store16(c + 146, 0);
    le::Store16(c + 148, 0);
    std::memset(c + kListAt, 0, 2 * kListEntries);
    uint32_t count = 0;

    for (uint32_t b = S[5]; b < S[6]; ++b) {  // area 6: at most 800 blocks (Initialize)
        const bool bad = IsBad(s, b + P);
        le::Store16(c + kListAt + 2 * (b - S[5]), bad ? 0xFFFF : 0);
        count += bad ? 1 : 0;
    }
    uint32_t next = 0;
    auto listBad = [&](uint32_t b) {
        // The record holds 800 entries and a bitmap of 16384 blocks.
        if (next < kListEntries) le::Store16(c + kListAt + 2 * next++, uint16_t(b));
        if (b < kBitmapBlocks) c[kBitmapAt + b / 64] = uint8_t(c[kBitmapAt + b / 64] & ~(1u << (7 - (b / 8) % 8)));
        ++count;
    };
    for (uint32_t b = S[3]; b < S[4]; ++b)
        if (IsBad(s, b + P)) listBad(b);
    for (uint32_t b = S[4]; b < S[5]; b += m_planes) {
        const bool bad = IsBad(s, b + P);
        if ((b - S[4]) / 2 < 4) c[kSlotsAt + (b - S[4]) / 2] = bad ? 1 : 0;
        count += bad ? 1 : 0;
    }
    for (uint32_t b = S[6]; b < m_dev_blocks; ++b)
        if (IsBad(s, b + P)) listBad(b);
    le::Store16(c + 144, uint16_t(count));
    le::Store16(c + 150, uint16_t(m_planes == 2 ? count / 2 + count % 2 : count));
}

void BBMgr_SAMSUNG_Pocketmory::MakeSystemPage(int s, uint32_t k) {
    uint8_t* page = m_pCxtPageBuf[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    std::memcpy(page, m_pVFLCxt[s][k] + kSlotsAt, 4);
    MakeSpareData(page, page + m_mainarea_sz_bytes, 0);
}

void BBMgr_SAMSUNG_Pocketmory::MakeCxtPage(int s, uint32_t k) {
    uint8_t* page = m_pCxtPageBuf[s];
    std::memset(page, 0x00, m_mainarea_sz_bytes);
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    std::memcpy(page, m_pVFLCxt[s][k], kCxtBytes);  // main area of 2012 bytes at least (Initialize)
    MakeSpareData(page, page + m_mainarea_sz_bytes, 1);
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const uint8_t* main, uint8_t* spare, int flag) const {
    static const uint8_t kHead[4] = {0xFF, 0x00, 0xFF, 0xFF};
    if (m_spare_sz_bytes < 4) return;
    std::memcpy(spare, kHead, 4);
    uint32_t sectors, paritiesAt, metaEnd;
    if (m_mainarea_sz_bytes == 2048 && m_spare_sz_bytes >= 64) {
        sectors = 4;
        paritiesAt = 16;
        metaEnd = 48;
    } else if (m_mainarea_sz_bytes == 4096 && m_spare_sz_bytes >= 104) {
        sectors = 8;
        paritiesAt = 24;
        metaEnd = 88;
        std::memset(spare + 16, 0xFF, 8);
    } else {
        return;
    }
    uint8_t meta[512];
    std::memset(meta, 0xFF, sizeof meta);
    meta[4] = flag ? 0x00 : 0xFF;
    std::memcpy(spare + 4, meta, 12);
    for (uint32_t j = 0; j < sectors; ++j) {
        enc_reg(512, main + 512 * j, spare + paritiesAt + 8 * j);
        spare[paritiesAt + 8 * j + 7] = 0x00;
    }
    std::memset(meta, 0xFF, sizeof meta);
    std::memcpy(meta, spare + 4, metaEnd - 4);
    enc_reg(512, meta, spare + metaEnd);
    spare[metaEnd + 7] = 0x00;
    std::memcpy(spare + metaEnd + 8, spare + metaEnd, 8);
}
