#include "bbm/skip/BBMgr_Skip_iMX51_2Kpage.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/sector_codes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_iMX51_2Kpage";
constexpr uint32_t kBitsBytes = 512;
constexpr uint32_t kPatternAt = 512;
constexpr uint32_t kEccAt = 520;
// Signature, version and three 0xFF, the same on either bus width.
const uint8_t kMirrorPattern[8] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF};  // "1tbB"
const uint8_t kMainPattern[8] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF};    // "Bbt0"
}  // namespace

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                                 uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                                 FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                                 uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                                 uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : MappedSkip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_bbt_page_p(nullptr),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_num(0) {
    uint32_t v = 0;
    if (api && api->SFValueGet("Bad Block Marker Offset", &v)) m_bb_mark_offset = v;
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
    dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    if (m_bbt_page_p && m_flashapi_p) m_flashapi_p->HostBufFree(m_bbt_page_p);
    m_bbt_page_p = nullptr;
}

BadBlockMgr* BBMgr_Skip_iMX51_2Kpage::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_iMX51_2Kpage>(params);
}

void BBMgr_Skip_iMX51_2Kpage::ParseBlockNum(uint32_t block, uint32_t& byteIndex, uint32_t& mask) {
    static const uint32_t kMasks[4] = {0xFC, 0xF3, 0xCF, 0x3F};
    byteIndex = block / 4;
    mask = kMasks[block % 4];
}

uint8_t* BBMgr_Skip_iMX51_2Kpage::TablePage(int socket, int copy) const {
    // Socket k's mirror page, then its main page, each a whole device page.
    return m_bbt_page_p + size_t(m_page_bytes) * size_t(2 * socket + copy);
}

void BBMgr_Skip_iMX51_2Kpage::SealTablePage(uint8_t* page) {
    uint8_t ecc[8];
    Mx51Bch4Ecc(page, ecc);
    std::memcpy(page + kEccAt, ecc, sizeof ecc);
}

bool BBMgr_Skip_iMX51_2Kpage::ReadPartitions() {
    m_part_num = 0;
    uint32_t count = 0;
    if (!BB_SF_REQUIRED("SMP Partition Number", &count, kFile)) return false;
    if (count > uint32_t(kMaxPartitions)) {
        Raise(553, __LINE__, kFile, "SMP Partition Number exceeds 16 partitions.");
        return false;
    }
    const uint32_t unit = m_pages_per_blk * m_main_bytes;
    for (uint32_t p = 0; p < count; ++p) {
        char name[48];
        uint32_t start = 0, end = 0, length = 0;
        std::snprintf(name, sizeof name, "SMP Partition %u Start", unsigned(p + 1));
        if (!BB_SF_REQUIRED(name, &start, kFile)) return false;
        std::snprintf(name, sizeof name, "SMP Partition %u End", unsigned(p + 1));
        if (!BB_SF_REQUIRED(name, &end, kFile)) return false;
        std::snprintf(name, sizeof name, "SMP Partition %u Length", unsigned(p + 1));
        if (!BB_SF_REQUIRED(name, &length, kFile)) return false;
        if (unit == 0) {  // a block without main bytes has no address
            Raise(40, __LINE__, kFile, nullptr);
            return false;
        }
        // Unsigned on purpose: an End of 0xFFFFFFFF gives the last block
        // 0xFFFFFFFF, "to the end".
        m_part_start[p] = start / unit;
        m_part_end[p] = (end + 1) / unit - 1;
        m_part_length[p] = length / unit + (length % unit ? 1 : 0);
        // A last block at the device size addresses nothing past it: the
        // flags stop at the device end.
        if (m_part_end[p] != 0xFFFFFFFFu && m_part_end[p] > m_dev_blocks) {
            Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
            return false;
        }
        m_part_num = p + 1;
    }
    return true;
}

