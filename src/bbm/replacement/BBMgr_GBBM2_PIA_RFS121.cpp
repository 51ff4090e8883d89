/*
 * Supplies a bad-block scheme that puts six PCB blocks per socket behind the data blocks and makes
 * up their pages itself. Initialize reads the optional partition features and the area limits, and
 * must succeed before anything can be built. PCBBufferGenerate then scales the partitions into
 * m_part_tbl, and BuildSocket fills one buffer per page kind and socket. PageDataGet serves those
 * buffers, directly or rearranged in the compose buffers to suit the page size. The virtual hooks
 * let a derived scheme alter single steps.
 */
#include "bbm/replacement/BBMgr_GBBM2_PIA_RFS121.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/replacement/gbbm_codes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM2_PIA_RFS121";
const char kFormatStartSize[] = "Partition Table Format start size";
// The order fixes the columns of m_part_values: later code takes column 2 as Start and column 3 as
// Length.
const char* const kPartField[4] = {"ID", "Attribute", "Start", "Length"};
}  // namespace

BBMgr_GBBM2_PIA_RFS121::BBMgr_GBBM2_PIA_RFS121(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                               uint32_t blkBadMax, uint32_t mainWords, uint32_t spareWords,
                                               FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
                                               uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                               uint32_t devUserDataMax, uint32_t bbMarkOffset)
    : GbbmScheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,
                 dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset, 4, 2),
      m_bus_width(dataWidth),
      m_kind_buf_p{},
      m_part_values{},
      m_partitions_read(0),
      m_partition_num(0),
      m_part_tbl{} {
    m_map_limit = 128;
    dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
}

BBMgr_GBBM2_PIA_RFS121::~BBMgr_GBBM2_PIA_RFS121() {
    dbgprintf("BBMgr_GBBM2_PIA_RFS121: dtor\n");
    FreeKindBuffers(m_kind_buf_p, kKinds);
}

BadBlockMgr* BBMgr_GBBM2_PIA_RFS121::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_GBBM2_PIA_RFS121>(params);
}

const char* BBMgr_GBBM2_PIA_RFS121::FileName() const { return kFile; }

uint32_t BBMgr_GBBM2_PIA_RFS121::ReadPartitions() {
    uint32_t n = 0;
    for (; n < kMaxPartitions; ++n) {
        bool complete = true;
        for (int f = 0; f < 4 && complete; ++f) {
            char name[40];
            std::snprintf(name, sizeof name, "Partition %u %s", unsigned(n + 1), kPartField[f]);
            // A missing partition feature ends the list, not the job. The
            // host's error unwinds as an exception of its own type, so only
            // this read is guarded, and nothing else is caught.
            try {
                // Feature names count from 1, so n = 0 asks for "Partition 1 ID". The value lands
                // in row n at once, so a partition that breaks off midway leaves its first fields
                // there without being counted in n.
                complete = SFValueGetPrivate(name, &m_part_values[n][f], __LINE__, FileName()) != 0;
            } catch (...) {
                complete = false;
            }
        }
        if (!complete) {
            char msg[160];
            std::snprintf(msg, sizeof msg, "Partition info number is %d \n", int(n));
            m_flashapi_p->Post2EvtLog(msg);
            // Row n is the incomplete one, so the log shows row n - 1, or zeros when not even the
            // first partition was complete. With all 31 present, neither message is posted.
            const uint32_t* last = n ? m_part_values[n - 1] : nullptr;
            std::snprintf(msg, sizeof msg,
                          "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                          int(n), last ? unsigned(last[0]) : 0u, last ? unsigned(last[1]) : 0u,
                          last ? unsigned(last[2]) : 0u, last ? unsigned(last[3]) : 0u);
            m_flashapi_p->Post2EvtLog(msg);
            break;
        }
    }
    return n;
}

// The count starts at 1 and grows for each partition whose Start and Length are both nonzero:
// three such partitions give 4, and 31 give 32, which is cut to 31.
void BBMgr_GBBM2_PIA_RFS121::CountPartitions(uint32_t read) {
    uint32_t n = 1;
    for (uint32_t k = 0; k < read; ++k)
        if (m_part_values[k][2] && m_part_values[k][3]) ++n;
    // The table and the partition sector hold 31 entries.
    m_partition_num = uint8_t(n < kMaxPartitions ? n : kMaxPartitions);
}

