#include "bbm/skip/dps_page_copies.h"

#include <cstring>

#include "platform/bytes.h"

DpsCopySkip::DpsCopySkip(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                         uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                         uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t devUserDataMax, uint32_t bbMarkOffset, const Layout& layout)
    : MappedSkip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_layout(layout),
      m_dps_entry{},
      m_work_p(nullptr),
      m_dps_loaded(false) {}

uint32_t DpsCopySkip::EntryOffset(int e) const {
    // From entry 9 on the entries stand in the second sector, whose data
    // begins after the first sector's spare bytes.
    const uint32_t off = 0x60u + 0x30u * uint32_t(e);
    return off <= 0x200u ? off : off + m_layout.entry_gap;
}

uint8_t* DpsCopySkip::Copy(int socket) const { return m_work_p + size_t(m_layout.bytes) * size_t(socket + 1); }

uint8_t* DpsCopySkip::CopyPage(int socket, uint32_t block, uint32_t page) const {
    if (!m_dps_loaded || block >= m_dev_blocks || block < m_dev_blocks - kTopBlocks) return nullptr;
    if (page >= m_layout.copy_pages || page >= m_pages_per_blk) return nullptr;
    return Copy(socket) + size_t(page) * m_page_bytes;
}

uint32_t DpsCopySkip::GetWordOutOfWorkspace(uint32_t offset) const { return le::Load32(m_work_p + offset); }

void DpsCopySkip::PutWordIntoWorkspace(uint32_t value, uint32_t offset) { le::Store32(m_work_p + offset, value); }

bool DpsCopySkip::CompareWordOutOfWorkspace(uint32_t value, uint32_t offset) {
    bool same = true;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_work_p[offset + i] == uint8_t(value >> (8 * i))) continue;
        same = false;
        DpsBadSignature();
        Raise(40, __LINE__, m_layout.file, nullptr);
    }
    return same;
}

void DpsCopySkip::Initialize() {
    m_dps_loaded = false;
    BadBlockMgr::Initialize();
    if (!m_initialized || !DpsGeometryOk()) return;
    // The layout needs the four end blocks above a user area of at least one
    // block, and every page handed out from a copy (and every sector its ECC
    // reaches) inside that copy.
    if (m_dev_blocks <= m_blk_bad_max + kTopBlocks) {
        Raise(553, __LINE__, m_layout.file, "Not enough blocks for the DPS layout");
        return;
    }
    const uint32_t pages = m_layout.copy_pages < m_pages_per_blk ? m_layout.copy_pages : m_pages_per_blk;
    if (uint64_t(pages) * m_page_bytes > m_layout.bytes || DpsEccExtent() > m_layout.bytes) {
        Raise(553, __LINE__, m_layout.file, "DPS pages do not fit the device's page size");
        return;
    }
    if (!AllocateMaps(m_layout.file)) return;
    DpsBlockUsage();
    m_flashapi_p->BlockUsageCommit();
    m_dps_loaded = LoadDpsPages();
}

bool DpsCopySkip::LoadDpsPages() {
    void* ws = nullptr;
    const uint32_t size = m_flashapi_p->WorkSpaceGet(&ws);
    if (!ws || uint64_t(size) < uint64_t(m_layout.bytes) * (MAX_SOCKET_NUM + 1)) {
        Raise(545, __LINE__, m_layout.file, "Work Space not large enough, check Database !!!");
        return false;
    }
    m_work_p = static_cast<uint8_t*>(ws);
    const uint64_t offset = uint64_t(m_page_bytes) * m_pages_per_blk * (m_dev_blocks - kTopBlocks);
    const uint32_t got = m_flashapi_p->ImageBufGet(offset, m_work_p, m_layout.bytes);
    // An image that ends early leaves erased bytes, never the work space's
    // previous content.
    if (got < m_layout.bytes) std::memset(m_work_p + got, 0xFF, m_layout.bytes - got);
    if (!CompareWordOutOfWorkspace(kSignature, 0)) return false;
    for (int e = 0; e < kEntries; ++e) {
        m_dps_entry[e].Flag = GetWordOutOfWorkspace(EntryOffset(e) + 4);
        m_dps_entry[e].Block = GetWordOutOfWorkspace(EntryOffset(e) + 8);
    }
    return true;
}

void DpsCopySkip::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_work_p) return;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) std::memcpy(Copy(k), Copy(-1), m_layout.bytes);
}

bool DpsCopySkip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_dps_loaded) return false;  // Initialize did not complete
    if (!MapUserArea()) return false;
    MapTopBlocks(kTopBlocks);
    const uint32_t userEnd = m_dev_blocks - m_blk_bad_max - kTopBlocks;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        const uint32_t base = m_layout.bytes * uint32_t(k + 1);
        PutWordIntoWorkspace(m_blk_map_p[k][userEnd], base + 0x34);
        PutWordIntoWorkspace(m_bad_blk_cnt[k], base + 0x44);
        DpsHeaderExtras(Copy(k));
        for (int e = 0; e < kEntries; ++e) {
            // An entry naming a block outside the device has no map entry and
            // keeps the image's value, as an empty entry does.
            const DpsEntry& d = m_dps_entry[e];
            if (d.Flag == kEmptyFlag || d.Block >= m_dev_blocks) continue;
            PutWordIntoWorkspace(m_blk_map_p[k][d.Block], base + EntryOffset(e) + 8);
        }
        DpsSectorEcc(Copy(k));
    }
    return false;
}
