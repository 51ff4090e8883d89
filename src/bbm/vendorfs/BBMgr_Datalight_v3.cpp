#include "bbm/vendorfs/BBMgr_Datalight_v3.h"

#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Datalight_v3";
}  // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                     uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api,
                                     uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                     uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
                                     uint32_t bbMarkOffset)
    : FfxBmpLayout(kFile, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                   dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset) {}

BBMgrDatalight_v3::~BBMgrDatalight_v3() { dbgprintf("BBMgrDatalight_v3: dtor\n"); }

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgrDatalight_v3>(params);
}

void BBMgrDatalight_v3::Initialize() {
    m_blk_bad_max = m_dev_blocks * 24 / 1024;
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!SetUpBmpArea(m_blk_bad_max)) return;

    if (!m_special_bb_mark_p && HasSpecialBBmark()) {
        m_special_bb_mark_p = static_cast<uint16_t*>(m_flashapi_p->HostBufGet(18));
        if (m_special_bb_mark_p) {
            if (m_dev_word_size == 1) {
                Raise(553, __LINE__, kFile, "should not be calculating special BBMark if device has 8 bit words!?");
                return;
            }
            if (m_dev_word_size != 2) {
                Raise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
                return;
            }
            static const uint16_t kCodes[9] = {3, 0, 3, 0, 0, 0, 15, 0, 0};
            for (int i = 0; i < 9; ++i) m_special_bb_mark_p[i] = kCodes[i];
        }
    }

    const uint32_t words = m_mainarea_sz_words + (m_prog_spare == 1 ? m_spare_sz_words : 0);
    char msg[64];
    std::snprintf(msg, sizeof msg, "Max user data size = %d bytes",
                  int(words * m_dev_word_size * m_bmp_logical_blk * m_pages_per_blk));
    m_flashapi_p->Post2EvtLog(msg);
}

bool BBMgrDatalight_v3::HasSpecialBBmark() { return m_dev_word_size == 2; }
uint16_t* BBMgrDatalight_v3::GetSpecialBBmark() { return m_special_bb_mark_p; }

uint32_t BBMgrDatalight_v3::MapCapacity() const {
    const uint32_t n = MapEntries();
    return n > m_rba_blocks ? n : m_rba_blocks;
}

bool BBMgrDatalight_v3::BMPBufferGenerate() {
    const uint32_t cap = MapCapacity();
    uint32_t* map = static_cast<uint32_t*>(m_flashapi_p->HostBufGet(cap * 4));
    if (!map) {
        Raise(553, __LINE__, kFile, "Malloc is not successful.");
        return false;
    }
    bool refused = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!CheckSocketFits(s, m_bad_blk_cnt[s])) refused = true;
        m_bmp_phys_blk[s] = BlockMapGenerate(s, map, true) - 1;
        WriteBothCopies(s, PlainFields(), map, MapEntries());
    }
    m_flashapi_p->HostBufFree(map);
    return refused;
}

uint32_t BBMgrDatalight_v3::BlockMapGenerate(int s, uint32_t* entries, bool fromTop) {
    const ffx::MapView map{entries, MapCapacity()};
    map.Fill();
    const uint32_t top = m_dev_last_blk;
    const uint32_t rbaStart = m_rba_start_blk;
    BadBlkTable* list = m_bad_blk_tbl_p[s];
    const uint32_t count = m_bad_blk_cnt[s];

    char msg[64];
    for (uint32_t i = count; i-- > 0 && list[i].BlockNum >= rbaStart;) {
        const uint32_t b = list[i].BlockNum;
        map.Set(top - b, ffx::kBadReserved);
        std::snprintf(msg, sizeof msg, "RBA area bad blocks - Skt:%X Index:%X", unsigned(s), unsigned(top - b));
        m_flashapi_p->Post2EvtLog(msg);
    }

    uint32_t upper = top;
    for (uint32_t k = 0; k + 3 <= m_rba_blocks; ++k)
        if (map.Get(k) == ffx::kFreeBlock && map.Get(k + 1) == ffx::kFreeBlock) {
            map.Set(k, ffx::kBmpBlock);
            map.Set(k + 1, ffx::kBmpBlock);
            upper = top - k;
            break;
        }

    int64_t cand = fromTop ? int64_t(top) : int64_t(upper) - 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = list[i].BlockNum;
        if (b >= rbaStart) continue;
        while (cand >= int64_t(rbaStart) && map.Get(uint32_t(top - cand)) != ffx::kFreeBlock) --cand;
        if (cand < int64_t(rbaStart)) {
            Raise(553, __LINE__, kFile, "BlockMapGenerate found too many blocks!\n");
            return upper;
        }
        list[i].ReplaceBlock = uint32_t(cand);
        map.Set(uint32_t(top - cand), b | ffx::kReplacesFlag);
        --cand;
    }
    return upper;
}

namespace {
BBSchemeRecord gRecord = {"Datalight FlashFX Pro 3.0", "..\\BBMgr_Datalight_v3.cpp", 76,
                          &BBMgrDatalight_v3::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v3 = {QueryBBScheme, &gRecord._BBDummy};
