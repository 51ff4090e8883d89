// The per-socket block maps of the MTK WCT layout, built after every
// power-up's bad-block reports.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/vendorfs/BBMgr_MTK_WCT.h"
#include "bbm/vendorfs/mtk_regions.h"
#include "platform/bytes.h"

namespace {
const char kFile[] = "..\\BBMgr_MTK_WCT.cpp";
constexpr uint32_t kRegionCapacity = mtk::kRegionCapacity;
}  // namespace

// The count is capped because it can exceed m_blk_bad_max: BadBlocksReadNotify reports such a
// socket but may still go on to build the maps.
bool BBMgr_MTK_WCT::IsBad(int s, uint32_t block) const {
    const uint32_t n = std::min(m_bad_blk_cnt[s], m_blk_bad_max);
    for (uint32_t k = 0; k < n; ++k)
        if (m_bad_blk_tbl_p[s][k].BlockNum == block) return true;
    return false;
}

// Both ends of the range are included.
uint32_t BBMgr_MTK_WCT::CountBad(int s, uint32_t lo, uint32_t hi) const {
    const uint32_t n = std::min(m_bad_blk_cnt[s], m_blk_bad_max);
    uint32_t c = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t b = m_bad_blk_tbl_p[s][k].BlockNum;
        if (b >= lo && b <= hi) ++c;
    }
    return c;
}

// Takes one socket out through its bit in the mask, e.g. s = 2 gives 4. A false result means the
// error was not accepted, and callers then fail the whole run instead of the one socket.
bool BBMgr_MTK_WCT::FailSocket(int s, const char* line) {
    m_flashapi_p->Post2EvtLog(line);
    return m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) != 0;
}

// Returns false when the walk ends past the device; phys must not be used then.
bool BBMgr_MTK_WCT::Skip(int s, uint32_t logical, uint32_t start, uint32_t& phys) const {
    phys = SkipWalk(s, logical, start);
    return phys < m_dev_blocks;
}

// Returns true on failure. The bad-block lists are checked first, since the maps are built from
// them, and the ex-header page follows only once the maps exist. A socket that was failed on its
// own does not stop the others.
bool BBMgr_MTK_WCT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    int result = 0;
    char line[128];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const unsigned sock = unsigned(SocketNumChange(uint32_t(i + 1)));
        if (m_bad_blk_cnt[i] > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n",
                          unsigned(m_bad_blk_cnt[i]), sock, unsigned(m_blk_bad_max));
            if (!FailSocket(i, line)) result = 1;
        } else if (m_fs_present && Format() != 1) {
            const uint32_t count = CountBad(i, m_FS_Start_P, m_FS_Start_P + m_FS_blocks);
            // The room left for bad blocks is what the regions can hold minus the logical blocks.
            // It is signed because too few regions make it negative, and then even a count of zero
            // is refused.
            const int64_t allowed = int64_t(kRegionCapacity) * m_region_num - int64_t(m_logical_blk_num);
            if (int64_t(count) > allowed) {
                std::snprintf(line, sizeof line,
                              "Found too many bad blocks in FS area: %u, on DUT%u, max allowed is %d \n",
                              unsigned(count), sock, int(allowed));
                if (!FailSocket(i, line)) result = 1;
            }
        }
    }
    if (result) return true;
    if ((Fmd5() ? FMD5MapBlocks() : FMD4MapBlocks()) != 0) return true;
    if (Format() == 1) AfterMapsBuilt();
    return false;
}

void BBMgr_MTK_WCT::AfterMapsBuilt() { MakeExHeaderPage(); }

// ---- FMD 4 ------------------------------------------------------------------------

int BBMgr_MTK_WCT::FMD4MapBlocks() {
    bool refused = false;
    if (m_fs_present && Format() == 1) {
        // The ex-header layout keeps its file system in partitions, which FMD 4 cannot place.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // Leaves each entry at 0xFFFFFFFF, which means unmapped.
            std::memset(m_dwBlockMap[s], 0xFF, 4 * m_dev_blocks);
            if (!FailSocket(s, "Format 3 does not use FMD4x \n")) refused = true;
        }
        return refused ? 1 : 0;
    }
    // The returned bool is not needed here: a failed socket is reported inside, and only a refused
    // report reaches the caller through refused.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) FMD4MapSocket(s, refused);
    return refused ? 1 : 0;
}

