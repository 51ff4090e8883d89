/*
 * Computes the Hamming codes of a table page and does the partition work of the i.MX schemes. A
 * scheme first reads and orders its partitions, which sets m_max_partitions; flagging, mapping and
 * logging all run up to that bound. The factory scan starts with InitialHandle, RecordTable then
 * gathers bad blocks in the info buffer, and GetBadBlockInfo hands that buffer over. Once the
 * bad-block lists are known, MapImx builds one block map per socket, and LogPartitionTables prints
 * the counts and map entries it left behind.
 */
#include "bbm/qualcomm/imx_bbt.h"

#include <cstdio>
#include <cstring>

#include "bbm/ecc/hamming_ecc.h"
#include "bbm/qualcomm/bb_mark_tables.h"
#include "glue/LM_Phapi.h"

namespace imx_bbt {

namespace {

// Folds the byte onto its lowest bit by XOR, so the result is 1 for an odd number of set bits:
// 0x07 becomes 0x07, 0x06, then 0x05, whose bit 0 is 1.
int Parity8(uint8_t x) {
    x ^= uint8_t(x >> 4);
    x ^= uint8_t(x >> 2);
    x ^= uint8_t(x >> 1);
    return x & 1;
}

// The six column parities, complemented, as bits 0..5.
uint32_t Columns(uint8_t column) {
    static const uint8_t kMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    uint32_t v = 0;
    // Bit c is 1 when the masked bits have even parity, so a column byte of 0 gives 0x3F.
    for (int c = 0; c < 6; ++c) v |= uint32_t(1 ^ Parity8(uint8_t(column & kMasks[c]))) << c;
    return v;
}

// Complements the parity so that data of all zero bytes yields a code of all ones. EccV1 must not
// use this helper, because it inverts its whole result at the end.
uint32_t Line(const AddressParity& ap, int k, int half) { return uint32_t(1 ^ LineParity(ap, k, half)); }

}  // namespace

uint32_t make_ecc_512byte(const uint8_t* data512) {
    const AddressParity ap = AddressParityOf(data512, 512);
    uint32_t v = 0;
    // Address bit k fills bits 2(k-1) and 2(k-1)+1, the half for k = 0 first: k = 1 goes to bits 0
    // and 1, k = 8 to bits 14 and 15. Address bit 0 is left out of the loop because its pair sits
    // above the columns.
    for (int k = 1; k <= 8; ++k) v |= (Line(ap, k, 0) | Line(ap, k, 1) << 1) << (2 * (k - 1));
    v |= Columns(ap.column) << 16;
    v |= Line(ap, 0, 0) << 22 | Line(ap, 0, 1) << 23;
    return v;
}

uint32_t make_ecc_3byte(const uint8_t* data3) {
    const AddressParity ap = AddressParityOf(data3, 3);
    // Three bytes need only address bits 0 and 1, hence two line pairs around the six column bits.
    return Line(ap, 1, 0) | Line(ap, 1, 1) << 1 | Columns(ap.column) << 2 | Line(ap, 0, 0) << 8 |
           Line(ap, 0, 1) << 9;
}

void EccV1(const uint8_t* data512, uint8_t* ecc4) {
    const AddressParity ap = AddressParityOf(data512, 512);
    const uint8_t x = ap.column;
    // Parities are gathered uncomplemented here, the even halves in e and the odd halves in o, 12
    // bits each.
    uint32_t e = uint32_t(Parity8(x & 0x55)) | uint32_t(Parity8(x & 0x33)) << 1 | uint32_t(Parity8(x & 0x0F)) << 2;
    uint32_t o = uint32_t(Parity8(x & 0xAA)) | uint32_t(Parity8(x & 0xCC)) << 1 | uint32_t(Parity8(x & 0xF0)) << 2;
    for (int k = 0; k <= 8; ++k) {
        e |= uint32_t(LineParity(ap, k, 0)) << (k + 3);
        o |= uint32_t(LineParity(ap, k, 1)) << (k + 3);
    }
    // The inversion also sets the four unused top bits of bytes 0 and 2. Zero data gives FF FF FF
    // FF; with only bit 0 of byte 0 set, e is 0xFFF and o is 0, which gives FF FF F0 00.
    ecc4[0] = uint8_t(~(o >> 8));
    ecc4[1] = uint8_t(~o);
    ecc4[2] = uint8_t(~(e >> 8));
    ecc4[3] = uint8_t(~e);
}

}  // namespace imx_bbt

