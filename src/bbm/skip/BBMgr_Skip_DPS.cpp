#include "bbm/skip/BBMgr_Skip_DPS.h"

#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/skip_table_codes.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_DPS";

constexpr uint32_t kLogicalAt = 52;
constexpr uint32_t kBadCountAt = 68;
constexpr int kRecords = 16;
constexpr int kLastUpRecord = 14;  // records 0..13 may go upward, 14 never changes

uint32_t RecordAt(int k) { return k < 9 ? 104 + 48 * uint32_t(k) : 120 + 48 * uint32_t(k); }
}  // namespace

BBMgr_Skip_DPS::BBMgr_Skip_DPS(BB_SCHEME_CTOR_PARAMS)
    : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile), m_dps_page_p{}, m_special_bb_mark_p(nullptr) {}

BBMgr_Skip_DPS::~BBMgr_Skip_DPS() {
    dbgprintf("BBMgr_Skip_DPS: dtor\n");
    FreeSocketBuffers(m_flashapi_p, m_dps_page_p);
    FreeMarkDescriptor(m_flashapi_p, m_special_bb_mark_p);
}

BadBlockMgr* BBMgr_Skip_DPS::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip_DPS>(params); }

void BBMgr_Skip_DPS::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!m_special_bb_mark_p) {
        if (m_dev_word_size != 1) {
            RaiseHere(553, __LINE__, "device data width specified niether 16 nor 8!?");
            return;
        }
        m_special_bb_mark_p = NewMarkDescriptor(m_flashapi_p, kMarkEntries);
        if (!m_special_bb_mark_p) {
            RaiseHere(553, __LINE__, "Allocation of special bad block mark failed.");
            return;
        }
        m_special_bb_mark_p[0] = 3;
        m_special_bb_mark_p[53] = 3;
        m_special_bb_mark_p[54] = 15;
    }
    if (m_page_sz_bytes < kPageBytesNeeded) {
        RaiseHere(553, __LINE__, "Page too small for the DPS page layout.");
        return;
    }
    if (NumBlocksProgGet() < kDpsBlocks) {
        RaiseHere(553, __LINE__, "Image too small for the DPS blocks.");
        return;
    }
    if (!AllocSocketBuffers(m_flashapi_p, m_dps_page_p, m_page_sz_bytes, 0xFF)) {
        RaiseHere(553, __LINE__, "Allocation of DPS Failed.");
        return;
    }
}

uint32_t BBMgr_Skip_DPS::FirstDpsBlock() {
    const uint32_t p = NumBlocksProgGet();
    return p > kDpsBlocks ? p - kDpsBlocks : 0;
}

uint32_t BBMgr_Skip_DPS::NumBlocksReadGet() { return FirstDpsBlock(); }

void BBMgr_Skip_DPS::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip_DPS::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    if (!phys) return;
    if (logical < FirstDpsBlock()) {
        SkipTranslate(logical, phys, start);
        return;
    }
    const uint32_t p = NumBlocksProgGet();
    // d = 1 for the last image block, 4 for the first DPS block.
    const uint32_t d = logical < p ? p - logical : 0;
    bool outside = d == 0 || d > m_dev_blocks;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = outside ? m_dev_blocks : m_dev_blocks - d;
        if (!outside && !TranslateDown(ListedAscending(i), phys[i])) outside = true;
    }
    if (outside) RaiseHere(40, __LINE__, nullptr);
}

bool BBMgr_Skip_DPS::TranslateUp(const std::vector<uint32_t>& ascending, uint32_t& v) const {
    uint64_t w = v;
    for (uint32_t b : ascending) {
        if (b > w) break;
        ++w;
    }
    if (w >= m_dev_blocks) {
        RaiseHere(40, __LINE__, nullptr);
        return false;
    }
    v = uint32_t(w);
    return true;
}

bool BBMgr_Skip_DPS::TranslateDown(const std::vector<uint32_t>& ascending, uint32_t& v) const {
    for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) {
        if (*it < v) break;
        if (v == 0) return false;
        --v;
    }
    return true;
}

bool BBMgr_Skip_DPS::BuildDpsPage(int socket, const uint8_t* image) {
    uint8_t* page = m_dps_page_p[socket];
    if (!page) return false;
    std::memcpy(page, image, m_page_sz_bytes);
    const std::vector<uint32_t> listed = ListedAscending(socket);

    uint32_t v = le::Load32(page + kLogicalAt);
    if (!TranslateUp(listed, v)) return false;
    le::Store32(page + kLogicalAt, v);
    le::Store32(page + kBadCountAt, uint32_t(listed.size()));

    uint32_t w[kRecords];
    for (int k = 0; k < kRecords; ++k) w[k] = le::Load32(page + RecordAt(k));
    int n = kLastUpRecord;
    for (int k = 1; k < kLastUpRecord; ++k) {
        if (w[k] <= w[k - 1]) {
            n = k;
            break;
        }
    }
    for (int k = 0; k < n; ++k) {
        if (!TranslateUp(listed, w[k])) return false;
        le::Store32(page + RecordAt(k), w[k]);
    }
    if (!TranslateDown(listed, w[kRecords - 1])) {
        RaiseHere(40, __LINE__, nullptr);
        return false;
    }
    le::Store32(page + RecordAt(kRecords - 1), w[kRecords - 1]);

    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* sector = page + s * kSectorBytes;
        const uint32_t ecc = Mx31Hamming512(sector);
        sector[518] = uint8_t(ecc);
        sector[519] = uint8_t(ecc >> 8);
        sector[520] = uint8_t(ecc >> 16);
    }
    return true;
}

void BBMgr_Skip_DPS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data || !data[0] || block < FirstDpsBlock() || page != 0) return;
    const uint8_t* image = data[0];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (!BuildDpsPage(i, image)) return;
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_dps_page_p[i];
}

bool BBMgr_Skip_DPS::HasSpecialBBmark() { return true; }

uint16_t* BBMgr_Skip_DPS::GetSpecialBBmark() { return m_special_bb_mark_p; }

namespace {
BBSchemeRecord gRecord = {"Skip with DPS", "..\\BBMgr_Skip_DPS.cpp", 84, &BBMgr_Skip_DPS::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_DPS = {QueryBBScheme, &gRecord._BBDummy};
