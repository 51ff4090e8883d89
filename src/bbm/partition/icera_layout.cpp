#include "bbm/partition/icera_layout.h"

#include <cstdio>
#include <cstring>

#include "bbm/qualcomm/partition_skip_walk.h"
#include "glue/LM_Phapi.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char* const SPNAMEs_FILESYSTEMPRTs_START_BLK[IceraLayout::kFsPartitions] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
const char* const SPNAMEs_FILESYSTEMPRTs_DATABLKs[IceraLayout::kFsPartitions] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};
}  // namespace

IceraLayout::IceraLayout(BB_SCHEME_CTOR_PARAMS, const char* name, const char* file)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_name(name),
      m_file(file),
      m_dwRBAStartBlock(0),
      m_dwRBABlocks(0),
      m_dwUBAStartBlock(0),
      m_dwLastTablePage(-1),
      m_BadBlockInfo_p(nullptr),
      m_dwNumHeaderCpy(4),
      m_dwMaxBBallowedWithinHeaderArea(0),
      m_dwBootCodeBlocks(1),
      m_dwBootCodeCopies(4),
      m_dwImageFSStartBlock(16),
      m_dwFSStartBlock(),
      m_dwFSDataBlocks(),
      m_dwFSMaxBB(),
      m_dwBootReserveBlocks(0),
      m_HeaderPage_p(),
      m_BitmapPage_p(),
      m_EccPage_p() {}

IceraLayout::~IceraLayout() {
    FreeSocketBuffers(m_flashapi_p, m_HeaderPage_p);
    FreeSocketBuffers(m_flashapi_p, m_BitmapPage_p);
    FreeSocketBuffers(m_flashapi_p, m_EccPage_p);
    if (m_BadBlockInfo_p) m_flashapi_p->HostBufFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

uint32_t IceraLayout::CalculateChecksumI4(const uint8_t* data, int len) {
    uint32_t s = 0;
    for (int g = 0; g + 4 <= len; g += 4)
        s += (uint32_t(data[g]) << 8) + (uint32_t(data[g + 1]) << 16) + uint32_t(data[g + 2]);
    if (s > 0xFFFFu) s = (s & 0xFFFFu) | (s >> 16);
    return ~s;
}

bool IceraLayout::IsFsUsed(int k) const {
    return m_dwFSStartBlock[k] < ProgBlocks() && m_dwFSDataBlocks[k] != 0;
}

int IceraLayout::FindFSPartition(int block) const {
    for (int k = 0; k < kFsPartitions; ++k)
        if (IsFsUsed(k) && uint32_t(block) >= m_dwFSStartBlock[k] &&
            uint64_t(uint32_t(block)) < uint64_t(m_dwFSStartBlock[k]) + m_dwFSDataBlocks[k])
            return k;
    return -1;
}

bool IceraLayout::Listed(int s, uint32_t block) const {
    return partition_walk::CountListed(m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], block, block) != 0;
}

uint32_t IceraLayout::CountListed(int s, uint64_t lo, uint64_t hiExclusive) const {
    uint32_t n = 0;
    for (uint32_t k = 0; m_bad_blk_tbl_p[s] && k < m_bad_blk_cnt[s]; ++k)
        if (m_bad_blk_tbl_p[s][k].BlockNum >= lo && m_bad_blk_tbl_p[s][k].BlockNum < hiExclusive) ++n;
    return n;
}

