#include "bbm/skip/BBMgr_Skip_PalmOne.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_PalmOne";
}  // namespace

void crc32_init(uint32_t* crctab) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        crctab[i] = c;
    }
}

uint32_t calc_crc(const uint32_t* crctab, const uint8_t* buf, uint32_t n) {
    if (n < 4) return 0;
    uint32_t reg = ~be::Load32(buf);
    for (uint32_t k = 4; k < n; ++k) reg = crctab[reg >> 24] ^ ((reg << 8) | buf[k]);
    return ~reg;
}

BBMgr_Skip_PalmOne::BBMgr_Skip_PalmOne(BB_SCHEME_CTOR_PARAMS)
    : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile),
      m_bb_hi_p{},
      m_bb_lo_p{},
      m_bb_list_p{},
      m_magic_head(0),
      m_magic_tail(0),
      m_table_page_p{},
      m_bb_count{} {
    // StdNand asks the mark offset before Initialize runs: answer it from
    // the start.
    m_bb_mark_offset = MarkOffsetForPage();
}

BBMgr_Skip_PalmOne::~BBMgr_Skip_PalmOne() {
    dbgprintf("BBMgr_Skip_PalmOne: dtor\n");
    FreeSocketBuffers(m_flashapi_p, m_bb_hi_p);
    FreeSocketBuffers(m_flashapi_p, m_bb_lo_p);
    FreeSocketBuffers(m_flashapi_p, m_bb_list_p);
    FreeSocketBuffers(m_flashapi_p, m_table_page_p);
}

BadBlockMgr* BBMgr_Skip_PalmOne::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_PalmOne>(params);
}

void BBMgr_Skip_PalmOne::Initialize() {
    if (!m_flashapi_p) return;
    // The format is a byte layout of 8-bit pages: on a wider bus the table
    // buffer would be shorter than the page the algorithm reads from it.
    if (m_dev_word_size != 1) {
        RaiseHere(553, __LINE__, "Skip PalmOne supports 8-bit devices only");
        return;
    }
    // Head, count and tail must fit the main area and the CRC the page;
    // whether a socket's list fits is decided on the list.
    if (12ull > m_mainarea_sz_words || CrcOffset() + 4 > m_page_sz_bytes) {
        RaiseHere(553, __LINE__, "Bad block table does not fit into one page");
        return;
    }
    m_magic_head = 0xCEFAADBAu;
    m_magic_tail = 0xAFDEFECAu;
    const uint32_t blocks = m_dev_blocks;
    bool ok = AllocSocketBuffers(m_flashapi_p, m_bb_hi_p, blocks, 0) &&
              AllocSocketBuffers(m_flashapi_p, m_bb_lo_p, blocks, 0) &&
              // One 32-bit entry per block: a list never holds more.
              AllocSocketBuffers(m_flashapi_p, m_bb_list_p, 4 * blocks, 0xFF) &&
              AllocSocketBuffers(m_flashapi_p, m_table_page_p, m_page_sz_bytes, 0xFF);
    if (!ok) {
        RaiseHere(553, __LINE__, "Allocation of bad block table buffers failed.");
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_bb_count[s] = 0;
        std::memset(m_table_page_p[s], 0xFF, m_page_sz_bytes);
        std::memset(m_bb_list_p[s], 0xFF, 4 * size_t(blocks));
    }
    m_bb_mark_offset = MarkOffsetForPage();
    BadBlockMgr::Initialize();
}

void BBMgr_Skip_PalmOne::BlockNumTranslate(uint32_t logical, uint32_t* phys) { SkipTranslate(logical, phys, 0); }

bool BBMgr_Skip_PalmOne::BadBlocksReadNotify() {
    bool refused = BadBlockMgr::BadBlocksReadNotify();
    MapBlocks();
    // A socket whose list is longer than the table page holds fails; the
    // table would otherwise drop its last bad blocks.
    const uint32_t room = TableRoom();
    for (int s = 0; s < MAX_SOCKET_NUM && m_flashapi_p; ++s) {
        if (m_bb_count[s] <= room) continue;
        char msg[80];
        std::snprintf(msg, sizeof msg, "Bad block table does not fit into one page on Skt%u",
                      unsigned(SocketNumChange(uint32_t(s) + 1)));
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) refused = true;
    }
    return refused;
}

void BBMgr_Skip_PalmOne::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_bad_blk_tbl_p[s] || !m_bb_list_p[s] || !m_bb_lo_p[s] || !m_bb_hi_p[s]) continue;
        // The buffers hold one entry per device block.
        const uint32_t n = m_bad_blk_cnt[s] < m_dev_blocks ? m_bad_blk_cnt[s] : m_dev_blocks;
        uint8_t early = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t b = m_bad_blk_tbl_p[s][k].BlockNum;
            if (b < 4 && ++early > 2) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "Too many early bad blocks on Skt%d", s);
                m_flashapi_p->Post2EvtLog(msg);
                m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1);
            }
            m_bb_lo_p[s][k] = uint8_t(b);
            m_bb_hi_p[s][k] = uint8_t(b >> 8);
        }
        for (uint32_t k = 0; k < n; ++k)
            le::Store32(m_bb_list_p[s] + 4 * size_t(k), uint32_t(m_bb_lo_p[s][k]) | uint32_t(m_bb_hi_p[s][k]) << 8);
        m_bb_count[s] = n;
    }
}

void BBMgr_Skip_PalmOne::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    if (!data) return;
    if (block != 0 || page != kTablePage) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) BuildTablePage(s);
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_table_page_p[s];
}

void BBMgr_Skip_PalmOne::BuildTablePage(int socket) {
    uint8_t* page = m_table_page_p[socket];
    if (!page || !m_bb_list_p[socket]) return;
    const uint32_t main = m_mainarea_sz_words;
    const uint32_t room = TableRoom();
    const uint32_t n = m_bb_count[socket] < room ? m_bb_count[socket] : room;
    std::memset(page, 0xFF, m_page_sz_bytes);
    be::Store32(page, m_magic_head);
    le::Store32(page + 4, n);
    uint8_t* at = page + 8;
    for (uint32_t k = 0; k < n; ++k, at += 4)
        le::Store32(at, le::Load32(m_bb_list_p[socket] + 4 * size_t(k)) & 0xFFFFu);
    be::Store32(at, m_magic_tail);
    uint32_t crctab[256];
    crc32_init(crctab);
    le::Store32(page + CrcOffset(), calc_crc(crctab, page, main));
}

namespace {
BBSchemeRecord gRecord = {"Skip PalmOne", "..\\BBMgr_Skip_PalmOne.cpp", 39, &BBMgr_Skip_PalmOne::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_PalmOne = {QueryBBScheme, &gRecord._BBDummy};