namespace {

void Log(FlashProgAPI* api, const char* text) {
    if (api) api->Post2EvtLog(text);
}

uint32_t UserSocket(int s) { return BadBlockMgr::SocketNumChange(uint32_t(s) + 1); }

}  // namespace

ImxTablePartitions::ImxTablePartitions() = default;

bool ImxTablePartitions::ReadOrderedPartitions(BadBlockMgr& mgr, FlashProgAPI* api, const Style& st,
                                               uint32_t devBlocks) {
    if (!ReadPartitions(mgr, api, st.file, devBlocks)) return false;
    for (int p = 0; p < kPartitions; ++p) {
        const uint32_t start = m_part_start[p], end = m_part_end[p];
        // Skips the checks of this partition only; the next one is still compared with this end.
        if (st.imx35 && end == kUnused) continue;
        if (end < start) {
            RaiseError(api, 553, __LINE__, st.file, "Partition Start address exceeds end address.");
            return false;
        }
        if (st.imx35 && m_part_size[p] < m_part_len[p]) {
            RaiseError(api, 553, __LINE__, st.file, "Partition length exceeds partition size.");
            return false;
        }
        // Touching counts as overlap: after an end of 99 the next start must be at least 100. An
        // end of 0xFFFFFFFF before a used partition is refused here too, so no unused gap may
        // precede a used one.
        if (p > 0 && start != kUnused && m_part_end[p - 1] >= start) {
            RaiseError(api, 553, __LINE__, st.file, "Partition overlap.");
            return false;
        }
    }
    // One more than the index of the last used partition, not a count of used ones. Loops bounded
    // by it still have to skip unused entries.
    m_max_partitions = 0;
    for (int p = 0; p < kPartitions; ++p)
        if (m_part_start[p] != kUnused) m_max_partitions = uint32_t(p) + 1;
    return true;
}

void ImxTablePartitions::FlagPartitionBlocks(FlashProgAPI* api, uint32_t devBlocks, uint32_t fromStart,
                                             bool lastFromEnd) {
    if (!api) return;
    // Everything is cleared first, so a block outside the partitions' data lengths stays
    // unprogrammed.
    for (uint32_t b = 0; b < devBlocks; ++b) api->BlockUsageSet(1, b, 0);
    // Blocks past the device get no flag, whatever a length says.
    for (uint32_t p = 0; p < m_max_partitions && p < fromStart; ++p) {
        if (m_part_start[p] == kUnused) continue;
        // The sum is taken in 64 bits, as start plus length could wrap in 32 bits and end the loop
        // early.
        for (uint64_t b = m_part_start[p]; b < uint64_t(m_part_start[p]) + m_part_len[p] && b < devBlocks; ++b)
            api->BlockUsageSet(1, uint32_t(b), 1);
    }
    if (lastFromEnd && m_max_partitions > 0) {
        const uint32_t p = m_max_partitions - 1;
        // Down from End, from the last block of the device on.
        const uint64_t end = m_part_end[p];
        // Blocks past the device use up Length without getting a flag. With 1024 blocks, End 1025
        // and Length 4, first is 2 and only blocks 1023 and 1022 are flagged.
        const uint64_t first = devBlocks && end >= devBlocks ? end - (devBlocks - 1) : 0;
        for (uint64_t j = first; devBlocks && j < m_part_len[p] && j <= end; ++j)
            api->BlockUsageSet(1, uint32_t(end - j), 1);
    }
    api->BlockUsageCommit();
}

