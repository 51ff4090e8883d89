#include "bbm/partition/BBMgr_MixedStyleMPF.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_MixedStyleMPF";
constexpr uint32_t kNone = BBMgr_MixedStyleMPF::kPartitions;
}  // namespace

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_PartDataStart(),
      m_PartStart(),
      m_PartEnd(),
      m_PartLength(),
      m_PartStyle(),
      m_PartMaxBB(),
      m_PartNoPadding(),
      m_BBTablePage_p(),
      m_BBTablepages(0),
      m_BBTablepagesPerBlock(0),
      m_BBTableLastPage{-1, -1, -1, -1},
      m_BadBlockInfo_p(nullptr),
      m_bbmarklocation(0),
      m_bbmarkmask(0xFF00),
      m_BBMapBlock(kUndefined),
      m_SwapPage_p(nullptr),
      m_disturb_known(false),
      m_disturb(false) {
    for (uint32_t p = 0; p < kPartitions; ++p) m_PartStart[p] = m_PartEnd[p] = kUndefined;
    dbgprintf("BBMgr_MixedStyleMPF: construct\n");
}

BadBlockMgr* BBMgr_MixedStyleMPF::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_MixedStyleMPF>(params);
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    FreeSocketBuffers(m_flashapi_p, m_BBTablePage_p);
    for (uint8_t** p : {&m_BadBlockInfo_p, &m_SwapPage_p}) {
        if (*p) m_flashapi_p->HostBufFree(*p);
        *p = nullptr;
    }
}

bool BBMgr_MixedStyleMPF::IsPartitionUsed(uint32_t p) const {
    return p < kPartitions && m_PartStart[p] != kUndefined && m_PartLength[p] != 0 && m_PartLength[p] != kUndefined;
}

uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t block) const {
    // The data of a partition above a NO PADDING one lies below its physical
    // start in the data file: only its data range is compared.
    for (uint32_t p = 0; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p)) continue;
        if (m_PartStyle[p] == 2) {
            if (block >= m_PartStart[p] && block <= m_PartEnd[p] && block > m_PartEnd[p] - m_PartLength[p]) return p;
        } else if (block >= m_PartDataStart[p] && uint64_t(block) < uint64_t(m_PartDataStart[p]) + m_PartLength[p]) {
            return p;
        }
    }
    return kNone;
}

uint32_t BBMgr_MixedStyleMPF::MapPartition() const {
    for (uint32_t p = 0; p < kPartitions; ++p)
        if (IsPartitionUsed(p) && (m_PartStyle[p] == 2 || m_PartStyle[p] == 3)) return p;
    return kNone;
}