// Builds one socket's map in three steps: blocks placed by skipping bad ones, partitions placed
// one after another, then the file-system regions. Each step relies on the highest block taken so
// far, so the order matters. A false return leaves the map partly filled.
bool BBMgr_MTK_WCT::FMD4MapSocket(int s, bool& refused) {
    uint32_t* map = m_dwBlockMap[s];
    std::memset(map, 0xFF, 4 * m_dev_blocks);
    const unsigned sock = unsigned(SocketNumChange(uint32_t(s + 1)));
    char line[128];
    auto fail = [&](const char* text) {
        if (!FailSocket(s, text)) refused = true;
        return false;
    };
    // A block the program walk never takes that finds no room stays unmapped.
    auto noRoom = [&](uint32_t block) {
        // Returns true when the block can stay unmapped, so the caller carries on, and false once
        // the socket has been failed.
        if (block >= NumBlocksProgGet() || !m_flashapi_p->BlockUsageGet(1, block)) return true;
        std::snprintf(line, sizeof line, "Found too many bad blocks: no good block left for block %u, on DUT%u \n",
                      unsigned(block), sock);
        return fail(line);
    };

    const uint32_t start0 = PartStart(0);
    const uint32_t n = m_num_code_partitions;
    // The flag any tells "nothing placed yet" from a highest block of 0.
    uint32_t highest = 0;
    bool any = false;
    auto place = [&](uint32_t block, uint32_t phys) {
        map[block] = phys;
        if (!any || phys > highest) highest = phys;
        any = true;
    };

    // The skipped stretch from partition 0, then partitions placed one after another.
    uint32_t q = n;
    uint32_t skipEnd = m_FS_Start_L;
    if (Format() == 2 || Format() == 1) {
        // The first partition from here on with a block limit ends the skipped stretch. If none
        // has one, q stays n, the stretch runs up to m_FS_Start_L and the partition loop below
        // does nothing.
        const uint32_t from = Format() == 2 ? 2 : 4;
        for (uint32_t p = from; p < n; ++p)
            if (m_dwPartitionMaxblocks[p]) {
                q = p;
                break;
            }
        if (q < n) skipEnd = PartStart(int(q));
    }
    if (start0 != 0xFFFFFFFFu) {
        for (uint32_t b = start0; b < skipEnd && b < m_dev_blocks; ++b) {
            uint32_t k = b - start0;
            // With start0 = 0 and partition 3 at block 20, block 19 asks for k = 19 and block 20
            // for k = 25.
            if (Format() == 1 && n > 3 && b >= PartStart(3)) k += 5;  // five spare good blocks before partition 3
            uint32_t phys;
            if (!Skip(s, k, 0, phys)) {
                if (!noRoom(b)) return false;
                continue;
            }
            place(b, phys);
        }
    }
    for (uint32_t p = q; p < n && p > 0; ++p) {
        const uint32_t prev = p - 1;
        const uint32_t prevFirst = map[PartStart(int(prev))];
        // A partition with a limit keeps its full span however many bad blocks it met: first block
        // 100 and limit 50 start the next one at 150. Without a limit the next one follows the
        // highest block used.
        uint32_t cand = m_dwPartitionMaxblocks[prev] ? prevFirst + m_dwPartitionMaxblocks[prev] : highest + 1;
        for (uint32_t k = 0; k < m_dwPartitionSize[p]; ++k) {
            while (cand < m_dev_blocks && IsBad(s, cand)) ++cand;
            if (cand >= m_dev_blocks) {
                if (!noRoom(PartStart(int(p)) + k)) return false;
                // Goes on instead of stopping, because each remaining block has to be checked for
                // whether it is programmed at all.
                continue;
            }
            // Stepping past the block just taken keeps two logical blocks from sharing it.
            place(PartStart(int(p)) + k, cand++);
        }
    }

    if (!m_fs_present) return true;
    // The file system has a fixed physical start, so code pushed up by bad blocks must end below
    // it; reaching that very block already fails.
    if (any && m_FS_Start_P <= highest) {
        std::snprintf(line, sizeof line, "FS Image start after %u, on DUT%u, currently %u \n", unsigned(m_FS_Start_P),
                      sock, unsigned(highest));
        return fail(line);
    }

    // The block positions come from the image's own table, whose entries start 4 bytes after
    // m_map_table_offset.
    std::vector<uint32_t> positions(m_logical_blk_num);
    const uint64_t table = uint64_t(m_map_table_offset) + 4;
    for (uint32_t i = 0; i < m_logical_blk_num; ++i) positions[i] = GetPhyBlkForFS(table, i);
    const mtk::RegionArea area{m_FS_Start_P, m_region_num, m_FS_Start_L, m_FS_Start_L + m_logical_blk_num,
                               m_dev_blocks};
    // MapRegions reaches this socket's bad-block list only through the three callbacks. It gets
    // the map and the socket's per-region counts as its output arrays.
    const mtk::RegionResult res = mtk::MapRegions(
        area, positions, [&](uint32_t l, uint32_t st) { return SkipWalk(s, l, st); },
        [&](uint32_t b) { return IsBad(s, b); }, [&](uint32_t lo, uint32_t hi) { return CountBad(s, lo, hi); }, map,
        m_BadBlksInRegion[s].data());
    if (res.status == mtk::RegionResult::kBeyondCapacity) {
        std::snprintf(line, sizeof line, "FS map entry %u (%u) exceeds the FS area capacity, on DUT%u \n",
                      unsigned(res.block), unsigned(res.value), sock);
        return fail(line);
    }
    // Running out of room is only an error if the block is to be programmed, the same rule as for
    // code.
    if (res.status == mtk::RegionResult::kNoRoom) return noRoom(res.block);
    return true;
}