bool ImxTablePartitions::GetTableBuffers(FlashProgAPI* api, const Style& st, uint32_t pageBytes,
                                         uint32_t devBlocks, const char* refusal) {
    if (!api) return false;
    for (uint8_t*& p : m_bbt_page_p) {
        // Buffers from an earlier call are kept. After a refusal those already obtained stay in
        // their members until FreeTableBuffers releases them.
        if (!p) p = static_cast<uint8_t*>(api->HostBufGet(pageBytes));
        if (!p) {
            RaiseError(api, 553, __LINE__, st.file, refusal);
            return false;
        }
    }
    if (!m_bbt_info_p) m_bbt_info_p = static_cast<uint8_t*>(api->HostBufGet(devBlocks));
    if (!m_bbt_info_p) {
        RaiseError(api, 553, __LINE__, st.file, refusal);
        return false;
    }
    // One byte per device block, in which RecordTable sets bit s for socket s; it must start at
    // zero because the bits are only ever ORed in.
    std::memset(m_bbt_info_p, 0, devBlocks);
    return true;
}

bool ImxTablePartitions::BuildImxMarkTable(FlashProgAPI* api, const Style& st, uint32_t wordSize,
                                           uint32_t mainWords) {
    // A table that already exists is kept, so changed settings take effect only after it has been
    // released.
    if (m_special_bb_mark_p || !api) return true;
    if (wordSize != 1 && wordSize != 2) {
        RaiseError(api, 553, __LINE__, st.file, st.width_msg);
        return false;
    }
    uint16_t* t = static_cast<uint16_t*>(api->HostBufGet(mark_table::kNfcEntries * 2));
    if (!t) return true;  // no descriptor: the factory marks are read the default way
    mark_table::QmpSettings s{0, 0, 0};
    api->SFValueGet("Special BB Mark Valid", &s.valid);
    api->SFValueGet("Bad Block Marker Offset", &s.offset);
    api->SFValueGet("Bad Block Mark Masks", &s.masks);
    if (mark_table::FillQmp(t, mark_table::kNfcEntries, wordSize, mainWords, s) != mark_table::Fault::None) {
        // The buffer is released before the error because m_special_bb_mark_p has not taken it
        // over yet and nothing else would free it.
        api->HostBufFree(t);
        RaiseError(api, 553, __LINE__, st.file, "Invalid setting for \"Bad Block Marker Offset\"");
        return false;
    }
    // A small-page 8-bit device carries its factory mark in byte 5 only.
    if (wordSize == 1 && mainWords == 512 && !(s.valid && s.offset == 0)) t[0] = mark_table::kIgnore;
    m_special_bb_mark_p = t;
    return true;
}

// The pointers are nulled after release, so a second call frees nothing twice and GetTableBuffers
// can obtain them anew.
void ImxTablePartitions::FreeTableBuffers(FlashProgAPI* api) {
    FreeHostBuffers(api);
    for (uint8_t*& p : m_bbt_page_p) {
        if (p && api) api->HostBufFree(p);
        p = nullptr;
    }
    if (m_bbt_info_p && api) api->HostBufFree(m_bbt_info_p);
    m_bbt_info_p = nullptr;
}

bool ImxTablePartitions::MapImx(const partition_walk::Reporter& r, BadBlockMgr::BadBlkTable* const lists[4],
                                const uint32_t counts[4], uint32_t walked, bool mirror) {
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_blk_map_p[s];
        if (!map) continue;
        // The identity is the base on which the partitions are overlaid; blocks outside every
        // partition keep mapping to themselves.
        for (uint32_t b = 0; b < r.dev_blocks; ++b) map[b] = b;
        for (uint32_t& c : m_part_bad_cnt[s]) c = 0;
        for (uint32_t p = 0; p < m_max_partitions; ++p) {
            if (m_part_start[p] == kUnused) continue;
            if (p < walked) {
                // The last three fields make the walk cover the partition from its own start to
                // its own end.
                const partition_walk::Partition part{p, m_part_start[p], m_part_end[p], m_part_len[p],
                                                     m_part_start[p], m_part_end[p], m_part_start[p]};
                if (!partition_walk::MapPartition(r, s, lists[s], counts[s], part, map, &m_part_bad_cnt[s][p]))
                    return false;
            } else if (p + 1 == m_max_partitions) {
                // Reached only when `walked` leaves the last partition out; with `walked` equal to
                // m_max_partitions that partition takes the branch above.
                if (!MapTableBlock(r, s, lists[s], counts[s], int(p), mirror)) return false;
            }
        }
    }
    return true;
}

