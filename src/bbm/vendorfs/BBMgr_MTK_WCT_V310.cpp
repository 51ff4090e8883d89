#include "bbm/vendorfs/BBMgr_MTK_WCT_V310.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_MTK_WCT_V310";
constexpr uint32_t kImageEntryBytes = 16;
}  // namespace

const uint16_t BBMgr_MTK_WCT_V310::GOOD_BI[2] = {0xFFFF, 0x1234};
const uint32_t BBMgr_MTK_WCT_V310::BI_OFFSET[2] = {512, 512};
const char BBMgr_MTK_WCT_V310::REMARK_PATTERN[] = "REMARKED BLOCK";

BBMgr_MTK_WCT_V310::BBMgr_MTK_WCT_V310(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                       uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                       FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                       uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                       uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BadBlockMgr* BBMgr_MTK_WCT_V310::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_MTK_WCT_V310>(params);
}

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
    dbgprintf("BBMgr_MTK_WCT_V310: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_regionBuf[s]) {
            for (uint32_t r = 0; r < m_regionCnt; ++r) Free(m_regionBuf[s][r]);
            Free(m_regionBuf[s]);
        }
        Free(m_blockMap[s]);
        Free(m_remapIndex[s]);
        Free(m_usedBlock[s]);
        Free(m_pageBuf[s]);
        Free(m_bootRemap[s]);
        Free(m_codeRemap[s]);
        Free(m_fsDataBytes[s]);
    }
    if (m_regions) {
        for (uint32_t r = 0; r < m_regionCnt; ++r) Free(m_regions[r].map);
        Free(m_regions);
    }
    Free(m_markResult[0]);
    Free(m_markResult[1]);
    Free(m_remarkPattern);
    Free(m_staging);
    Free(m_readBuf);
    Free(m_bootImages);
    Free(m_images);
    Free(m_ctrlInfo.phyBlkIdx);
}

uint8_t* BBMgr_MTK_WCT_V310::Alloc(uint32_t bytes, uint8_t fill) {
    auto* p = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(bytes ? bytes : 1));
    if (!p) {
        Raise(553, __LINE__, kFile, "No enough memory for the MTK V310 layout.\n");
        return nullptr;
    }
    std::memset(p, fill, bytes ? bytes : 1);
    return p;
}

uint8_t* BBMgr_MTK_WCT_V310::ReadBuffer(uint32_t bytes) {
    // Kept in a member so that a read that raises leaves nothing behind.
    Free(m_readBuf);
    m_readBuf = nullptr;
    m_readBuf = Alloc(bytes, 0);
    return m_readBuf;
}

void BBMgr_MTK_WCT_V310::Free(void* p) {
    if (p) m_flashapi_p->HostBufFree(p);
}

void BBMgr_MTK_WCT_V310::LogLine(const char* fmt, uint32_t value) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, unsigned(value));
    m_flashapi_p->Post2EvtLog(line);
}

// ---- Image reader ------------------------------------------------------------

bool BBMgr_MTK_WCT_V310::GetImageData(uint64_t offset, uint8_t* buf, uint32_t size, bool mainOnly, bool swap32,
                                      bool swap16) {
    const uint64_t limit = uint64_t(m_dev_blocks) * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= limit || !buf || size == 0) {
        dbgprintf("offset %d pbuf 0x%X size %d\n", int(offset), unsigned(uintptr_t(buf)), int(size));
        Raise(553, __LINE__, kFile, "Invalid parameter for GetImageData.\n");
        return false;
    }
    if (mainOnly) {
        uint32_t done = 0;
        uint64_t main = offset;
        while (done < size) {
            const uint64_t pageNo = main / m_mainarea_sz_bytes;
            const uint32_t inPage = uint32_t(main % m_mainarea_sz_bytes);
            uint32_t piece = m_mainarea_sz_bytes - inPage;
            if (piece > size - done) piece = size - done;
            const uint64_t raw = pageNo * m_page_sz_bytes + inPage;
            if (m_flashapi_p->ImageBufGet(raw, buf + done, piece) < piece) {
                Raise(553, __LINE__, kFile, "Size unmatch.\n");
                return false;
            }
            done += piece;
            main += piece;
        }
    } else if (m_flashapi_p->ImageBufGet(offset, buf, size) < size) {
        Raise(553, __LINE__, kFile, "Size unmatch.\n");
        return false;
    }
    if (swap16 && m_dev_word_size == 2) BBMgr_SwapEndian(buf, size & ~1u, nullptr, 16);
    // The image is little-endian; the fields are decoded from the bytes with
    // le::Load32 rather than by reversing words in place, which keeps the
    // buffer one byte stream on every processor.
    (void)swap32;
    return true;
}

