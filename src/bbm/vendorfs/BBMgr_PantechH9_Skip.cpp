#include "bbm/vendorfs/BBMgr_PantechH9_Skip.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/ecc/bch_encoder.h"
#include "bbm/ecc/reed_solomon.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "BBMgr_PantechH9_Skip";
constexpr uint32_t kFieldPoly = 0x409;  // x^10 + x^3 + 1

// Roots alpha^0 .. alpha^5.
const ReedSolomonEncoder<10, 6>& Code() {
    static const ReedSolomonEncoder<10, 6> code(kFieldPoly, 0);
    return code;
}

struct Word {
    uint32_t offset;
    uint32_t value;
};
constexpr Word kParameters[] = {
    {0x0200, 3},          {0x0204, 13},    {0x0208, 11},    {0x0210, 0x00010001}, {0x0214, 16},
    {0x0218, 6128},       {0x02B4, 0x00010001}, {0x02B8, 6144}, {0x02BC, 10240},   {0x0358, 0x00010001},
    {0x035C, 16384},      {0x0360, 16384},
};
constexpr uint32_t kListBase = 0x0A00;
constexpr uint32_t kListStride = 0x800;
constexpr uint32_t kListEnd = 0x11F8;
constexpr uint32_t kMovedOffset = 2000;  // page offset of the 4 bytes pages 0 and 1 keep in the spare

}  // namespace

const char* const BBMgr_PantechH9_Skip::m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";
const char BBMgr_PantechH9_Skip::m_nand_nfs_id[] = "OKNFS1S0";
const char BBMgr_PantechH9_Skip::m_OKNFS_SYS_VER[] = "OKNFS_SYS_FAT_100S";

BBMgr_PantechH9_Skip::BBMgr_PantechH9_Skip(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                           uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                           FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                           uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                           uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgr_PantechH9_Skip::~BBMgr_PantechH9_Skip() {
    dbgprintf("BBMgr_PantechH9_Skip: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_BlockMap_p[s]) m_flashapi_p->HostBufFree(m_BlockMap_p[s]);
        if (m_SysBlock_p[s]) m_flashapi_p->HostBufFree(m_SysBlock_p[s]);
        if (m_SysImage_p[s]) m_flashapi_p->HostBufFree(m_SysImage_p[s]);
        m_BlockMap_p[s] = nullptr;
        m_SysBlock_p[s] = m_SysImage_p[s] = nullptr;
    }
}

BadBlockMgr* BBMgr_PantechH9_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_PantechH9_Skip>(params);
}

void BBMgr_PantechH9_Skip::Initialize() {
    // The sizes have no sensible default: a job without them is refused.
    if (!BB_SF_REQUIRED(m_sBootDMSSSize, &m_BootDMSSBlocks, kFile)) return;
    if (!BB_SF_REQUIRED(m_sData1Size, &m_Data1Blocks, kFile)) return;
    if (!BB_SF_REQUIRED(m_sData2Size, &m_Data2Blocks, kFile)) return;
    if (m_BootDMSSBlocks > 384) {
        Raise(553, __LINE__, kFile, "Too many bytes in Boot and DMSS Code");
        return;
    }
    if (m_Data1Blocks > 640) {
        Raise(553, __LINE__, kFile, "Data 1 Size too large");
        return;
    }
    if (m_Data2Blocks > 1023) {
        Raise(553, __LINE__, kFile, "Data 2 Size too large");
        return;
    }
    // The system block fills eight 2112-byte pages of one block; on another
    // geometry its pages would be cut or read past their end.
    if (m_page_sz_bytes != kDevPageBytes || m_pages_per_blk < kSysPages) {
        Raise(553, __LINE__, kFile, "Pantech layout needs 2048 + 64 byte pages and 8 pages per block");
        return;
    }
    m_Data1Start = 384;
    m_Data2Start = 1024;
    m_Data2End = 2047;
    for (uint32_t*& map : m_BlockMap_p) {
        if (!map) map = static_cast<uint32_t*>(m_flashapi_p->HostBufGet(m_dev_blocks * 4u));
        if (!map) {
            Raise(553, __LINE__, kFile, "No enough memory for the block maps");
            return;
        }
    }
    auto disable = [&](uint32_t from, uint32_t to) {
        for (uint32_t b = from; b < to && b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
    };
    disable(m_BootDMSSBlocks, m_Data1Start);
    disable(m_Data1Start + m_Data1Blocks, m_Data2Start);
    disable(m_Data2Start + m_Data2Blocks, m_Data2End);
    m_flashapi_p->BlockUsageSet(1, 0, 1);
    m_flashapi_p->BlockUsageCommit();
    BadBlockMgr::Initialize();
    dbgprintf("Initialize Function Out\n");
}

uint32_t BBMgr_PantechH9_Skip::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t BBMgr_PantechH9_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_PantechH9_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t p = (m_BlockMap_p[s] && logical < m_dev_blocks) ? m_BlockMap_p[s][logical] : 0xFFFFFFFFu;
        if (p == 0xFFFFFFFFu) {
            Raise(553, __LINE__, kFile, "A bad block (unused) padding sector is being translated.");
            return;
        }
        phys[s] = p;
    }
}

