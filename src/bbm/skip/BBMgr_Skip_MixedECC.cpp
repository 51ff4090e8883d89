/*
 * Divides the device into up to three partitions and skips bad blocks inside each one separately.
 * Initialize reads the partition addresses, flags the data blocks for programming and allocates a
 * block map per socket, filled with kUnused. BadBlocksReadNotify then has MapBlocks fill the maps
 * from the bad-block lists, and BlockNumTranslate merely looks them up. Until that notification
 * has succeeded, every logical block translates to kUnused.
 */
#include "bbm/skip/BBMgr_Skip_MixedECC.h"

#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_MixedECC";

// The difference between size and data is the number of bad blocks a partition can absorb.
struct PartitionKind {
    const char* feature;
    uint32_t size;  // blocks
    uint32_t data;  // blocks that carry image data
};
// The reserves are 1 - 1 = 0, 90 - 30 = 60 and 801 - 640 = 161 blocks, so a single bad block in
// the first partition already fails the socket.
const PartitionKind kKinds[BBMgr_Skip_MixedECC::kPartitions] = {
    {"XLoader_Start", 1, 1},
    {"BootLoader_Start", 90, 30},
    {"OSimage_Start", 801, 640},
};
}  // namespace

BBMgr_Skip_MixedECC::BBMgr_Skip_MixedECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                         uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                         FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                         uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                         uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
      m_blk_map_p{},
      m_part_num(0),
      m_part_bad_cnt{},
      m_part_start(nullptr),
      m_part_end(nullptr),
      m_part_length(nullptr),
      m_part_size(nullptr) {
    dbgprintf("BBMgr_Skip_MixedECC: ctor\n");
}

BBMgr_Skip_MixedECC::~BBMgr_Skip_MixedECC() {
    FreeArrays();
    dbgprintf("BBMgr_Skip_MixedECC: dtor\n");
    // The maps come from the host API and return to it, unlike the partition arrays, which
    // FreeArrays deletes.
    for (uint32_t*& map : m_blk_map_p) {
        if (map && m_flashapi_p) m_flashapi_p->HostBufFree(map);
        map = nullptr;
    }
}

BadBlockMgr* BBMgr_Skip_MixedECC::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_MixedECC>(params);
}

// Each pointer is cleared after its delete, so this can run repeatedly: Initialize calls it before
// allocating, and the destructor calls it again.
void BBMgr_Skip_MixedECC::FreeArrays() {
    for (uint32_t*& a : m_part_bad_cnt) {
        delete[] a;
        a = nullptr;
    }
    for (uint32_t** a : {&m_part_start, &m_part_end, &m_part_length, &m_part_size}) {
        delete[] *a;
        *a = nullptr;
    }
}

// Also returns 0 before Initialize has made the arrays and for an index out of range.
uint32_t BBMgr_Skip_MixedECC::IsPartitionUsed(uint32_t p) const {
    return (m_part_start && p < m_part_num && m_part_start[p] != kUnused) ? 1 : 0;
}

void BBMgr_Skip_MixedECC::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    dbgprintf("BBMgr_Skip_MixedECC::Initialize()\n");
    FreeArrays();
    m_part_num = kPartitions;
    // The trailing parentheses set the counters to zero; the other arrays get their values in the
    // loop below.
    for (uint32_t*& a : m_part_bad_cnt) a = new uint32_t[kPartitions]();
    m_part_start = new uint32_t[kPartitions];
    m_part_end = new uint32_t[kPartitions];
    m_part_length = new uint32_t[kPartitions];
    m_part_size = new uint32_t[kPartitions];
    // Spare bytes are not counted, so the partition addresses are offsets in main data.
    const uint32_t blockBytes = m_mainarea_sz_bytes * m_pages_per_blk;
    for (uint32_t p = 0; p < kPartitions; ++p) {
        m_part_start[p] = m_part_end[p] = kUnused;
        m_part_length[p] = m_part_size[p] = 0;
        uint32_t address = 0;
        // A partition whose start address is not set stays kUnused and is passed over by the later
        // loops.
        if (!m_flashapi_p->SFValueGet(kKinds[p].feature, &address)) continue;
        if (blockBytes == 0) {  // a block without main bytes has no address
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
        // The division rounds down to a whole block. With 64 pages of 2048 bytes, the bootloader
        // address 0x80000 gives start block 4 and end block 4 + 90 - 1 = 93, with data in blocks 4
        // to 33.
        m_part_start[p] = address / blockBytes;
        m_part_size[p] = kKinds[p].size;
        m_part_length[p] = kKinds[p].data;
        m_part_end[p] = m_part_start[p] + kKinds[p].size - 1;
    }
    // Only the partitions' data blocks are programmed: the rest of a
    // partition is where its data moves when it holds bad blocks, and a block
    // outside the partitions has no place of its own (programmed on its
    // logical number it would meet a partition's moved data).
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        uint32_t flag = 0;
        for (uint32_t p = 0; p < kPartitions; ++p) {
            // The sum is formed in 64 bits so that a very high start block cannot wrap round to a
            // small end.
            const uint64_t dataEnd = uint64_t(m_part_start[p]) + m_part_length[p];
            if (IsPartitionUsed(p) && b >= m_part_start[p] && b < dataEnd) flag = 1;
        }
        m_flashapi_p->BlockUsageSet(1, b, flag);
    }
    m_flashapi_p->BlockUsageCommit();
    // The size is computed in 64 bits and compared with the 32-bit limit before the cast, so a
    // huge device leads to the allocation error and not to a map that is too short.
    const uint64_t mapBytes = uint64_t(m_dev_blocks) * sizeof(uint32_t);
    for (uint32_t*& map : m_blk_map_p) {
        if (!map && mapBytes <= 0xFFFFFFFFu) map = static_cast<uint32_t*>(m_flashapi_p->HostBufGet(uint32_t(mapBytes)));
        if (!map) {
            Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
        // Reused maps are reset too, so no translation from an earlier run survives.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnused;
    }
    m_flashapi_p->Post2EvtLog(
        "Please note X-loader partition and Bootloader partition isn't continuously allocated, Please padding dummy "
        "data!!!!\n");
}