void BBMgr_MTK_WCT_V310::DisableBlocks(uint32_t from, uint32_t to) {
    for (uint32_t b = from; b < to; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
}

void BBMgr_MTK_WCT_V310::EnableBlocks(uint32_t from, uint32_t to) {
    for (uint32_t b = from; b < to; ++b) m_flashapi_p->BlockUsageSet(1, b, 1);
}

// ---- Initialize ------------------------------------------------------------------

void BBMgr_MTK_WCT_V310::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    m_initialized = false;  // until the image map file is taken in
    for (uint8_t*& map : m_markResult) {
        Free(map);
        map = Alloc(m_dev_blocks, 0);
        if (!map) return;
    }

    DisableBlocks(0, NumBlocksProgGet());

    uint8_t raw[kHeaderBytes];
    if (!GetImageData(0, raw, kHeaderBytes, true, true, true)) return;
    Header& h = m_header;
    h.pageSize = le::Load16(raw + 0);
    h.blockSize = le::Load16(raw + 2);
    h.ioWidth = raw[8];
    h.featureSet = uint32_t(raw[9]) | (uint32_t(raw[10]) << 8) | (uint32_t(raw[11]) << 16);
    h.fdmVer = le::Load16(raw + 12);
    h.eccVer = le::Load16(raw + 14);
    h.imexVer = le::Load32(raw + 16);
    h.bootTableOffset = le::Load32(raw + 32);
    h.imageTableOffset = le::Load32(raw + 36);
    h.ctrlTableOffset = le::Load32(raw + 40);
    h.bootCount = le::Load16(raw + 44);
    h.imageCount = le::Load16(raw + 46);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", int(h.pageSize), int(h.fdmVer));

    if (h.featureSet != 0 || h.fdmVer != 0x0500 || h.eccVer != 3 || h.imexVer != 1) {
        dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n",
                  unsigned(h.featureSet), unsigned(h.fdmVer), unsigned(h.eccVer), unsigned(h.imexVer));
        Raise(553, __LINE__, kFile, "IM File is not supported");
        return;
    }
    const uint32_t blockKb = uint32_t((uint64_t(m_mainarea_sz_bytes) * m_pages_per_blk) / 1024);
    if (h.blockSize != blockKb || h.pageSize != m_mainarea_sz_bytes || h.ioWidth != m_dev_width_bits) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n",
                  unsigned(h.blockSize), unsigned(h.pageSize), unsigned(h.ioWidth));
        Raise(553, __LINE__, kFile, "IM File is unmatch with device");
        return;
    }
    // The sector format needs 16 spare bytes per 512 main bytes.
    if (m_mainarea_sz_bytes % 512 != 0 || m_spare_sz_bytes != m_mainarea_sz_bytes / 32 ||
        m_page_sz_bytes % kSectorBytes != 0) {
        Raise(553, __LINE__, kFile, "IM File is unmatch with device");
        return;
    }

    // Tables (an empty one fails in the reader, as a file without it is
    // not an image map file).
    Free(m_bootImages);
    Free(m_images);
    m_bootImages = reinterpret_cast<tImage*>(Alloc(h.bootCount * uint32_t(sizeof(tImage)), 0));
    m_images = reinterpret_cast<tImage*>(Alloc(h.imageCount * uint32_t(sizeof(tImage)), 0));
    if (!m_bootImages || !m_images) return;
    struct TableRead {
        uint32_t offset;
        uint32_t count;
        tImage* out;
    };
    for (const TableRead& t : {TableRead{h.bootTableOffset, h.bootCount, m_bootImages},
                               TableRead{h.imageTableOffset, h.imageCount, m_images}}) {
        const uint32_t bytes = t.count * kImageEntryBytes;
        uint8_t* buf = ReadBuffer(bytes);
        if (!buf) return;
        const bool ok = GetImageData(t.offset, buf, bytes, true, true, true);
        for (uint32_t e = 0; ok && e < t.count; ++e) {
            const uint8_t* p = buf + e * kImageEntryBytes;
            t.out[e] = tImage{le::Load32(p), le::Load32(p + 4), le::Load32(p + 8), le::Load32(p + 12)};
        }
        if (!ok) return;
        // Image data: every image must lie on the device (the maps are
        // indexed by its blocks).
        for (uint32_t e = 0; e < t.count; ++e) {
            if (uint64_t(t.out[e].start) + t.out[e].count > m_dev_blocks) {
                Raise(553, __LINE__, kFile, "IM File Error: an image lies beyond the device end.\n");
                return;
            }
        }
    }

    m_firstFsImage = nullptr;
    m_codeImageCnt = h.imageCount;
    for (uint32_t e = 0; e < h.imageCount; ++e) {
        if (m_images[e].flags & kFlagFirstFs) {
            m_firstFsImage = &m_images[e];
            m_codeImageCnt = e;
            break;
        }
    }
    m_fsImageCnt = h.imageCount - m_codeImageCnt;
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n", int(m_codeImageCnt),
              int(m_fsImageCnt));

    uint8_t sizeBytes[4];
    if (!GetImageData(h.ctrlTableOffset, sizeBytes, 4, true, true, true)) return;
    m_ctrlInfo.size = le::Load32(sizeBytes);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %d \n", int(m_ctrlInfo.size));
    // Each entry names a distinct physical block: a longer table is not one
    // this device can hold.
    if (m_ctrlInfo.size > m_dev_blocks) {
        Raise(553, __LINE__, kFile, "IM File Error: control table longer than the device.\n");
        return;
    }
    Free(m_ctrlInfo.phyBlkIdx);
    m_ctrlInfo.phyBlkIdx = reinterpret_cast<uint32_t*>(Alloc(m_ctrlInfo.size * 4u, 0));
    if (!m_ctrlInfo.phyBlkIdx) return;
    if (m_ctrlInfo.size) {
        uint8_t* buf = ReadBuffer(m_ctrlInfo.size * 4u);
        if (!buf) return;
        const bool ok = GetImageData(uint64_t(h.ctrlTableOffset) + 4, buf, m_ctrlInfo.size * 4u, true, true, true);
        for (uint32_t e = 0; ok && e < m_ctrlInfo.size; ++e) m_ctrlInfo.phyBlkIdx[e] = le::Load32(buf + 4 * e);
        if (!ok) return;
        if (m_ctrlInfo.size >= 462)
            dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.phyBlkIdx[0] 0x%X m_ctrlInfo.phyBlkIdx[461] "
                      "0x%X \n",
                      unsigned(m_ctrlInfo.phyBlkIdx[0]), unsigned(m_ctrlInfo.phyBlkIdx[461]));
        else
            dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.phyBlkIdx[0] 0x%X \n",
                      unsigned(m_ctrlInfo.phyBlkIdx[0]));
        for (uint32_t e = 0; e < m_ctrlInfo.size; ++e) {
            if (m_ctrlInfo.phyBlkIdx[e] >= m_dev_blocks) {
                Raise(553, __LINE__, kFile, "IM File Error: control table names a block beyond the device.\n");
                return;
            }
        }
    }

    Free(m_readBuf);
    m_readBuf = nullptr;
    if (m_codeImageCnt) InitCodeData();
    if (m_fsImageCnt) InitFSData(m_fsImageCnt);

    const uint32_t mapBytes = m_dev_blocks * 4u;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_blockMap[s] = reinterpret_cast<uint32_t*>(Alloc(mapBytes, 0xFF));
        m_remapIndex[s] = reinterpret_cast<uint32_t*>(Alloc(mapBytes, 0xFF));
        m_pageBuf[s] = Alloc(m_page_sz_bytes, 0xFF);
        m_usedBlock[s] = Alloc(m_dev_blocks, 0);
        m_bootRemap[s] = reinterpret_cast<RemapEntry*>(Alloc(h.bootCount * uint32_t(sizeof(RemapEntry)), 0));
        m_codeRemap[s] = reinterpret_cast<RemapEntry*>(Alloc(m_codeImageCnt * uint32_t(sizeof(RemapEntry)), 0));
        m_fsDataBytes[s] = reinterpret_cast<uint32_t*>(Alloc(mapBytes, 0));
        if (!m_blockMap[s] || !m_remapIndex[s] || !m_pageBuf[s] || !m_usedBlock[s] || !m_bootRemap[s] ||
            !m_codeRemap[s] || !m_fsDataBytes[s])
            return;
    }

    for (uint32_t j = 0; j < h.bootCount; ++j)
        EnableBlocks(m_bootImages[j].start, m_bootImages[j].start + m_bootImages[j].count);
    for (uint32_t j = 0; j < m_codeImageCnt; ++j)
        EnableBlocks(m_images[j].start, m_images[j].start + m_images[j].count);

    if (m_flashapi_p->BlockUsageGet(1, 0)) {
        Raise(553, __LINE__, kFile, "DummyBlk shouldn't be programmed!");
        return;
    }
    m_flashapi_p->BlockUsageSet(1, 0, 1);
    m_flashapi_p->BlockUsageCommit();

    m_staging = Alloc(m_page_sz_bytes, 0xFF);
    if (!m_staging) return;
    ReadRemarkSettings();
    m_initialized = true;
}