uint32_t IceraLayout::ProgBlocks() const {
    const uint32_t room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t IceraLayout::NumBlocksProgGet() { return ProgBlocks(); }

uint32_t IceraLayout::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool IceraLayout::BBMDisturbBlankCheck() { return m_dwMaxBBallowedWithinHeaderArea != 0; }

int IceraLayout::BB_QueryStyle() { return 2; }

void IceraLayout::Initialize() {
    dbgprintf("%s::Initialize ()\n", m_name);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n", int(m_mainarea_sz_bytes),
              int(m_spare_sz_bytes), int(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    m_dwNumHeaderCpy = 4;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_flashapi_p->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    m_flashapi_p->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    m_flashapi_p->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    m_flashapi_p->SFValueGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
    m_flashapi_p->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
    // Signed: without header copies there is no room for any allowance.
    if (int64_t(m_dwMaxBBallowedWithinHeaderArea) >= int64_t(m_dwNumHeaderCpy) - 1) {
        RaiseHere(553, __LINE__, "Too many BB allowed in header area!");
        return;
    }
    const uint32_t n = NumBlocksProgGet();
    for (int k = 0; k < kFsPartitions; ++k) {
        uint32_t v = 0;
        if (k == 0)
            m_dwFSStartBlock[k] = m_dwImageFSStartBlock;
        else
            m_dwFSStartBlock[k] = (m_flashapi_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[k], &v) &&
                                   m_dwFSStartBlock[k - 1] < v && v < n)
                                      ? v
                                      : n;
        const uint32_t room = m_dwFSStartBlock[k] < n ? n - m_dwFSStartBlock[k] : 0;
        v = 0;
        m_dwFSDataBlocks[k] =
            (m_flashapi_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_DATABLKs[k], &v) && v != 0 && v < room) ? v : room;
    }
    for (int k = 0; k < kFsPartitions; ++k) {
        m_dwFSMaxBB[k] = m_blk_bad_max;
        if (!IsFsUsed(k)) continue;
        for (int j = 0; j < kFsPartitions; ++j) {
            if (!(m_dwFSStartBlock[j] < n && m_dwFSStartBlock[j] > m_dwFSStartBlock[k])) continue;
            const int64_t gap = int64_t(m_dwFSStartBlock[j]) - m_dwFSStartBlock[k] - m_dwFSDataBlocks[k];
            if (gap < 0) {
                dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                          k, int(m_dwFSStartBlock[k]), int(m_dwFSDataBlocks[k]), int(gap));
                dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", j, int(m_dwFSStartBlock[j]));
                m_dwFSMaxBB[k] = 0;
                RaiseHere(553, __LINE__, "FS partition settings overlapped!");
                return;
            }
            m_dwFSMaxBB[k] = uint32_t(gap);
            break;
        }
    }
    const uint64_t boot = uint64_t(m_dwNumHeaderCpy) + uint64_t(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    // The header names four boot-code copies whatever the copy count says.
    const uint64_t named = uint64_t(m_dwNumHeaderCpy) + uint64_t(m_dwBootCodeBlocks) * 4;
    if (m_dwImageFSStartBlock < boot || named > n) {
        RaiseHere(553, __LINE__, "Filesystem start block error");
        return;
    }
    // The boot area's spares are flagged up to the file-system start.
    if (m_dwImageFSStartBlock > m_dev_blocks) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "ICERA: Filesystem Start Block (%u) exceeds device size (%u blocks).",
                      unsigned(m_dwImageFSStartBlock), unsigned(m_dev_blocks));
        RaiseHere(553, __LINE__, msg);
        return;
    }
    m_dwBootReserveBlocks = m_dwImageFSStartBlock - uint32_t(boot);
    for (uint8_t* (*bufs)[MAX_SOCKET_NUM] : {&m_HeaderPage_p, &m_BitmapPage_p, &m_EccPage_p}) {
        if (!AllocSocketBuffers(m_flashapi_p, *bufs, m_page_sz_bytes, 0xFF)) {
            RaiseHere(553, __LINE__, "No Enough memory allocated\n");
            return;
        }
    }
    for (uint32_t b = m_dwImageFSStartBlock - m_dwBootReserveBlocks; b < m_dwImageFSStartBlock; ++b)
        m_flashapi_p->BlockUsageSet(1, b, 0);
    for (uint32_t b = m_dwImageFSStartBlock; b < n; ++b)
        if (FindFSPartition(int(b)) < 0) m_flashapi_p->BlockUsageSet(1, b, 0);
    for (uint32_t& c : m_bad_blk_cnt) c = 0;
    m_dwRBAStartBlock = m_dev_blocks - m_blk_bad_max;
    m_dwRBABlocks = m_blk_bad_max;
    m_dwUBAStartBlock = 0;
    if (m_img_blocks > m_dev_blocks) {
        RaiseHere(553, __LINE__, "Image blks exceed device blks");
        return;
    }
    if (m_dwUBAStartBlock >= m_dev_blocks) {
        RaiseHere(553, __LINE__, "UBA area exceeds device size.");
        return;
    }
    if (uint64_t(m_dwRBAStartBlock) + m_dwRBABlocks > m_dev_blocks) {
        RaiseHere(553, __LINE__, "RBA area exceeds device size.");
        return;
    }
    if (m_dwRBAStartBlock <= m_dwUBAStartBlock && m_dwUBAStartBlock <= m_dwRBAStartBlock + m_dwRBABlocks) {
        RaiseHere(553, __LINE__, "UBA start block is in RBA area.");
        return;
    }
    m_flashapi_p->BlockUsageCommit();
    if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(m_dev_blocks));
    if (!m_BadBlockInfo_p) {
        ::ExcErrorMsg(32, __LINE__, m_file, "assert failed: m_BadBlockInfo_p");
        return;
    }
    dbgprintf("%s:\n", m_name);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", int(m_dwNumHeaderCpy),
              int(m_dwMaxBBallowedWithinHeaderArea));
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
              int(m_dwBootCodeBlocks), int(m_dwBootCodeCopies), int(m_dwImageFSStartBlock));
    for (int k = 0; k < kFsPartitions; ++k)
        if (IsFsUsed(k))
            dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", k,
                      int(m_dwFSStartBlock[k]), int(m_dwFSDataBlocks[k]), int(m_dwFSMaxBB[k]));
}

