#include "bbm/vendorfs/BBMgr_SAM_PocketMory.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_SAM_PocketMory";
const char* const kFieldNames[4] = {"Start", "End", "Length", "Option"};
}  // namespace

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                                   uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                                   FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                                   uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                                   uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pdwBlockMap[s]) m_flashapi_p->HostBufFree(m_pdwBlockMap[s]);
        m_pdwBlockMap[s] = nullptr;
        for (uint8_t*& cxt : m_pVFLCxt[s]) {
            if (cxt) m_flashapi_p->HostBufFree(cxt);
            cxt = nullptr;
        }
        delete[] m_pCxtPageBuf[s];
        m_pCxtPageBuf[s] = nullptr;
    }
    delete[] m_pBlankPage;
    m_pBlankPage = nullptr;
}

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_SAMSUNG_Pocketmory>(params);
}

void BBMgr_SAMSUNG_Pocketmory::Flag(uint64_t from, uint64_t to, bool used) {
    for (uint64_t b = from; b < to && b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageSet(1, uint32_t(b), used ? 1 : 0);
}

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    uint32_t* fields[4] = {m_dwStart, m_dwEnd, m_dwLength, m_dwOption};
    for (uint32_t n = 0; n < kAreas; ++n) {
        for (int f = 0; f < 4; ++f) {
            char name[40];
            std::snprintf(name, sizeof name, "PocketMory %u %s", unsigned(n + 1), kFieldNames[f]);
            if (!BB_SF_REQUIRED(name, &fields[f][n], kFile)) return;
        }
        if (m_dwEnd[n] > m_dev_blocks && m_dwEnd[n] != 0xFFFFFFFFu) {
            Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
            return;
        }
    }
    const uint32_t opt = m_dwOption[0];
    m_chips = (opt >> 28) & 0xF ? 2 : 1;
    m_dwTotBankNum = m_chips * ((opt >> 24) & 0xF ? 2 : 1);
    m_planes = (opt >> 16) & 0xF ? 2 : 1;
    dbgprintf("m_dwTotBankNum = %d\n", int(m_dwTotBankNum));
    const uint32_t bankBlocks = m_dev_blocks / m_dwTotBankNum;
    // The record and the map bound the layout: a bank must hold the seven
    // areas, in order, and the context its area 5 slots and area 6 marks.
    const uint32_t* S = m_dwStart;
    bool ordered = true;
    for (uint32_t n = 0; n + 1 < kAreas; ++n) ordered = ordered && S[n] <= S[n + 1];
    if (!ordered || uint64_t(m_dwEnd[6]) + 1 > bankBlocks || S[5] - S[4] > 8 || S[6] - S[5] > kListEntries) {
        Raise(553, __LINE__, kFile, "PocketMory areas do not fit the bank.");
        return;
    }
    if (m_mainarea_sz_bytes < kCxtBytes) {
        Raise(553, __LINE__, kFile, "PocketMory context page needs a main area of 2012 bytes at least.");
        return;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        m_dwBankPhyStart[k] = k < m_dwTotBankNum ? k * bankBlocks : 0;
        m_dwBankStart[k] = k < m_dwTotBankNum ? k * (m_dwEnd[6] + 1) : 0;
    }

    for (int n = int(kAreas) - 1; n >= 0; --n) {
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            const uint64_t L = m_dwBankStart[k];
            int64_t pad;
            if (n == 6)
                pad = int64_t(m_dwEnd[6]) - (int64_t(S[6]) + m_dwLength[6]) + 1;
            else if (n == 0)
                pad = S[0];
            else
                pad = int64_t(S[n]) - (int64_t(S[n - 1]) + m_dwLength[n - 1]);
            m_dwPad[n] = pad > 0 ? uint32_t(pad) : 0;
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", int(k), int(L), n, int(pad));
            // Areas that overlap leave no gap.
            if (m_dwPad[n]) {
                if (n == 6)
                    Flag(L + S[6] + m_dwLength[6], L + m_dwEnd[6] + 1, false);
                else
                    Flag(L + S[n] - m_dwPad[n], L + S[n], false);
            }
            Flag(L + S[4], L + S[4] + 1, true);
        }
        Flag(0, 1, true);
    }
    m_flashapi_p->BlockUsageCommit();

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pdwBlockMap[s]) {
            m_pdwBlockMap[s] = static_cast<uint32_t*>(m_flashapi_p->HostBufGet(m_dev_blocks * 4u));
            if (m_pdwBlockMap[s]) std::memset(m_pdwBlockMap[s], 0xFF, m_dev_blocks * 4u);
        }
        if (!m_pCxtPageBuf[s]) m_pCxtPageBuf[s] = new uint8_t[m_page_sz_bytes];
        std::memset(m_pCxtPageBuf[s], 0xFF, m_page_sz_bytes);
        for (uint8_t*& cxt : m_pVFLCxt[s]) {
            if (cxt) continue;
            cxt = static_cast<uint8_t*>(m_flashapi_p->HostBufGet(kCxtBytes));
            if (cxt) std::memset(cxt, 0xFF, kCxtBytes);
        }
        if (!m_pdwBlockMap[s] || !m_pVFLCxt[s][0] || !m_pVFLCxt[s][3]) {
            Raise(553, __LINE__, kFile, "No enough memory for the PocketMory maps.");
            return;
        }
    }
    delete[] m_pBlankPage;
    m_pBlankPage = new uint8_t[m_page_sz_bytes];
    std::memset(m_pBlankPage, 0xFF, m_page_sz_bytes);
}

uint32_t BBMgr_SAMSUNG_Pocketmory::NumBlocksProgGet() { return m_img_blocks; }