bool ImxTablePartitions::MapTableBlock(const partition_walk::Reporter& r, int socket,
                                       const BadBlockMgr::BadBlkTable* list, uint32_t count, int p, bool mirror) {
    const uint32_t start = m_part_start[p], end = m_part_end[p];
    // Counted and checked as every partition; nothing is walked.
    const partition_walk::Partition part{uint32_t(p), start, end, m_part_len[p], 1, 0, start};
    uint32_t* map = m_blk_map_p[socket];
    uint32_t& bad = m_part_bad_cnt[socket][p];
    if (!partition_walk::MapPartition(r, socket, list, count, part, map, &bad)) return false;
    if (!list) count = 0;

    bool found = false;
    uint32_t block = end;
    // The comparison is signed, so an End of 0xFFFFFFFF counts as -1 and finds no block. An area
    // whose End equals its Start finds none either.
    if (int32_t(end) > int32_t(start)) {
        // The table goes into the highest good block of the area; listed
        // blocks above the area do not stop the search.
        uint32_t k = count;
        while (k > 0 && list[k - 1].BlockNum > block) --k;
        // Relies on the list ascending by block number. With End 1023 and blocks 1000, 1022 and
        // 1023 listed, the search passes 1023 and 1022 and stops at 1021.
        while (k > 0 && block >= start && list[k - 1].BlockNum == block) {
            --k;
            --block;
        }
        // With Start 0 and every block bad, the step below block 0 wraps to a huge number that
        // passes the first test; the second one catches it.
        found = block >= start && block != partition_walk::kUnmapped;
    }
    // The mirror must neither share the table's block nor sit on a bad one.
    const uint32_t mirrorLogical = r.dev_blocks - 2;
    uint32_t mirrorBlock = mirrorLogical;
    const bool placeMirror = found && mirror && r.dev_blocks >= 2 && mirrorLogical >= start && mirrorLogical <= end;
    if (placeMirror) {
        mirrorBlock = block;
        // Steps down before testing, so the mirror never lands on the table's own block. On 1024
        // blocks with area 1020 to 1023 and 1022 bad, the table stays at 1023 and logical 1022
        // goes to 1021.
        do {
            --mirrorBlock;
        } while (mirrorBlock >= start && mirrorBlock != partition_walk::kUnmapped &&
                 partition_walk::CountListed(list, count, mirrorBlock, mirrorBlock));
        found = mirrorBlock >= start && mirrorBlock != partition_walk::kUnmapped;
    }
    char msg[100];
    // A shortage, of the table or of its mirror, fails this socket alone. Returning true lets
    // MapImx go on with the others, and this map keeps its identity entries for both tables.
    if (!found) {
        std::snprintf(msg, sizeof msg, "Too many bad (%d) blocks in partition %d on DUT%d", int(bad), p,
                      int(UserSocket(socket)));
        Log(r.api, msg);
        if (r.api) r.api->DUTErrorSet(6, uint8_t(1u << socket), bad, 0x4444);
        return true;
    }
    // The logical number is always the last device block, even when the area ends lower.
    map[r.dev_blocks - 1] = block;
    if (placeMirror) map[mirrorLogical] = mirrorBlock;
    if (block != r.dev_blocks - 1) {
        std::snprintf(msg, sizeof msg, "Mapped socket: %d  BB/PP-table blocks to: %d ", int(UserSocket(socket)),
                      int(block));
        Log(r.api, msg);
    }
    return true;
}

// Forgets the previous scan's result. m_bbt_found_blk is left alone, so a caller that wants it
// cleared must do so itself.
int ImxTablePartitions::InitialHandle(uint32_t devBlocks) {
    m_bbt_found_idx = -1;
    if (m_bbt_info_p) std::memset(m_bbt_info_p, 0, devBlocks);
    return 1;
}

// On 1024 blocks, indexes 0 to 3 give blocks 1020 to 1023; 0 is returned for an index outside that
// range.
int ImxTablePartitions::TableQueryPage(int idx, uint32_t devBlocks, int& block, int& page) {
    if (idx < 0 || idx > 3 || devBlocks < 4) return 0;
    block = int(devBlocks - 4 + uint32_t(idx));
    page = 0;
    return 1;
}

