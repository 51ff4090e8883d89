#include "bbm/skip/BBMgr_Skip_SG_BBT.h"

#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/skip_table_codes.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_SG_BBT";
constexpr uint32_t kTopBlocks = 2;
constexpr uint32_t kPagesPerSocket = 4;
constexpr uint32_t kHeaderZeros = 31;  // bytes 0 to 30 of a header page
constexpr uint32_t kCodeChunks = 8;    // codes per page, each over 256 main bytes
}  // namespace

BBMgr_SG_BBT::BBMgr_SG_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                           uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                           uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : MappedSkip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_work_p(nullptr) {
    if (!api) return;
    if (m_mainarea_sz_words == 2048)
        m_bb_mark_offset = 48;
    else
        Raise(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
}

BBMgr_SG_BBT::~BBMgr_SG_BBT() { dbgprintf("BBMgr_SG_BBT: dtor\n"); }

BadBlockMgr* BBMgr_SG_BBT::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_SG_BBT>(params); }

uint32_t BBMgr_SG_BBT::SwapDWORD(uint32_t value, bool swap) {
    if (!swap) return value;
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void BBMgr_SG_BBT::PutWordIntoWorkspace(uint32_t value, uint32_t offset) { le::Store32(m_work_p + offset, value); }

void BBMgr_SG_BBT::NAND_m_Ecc1Calculate(const uint8_t* data, uint16_t* out, uint32_t nbytes) {
    for (uint32_t i = 0; i + 256 <= nbytes; i += 256) *out++ = SgTableHamming256(data + i);
}

uint32_t BBMgr_SG_BBT::PageOffset(int socket, uint32_t page) const {
    return m_page_bytes * (kPagesPerSocket * uint32_t(socket) + page);
}

void BBMgr_SG_BBT::SetMarkerInBBT0_and_BBT1(uint8_t code, uint32_t block, uint32_t offset) {
    const uint32_t shift = 2 * (block % 4);
    uint8_t& t0 = m_work_p[offset + block / 4];
    t0 = uint8_t((t0 & ~(3u << shift)) | ((code & 3u) << shift));
    m_work_p[offset + 2 * m_page_bytes + block / 4] = t0;
}

void BBMgr_SG_BBT::ResetTables() {
    if (!m_work_p) return;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        std::memset(m_work_p + PageOffset(k, 0), 0xFF, size_t(kPagesPerSocket) * m_page_bytes);
        std::memset(m_work_p + PageOffset(k, 0), 0, kHeaderZeros);
        std::memset(m_work_p + PageOffset(k, 2), 0, kHeaderZeros);
    }
}

void BBMgr_SG_BBT::Initialize() {
    m_work_p = nullptr;
    BadBlockMgr::Initialize();
    if (!m_initialized || !AllocateMaps(kFile)) return;
    // The blocks between the user area and the two table blocks have no
    // place of their own: programming them would put them on their logical
    // numbers, over blocks of the user area.
    const uint32_t n = m_dev_blocks;
    for (uint32_t b = UserAreaBlocks(); b + kTopBlocks < n; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
    for (uint32_t b = n < kTopBlocks ? 0 : n - kTopBlocks; b < n; ++b) m_flashapi_p->BlockUsageSet(1, b, 1);
    m_flashapi_p->BlockUsageCommit();
    void* ws = nullptr;
    const uint32_t size = m_flashapi_p->WorkSpaceGet(&ws);
    // Four pages of every socket, 0x8400 bytes with 2112-byte pages.
    const uint64_t need = uint64_t(m_page_bytes) * kPagesPerSocket * MAX_SOCKET_NUM;
    if (!ws || size < kWorkSpaceMin || size < need) {
        Raise(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
        return;
    }
    m_work_p = static_cast<uint8_t*>(ws);
    ResetTables();
}

void BBMgr_SG_BBT::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    ResetTables();
}

bool BBMgr_SG_BBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_work_p) return false;  // Initialize did not complete
    if (!MapUserArea()) return false;
    MapTopBlocks(kTopBlocks);
    const uint32_t tableBlocks = m_main_bytes * 4;  // blocks the bitmap describes
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        for (uint32_t t = 0; t < 2; ++t) {
            uint8_t* header = m_work_p + PageOffset(k, 2 * t);
            std::memcpy(header, "BBT", 4);
            PutWordIntoWorkspace(0, PageOffset(k, 2 * t) + 4);
            PutWordIntoWorkspace(t, PageOffset(k, 2 * t) + 8);
            PutWordIntoWorkspace(0x200, PageOffset(k, 2 * t) + 12);
            PutWordIntoWorkspace(m_bad_blk_cnt[k], PageOffset(k, 2 * t) + 16);
        }
        const uint32_t listed = ListedCount(k);
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = m_bad_blk_tbl_p[k][i].BlockNum;
            if (b < tableBlocks) SetMarkerInBBT0_and_BBT1(0, b, PageOffset(k, 1));
        }
        for (uint32_t p = 0; p < kPagesPerSocket; ++p) {
            uint8_t* page = m_work_p + PageOffset(k, p);
            uint8_t* spare = page + m_main_bytes;
            for (uint32_t m = 0; m < kCodeChunks; ++m) {
                uint16_t e = 0;
                NAND_m_Ecc1Calculate(page + m * m_main_bytes / kCodeChunks, &e, 256);
                le::Store16(spare + 2 * m, e);
            }
        }
    }
    return FailCrowdedSockets(UserAreaBlocks(), kTopBlocks);
}

void BBMgr_SG_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                               ImagePageInfo& info) {
    if (data && m_work_p && page <= 1 && block < m_dev_blocks && block + kTopBlocks >= m_dev_blocks) {
        mode = DATA_PER_SOCKET;
        const uint32_t first = block == m_dev_blocks - 1 ? 0 : 2;  // table 0 in the last block
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = m_work_p + PageOffset(k, first + page);
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

namespace {
BBSchemeRecord gRecord = {"Skip_SG_BBT", "..\\BBMgr_Skip_SG_BBT.cpp", 227, &BBMgr_SG_BBT::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_SG_BBT = {QueryBBScheme, &gRecord._BBDummy};