void BBMgr_PantechH9_Skip::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                       ImagePageInfo& info) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    if (offset >= uint64_t(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes || block >= NumBlocksProgGet() ||
        page >= m_pages_per_blk) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", int(block), int(page));
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page >= kSysPages || !data[0]) return;
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = m_SysImage_p[s] ? m_SysImage_p[s] + kDevPageBytes * page : nullptr;
        if (!data[s]) continue;
        dbgprintf("\n\n\n SKT num = %d\n\n", s);
        char line[16 * 3 + 16];
        for (uint32_t row = 0; row < kDevPageBytes; row += 16) {
            int n = std::snprintf(line, sizeof line, "%08X :", unsigned(row));
            for (uint32_t i = row; i < row + 16 && i < kDevPageBytes; ++i)
                n += std::snprintf(line + n, sizeof line - size_t(n), "%02X ", data[s][i]);
            dbgprintf("\n%s", line);
        }
        dbgprintf("\n");
    }
}

bool BBMgr_PantechH9_Skip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool refused = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_bad_blk_cnt[s] <= m_blk_bad_max) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                      int(m_bad_blk_cnt[s]), int(SocketNumChange(uint32_t(s) + 1)));
        m_flashapi_p->Post2EvtLog(line);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) refused = true;
    }
    if (refused) return true;
    return BMPBufferGenerate();
}

bool BBMgr_PantechH9_Skip::BMPBufferGenerate() {
    bool refused = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        init_system_block(s);
        if (!m_SysBlock_p[s] || !m_SysImage_p[s]) return refused;
        fill_h9_system_parameters(s);
        m_listFull = false;
        MapBlocks(s);
        gen_nand_system_block_image(s);
        if (!m_listFull) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Too many bad blocks for the system block list on DUT%d \n",
                      int(SocketNumChange(uint32_t(s) + 1)));
        m_flashapi_p->Post2EvtLog(line);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) refused = true;
    }
    return refused;
}

void BBMgr_PantechH9_Skip::init_system_block(int s) {
    if (!m_SysBlock_p[s]) m_SysBlock_p[s] = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(kSysBlockBytes));
    if (!m_SysImage_p[s])
        m_SysImage_p[s] = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(kSysPages * kDevPageBytes));
    if (!m_SysBlock_p[s] || !m_SysImage_p[s]) {
        Raise(553, __LINE__, kFile, "No enough memory for the system block");
        return;
    }
    std::memset(m_SysBlock_p[s], 0xFF, kSysBlockBytes);
    std::memset(m_SysImage_p[s], 0xFF, kSysPages * kDevPageBytes);
    m_CurSysBlock_p = m_SysBlock_p[s];
}

void BBMgr_PantechH9_Skip::fill_h9_system_parameters(int s) {
    uint8_t* sys = m_SysBlock_p[s];
    m_CurSysBlock_p = sys;
    std::memcpy(sys, m_OKNFS_SYS_VER, sizeof m_OKNFS_SYS_VER);
    std::memcpy(sys + 0x3E00, m_OKNFS_SYS_VER, sizeof m_OKNFS_SYS_VER);
    for (const Word& w : kParameters) le::Store32(sys + w.offset, w.value);
    for (uint32_t d = 0; d < 3; ++d) {
        std::memcpy(sys + kListBase + kListStride * d, m_nand_nfs_id, 8);
        le::Store32(sys + kListBase + 8 + kListStride * d, 0);
        std::memcpy(sys + kListEnd + kListStride * d, m_nand_nfs_id, 8);
        m_listCount[d] = 0;
    }
}

int BBMgr_PantechH9_Skip::getLogicalPartion(uint32_t block) {
    if (block > 1024) return 2;
    if (block > 384) return 1;
    return 0;
}

void BBMgr_PantechH9_Skip::add_bad_block(int list, uint32_t block) {
    dbgprintf("add_bad_block drive = %d, bad_block = %d\n", list, int(block));
    // A list has room for 507 entries before its closing signature; the
    // socket whose list overflows fails once its block is built.
    if (m_listCount[list] >= kListRoom) {
        m_listFull = true;
        return;
    }
    le::Store32(m_CurSysBlock_p + kListBase + 12 + kListStride * uint32_t(list) + 4 * m_listCount[list], block * 16);
    ++m_listCount[list];
}