bool ImxTablePartitions::RecordTable(int socket, const uint8_t* page, uint32_t pageBytes, uint32_t tableBytes,
                                     uint32_t devBlocks, uint32_t ownBlock, bool sector2) {
    bool own = false;
    if (!page || !m_bbt_info_p) return false;
    for (uint32_t j = 0; j < tableBytes && j < (devBlocks + 3) / 4; ++j) {
        // In the two-sector layout the first sector's 16 spare bytes lie between the bitmap
        // halves, so bitmap byte 512 is read at 528.
        const uint32_t at = sector2 && j >= 512 ? j + 16 : j;
        if (at >= pageBytes) break;
        const uint8_t byte = page[at];
        if (byte == 0xFF) continue;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t b = 4 * j + k;
            // Two zero bits mean bad, anything else good. Byte 0xF3 at j = 2 has bits 2 and 3
            // clear, which marks block 4 * 2 + 1 = 9. The second test drops padding entries behind
            // the last block.
            if (((byte >> (2 * k)) & 3u) != 0 || b >= devBlocks) continue;
            if (b == ownBlock) {
                own = true;
                continue;
            }
            m_bbt_info_p[b] = uint8_t(m_bbt_info_p[b] | (1u << socket));
        }
    }
    return own;
}

bool ImxTablePartitions::GetBadBlockInfo(FlashProgAPI* api, uint8_t* map, uint32_t devBlocks) {
    // Without a single table found the answer is false and `map` stays untouched.
    if (!map || m_bbt_found_idx == -1 || !m_bbt_info_p) return false;
    const uint16_t active = ::ActiveDUTMaskGet();
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        // At least one socket had a table, so an active socket whose found block is still 0 counts
        // as fresh and is failed.
        if (!(active & (1u << s)) || m_bbt_found_blk[s] != 0) continue;
        char msg[100];
        std::snprintf(msg, sizeof msg, "Fresh and Reprogram devices are mixed %x", unsigned(m_bbt_found_idx));
        Log(api, msg);
        if (api) api->DUTErrorSet(6, uint8_t(1u << s), 0x4242, 1);
    }
    // Copied even when sockets were failed above; `map` must hold devBlocks bytes.
    std::memcpy(map, m_bbt_info_p, devBlocks);
    return true;
}

void ImxTablePartitions::LogPartitionTables(FlashProgAPI* api, BadBlockMgr::BadBlkTable* const lists[4],
                                            const uint32_t counts[4], uint32_t devBlocks) {
    char msg[100];
    const uint16_t active = ::ActiveDUTMaskGet();
    for (int s = BadBlockMgr::MAX_SOCKET_NUM - 1; s >= 0; --s) {
        if (!(active & (1u << s))) continue;
        for (uint32_t p = 0; p < m_max_partitions; ++p) {
            // Printed before the unused check, so the heading appears even when partition 0 is not
            // used.
            if (p == 0) Log(api, "Skt P StartB EndB Size BB");
            if (m_part_start[p] == kUnused) continue;
            std::snprintf(msg, sizeof msg, "%3X %1X %4d %4d %4d %4d", unsigned(UserSocket(s)), unsigned(p),
                          int(m_part_start[p]), int(m_part_end[p]), int(m_part_len[p]),
                          int(m_part_bad_cnt[s][p]));
            Log(api, msg);
        }
    }
    for (int s = BadBlockMgr::MAX_SOCKET_NUM - 1; s >= 0; --s) {
        // This listing goes by list and map, not by the active mask.
        if (!lists[s] || !m_blk_map_p[s]) continue;
        for (uint32_t k = 0; k < counts[s]; ++k) {
            const uint32_t b = lists[s][k].BlockNum;
            // A listed block past the map has no entry to show.
            const uint32_t to = b < devBlocks ? m_blk_map_p[s][b] : partition_walk::kUnmapped;
            std::snprintf(msg, sizeof msg, "SKT:%d, Blocks mapped %d --> %d", int(UserSocket(s)), int(b), int(to));
            Log(api, msg);
        }
    }
}
