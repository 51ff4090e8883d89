// "File System style": a reserved block area (RBA) of as many blocks as a
// device may have bad ones at the device end, the image one-to-one below
// it. A bad block of a socket is replaced by the next good RBA block of that
// socket, and page 0 of block 0 (which must be good) carries the socket's
// replacement map behind the image's first 8 bytes:
//   8 + 4k  bad block (16 bits), 10 + 4k  its replacement (16 bits)
// little-endian, or high byte first on a 16-bit bus whose host does not
// keep tables in bus order (option flag 8 clear); 0xFF behind the entries.
#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_FS";
}  // namespace

class BBMgrFS : public BadBlockMgr {
public:
    BBMgrFS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,
            uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
            uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_usRBAStartNo(0),
          m_usRBABlkAmount(blkBadMax),
          m_ulPageBytes(0),
          m_pucMapBuf{},
          m_pucPageBuf{} {}
    ~BBMgrFS() override {
        dbgprintf("BBMgrFS: dtor\n");
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (m_flashapi_p && m_pucMapBuf[i]) m_flashapi_p->HostBufFree(m_pucMapBuf[i]);
            if (m_flashapi_p && m_pucPageBuf[i]) m_flashapi_p->HostBufFree(m_pucPageBuf[i]);
            m_pucMapBuf[i] = nullptr;
            m_pucPageBuf[i] = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgrFS>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (!phys) return;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            phys[i] = logical < m_usRBAStartNo ? logical : logical + m_usRBABlkAmount;
            const BadBlkTable* list = m_bad_blk_tbl_p[i];
            for (uint32_t k = 0; list && k < m_bad_blk_cnt[i]; ++k)
                if (list[k].BlockNum == logical) {
                    phys[i] = list[k].ReplaceBlock;
                    break;
                }
        }
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_usRBABlkAmount;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!data || !data[0] || block != 0 || page != 0 || !m_pucPageBuf[0]) return;
        mode = DATA_PER_SOCKET;
        const uint8_t* image = data[0];
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            std::memcpy(m_pucPageBuf[i], image, m_ulPageBytes);
            std::memcpy(m_pucPageBuf[i] + 8, m_pucMapBuf[i] + 8, m_ulPageBytes - 8);
            data[i] = m_pucPageBuf[i];
        }
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        DATA_MODE_E mode = DATA_FROM_IMAGE;
        uint8_t* d[MAX_SOCKET_NUM] = {};
        BadBlockMgr::PageDataGet(block, page, mode, d, info);
        data = d[0];
    }
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        return BMPBufferGenerate();
    }

private:
    bool BMPBufferGenerate();

    uint32_t m_usRBAStartNo;
    uint32_t m_usRBABlkAmount;
    uint32_t m_ulPageBytes;
    uint8_t* m_pucMapBuf[MAX_SOCKET_NUM];
    uint8_t* m_pucPageBuf[MAX_SOCKET_NUM];
};