void BBMgr_MixedStyleMPF::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    m_BBMapBlock = kUndefined;
    if (!AllocSocketBuffers(m_flashapi_p, m_BBTablePage_p, m_page_sz_bytes, 0xFF) ||
        (!m_SwapPage_p && !(m_SwapPage_p = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(m_page_sz_bytes))))) {
        Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
        return;
    }
    for (uint32_t p = 0; p < kPartitions; ++p) {
        char name[48];
        const auto get = [&](const char* what, uint32_t* v) {
            std::snprintf(name, sizeof name, "QMP Partition %d %s", int(p + 1), what);
            return m_flashapi_p->SFValueGet(name, v) != 0;
        };
        m_PartStart[p] = kUndefined;
        m_PartEnd[p] = kUndefined;
        m_PartLength[p] = 0;
        get("Start", &m_PartStart[p]);
        m_PartDataStart[p] = m_PartStart[p];
        get("End", &m_PartEnd[p]);
        get("Length", &m_PartLength[p]);
        uint32_t attr = 0, style = 0, maxBB = 0;
        const bool haveAttr = get("Attribute", &attr);
        const bool attrStyle = haveAttr && (attr & 0xFFu) != 0xFFu;
        m_PartNoPadding[p] = attrStyle && (attr & 0x80u);
        // A Style or maxBB feature of its own takes precedence over the
        // attribute; NO PADDING still comes from the attribute.
        if (get("Style", &style))
            m_PartStyle[p] = style;
        else
            m_PartStyle[p] = attrStyle ? (attr & 0x7Fu) : 1;
        const uint32_t span = m_PartEnd[p] - m_PartStart[p];
        if (get("maxBB", &maxBB))
            m_PartMaxBB[p] = maxBB;
        else if (haveAttr && (attr >> 16) != 0xFFFFu)
            m_PartMaxBB[p] = attr >> 16;
        else if (m_PartStyle[p] == 0)
            m_PartMaxBB[p] = span;
        else if (m_PartStyle[p] == 3)
            m_PartMaxBB[p] = span ? span - 1 : 0;
        else
            m_PartMaxBB[p] = span - m_PartLength[p] + 1;
    }
    // A used partition must hold its own data.
    for (uint32_t p = 0; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p)) continue;
        if (m_PartEnd[p] != kUndefined && m_PartEnd[p] > m_dev_blocks) {
            Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
            return;
        }
        if (m_PartStart[p] > m_PartEnd[p] || uint64_t(m_PartLength[p]) > uint64_t(m_PartEnd[p]) - m_PartStart[p] + 1) {
            Raise(553, __LINE__, kFile, "Partition Length is invalid value.");
            return;
        }
    }
    for (uint32_t j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || !m_PartNoPadding[j]) continue;
        const uint32_t pad = m_PartEnd[j] - m_PartStart[j] - m_PartLength[j] + 1;
        for (uint32_t k = 0; k < kPartitions; ++k)
            if (IsPartitionUsed(k) && m_PartStart[k] > m_PartStart[j]) m_PartDataStart[k] -= pad;
    }
    // An End at the device size, or none, is fine as long as no block of the
    // data file lands on a block past the device.
    const uint32_t dataBlocks = NumBlocksProgGet();
    for (uint32_t b = 0; b < dataBlocks; ++b) {
        const uint32_t p = FindPartition(b);
        if (p == kNone) continue;
        // The translation's own arithmetic.
        if (b - m_PartDataStart[p] + m_PartStart[p] >= m_dev_blocks) {
            Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
            return;
        }
    }
    for (uint32_t p = 0; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p)) continue;
        char msg[240];
        int n = std::snprintf(msg, sizeof msg, "Partition#%d: ", int(p));
        n += std::snprintf(msg + n, sizeof msg - size_t(n),
                           "start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ", unsigned(m_PartStart[p]),
                           unsigned(m_PartEnd[p]), unsigned(m_PartLength[p]), int(m_PartDataStart[p]));
        if (m_PartNoPadding[p]) n += std::snprintf(msg + n, sizeof msg - size_t(n), "NO PADDING ");
        std::snprintf(msg + n, sizeof msg - size_t(n), "style = 0x%X, maxBB = #%d [IN BLOCK]\n",
                      unsigned(m_PartStyle[p]), int(m_PartMaxBB[p]));
        m_flashapi_p->Post2EvtLog(msg);
    }
    m_flashapi_p->Post2EvtLog(
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");
    const uint32_t n = NumBlocksProgGet();
    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t p = FindPartition(b);
        if (p == kNone) {
            m_flashapi_p->BlockUsageSet(1, b, 0);
            m_flashapi_p->BlockUsageCommit();
        } else if (m_PartStyle[p] == 2 || m_PartStyle[p] == 3) {
            m_BBMapBlock = b;
            dbgprintf("Found BBMAP block, setting program flag for block #%d\n", int(b));
            m_flashapi_p->BlockUsageSet(1, b, 1);
            m_flashapi_p->BlockUsageCommit();
        }
    }
    if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(m_dev_blocks));
    if (!m_BadBlockInfo_p) {
        ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
        return;
    }
    m_bbmarkmask = 0xFF00;
    m_bbmarklocation = (m_page_sz_bytes / 528) * 528 - 15;
    if (m_dev_word_size == 2)
        m_flashapi_p->Post2EvtLog(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");
    const uint64_t perPage = uint64_t(4) * m_mainarea_sz_bytes;
    m_BBTablepagesPerBlock = perPage ? uint32_t((m_dev_blocks + perPage - 1) / perPage) : 0;
    const uint32_t mp = MapPartition();
    if (mp != kNone) {
        // Each copy is one block's first pages, built from whole chunks.
        if (m_BBTablepagesPerBlock > m_pages_per_blk || m_page_sz_bytes < 528) {
            Raise(553, __LINE__, kFile, "The bad-block map does not fit one block of this device.");
            return;
        }
        m_BBTablepages = m_BBTablepagesPerBlock * m_PartLength[mp];
    }
    dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", int(m_BBTablepagesPerBlock), int(m_BBTablepages));
    char msg[100];
    std::snprintf(msg, sizeof msg, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  int((m_bbmarklocation - m_mainarea_sz_words) / m_dev_word_size), unsigned(m_bbmarkmask));
    m_flashapi_p->Post2EvtLog(msg);
}

bool BBMgr_MixedStyleMPF::Exchanging() {
    // Block 0 must have a place of its own to trade with the BBMAP block.
    if (m_BBMapBlock == kUndefined || FindPartition(0) == kNone) return false;
    const uint32_t* m = m_flashapi_p->OpModeGet();
    uint32_t mode = m ? *m : 0;
    if (mode != 3) {
        m = m_flashapi_p->OpModeGet();
        mode = m ? *m : 0;
    }
    return mode == 3 || mode == 10;
}