void IceraLayout::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical < m_dwNumHeaderCpy) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical;
        return;
    }
    if (logical < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logical, phys, m_dwNumHeaderCpy);
        return;
    }
    const int k = FindFSPartition(int(logical));
    BlockNumTranslate_Skip(logical, phys, k < 0 ? m_dwImageFSStartBlock : m_dwFSStartBlock[k]);
}

void IceraLayout::BuildHeader(uint32_t copy, uint8_t* const* image) {
    uint32_t boot[4][MAX_SOCKET_NUM] = {};
    uint32_t last[MAX_SOCKET_NUM] = {};
    for (uint32_t k = 0; k < 4; ++k)
        BlockNumTranslate_Skip(m_dwNumHeaderCpy + k * m_dwBootCodeBlocks, boot[k], m_dwNumHeaderCpy);
    if (LastBootBlockField())
        BlockNumTranslate_Skip(m_dwNumHeaderCpy + 4 * m_dwBootCodeBlocks - 1, last, m_dwNumHeaderCpy);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* h = m_HeaderPage_p[s];
        std::memcpy(h, image[s], m_page_sz_bytes);
        ToggleDeviceOrder(h);
        le::Store32(h + 16, m_dev_blocks);
        le::Store32(h + 20, copy & 0xFFu);
        for (uint32_t k = 0; k < 4; ++k) le::Store32(h + 24 + 4 * k, boot[k][s]);
        if (LastBootBlockField()) le::Store32(h + 56, last[s]);
        le::Store32(h, CalculateChecksumI4(h + 4, 56));
        ToggleDeviceOrder(h);
    }
}

void IceraLayout::BuildBitmap() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* b = m_BitmapPage_p[s];
        std::memset(b, 0, m_mainarea_sz_bytes);
        std::memset(b + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
        for (uint32_t k = 0; m_bad_blk_tbl_p[s] && k < m_bad_blk_cnt[s]; ++k) {
            const uint32_t blk = m_bad_blk_tbl_p[s][k].BlockNum;
            if ((blk >> 3) < m_mainarea_sz_bytes) b[blk >> 3] = uint8_t(b[blk >> 3] | (1u << (blk & 7)));
        }
        ToggleDeviceOrder(b);
    }
}

