/*
 * Moves the image behind the first good blocks and, when m_blk_offset is 0, adds one logical block
 * that carries a bad-block table. Initialize gets the page buffers and the offset on which the
 * counts and the translation rest, so it has to run first. BadBlocksReadNotify then fills one page
 * per socket from the bad lists, and PageDataGet hands out those same buffers for the table block.
 */
#include "bbm/skip/techsonic_table.h"

#include <cstdio>
#include <cstring>

#include "platform/bytes.h"

const char* const TechsonicSkip::m_spec_func_offset = "device blocks offset";

TechsonicSkip::TechsonicSkip(BB_SCHEME_CTOR_PARAMS, const Style& style)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_table_page_p{}, m_blk_offset(0), m_style(style) {}

TechsonicSkip::~TechsonicSkip() { FreeSocketBuffers(m_flashapi_p, m_table_page_p); }

void TechsonicSkip::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!AllocSocketBuffers(m_flashapi_p, m_table_page_p, m_page_sz_bytes, 0xFF)) {
        Raise(553, __LINE__, m_style.file, "Allocation of bad block table page failed.");
        return;
    }
    uint32_t v = 0;
    // Without a value from the host the offset is 0, which turns the table block on. It has to be
    // set before the NumBlocksProgGet calls below, which depend on it.
    m_blk_offset = m_flashapi_p->SFValueGet(m_spec_func_offset, &v) ? v : 0;
    if (m_style.flag_table_block && NumBlocksProgGet() > 0) {
        const uint32_t last = NumBlocksProgGet() - 1;
        m_flashapi_p->BlockUsageSet(1, last, 1);
        m_flashapi_p->BlockUsageSet(0, last, 1);
        m_flashapi_p->BlockUsageCommit();
    }
}

uint32_t TechsonicSkip::ImageBlocks() const {
    // For 1024 device blocks, offset 0 and at most 20 bad blocks, room is 1004. With a maximum of
    // 0 bad blocks room is 1024, and the cut below brings a full-size image down to 1023.
    const uint32_t room = m_dev_blocks - m_blk_offset - m_blk_bad_max;
    uint32_t s = m_img_blocks < room ? m_img_blocks : room;
    // The first D + 1 good blocks stay out of the image, so even without
    // allowed bad blocks the image ends one block before the device does.
    if (m_dev_blocks > m_blk_offset && s > m_dev_blocks - m_blk_offset - 1) s = m_dev_blocks - m_blk_offset - 1;
    return s;
}

// The table block is numbered after the image although it lies in front of it on the device, so
// image blocks keep their numbers from 0.
uint32_t TechsonicSkip::NumBlocksProgGet() { return m_blk_offset == 0 ? ImageBlocks() + 1 : ImageBlocks(); }

uint32_t TechsonicSkip::NumBlocksReadGet() { return ImageBlocks(); }

bool TechsonicSkip::IsTableBlock(uint32_t block) { return m_blk_offset == 0 && block == NumBlocksProgGet() - 1; }

void TechsonicSkip::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (IsTableBlock(logical))
        BBMgr_Skip::BlockNumTranslate(0, phys);
    else
        BBMgr_Skip::BlockNumTranslate(logical + m_blk_offset + 1, phys);
}

void TechsonicSkip::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
    if (!data) return;
    // Half-open bounds: a page at the block count or the page count is
    // already outside.
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
        Raise(40, __LINE__, m_style.file, nullptr);
        return;
    }
    if (!IsTableBlock(block)) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    // The sockets have different bad lists, so each needs its own page rather than one shared
    // image page.
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = m_table_page_p[i];
}

bool TechsonicSkip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (!BuildTablePage(i)) return true;
    return false;
}

bool TechsonicSkip::BuildTablePage(int socket) {
    uint8_t* page = m_table_page_p[socket];
    if (!page) return true;
    uint32_t* listed = nullptr;
    const uint32_t n = GetBadBlockTable(uint32_t(socket), &listed);
    std::memset(page, 0xFF, m_page_sz_bytes);
    // With a 1-byte count the entries start at 19, so a page of 2112 bytes holds up to 1046 of
    // them: 19 + 2 x 1046 = 2111. On overflow the page stays all 0xFF.
    if (uint64_t(FirstEntryOffset()) + 2ull * n > m_page_sz_bytes) {
        // This socket's list is longer than the page holds: the socket fails,
        // the others keep their tables.
        char msg[80];
        std::snprintf(msg, sizeof msg, "Bad block table does not fit into one page on Skt%u",
                      unsigned(SocketNumChange(uint32_t(socket) + 1)));
        m_flashapi_p->Post2EvtLog(msg);
        // A failure the host accepts counts as success here, so the caller goes on with the next
        // socket; only a refusal stops it.
        return m_flashapi_p->DUTErrorSet(6, uint8_t(1u << socket), 0, 1) != 0;
    }
    std::memcpy(page, m_style.signature, 13);
    page[13] = 0x00;
    // The stored number is one above the listed count: 300 listed blocks give 301, written as 0x2D
    // 0x01 when the field has two bytes.
    const uint32_t count = n + 1;
    page[16] = uint8_t(count);
    if (m_style.count_bytes == 2) page[17] = uint8_t(count >> 8);
    // Zero bytes between the count field and the first entry.
    for (uint32_t k = 16 + m_style.count_bytes; k < FirstEntryOffset(); ++k) page[k] = 0x00;
    uint8_t* entry = page + FirstEntryOffset();
    for (uint32_t k = 0; k < n && listed; ++k, entry += 2) le::Store16(entry, uint16_t(listed[k]));
    return true;
}