uint32_t BBMgr_SAMSUNG_Pocketmory::NumBlocksReadGet() { return m_img_blocks; }

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pdwBlockMap[s] || logical >= m_dev_blocks) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
        phys[s] = m_pdwBlockMap[s][logical];
    }
}

bool BBMgr_SAMSUNG_Pocketmory::IsBad(int s, uint32_t block) const {
    for (uint32_t n = 0; n < m_bad_blk_cnt[s]; ++n)
        if (m_bad_blk_tbl_p[s][n].BlockNum == block) return true;
    return false;
}

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_pdwBlockMap[0]) return false;
    bool refused = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            if (!IsBad(i, m_dwBankPhyStart[k])) continue;
            char line[96];
            std::snprintf(line, sizeof line, "System block is bad, %d bad block in socket %d \n",
                          int(m_dwBankPhyStart[k]), int(SocketNumChange(uint32_t(i) + 1)));
            m_flashapi_p->Post2EvtLog(line);
            if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) refused = true;
        }
    }
    if (refused) return true;
    MapBlocks();
    return false;
}

void BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    MakeVFLCxtLs();
    const uint32_t* S = m_dwStart;
    const uint32_t* E = m_dwEnd;
    const uint32_t bankBlocks = m_dev_blocks / m_dwTotBankNum;
    const uint32_t h = (m_dev_blocks / m_chips) / 2;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        uint32_t* map = m_pdwBlockMap[i];
        const uint32_t user = SocketNumChange(uint32_t(i) + 1);
        auto logLine = [&](const char* fmt) {
            char line[96];
            std::snprintf(line, sizeof line, fmt, int(user));
            m_flashapi_p->Post2EvtLog(line);
            m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1);
        };
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k)
            for (uint32_t j = 0; j < bankBlocks; ++j)
                if (uint64_t(m_dwBankStart[k]) + j < m_dev_blocks) map[m_dwBankStart[k] + j] = m_dwBankPhyStart[k] + j;

        uint32_t n = 0;
        for (uint32_t x = 0; x < m_bad_blk_cnt[i]; ++x) {
            const uint32_t b = m_bad_blk_tbl_p[i][x].BlockNum;
            n += (b >= S[1] && b <= E[1]) ? 1 : 0;
        }
        if (int64_t(E[1]) - S[1] - m_dwLength[1] + 1 < int64_t(n)) logLine("Not enough blocks in TOC on DUT%d \n");

        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            uint32_t r = 0;
            for (uint32_t x = 0; x < m_bad_blk_cnt[i]; ++x) {
                const uint32_t b = m_bad_blk_tbl_p[i][x].BlockNum;
                r += ((b >= S[3] && b <= E[3]) || (b >= S[6] && b <= E[6])) ? 1 : 0;
            }
            if (int64_t(E[5]) - S[5] < int64_t(r)) logLine("Not enough blocks in VFS reserved area on DUT%d \n");
        }

        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            const uint32_t P = m_dwBankPhyStart[k], L = m_dwBankStart[k];
            uint32_t t = S[1];
            while (t < E[1] && IsBad(i, t + P)) ++t;
            if (t >= E[1]) t = E[1];
            map[L + S[1]] = P + t;
        }

        uint32_t m = S[2];
        for (uint64_t b = S[2]; b <= uint64_t(S[2]) + m_dwLength[2] && b + 1 < m_dev_blocks; b += 2) {
            if (IsBad(i, uint32_t(b)) || IsBad(i, uint32_t(b + 1))) continue;
            map[m] = uint32_t(b);
            map[m + 1] = uint32_t(b + 1);
            m += 2;
        }

        for (uint32_t area : {3u, 6u}) {
            for (uint64_t b = S[area]; b <= uint64_t(S[area]) + m_dwLength[area]; b += 2) {
                for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
                    const uint32_t P = m_dwBankPhyStart[k], L = m_dwBankStart[k];
                    for (uint64_t c = b; c < b + 2; ++c) {
                        if (L + c >= m_dev_blocks || P + c >= m_dev_blocks) continue;
                        uint32_t phys = uint32_t(P + c);
                        if (IsBad(i, phys)) {
                            const uint8_t* list = m_pVFLCxt[i][k] + 152;
                            for (uint32_t x = 0; x < kListEntries; ++x) {
                                if (le::Load16(list + 2 * x) == uint16_t(phys % h)) {
                                    phys = S[5] + P + x;
                                    break;
                                }
                            }
                        }
                        map[L + c] = phys;
                    }
                }
            }
        }

        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            uint8_t* cxt = m_pVFLCxt[i][k];
            for (uint32_t s = 0; s < 4; ++s) {
                if (cxt[2008 + s] != 0) continue;
                le::Store32(cxt + 140, (s + 3) % 4);
                map[m_dwBankStart[k] + S[4]] = m_dwBankPhyStart[k] + S[4] + s;
                break;
            }
        }
    }
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!data[0] || !m_pBlankPage) return;
    for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
        const bool system = block == m_dwBankStart[k] && page == kSystemPage;
        const bool cxt = block == m_dwBankStart[k] + m_dwStart[4] && page == 0;
        if (!system && !cxt) continue;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (system)
                MakeSystemPage(s, k);
            else
                MakeCxtPage(s, k);
            data[s] = m_pCxtPageBuf[s];
        }
        mode = DATA_PER_SOCKET;
        return;
    }
    if (std::memcmp(data[0], m_pBlankPage, m_page_sz_bytes) == 0) data[0] = nullptr;
}

namespace {
BBSchemeRecord gRecord = {"Samsung PocketMory Filesystem", "..\\BBMgr_SAM_PocketMory.cpp", 111,
                          &BBMgr_SAMSUNG_Pocketmory::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_SAM_PocketMory = {QueryBBScheme, &gRecord._BBDummy};