void BBMgrFS::Initialize() {
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;
    api->Post2EvtLog("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    const uint32_t pageBytes = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    m_ulPageBytes = pageBytes;
    if (m_ulPageBytes < 8) {
        // The map starts behind the image's first 8 bytes.
        Raise(553, __LINE__, kFile, "Page geometry not supported by this BBM");
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!m_pucMapBuf[i]) {
            m_pucMapBuf[i] = static_cast<uint8_t*>(api->HostBufGet(m_ulPageBytes));
            if (!m_pucMapBuf[i]) {
                Raise(553, __LINE__, kFile, "Allocation of FS map Failed.");
                return;
            }
            std::memset(m_pucMapBuf[i], 0xFF, m_ulPageBytes);
        }
        if (!m_pucPageBuf[i]) {
            m_pucPageBuf[i] = static_cast<uint8_t*>(api->HostBufGet(m_ulPageBytes));
            if (!m_pucPageBuf[i]) {
                Raise(553, __LINE__, kFile, "Allocation of FS map page 0 Failed.");
                return;
            }
        }
    }
    // Block 0 alone must be good: it carries the map.
    m_req_good_start = 0;
    m_req_good_blocks = 1;
    for (uint32_t& c : m_bad_blk_cnt) c = 0;

    m_usRBAStartNo = m_usRBABlkAmount <= m_dev_blocks ? m_dev_blocks - m_usRBABlkAmount : 0;
    char msg[120];
    std::snprintf(msg, sizeof msg, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo),
                  int(m_usRBABlkAmount));
    api->Post2EvtLog(msg);
    std::snprintf(msg, sizeof msg, "m_usUBAStartNo=%d", 0);
    api->Post2EvtLog(msg);
    const char* err = nullptr;
    if (m_img_blocks > m_dev_blocks)
        err = "Image blks exceed device blks";
    else if (m_dev_blocks == 0)
        err = "UBA area exceeds device size.";
    else if (uint64_t(m_dev_blocks - m_usRBAStartNo) < m_usRBABlkAmount)
        err = "RBA area exceeds device size.";
    else if (m_usRBAStartNo == 0)
        err = "UBA start block is in RBA area.";
    if (err) {
        Raise(553, __LINE__, kFile, err);
        return;
    }
    const uint64_t maxBytes = uint64_t(m_ulPageBytes) * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
    const uint32_t max = maxBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(maxBytes);
    std::snprintf(msg, sizeof msg, "Max user data size = %u bytes", unsigned(max));
    api->Post2EvtLog(msg);
    UserDataSizeCheck(max);
}

bool BBMgrFS::BMPBufferGenerate() {
    if (!m_flashapi_p || !m_pucMapBuf[0]) return false;
    FlashProgAPI* api = m_flashapi_p;
    bool result = false;
    const uint32_t room = (m_ulPageBytes - 8) / 4;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        BadBlkTable* list = m_bad_blk_tbl_p[i];
        const uint32_t n = m_bad_blk_cnt[i];
        char msg[100];
        for (uint32_t k = 0; k < n; ++k)
            if (list[k].BlockNum == 0) {
                std::snprintf(msg, sizeof msg, "Block 0 for map table is bad on DUT%d.", i + 1);
                api->Post2EvtLog(msg);
                if (api->DUTErrorSet(6, uint8_t(1u << i), 0, 0) == 0) result = true;
                break;
            }
        // Good RBA blocks handed out upward in list order, passing bad ones.
        uint32_t s = 0;
        for (uint32_t j = 0; j < n; ++j) {
            for (uint32_t k = 0; k < n; ++k)
                if (list[k].BlockNum == m_usRBAStartNo + j + s) ++s;
            list[j].ReplaceBlock = m_usRBAStartNo + j + s;
        }
        uint8_t* map = m_pucMapBuf[i];
        std::memset(map + 8, 0xFF, m_ulPageBytes - 8);
        for (uint32_t k = 0; k < n && k < room; ++k) {
            uint8_t* e = map + 8 + 4 * k;
            const bool highFirst = m_dev_word_size == 2 && api->OptionFlagGet(8) == 0;
            for (uint32_t v = 0; v < 2; ++v) {
                const uint16_t w = uint16_t(v == 0 ? list[k].BlockNum : list[k].ReplaceBlock);
                if (highFirst)
                    be::Store16(e + 2 * v, w);
                else
                    le::Store16(e + 2 * v, w);
            }
        }
        if (n > room) {
            // Replacements the map cannot name would leave the target
            // reading the wrong blocks: the socket cannot take the job.
            std::snprintf(msg, sizeof msg, "Map table is too small for %d blocks on DUT%d \n", int(n), i + 1);
            api->Post2EvtLog(msg);
            if (api->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) result = true;
        }
    }
    return result;
}

namespace {
BBSchemeRecord gRecord = {"File System style", "..\\BBMgr_FS.cpp", 11, &BBMgrFS::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_FS = {QueryBBScheme, &gRecord._BBDummy};