// Writes one entry per socket, so phys must have room for MAX_SOCKET_NUM values. A missing map or
// a logical block beyond the device yields kUnused.
void BBMgr_Skip_MixedECC::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!phys) return;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k)
        phys[k] = (m_blk_map_p[k] && logical < m_dev_blocks) ? m_blk_map_p[k][logical] : kUnused;
}

// The smaller of device and image size, so neither is exceeded.
uint32_t BBMgr_Skip_MixedECC::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

uint32_t BBMgr_Skip_MixedECC::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_Skip_MixedECC::BadBlocksReadNotify() {
    const bool refused = BadBlockMgr::BadBlocksReadNotify();
    // After a refusal the maps stay as they were; following Initialize they hold kUnused
    // throughout.
    if (!refused) MapBlocks();
    return refused;
}

// Rebuilds map and counters from scratch for each socket. The walk starts at the partition's own
// first block, so a bad block in one partition does not shift the others. With a partition
// starting at block 4 and block 5 bad, logical 4, 5 and 6 go to physical 4, 6 and 7.
void BBMgr_Skip_MixedECC::MapBlocks() {
    if (!m_part_start || !m_blk_map_p[0]) return;  // Initialize did not complete
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnused;
        for (uint32_t p = 0; p < kPartitions; ++p) m_part_bad_cnt[s][p] = 0;
        // The count can exceed the limit, so reading stops after m_blk_bad_max + 1 entries: with a
        // limit of 20 and a count of 25, 21 entries are read.
        const uint32_t listed = m_bad_blk_cnt[s] <= m_blk_bad_max ? m_bad_blk_cnt[s] : m_blk_bad_max + 1;
        for (uint32_t p = 0; p < kPartitions; ++p) {
            if (!IsPartitionUsed(p)) continue;
            const uint32_t first = m_part_start[p], last = m_part_end[p];
            for (uint32_t i = 0; i < listed; ++i) {
                const uint32_t b = m_bad_blk_tbl_p[s][i].BlockNum;
                if (b >= first && b <= last) ++m_part_bad_cnt[s][p];
            }
            // A bootloader partition with 60 bad blocks still passes and one with 61 fails, since
            // 90 - 30 = 60. Mapping goes on after the failure is reported.
            if (m_part_bad_cnt[s][p] > m_part_size[p] - m_part_length[p]) {
                char msg[80];
                std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", int(p),
                              int(SocketNumChange(uint32_t(s) + 1)));
                m_flashapi_p->Post2EvtLog(msg);
                m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1);
            }
            // The map has m_dev_blocks entries, so a partition reaching past the device must not
            // be written. The second test catches an end block that wrapped round when Initialize
            // added the size. The return also ends the work for the remaining sockets.
            if (last >= m_dev_blocks || last < first) {
                ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
                return;
            }
            if (int32_t(first) < 0) {
                ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: logBlock>=0");
                return;
            }
            // Within the partition the good blocks are taken in ascending
            // order; the last logical blocks may run past its end.
            for (uint32_t l = first; l <= last; ++l) map[l] = SkipWalk(s, l, first);
        }
    }
}

namespace {
BBSchemeRecord gRecord = {"Skip with mixed ECC", "..\\BBMgr_Skip_MixedECC.cpp", 259, &BBMgr_Skip_MixedECC::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_MixedECC = {QueryBBScheme, &gRecord._BBDummy};