// ---- FMD 5 ------------------------------------------------------------------------

int BBMgr_MTK_WCT::FMD5MapBlocks() {
    bool refused = false;
    // Every socket is tried even after one was refused, so each gets its own log line.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) FMD5MapSocket(s, refused);
    return refused ? 1 : 0;
}

// Partition 0 is placed by skipping bad blocks; later partitions take good blocks in the order of
// the image's map table. The table index used is stored beside each block from partition 1 on,
// while partition 0 keeps 0xFFFFFFFF there.
bool BBMgr_MTK_WCT::FMD5MapSocket(int s, bool& refused) {
    uint32_t* map = m_dwBlockMap[s];
    uint32_t* index = m_dwMapTableIndex[s];
    std::memset(map, 0xFF, 4 * m_dev_blocks);
    std::memset(index, 0xFF, 4 * m_dev_blocks);
    const unsigned sock = unsigned(SocketNumChange(uint32_t(s + 1)));
    char line[128];
    auto fail = [&](const char* text) {
        if (!FailSocket(s, text)) refused = true;
        return false;
    };

    const uint32_t start0 = PartStart(0);
    uint32_t last0 = 0;
    for (uint32_t k = 0; k < m_dwPartitionSize[0]; ++k) {
        uint32_t phys;
        if (!Skip(s, k, 0, phys)) {
            // A block that will not be programmed may stay unmapped.
            if (start0 + k >= NumBlocksProgGet() || !m_flashapi_p->BlockUsageGet(1, start0 + k)) continue;
            std::snprintf(line, sizeof line, "Found too many bad blocks: no good block left for block %u, on DUT%u \n",
                          unsigned(start0 + k), sock);
            return fail(line);
        }
        // last0 ends as the physical block of the last one placed, the key for the table search
        // below.
        map[start0 + k] = last0 = phys;
    }

    // The table's code entries continue after the one of partition 0's last block.
    // The search stops at the device's block count: a table longer than that
    // cannot describe this device.
    uint32_t idx = 0;
    if (m_num_code_partitions > 1) {
        while (idx < m_dev_blocks && GetBlkDataInFile(idx) != last0) ++idx;
        if (idx >= m_dev_blocks) {
            std::snprintf(line, sizeof line, "Map table holds no entry for block %u, on DUT%u \n", unsigned(last0),
                          sock);
            return fail(line);
        }
        // Steps past the matching entry, so that partition 1 does not take partition 0's last
        // block again.
        ++idx;
    }
    std::vector<uint32_t> firstIdx(m_num_code_partitions, 0);
    for (uint32_t p = 1; p < m_num_code_partitions; ++p) {
        const uint32_t prev = p - 1;
        // A limit counts table entries from the partition's first good one: first entry 9 with
        // limit 10 starts the next partition at 19. Partition 1 is left out, as it continues from
        // the search above.
        if (p >= 2 && m_dwPartitionMaxblocks[prev]) idx = firstIdx[prev] + m_dwPartitionMaxblocks[prev];
        // Skips five table entries before the partition that begins where partition 3 starts,
        // matching the five spare blocks in FMD4MapSocket.
        if (m_num_code_partitions > 3 && PartStart(int(prev)) + m_dwPartitionSize[prev] == PartStart(3)) idx += 5;
        firstIdx[p] = idx;
        for (uint32_t k = 0; k < m_dwPartitionSize[p]; ++k) {
            uint32_t phys;
            for (;;) {
                if (idx >= m_dev_blocks) {
                    std::snprintf(line, sizeof line, "Map table runs out of good blocks for partition %u, on DUT%u \n",
                                  unsigned(p), sock);
                    return fail(line);
                }
                phys = GetBlkDataInFile(idx);
                // A wrong entry is a fault of the image, not of the device, so it is raised as an
                // error instead of failing the socket. The check comes before IsBad and the map
                // use the number.
                if (phys >= m_dev_blocks) {
                    std::snprintf(line, sizeof line, "Image Error: map table entry %u names block %u beyond the device.",
                                  unsigned(idx), unsigned(phys));
                    Raise(553, __LINE__, kFile, line);
                    return false;
                }
                if (!IsBad(s, phys)) break;
                ++idx;
            }
            // Moves the start to the first good entry, so bad blocks ahead of it do not use up the
            // partition's limit.
            if (k == 0) firstIdx[p] = idx;
            map[PartStart(int(p)) + k] = phys;
            index[PartStart(int(p)) + k] = idx++;
        }
    }
    if (!m_fs_present) return true;
    return FMD5MapFileSystem(s, refused);
}

