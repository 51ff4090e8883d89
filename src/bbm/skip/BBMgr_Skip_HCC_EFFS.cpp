/*
 * Builds, for each socket, a page that lists the socket's bad blocks and carries a CRC and an ECC,
 * and serves it in place of one image page. Initialize allocates one buffer per socket and fills
 * it, BadBlocksReadNotify fills it again after the base class has checked the lists, and
 * PageDataGet only hands out the finished buffers. A page therefore reflects the bad-block list as
 * it stood at the last BuildPage call.
 */
#include "bbm/skip/BBMgr_Skip_HCC_EFFS.h"

#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/hamming_ecc.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_HCC_EFFS";
const uint8_t kHeadSignature[4] = {0x42, 0x23, 0x1A, 0xBB};
const uint8_t kTailSignature[4] = {0x53, 0x74, 0x98, 0x78};
}  // namespace

// An empty range returns the start value 1. The single byte 0x01 gives 0: its lowest bit cancels
// the start bit, and the seven zero bits that follow leave the register at 0.
uint32_t HccEffsCrc(const uint8_t* data, uint32_t len) {
    uint32_t reg = 1;
    for (uint32_t k = 0; k < len; ++k) {
        for (int bit = 0; bit < 8; ++bit) {
            const uint32_t in = (data[k] >> bit) & 1u;
            reg = ((reg ^ in) & 1u) ? (reg >> 1) ^ 0x84088000u : reg >> 1;
        }
    }
    return reg;
}

uint32_t HccEffsEcc(const uint8_t* data, uint32_t len) {
    // Bit index k = 8 x byte + bit: the byte parts are the addresses of the
    // bytes of odd parity, the bit parts those of the column bits.
    const AddressParity p = AddressParityOf(data, len);
    // A column with an even number of 1 bits cancels out, so just the odd columns add their
    // number. A lone 1 bit in byte 3, bit 5 gives x = (3 << 3) ^ 5 = 29 and, the total being odd,
    // y = 0xFFE2, so the result is 0x001DFFE2.
    uint32_t bits = 0;
    for (uint32_t j = 0; j < 8; ++j)
        if (p.column & (1u << j)) bits ^= j;
    const uint32_t x = ((p.odd_addresses << 3) ^ bits) & 0xFFFFu;
    const uint32_t y = TotalParity(p) ? x ^ 0xFFFFu : x;
    return (x << 16) | y;
}

BBMgr_Skip_HCC_EFFS::BBMgr_Skip_HCC_EFFS(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_page_bytes(m_dev_word_size * m_mainarea_sz_words + m_dev_word_size * m_spare_sz_words),
      m_bbt_page_p{} {}

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
    dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
    FreeSocketBuffers(m_flashapi_p, m_bbt_page_p);
}

BadBlockMgr* BBMgr_Skip_HCC_EFFS::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_HCC_EFFS>(params);
}

void BBMgr_Skip_HCC_EFFS::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    // BuildPage writes at fixed offsets up to byte 2059 without checking the length itself, so a
    // shorter page must be refused before the buffers exist.
    if (m_page_bytes < kPageBytesNeeded) {
        Raise(553, __LINE__, kFile, "Page too small for the HCC EFFS bad block page.");
        return;
    }
    // The limit is (2048 - 10) / 2 = 1019 entries.
    if (m_blk_bad_max > kMaxEntries) {
        Raise(553, __LINE__, kFile, "Bad block list does not fit the HCC EFFS bad block page.");
        return;
    }
    if (!AllocSocketBuffers(m_flashapi_p, m_bbt_page_p, m_page_bytes, 0xFF)) {
        Raise(553, __LINE__, kFile, "Allocation of HCC EFFS bad block page failed.");
        return;
    }
    // A page before the first power-up lists no bad block.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) BuildPage(i);
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
    if (!data) return;
    // With 64 pages per block this picks page 63 of block 0; any other page comes from the base
    // class.
    if (block != 0 || page + 1 != m_pages_per_blk) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_bbt_page_p[i];
}

// The pages are rebuilt even when the base class reports a refusal.
bool BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
    const bool refused = BadBlockMgr::BadBlocksReadNotify();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) BuildPage(i);
    return refused;
}

void BBMgr_Skip_HCC_EFFS::BuildPage(int socket) {
    uint8_t* page = m_bbt_page_p[socket];
    if (!page) return;
    uint32_t* listed = nullptr;
    uint32_t n = GetBadBlockTable(uint32_t(socket), &listed);
    // The list may hold one entry more than the checks keep until they ran.
    if (n > kMaxEntries) n = kMaxEntries;
    // The fill comes first because everything not written below must read 0xFF, including the
    // unused list entries, which the CRC and the ECC cover.
    std::memset(page, 0xFF, m_page_bytes);
    std::memcpy(page, kHeadSignature, 4);
    std::memcpy(page + 2056, kTailSignature, 4);
    le::Store16(page + 8, uint16_t(n));
    for (uint32_t k = 0; k < n && listed; ++k) le::Store16(page + 10 + 2 * k, uint16_t(listed[k]));
    // The order matters: the CRC needs the finished count and list, and the ECC covers bytes 0 to
    // 2047, which include the CRC at bytes 4 to 7.
    le::Store32(page + 4, HccEffsCrc(page + 8, kMainBytes - 8));
    le::Store32(page + 2052, HccEffsEcc(page, kMainBytes));
}

namespace {
BBSchemeRecord gRecord = {"Skip HCC EFFS", "..\\BBMgr_Skip_HCC_EFFS.cpp", 166, &BBMgr_Skip_HCC_EFFS::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_HCC_EFFS = {QueryBBScheme, &gRecord._BBDummy};