void BBMgr_Skip_iMX51_2Kpage::SetBlockUsage() {
    FlashProgAPI* api = m_flashapi_p;
    const uint32_t n = m_dev_blocks;
    // Blocks [from, to); calls stop at the device end, as a partition may
    // run "to the end".
    auto flag = [&](uint64_t from, uint64_t to, uint32_t value) {
        for (uint64_t b = from; b < to && b < n; ++b) api->BlockUsageSet(1, uint32_t(b), value);
    };
    uint32_t from = 0;
    for (uint32_t p = 0; p < m_part_num; ++p) {
        const uint64_t dataEnd = uint64_t(m_part_start[p]) + m_part_length[p];  // one past the data
        flag(m_part_start[p], dataEnd, 1);
        flag(dataEnd, uint64_t(m_part_end[p]) + 1, 0);
        from = m_part_end[p] + 1;  // 0 after a partition "to the end"
        if (dataEnd > from) from = dataEnd > n ? n : uint32_t(dataEnd);
    }
    for (uint32_t b = from; b < n; ++b) api->BlockUsageSet(1, b, b + 2 >= n ? 1 : 0);
    api->BlockUsageCommit();
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized || !ReadPartitions()) return;
    if (m_main_bytes != 2048) {
        dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    if (!AllocateMaps(kFile)) return;
    SetBlockUsage();
    // Two pages per socket, each as large as a device page so that the
    // algorithm never reads past one (0x4200 bytes with 64-byte spare areas).
    const uint64_t bytes = uint64_t(m_page_bytes) * 2 * MAX_SOCKET_NUM;
    if (!m_bbt_page_p && bytes <= 0xFFFFFFFFu)
        m_bbt_page_p = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(uint32_t(bytes)));
    if (!m_bbt_page_p) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return;
    }
    std::memset(m_bbt_page_p, 0xFF, size_t(bytes));
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        std::memcpy(TablePage(k, 0) + kPatternAt, kMirrorPattern, sizeof kMirrorPattern);
        std::memcpy(TablePage(k, 1) + kPatternAt, kMainPattern, sizeof kMainPattern);
        SealTablePage(TablePage(k, 0));
        SealTablePage(TablePage(k, 1));
    }
}

void BBMgr_Skip_iMX51_2Kpage::NewDevicesNotify() { BadBlockMgr::NewDevicesNotify(); }

bool BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_bbt_page_p) return false;  // Initialize did not complete
    if (!MapUserArea()) return false;
    // The table blocks are written where they stand, good or not; say so in
    // the maps rather than leave it to the algorithm's fall-back for
    // unmapped blocks.
    for (uint32_t b = m_dev_blocks < 2 ? 0 : m_dev_blocks - 2; b < m_dev_blocks; ++b)
        for (uint32_t* map : m_blk_map_p)
            if (map[b] == kUnmapped) map[b] = b;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        uint8_t* mirror = TablePage(k, 0);
        uint8_t* main = TablePage(k, 1);
        std::memset(mirror, 0xFF, kBitsBytes);
        std::memset(main, 0xFF, kBitsBytes);
        const uint32_t listed = ListedCount(k);
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = m_bad_blk_tbl_p[k][i].BlockNum;
            if (b >= kTableBlocks) continue;  // beyond what the table describes
            uint32_t at = 0, mask = 0;
            ParseBlockNum(b, at, mask);
            mirror[at] &= uint8_t(mask);
            main[at] &= uint8_t(mask);
        }
        SealTablePage(mirror);
        SealTablePage(main);
    }
    return false;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                          ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data || !data[0] || page != 0 || !m_bbt_page_p || m_dev_blocks < 2) return;
    if (block != m_dev_blocks - 2 && block != m_dev_blocks - 1) return;
    mode = DATA_PER_SOCKET;
    const int copy = block == m_dev_blocks - 1 ? 1 : 0;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = TablePage(k, copy);
}

namespace {
BBSchemeRecord gRecord = {"Skip_iMX51_2Kpage", "..\\BBMgr_Skip_iMX51_2Kpage.cpp", 197,
                          &BBMgr_Skip_iMX51_2Kpage::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_iMX51_2Kpage = {QueryBBScheme, &gRecord._BBDummy};
