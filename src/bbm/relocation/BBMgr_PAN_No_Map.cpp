#include "bbm/relocation/BBMgr_PAN_No_Map.h"

#include <cstdio>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/relocation/relocation_table.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_PAN_No_Map";

// Main-area size in data words, pages per block, boot-area blocks, reserve.
const uint32_t findNumBootBlocks[3][4] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};
}  // namespace

BBMgrPAN_No_Map::BBMgrPAN_No_Map(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                 uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                 uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                  dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_NumBootBlocks(0),
      m_NumReserveBlocks(0),
      m_BootMap_p{},
      m_dtor_name("BBMgrPAN_No_Map") {
    const uint32_t(*row)[4] = nullptr;
    for (const auto& r : findNumBootBlocks) {
        if (r[0] == mainWords && r[1] == pagesPerBlock) {
            row = &r;
            break;
        }
    }
    if (!row) {
        Raise(40, __LINE__, kFile, "Device with these parameters is not found in table");
        return;
    }
    m_NumBootBlocks = (*row)[2];
    m_NumReserveBlocks = (*row)[3];
    for (uint32_t*& map : m_BootMap_p) {
        map = new uint32_t[m_NumBootBlocks];
        for (uint32_t j = 0; j < m_NumBootBlocks; ++j) map[j] = j;
    }
}

BBMgrPAN_No_Map::~BBMgrPAN_No_Map() {
    dbgprintf("%s: dtor\n", m_dtor_name);
    for (uint32_t*& map : m_BootMap_p) {
        delete[] map;
        map = nullptr;
    }
}

BadBlockMgr* BBMgrPAN_No_Map::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgrPAN_No_Map>(params); }

void BBMgrPAN_No_Map::Initialize() {
    BadBlockMgr::Initialize();
    if (m_initialized) InitializeAreas();
}

void BBMgrPAN_No_Map::InitializeAreas() {
    // The map places blocks up to N - 1 on every socket.
    if (m_NumBootBlocks > m_dev_blocks) {
        Raise(553, __LINE__, kFile, "Boot area exceeds device size.");
        return;
    }
    for (uint32_t b = m_NumBootBlocks - m_NumReserveBlocks; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
}

uint32_t BBMgrPAN_No_Map::NumBlocksProgGet() {
    const uint32_t lower = m_NumBootBlocks - m_NumReserveBlocks;
    return m_img_blocks < lower ? m_img_blocks : lower;
}

uint32_t BBMgrPAN_No_Map::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgrPAN_No_Map::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    if (logical >= m_NumBootBlocks || !m_BootMap_p[0]) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = m_BootMap_p[i][logical];
}

bool BBMgrPAN_No_Map::FailCrowdedSocket(int i, bool* refused) {
    const uint32_t n = m_bad_blk_cnt[i];
    if (n <= m_NumReserveBlocks) return false;
    char msg[80];
    std::snprintf(msg, sizeof msg, "Too many bad blocks in SKT%d (%d bad blks)", int(SocketNumChange(uint32_t(i) + 1)),
                  int(n));
    m_flashapi_p->Post2EvtLog(msg);
    if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) *refused = true;
    return true;
}

bool BBMgrPAN_No_Map::BadBlocksReadNotify() {
    bool answer = BadBlockMgr::BadBlocksReadNotify();
    if (!m_BootMap_p[0] || !m_initialized) return answer;
    const uint32_t n_boot = m_NumBootBlocks, lower = m_NumBootBlocks - m_NumReserveBlocks;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        bool refused = false;
        const bool failed = FailCrowdedSocket(i, &refused);
        if (refused) answer = true;
        uint32_t* map = m_BootMap_p[i];
        for (uint32_t j = 0; j < n_boot; ++j) map[j] = j;
        const BadBlkTable* list = m_bad_blk_tbl_p[i];
        const uint32_t n = m_bad_blk_cnt[i];
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t b = list[k].BlockNum;
            if (b >= lower) continue;
            const uint32_t c = reloc::CountDown(list, n, n_boot, reloc::RankOf(list, n, b));
            if (c == reloc::kNoBlock || c < lower) {
                // A socket failed for its bad blocks takes no further part:
                // its map need not hold them, and the others go on.
                if (failed) continue;
                Raise(40, __LINE__, kFile, "Too many bad blocks in Device");
                return answer;
            }
            map[b] = c;
        }
    }
    return answer;
}

namespace {
BBSchemeRecord gRecord = {"PAN No Map style", "..\\BBMgr_PAN_No_Map.cpp", 127, &BBMgrPAN_No_Map::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_PAN_No_Map = {QueryBBScheme, &gRecord._BBDummy};