uint32_t BBMgr_PantechH9_Skip::MapArea(int s, uint32_t from, uint32_t to, uint32_t phys, uint32_t& listAt) {
    const BadBlkTable* list = m_bad_blk_tbl_p[s];
    const uint32_t count = m_bad_blk_cnt[s];
    while (listAt < count && list[listAt].BlockNum < phys) ++listAt;  // bad blocks left behind an area's end
    for (uint32_t logical = from; logical < to; ++logical) {
        while (listAt < count && list[listAt].BlockNum == phys) {
            add_bad_block(getLogicalPartion(phys), phys);
            ++listAt;
            ++phys;
        }
        if (phys >= m_dev_blocks) {
            Raise(553, __LINE__, kFile, "Device Block in block map exceeds device end.");
            return phys;
        }
        m_BlockMap_p[s][logical] = phys++;
    }
    return phys;
}

void BBMgr_PantechH9_Skip::MapBlocks(int s) {
    dbgprintf("MapBlocks Function In Socket Count = %d\n", s);
    m_CurSysBlock_p = m_SysBlock_p[s];
    std::memset(m_BlockMap_p[s], 0xFF, m_dev_blocks * 4u);
    uint32_t listAt = 0;
    if (MapArea(s, 0, m_BootDMSSBlocks, 0, listAt) > m_Data1Start) {
        Raise(553, __LINE__, kFile, "Device Block in block map exceeds device FS start.");
        return;
    }
    if (MapArea(s, m_Data1Start, m_Data1Start + m_Data1Blocks, m_Data1Start, listAt) > m_Data2Start) {
        Raise(553, __LINE__, kFile, "Device Block in block map exceeds device FS start.");
        return;
    }
    const uint32_t end = NumBlocksProgGet();
    if (end > m_Data2Start) MapArea(s, m_Data2Start, end, m_Data2Start, listAt);
    for (uint32_t d = 0; d < 3; ++d)
        le::Store32(m_CurSysBlock_p + kListBase + 8 + kListStride * d, m_listCount[d]);
}

void BBMgr_PantechH9_Skip::MakeDeviceSector(const uint8_t* source520, uint8_t* sector528) {
    for (uint32_t g = 0; g < 520; g += 4)
        for (uint32_t i = 0; i < 4; ++i) sector528[g + i] = source520[g + 3 - i];
    shm_gen_ecc520(sector528, sector528 + 520);
}

void BBMgr_PantechH9_Skip::shm_gen_ecc520(const uint8_t* src, uint8_t* dst) {
    uint16_t symbols[520];
    for (uint32_t i = 0; i < 520; ++i) symbols[i] = uint16_t(bch_reversed_byte[src[i]] << 2);
    uint16_t r[6];
    std::memset(dst, 0, 8);
    if (!Code().Encode(symbols, 520, r)) return;
    // Four 0 bits, then r5 .. r0, each from its bit 0 to its bit 9, filling
    // the bytes from their most significant bit.
    uint32_t t = 4;
    for (int j = 0; j < 6; ++j) {
        for (int b = 0; b < 10; ++b, ++t)
            if ((r[j] >> b) & 1u) dst[t / 8] = uint8_t(dst[t / 8] | (0x80u >> (t % 8)));
    }
}

void BBMgr_PantechH9_Skip::gen_nand_system_block_image(int s) {
    for (uint32_t p = 0; p < kSysPages; ++p) {
        const uint8_t* sys = m_SysBlock_p[s] + 0x800 * p;
        uint8_t source[4][520];
        for (uint32_t k = 0; k < 4; ++k) {
            std::memcpy(source[k], sys + 512 * k, 512);
            std::memset(source[k] + 512, 0xFF, 8);
        }
        if (p < 2) {
            // Page offset 2000 is sector 3, byte 464.
            std::memcpy(source[0] + 512, source[3] + (kMovedOffset - 3 * 512), 4);
            std::memset(source[3] + (kMovedOffset - 3 * 512), 0xFF, 4);
        }
        for (uint32_t k = 0; k < 4; ++k) MakeDeviceSector(source[k], m_SysImage_p[s] + kDevPageBytes * p + 528 * k);
    }
}

namespace {
BBSchemeRecord gRecord = {"Pantech Bad Block Management", "..\\BBMgr_PantechH9_Skip.cpp", 118,
                          &BBMgr_PantechH9_Skip::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_PantechH9_Skip = {QueryBBScheme, &gRecord._BBDummy};
