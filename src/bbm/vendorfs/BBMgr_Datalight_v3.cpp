/*
 * Builds a block map for each socket in which bad blocks of the user area are replaced by good
 * blocks of the reserved area at the device end. BMPBufferGenerate uses one host buffer for all
 * sockets in turn: BlockMapGenerate refills it, and WriteBothCopies takes it before the next
 * socket overwrites it. Map index k stands for the block k below m_dev_last_blk.
 */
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

void BBMgrDatalight_v3::Initialize() { InitializeReservedLayout(); }


// BlockMapGenerate indexes the map across the reserved area, while WriteBothCopies is given
// MapEntries() entries, so the buffer has to hold the larger of the two.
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
    // The map goes back also when a host error unwinds through here.
    struct Release {
        FlashProgAPI* api;
        uint32_t* map;
        ~Release() { api->HostBufFree(map); }
    } release{m_flashapi_p, map};
    bool refused = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A refusal is only remembered; the socket still gets its map, and so do the ones after
        // it.
        if (!CheckSocketFits(s, m_bad_blk_cnt[s])) refused = true;
        // BlockMapGenerate returns the upper block of the pair it marks, so 1 less is the lower
        // one.
        m_bmp_phys_blk[s] = BlockMapGenerate(s, map, true) - 1;
        WriteBothCopies(s, PlainFields(), map, MapEntries());
    }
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
    // Relies on a list in ascending order: scanning from its end, the loop stops at the first
    // block below the reserved area.
    for (uint32_t i = count; i-- > 0 && list[i].BlockNum >= rbaStart;) {
        const uint32_t b = list[i].BlockNum;
        map.Set(top - b, ffx::kBadReserved);
        std::snprintf(msg, sizeof msg, "RBA area bad blocks - Skt:%X Index:%X", unsigned(s), unsigned(top - b));
        m_flashapi_p->Post2EvtLog(msg);
    }

    uint32_t upper = top;
    // Finds the highest two adjacent free blocks. With top 1023, block 1022 bad and 10 reserved
    // blocks, k = 0 and 1 fail and k = 2 marks 1021 and 1020, so upper is 1021. The bound keeps at
    // least one reserved block below the pair.
    for (uint32_t k = 0; k + 3 <= m_rba_blocks; ++k)
        if (map.Get(k) == ffx::kFreeBlock && map.Get(k + 1) == ffx::kFreeBlock) {
            map.Set(k, ffx::kBmpBlock);
            map.Set(k + 1, ffx::kBmpBlock);
            upper = top - k;
            break;
        }

    // Signed, so that stepping below a reserved area that starts at block 0 ends the search
    // instead of wrapping. In the example above, a start from the top gives 1023 as the first
    // replacement and then 1019, past the bad block and the pair.
    int64_t cand = fromTop ? int64_t(top) : int64_t(upper) - 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = list[i].BlockNum;
        if (b >= rbaStart) continue;
        while (cand >= int64_t(rbaStart) && map.Get(uint32_t(top - cand)) != ffx::kFreeBlock) --cand;
        if (cand < int64_t(rbaStart)) {
            Raise(553, __LINE__, kFile, "BlockMapGenerate found too many blocks!\n");
            return upper;
        }
        // The pairing is recorded twice: the bad list names the replacement, and the replacement's
        // map entry names the bad block. Stepping cand down afterwards keeps a block from being
        // given out twice.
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
// A const object at namespace scope has internal linkage by default; extern makes this entry
// visible to other source files.
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v3 = {QueryBBScheme, &gRecord._BBDummy};