void BBMgr_GBBM2_PIA_RFS121::Initialize() {
    if (!m_flashapi_p) return;
    const char* file = FileName();
    m_partitions_read = ReadPartitions();
    CountPartitions(m_partitions_read);
    dbgprintf("m_partition_num = %d\n", int(m_partition_num));
    uint32_t unlocked = 0;
    if (!InitializeReserve(file, &unlocked)) return;
    if (!CheckPageGeometry(file, true) || !AllocatePageBuffers(file, m_kind_buf_p, kKinds)) return;
    // This layout posts the areas only once all of them are read.
    if (!ReadAreas(file, true)) return;
    // The value from InitializeReserve is held back in a local until the areas have been read, so
    // a failed read leaves it unapplied.
    SetUnlockedStart(unlocked);
    if (!CheckUbaLayout(file)) return;

    CountDataBlocks();
    // The PCB blocks are the logical blocks behind the data blocks.
    MarkBlocksUsed(m_data_blk_cnt, m_data_blk_cnt + kPcbBlocks);
}

void BBMgr_GBBM2_PIA_RFS121::PcbBlocksPicked(int i) {
    dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", i, int(FirstUpcb(i)), i, int(FirstLpcb(i)));
}

int BBMgr_GBBM2_PIA_RFS121::PCBBufferGenerate() {
    if (!m_flashapi_p || !m_ff_buf_p) return 0;
    uint32_t byteUnits = 0;
    // Unlike the partition features this one is required: without it the answer is 1 and no table
    // is touched. The read is not guarded, so a host error passes on to the caller.
    if (!SFValueGetPrivate(kFormatStartSize, &byteUnits, __LINE__, FileName())) return 1;
    // Main bytes only, without spare: 64 pages of 1024 two-byte words give 131072.
    const uint32_t blockBytes = m_pages_per_blk * m_mainarea_sz_words * m_dev_word_size;
    for (uint32_t k = 0; k < m_partition_num; ++k) {
        // Copying afresh from the values as read keeps a second call from dividing already scaled
        // entries again.
        std::memcpy(m_part_tbl[k], m_part_values[k], sizeof m_part_tbl[k]);
        if (byteUnits && blockBytes) {
            // A nonzero format value means byte units, turned into whole blocks by truncation:
            // with 131072-byte blocks a Start of 0x40000 becomes 2, and a Length below one block
            // becomes 0. Otherwise the values stay as read.
            m_part_tbl[k][2] /= blockBytes;
            m_part_tbl[k][3] /= blockBytes;
        }
    }
    return GenerateSockets(m_kind_buf_p, {kUpcbMap, kLpcbMap, kErasedOrPartition});
}

bool BBMgr_GBBM2_PIA_RFS121::BuildSocket(int i) {
    // Whatever the writers below leave alone stays 0xFF, like erased flash.
    for (int k = 0; k < kKinds; ++k) std::memset(Buf(k, i), 0xFF, m_pcb_buf_sz);
    WritePcbHeader(Buf(kUpcbHeader, i), "ULOCKPCH", SecondUpcb(i));
    WritePartitionSector(Buf(kErasedOrPartition, i), PartitionVersion(), m_part_tbl, m_partition_num);
    WritePcbHeader(Buf(kLpcbHeader, i), "LOCKPCHD", LpcbPartner(i));
    // The two maps meet at m_UnlockedAreaStartBlk, the lower bound of this one and the upper bound
    // of the next.
    WriteMapSectors(Buf(kUpcbMap, i), 1, i, m_UnlockedAreaStartBlk, m_usRBAStartNo, kMapEntriesPerSector);
    WriteMapSectors(Buf(kLpcbMap, i), 1, i, m_locked_floor, m_UnlockedAreaStartBlk, kMapEntriesPerSector);
    // Finishing comes last because the spare code is computed from the page's contents; a later
    // write would leave it stale.
    for (int k = 0; k < kKinds; ++k)
        if (!FinishPage(Buf(k, i), k)) return false;
    return true;
}

bool BBMgr_GBBM2_PIA_RFS121::SetSpareAreaValuesLargeDW(uint8_t* page, uint8_t* spare, int kind) {
    if (kind < 0 || kind > 4) {
        dbgprintf("special_block = %d\n", kind);
        Raise(552, __LINE__, FileName(), "Not a special block.");
        return false;
    }
    SetLargeChunk0(spare);
    // Written after the chunk is filled, so that the fill cannot overwrite the code at byte 8.
    GbbmPiaEcc(page, spare + 8);
    return true;
}