void BBMgr_MTK_WCT_V310::InitCodeData() {
    const uint32_t last = m_codeImageCnt - 1;
    m_uImage = -1;
    for (uint32_t j = 0; j < m_codeImageCnt; ++j) {
        const uint32_t flags = m_images[j].flags;
        if ((flags & kFlagBImage) && j != last) {
            Raise(553, __LINE__, kFile, "B-Image is not the last code image");
            return;
        }
        if (flags & kFlagUImage) {
            if (!(m_images[last].flags & kFlagBImage)) {
                Raise(553, __LINE__, kFile, "U-Image is not the last code image");
                return;
            }
            m_uImage = int32_t(j);
        }
    }
}

void BBMgr_MTK_WCT_V310::ReadRemarkSettings() {
    // The host keeps its text; the scheme works on a copy of its own.
    char* text = nullptr;
    const char* source = REMARK_PATTERN;
    if (m_flashapi_p->SFTextGet("MTK: Rmark pattern", &text) && text) {
        dbgprintf("MTK: Rmark pattern: %s\n", text);
        source = text;
    }
    size_t n = 0;
    while (n < kRemarkTextMax && source[n]) ++n;
    Free(m_remarkPattern);
    m_remarkPattern = reinterpret_cast<char*>(Alloc(uint32_t(n + 1), 0));
    if (!m_remarkPattern) return;
    std::memcpy(m_remarkPattern, source, n);

    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("MTK: Rmark pattern BI", &v)) {
        dbgprintf("MTK: Rmark pattern BI: 0x%X\n", unsigned(v));
        m_goodBI[1] = uint16_t(v);
    }
}

