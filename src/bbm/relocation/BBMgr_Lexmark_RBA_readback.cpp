// BBMgrLexmarkRBA: reading the tables of devices programmed before, the
// verification limits, and the sector code of the spare groups.
#include <cstring>

#include "bbm/relocation/BBMgr_Lexmark_RBA.h"
#include "bbm/relocation/bit_parity.h"

namespace {

// Entry slots examined when a table is read back.
constexpr uint32_t kReadSlots = 64;

struct CrcTable {
    uint16_t v[256];
};

constexpr CrcTable MakeCrcTable() {
    CrcTable t{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0x8408u : c >> 1;
        t.v[n] = uint16_t(c);
    }
    return t;
}

constexpr CrcTable kCrc = MakeCrcTable();

}  // namespace

const uint16_t (&crctbl)[256] = kCrc.v;

void GenerateECCandCRC_512(const uint8_t* data, uint32_t* ecc, uint8_t* crc) {
    uint16_t c = 0xFFFF;
    for (int k = 0; k < 512; ++k) c = uint16_t((c >> 8) ^ crctbl[(c ^ data[k]) & 0xFFu]);
    const BitAddressParity p = BitAddressParityOf(data, 512);
    *ecc = (p.Clear(0xFFF) << 16) | p.set;
    *crc = uint8_t(c);
}

int BBMgrLexmarkRBA::BB_QueryStyle() { return 2; }

int BBMgrLexmarkRBA::BB_InitialHandleBBMark() {
    for (int32_t& r : m_TableRead) r = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgrLexmarkRBA::BB_TableGetNumPages() { return 1; }

int BBMgrLexmarkRBA::BB_TableQueryPage(int index, int& block, int& page) {
    if (index != 0) return 0;
    block = 0;
    page = int(TablePage());
    return 1;
}

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int index, uint16_t** pages) {
    if (index != 0) return 0;
    if (!pages || !m_BadBlockInfo_p || !m_TablePage_p[0]) return 0;
    const uint16_t active = ActiveSockets();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!(active & (1u << i)) || !pages[i]) continue;
        uint8_t* t = m_TablePage_p[i];
        std::memset(t, 0xFF, m_page_sz_bytes);
        // The page arrives as big-endian 16-bit units (one data byte each on
        // an 8-bit device); converted, the buffer holds the page as the
        // scheme hands pages out, so the entries read in the order they
        // were written in.
        if (!BBTable_Flexmemcpy(t, reinterpret_cast<uint8_t*>(pages[i]), m_mainarea_sz_words + m_spare_sz_words,
                                uint8_t(m_dev_width_bits)))
            return 0;
        const uint8_t* slots = t + EntryColumn();
        for (uint32_t k = 0; k < kReadSlots && 4 * (k + 1) <= m_mainarea_sz_bytes - EntryColumn(); ++k) {
            const uint32_t bad = GetWord(slots + 4 * k) >> 16;
            if (bad == 0xFFFF) continue;  // an empty slot
            if (bad < m_dev_blocks) m_BadBlockInfo_p[bad] = uint8_t(m_BadBlockInfo_p[bad] | (1u << i));
        }
        m_TableRead[i] = 0;
    }
    return 1;
}

bool BBMgrLexmarkRBA::BB_GetBadBlockInfo(uint8_t* map) {
    if (!map || !m_BadBlockInfo_p) return false;
    const uint16_t active = ActiveSockets();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if ((active & (1u << i)) && m_TableRead[i] == -1) return false;
    std::memcpy(map, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}

int BBMgrLexmarkRBA::ErrorBitsAllowedPerSector(int block) {
    const int64_t from = m_NoErrorBitsStart;
    return block >= from && block < from + m_NoErrorBitsBlocks ? 0 : -1;
}

int BBMgrLexmarkRBA::TotallyErrorBitsAllowedInBlock(int) { return m_MaxErrorBitsPerBlock; }