void BBMgr_GBBM2_PIA_RFS121::ComposeLargeMap(int i, int mapKind) {
    const uint8_t* map = Buf(mapKind, i);
    const uint8_t* c0 = map + m_mainarea_sz_bytes;
    const uint8_t* sectors[4] = {map, map, nullptr, nullptr};
    const uint8_t* chunks[4] = {c0, c0, c0, c0};
    uint8_t* out = m_compose_buf_p[i];
    ComposeLarge(out, sectors, chunks);
    // The last two sectors repeat only the map's first four bytes. This must follow ComposeLarge,
    // which writes the same buffer.
    std::memcpy(out + 2 * kSectorBytes, map, 4);
    std::memcpy(out + 3 * kSectorBytes, map, 4);
}

void BBMgr_GBBM2_PIA_RFS121::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                         ImagePageInfo& info) {
    if (!PcbPageAsked(block, page, mode, data, info)) return;
    const uint32_t d = block - m_data_blk_cnt;
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", int(d));
    // Only the first UPCB and first LPCB carry content. With 1000 data blocks these are logical
    // blocks 1002 and 1004; the other four are all 0xFF.
    if (d != kUpcb1 && d != kLpcb1) {
        AllFF(mode, data, d == kRsv1 || d == kRsv2 ? DATA_FROM_IMAGE : DATA_PER_SOCKET);
        return;
    }
    const bool upcb = d == kUpcb1;
    const int hdr = upcb ? kUpcbHeader : kLpcbHeader;
    const int map = upcb ? kUpcbMap : kLpcbMap;
    const uint32_t w = m_mainarea_sz_words;
    // 8-bit small pages: header in 0 and 1, partition table (LPCB) or blank (UPCB) in 2 and 3, map
    // from 4 on.
    if (w == 512 && m_dev_word_size == 1) {
        if (page < 2)
            PerSocket(mode, data, m_kind_buf_p[hdr]);
        else if (page >= 4)
            PerSocket(mode, data, m_kind_buf_p[map]);
        else if (upcb)
            AllFF(mode, data);
        else
            PerSocket(mode, data, m_kind_buf_p[kErasedOrPartition]);
        return;
    }
    if (w == 512) {
        // A 16-bit page takes the place of two 8-bit ones, so header, partition and map start at
        // pages 0, 1 and 2. Here -1 stands for a blank page.
        int kind = -1;
        if (page == 0)
            kind = hdr;
        else if (page == 1)
            kind = upcb ? -1 : int(kErasedOrPartition);
        else if (page < 4)
            kind = map;
        if (kind < 0) {
            AllFF(mode, data, page == 1 ? DATA_PER_SOCKET : DATA_FROM_IMAGE);
            return;
        }
        // The compose buffers are reused by each composed page, so the data is valid only until
        // the next such request.
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) ComposeSmall16(i, Buf(kind, i));
        PerSocket(mode, data, m_compose_buf_p);
        return;
    }
    if (w == 1024 || w == 2048) {
        if (page >= 2) {
            AllFF(mode, data);
            return;
        }
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (page == 1) {
                ComposeLargeMap(i, map);
                continue;
            }
            const uint8_t* a = Buf(hdr, i);
            const uint8_t* b = upcb ? m_ff_buf_p : Buf(kErasedOrPartition, i);
            // Each source fills two neighbouring sectors and brings its own spare chunk, so every
            // code matches its sector.
            const uint8_t* sectors[4] = {a, a, b, b};
            const uint8_t* chunks[4] = {a + m_mainarea_sz_bytes, a + m_mainarea_sz_bytes, b + m_mainarea_sz_bytes,
                                        b + m_mainarea_sz_bytes};
            ComposeLarge(m_compose_buf_p[i], sectors, chunks);
        }
        PerSocket(mode, data, m_compose_buf_p);
        return;
    }
    RaisePageSizeUnsupported(w == 256);
}

namespace {
BBSchemeRecord gRecord = {"Samsung GBBM2.2 For PIA File", "..\\BBMgr_GBBM2_PIA_RFS121.cpp", 77,
                          &BBMgr_GBBM2_PIA_RFS121::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

// A const at namespace scope has internal linkage by default; extern makes the entry visible to
// other source files.
extern const BBSchemeEntry BBScheme_BBMgr_GBBM2_PIA_RFS121 = {QueryBBScheme, &gRecord._BBDummy};