// ---- Counts and translation ------------------------------------------------------

uint32_t BBMgr_MTK_WCT_V310::NumBlocksProgGet() {
    return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
}

void BBMgr_MTK_WCT_V310::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t p = (m_blockMap[s] && logical < m_dev_blocks) ? m_blockMap[s][logical] : 0xFFFFFFFFu;
        if (p == 0xFFFFFFFFu) {
            dbgprintf("unused %d blk has called\n", int(logical));
            phys[s] = m_dev_blocks - 1;
        } else {
            phys[s] = p;
        }
    }
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_blockMap[0]) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_blockMap[s], 0xFF, m_dev_blocks * 4u);
        std::memset(m_remapIndex[s], 0xFF, m_dev_blocks * 4u);
        std::memset(m_pageBuf[s], 0xFF, m_page_sz_bytes);
        std::memset(m_usedBlock[s], 0, m_dev_blocks);
        // A region changed on the last set of devices may not be on these.
        std::memset(m_fsDataBytes[s], 0, m_dev_blocks * 4u);
        m_pageRegion[s] = -1;
    }
}

namespace {
BBSchemeRecord gRecord = {"MTK WCT/SE2/CS5 Style V310", "..\\BBMgr_MTK_WCT_V310.cpp", 232,
                          &BBMgr_MTK_WCT_V310::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_MTK_WCT_V310 = {QueryBBScheme, &gRecord._BBDummy};