void IceraLayout::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block >= m_dwNumHeaderCpy || !data[0]) return;
    if (page <= 1 && m_HeaderPage_p[0]) {
        mode = DATA_PER_SOCKET;
        uint8_t* const* built = m_BitmapPage_p;
        if (page == 0) {
            BuildHeader(block, data);
            built = m_HeaderPage_p;
        } else {
            BuildBitmap();
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            std::memset(m_EccPage_p[s], 0xFF, m_page_sz_bytes);
            std::memcpy(m_EccPage_p[s], built[s], m_page_sz_bytes);
            CodePage(m_EccPage_p[s]);
            data[s] = m_EccPage_p[s];
        }
    }
    if (m_dwMaxBBallowedWithinHeaderArea != 0) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!Listed(s, block)) continue;
            mode = DATA_PER_SOCKET;
            data[s] = nullptr;
        }
    }
}

bool IceraLayout::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const int sock = int(SocketNumChange(uint32_t(i) + 1));
        char msg[140];
        const uint32_t h = CountListed(i, 0, m_dwNumHeaderCpy);
        const uint32_t b = CountListed(i, m_dwNumHeaderCpy, m_dwImageFSStartBlock);
        bool refused = false;
        auto fail = [&](const char* text) {
            m_flashapi_p->Post2EvtLog(text);
            refused = m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0;
        };
        if (h > m_dwMaxBBallowedWithinHeaderArea) {
            std::snprintf(msg, sizeof msg,
                          "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                          int(h), sock, int(m_dwMaxBBallowedWithinHeaderArea));
            fail(msg);
        } else if (b > m_dwBootReserveBlocks) {
            std::snprintf(msg, sizeof msg,
                          "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB "
                          "allowed\n",
                          int(b), sock, int(m_dwBootReserveBlocks));
            fail(msg);
        } else {
            for (int k = 0; k < kFsPartitions && !refused; ++k) {
                if (!IsFsUsed(k)) continue;
                const uint64_t lo = m_dwFSStartBlock[k];
                const uint32_t p = CountListed(i, lo, lo + m_dwFSDataBlocks[k] + m_dwFSMaxBB[k]);
                if (p <= m_dwFSMaxBB[k]) continue;
                std::snprintf(msg, sizeof msg,
                              "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB "
                              "allowed\n",
                              int(p), k, sock, int(m_dwFSMaxBB[k]));
                fail(msg);
            }
        }
        if (refused) return true;
    }
    return false;
}

int IceraLayout::BB_InitialHandleBBMark() {
    m_dwLastTablePage = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int IceraLayout::BB_TableGetNumPages() { return int(m_dwNumHeaderCpy); }

int IceraLayout::BB_TableQueryPage(int index, int& block, int& page) {
    if (uint32_t(index) >= m_dwNumHeaderCpy) return 0;
    block = index;
    page = 1;
    return 1;
}

int IceraLayout::BB_TableAnalyzeResult(int index, uint16_t** pages) {
    if (uint32_t(index) >= m_dwNumHeaderCpy || !pages || !m_BadBlockInfo_p) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        uint8_t* buf = m_EccPage_p[i];
        if (!(active & (1u << i)) || !buf || !pages[i]) continue;
        const auto load = [&] {
            std::memset(buf, 0xFF, m_page_sz_bytes);
            BBTable_Flexmemcpy(buf, reinterpret_cast<uint8_t*>(pages[i]), m_mainarea_sz_words + m_spare_sz_words, 0);
        };
        load();
        if (!ReadBackCodeOk(index, i, buf)) return 0;
        load();
        ToggleDeviceOrder(buf);
        for (uint32_t k = 0; k < m_mainarea_sz_bytes && uint64_t(8) * k < m_dev_blocks; ++k)
            for (uint32_t j = 0; j < 8; ++j)
                if ((buf[k] >> j) & 1u && 8 * k + j < m_dev_blocks) m_BadBlockInfo_p[8 * k + j] |= uint8_t(1u << i);
    }
    m_dwLastTablePage = index;
    return 1;
}

bool IceraLayout::BB_GetBadBlockInfo(uint8_t* map) {
    if (!map || !m_BadBlockInfo_p) return false;
    if (m_dwLastTablePage != int32_t(m_dwNumHeaderCpy) - 1) return false;
    std::memcpy(map, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}