// Notes one replacement: data block index of a region now uses the reserve at pos within its
// group. The position is stored twice, once plus one, so pos 3 writes 4 and then 3. Bytes not set
// here keep what the buffer held.
void BBMgr_MTK_WCT::AddRemapRecord(int s, uint32_t region, uint32_t index, uint32_t group, uint32_t pos) {
    if (m_remap_rec_cnt[s] >= m_blk_bad_max) return;  // one record per bad block: cannot overflow a sound list
    uint8_t* r = m_fs_remap_rec[s] + kRemapRecordBytes * m_remap_rec_cnt[s]++;
    r[0] = uint8_t(region);
    le::Store16(r + 2, uint16_t(index));
    r[4] = uint8_t(group);
    le::Store16(r + 6, uint16_t(pos + 1));
    le::Store16(r + 8, uint16_t(pos));
}

// Maps each region from the block list in its header. Bad data blocks are replaced by reserves of
// the same group, and each replacement is recorded. A region's logical blocks are lead_blocks, one
// remap block, then the data blocks.
bool BBMgr_MTK_WCT::FMD5MapFileSystem(int s, bool& refused) {
    uint32_t* map = m_dwBlockMap[s];
    const unsigned sock = unsigned(SocketNumChange(uint32_t(s + 1)));
    char line[128];
    auto fail = [&](const char* text) {
        if (!FailSocket(s, text)) refused = true;
        return false;
    };
    // If not cleared here, new records are added behind those of earlier calls.
    if (m_clear_remap_on_map) {
        std::memset(m_fs_remap_rec[s], 0xFF, kRemapRecordBytes * m_blk_bad_max);
        m_remap_rec_cnt[s] = 0;
    }

    uint32_t region = 0;
    bool first = true;
    for (const Disk& d : FsDisks()) {
        if (d.start == 0xFFFFFFFFu) continue;
        // The region number runs on across the disks; it is not reset for each one.
        for (uint64_t p = 0; p < d.size; ++region) {
            const uint32_t block = uint32_t(d.start + p);
            if (block >= m_dev_blocks) break;
            const RegionHeader h = ReadRegionHeader(block);
            std::vector<uint8_t> raw(4ull * h.list_entries);
            ReadStream(BlockImageOffset(block) + kRegionHeaderBytes, raw.data(), uint32_t(raw.size()));
            // Each entry packs the block in the upper 24 bits and the group in the low 8:
            // 0x00012C03 is block 300, group 3.
            auto entryBlock = [&](uint32_t j) { return le::Load32(&raw[4 * j]) >> 8; };
            auto entryGroup = [&](uint32_t j) { return le::Load32(&raw[4 * j]) & 0xFFu; };
            // The whole list is checked before use, reserves included, so the loops below can take
            // any entry without a range test.
            for (uint32_t j = 0; j < h.list_entries; ++j)
                if (entryBlock(j) >= m_dev_blocks) {
                    std::snprintf(line, sizeof line, "Image Error: region list of block %u names block %u beyond the device.",
                                  unsigned(block), unsigned(entryBlock(j)));
                    Raise(553, __LINE__, kFile, line);
                    return false;
                }
            // One cursor per possible group value, all starting at the first reserve. A cursor
            // only moves forward, so no reserve entry is handed out twice.
            std::vector<uint32_t> reserve(256, h.first_reserve);
            const uint64_t dataStart = uint64_t(block) + h.lead_blocks + 1;
            for (uint32_t k = 0; k < h.data_blocks; ++k) {
                const uint64_t logical = dataStart + k;
                uint32_t phys = entryBlock(k);
                const uint32_t g = entryGroup(k);
                // Loops because a reserve can be bad itself; each one tried gets its own record,
                // the bad ones too.
                while (IsBad(s, phys)) {
                    uint32_t& j = reserve[g];
                    while (j < h.list_entries && entryGroup(j) != g) ++j;
                    if (j >= h.list_entries) {
                        std::snprintf(line, sizeof line,
                                      "Found too many bad blocks on DUT%u, Can not allocate FS reserve block \n", sock);
                        return fail(line);
                    }
                    phys = entryBlock(j);
                    // Dividing by the number of groups turns the list index into a position within
                    // the group: entry 42 with 4 groups gives 10.
                    AddRemapRecord(s, region, k, g, j / h.groups);
                    ++j;
                }
                // Only the first data block of the first region is compared with the required
                // physical start, after any replacement.
                if (first && k == 0) {
                    first = false;
                    if (phys < m_FS_Start_P) {
                        std::snprintf(line, sizeof line, "FS Image start after %u, on DUT%u, currently %u \n",
                                      unsigned(m_FS_Start_P), sock, unsigned(phys));
                        return fail(line);
                    }
                }
                if (logical < m_dev_blocks) map[logical] = phys;
            }
            // The remap block comes from the end of the list, above the reserves group 0 used.
            for (uint32_t j = h.list_entries; j-- > 0;) {
                // The cursor of group 0 points just past its last used reserve. With 100 entries
                // and the cursor at 82, the search covers 99 down to 83.
                if (j <= reserve[0]) {
                    std::snprintf(line, sizeof line,
                                  "Found too many bad blocks on DUT%u, Can not allocate FS remap block \n", sock);
                    if (!FailSocket(s, line)) refused = true;
                    // Leaves only the search: unlike a data block without a reserve, this lets the
                    // remaining regions still be mapped.
                    break;
                }
                // The remap block has to be a good block of group 0.
                if (entryGroup(j) != 0 || IsBad(s, entryBlock(j))) continue;
                const uint64_t remap = uint64_t(block) + h.lead_blocks;
                if (remap < m_dev_blocks) map[remap] = entryBlock(j);
                break;
            }
            // Moves to the next region header; the 1 is the remap block, which also guarantees
            // progress when both counts are zero.
            p += uint64_t(h.lead_blocks) + h.data_blocks + 1;
        }
    }
    return true;
}