bool BBMgr_MixedStyleMPF::SocketLists(int s, uint32_t block) const {
    return partition_walk::CountListed(m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], block, block) != 0;
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (Exchanging()) {
        if (logical == 0)
            logical = m_BBMapBlock;
        else if (logical == m_BBMapBlock)
            logical = 0;
    }
    const uint32_t p = FindPartition(logical);
    if (p == kNone) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    const uint32_t q = logical - m_PartDataStart[p] + m_PartStart[p];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = q;
    switch (m_PartStyle[p]) {
    case 0:
    case 3: return;
    case 1: BlockNumTranslate_Skip(q, phys, m_PartStart[p]); return;
    case 2: Skip_Rev(q, phys, m_PartEnd[p]); return;
    default: Raise(40, __LINE__, kFile, nullptr); return;
    }
}

void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t logical, uint32_t* phys, uint32_t end) {
    const uint16_t active = ActiveDUTMaskGet();
    bool past = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        int64_t hi = end, b = logical;
        for (;;) {
            if (b < 0) break;
            const uint32_t n = hi < b ? 0 : partition_walk::CountListed(m_bad_blk_tbl_p[s], m_bad_blk_cnt[s],
                                                                        uint32_t(b), uint32_t(hi));
            if (n == 0) break;
            hi = b - 1;
            b -= n;
        }
        phys[s] = uint32_t(b);  // a result below 0 wraps past the device
        if (phys[s] >= m_dev_blocks && (active & (1u << s))) past = true;
    }
    if (past) Raise(40, __LINE__, kFile, nullptr);
}

uint32_t BBMgr_MixedStyleMPF::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

uint32_t BBMgr_MixedStyleMPF::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
    if ((block == 0 || block == m_BBMapBlock) && Exchanging()) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        mode = DATA_FROM_IMAGE;
        if (page >= m_pages_per_blk || !m_SwapPage_p) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
        const uint32_t from = block == 0 ? m_BBMapBlock : 0;
        const uint64_t offset = (uint64_t(page) + uint64_t(from) * m_pages_per_blk) * m_page_sz_bytes;
        if (m_flashapi_p->ImageBufGet(offset, m_SwapPage_p, m_page_sz_bytes) < m_page_sz_bytes) {
            Raise(553, __LINE__, kFile, "Cannot read the image page that trades places with the BBMAP block.");
            return;
        }
        block = from;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_SwapPage_p;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!data[0]) return;
    }
    const uint32_t p = FindPartition(block);
    if (p == kNone) return;
    const uint32_t q = block - m_PartDataStart[p] + m_PartStart[p];
    const uint32_t style = m_PartStyle[p];
    if (style == 0 || style == 3) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!SocketLists(s, q)) continue;
            mode = DATA_PER_SOCKET;
            data[s] = nullptr;
        }
    }
    if ((style == 2 || style == 3) && uint64_t(page) * m_mainarea_sz_bytes * 4 < m_dev_blocks) {
        mode = DATA_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!data[s] || !m_BBTablePage_p[s]) continue;
            std::memcpy(m_BBTablePage_p[s], data[s], m_page_sz_bytes);
            BuildMapPage(s, q, page, m_BBTablePage_p[s]);
            data[s] = m_BBTablePage_p[s];
        }
    }
}

void BBMgr_MixedStyleMPF::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, data, info);
}

bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        uint32_t count[kPartitions] = {};
        const BadBlkTable* list = m_bad_blk_tbl_p[i];
        for (uint32_t k = 0; list && k < m_bad_blk_cnt[i]; ++k) {
            for (uint32_t p = 0; p < kPartitions; ++p) {
                if (IsPartitionUsed(p) && list[k].BlockNum >= m_PartStart[p] && list[k].BlockNum <= m_PartEnd[p]) {
                    ++count[p];
                    break;
                }
            }
        }
        for (uint32_t p = 0; p < kPartitions; ++p) {
            if (!IsPartitionUsed(p) || count[p] <= m_PartMaxBB[p]) continue;
            char msg[120];
            std::snprintf(msg, sizeof msg,
                          "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                          int(count[p]), int(p), i, int(m_PartMaxBB[p]));
            m_flashapi_p->Post2EvtLog(msg);
            if (m_flashapi_p->DUTErrorSet(7, uint8_t(1u << i), 0, 1) == 0) return true;
        }
    }
    return false;
}

bool BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
    if (!m_disturb_known) {
        m_disturb = false;
        for (uint32_t p = 0; p < kPartitions; ++p)
            if (IsPartitionUsed(p) && (m_PartStyle[p] == 0 || m_PartStyle[p] == 3)) m_disturb = true;
        m_disturb_known = true;
    }
    return m_disturb;
}

int BBMgr_MixedStyleMPF::BB_QueryStyle() { return MapPartition() == kNone ? 0 : 2; }

namespace {
BBSchemeRecord gRecord = {"Mixed style Multiple Partition", "..\\BBMgr_MixedStyleMPF.cpp", 156,
                          &BBMgr_MixedStyleMPF::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MixedStyleMPF = {QueryBBScheme, &gRecord._BBDummy};
