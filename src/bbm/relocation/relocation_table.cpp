#include "bbm/relocation/relocation_table.h"

#include <cstdio>
#include <cstring>

namespace reloc {

namespace {

// One 16-bit table value at its place in the page buffer.
void PutValue(uint8_t* p, uint32_t v, uint32_t wordSize) {
    const uint8_t lo = uint8_t(v), hi = uint8_t(v >> 8);
    if (wordSize == 2) {
        p[0] = hi;
        p[1] = lo;
    } else {
        p[0] = lo;
        p[1] = hi;
    }
}

}  // namespace

bool AllocateSocketBuffers(FlashProgAPI* api, uint32_t* (&replace)[kSockets], uint8_t* (&pages)[kSockets],
                           uint32_t entries, uint32_t pageBytes) {
    ReleaseSocketBuffers(api, replace, pages);
    if (!api) return false;
    const uint64_t replaceBytes = uint64_t(entries) * sizeof(uint32_t);
    if (replaceBytes > 0xFFFFFFFFu) return false;
    for (int i = 0; i < kSockets; ++i) {
        // At least one word, so that a pool of 0 blocks still gets a buffer.
        replace[i] = static_cast<uint32_t*>(api->HostBufGet(replaceBytes ? uint32_t(replaceBytes) : 4u));
        if (!replace[i]) return false;
        for (uint32_t j = 0; j < entries; ++j) replace[i][j] = kNoBlock;
        pages[i] = static_cast<uint8_t*>(api->HostBufGet(pageBytes));
        if (!pages[i]) return false;
        std::memset(pages[i], 0xFF, pageBytes);
    }
    return true;
}

bool ReadPoolSize(FlashProgAPI* api, const char* name, uint32_t devBlocks, uint32_t& count, char (&why)[kWhyBytes]) {
    uint32_t v = count;
    if (!api->SFValueGet(name, &v)) {
        std::snprintf(why, sizeof why, "Missed Special Feature '%s'", name);
        return false;
    }
    count = v;
    if (count > devBlocks) {
        std::snprintf(why, sizeof why, "the value of '%s' is over range!", name);
        return false;
    }
    return true;
}

bool ClaimPoolAndBuffers(FlashProgAPI* api, uint32_t devBlocks, uint32_t reserve, uint32_t* (&replace)[kSockets],
                         uint8_t* (&pages)[kSockets], uint32_t pageBytes) {
    for (uint32_t b = devBlocks - reserve; b < devBlocks; ++b) api->BlockUsageSet(1, b, 0);
    api->BlockUsageCommit();
    return AllocateSocketBuffers(api, replace, pages, reserve, pageBytes);
}

PageStart StartSchemePage(BadBlockMgr& scheme, uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode,
                          uint8_t** data, ImagePageInfo& info, uint32_t progBlocks, uint32_t pagesPerBlock) {
    mode = BadBlockMgr::DATA_FROM_IMAGE;
    if (!data) return kPageNoData;
    for (int i = 0; i < kSockets; ++i) data[i] = nullptr;
    if (block >= progBlocks || page >= pagesPerBlock) return kPageOutside;
    scheme.BadBlockMgr::PageDataGet(block, page, mode, data, info);
    return kPageServed;
}

void BasePageForRead(BadBlockMgr& scheme, uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
    uint8_t* pages[kSockets] = {};
    scheme.BadBlockMgr::PageDataGet(block, page, mode, pages, info);
    data = pages[0];
}

void ReleaseSocketBuffers(FlashProgAPI* api, uint32_t* (&replace)[kSockets], uint8_t* (&pages)[kSockets]) {
    for (int i = 0; i < kSockets; ++i) {
        if (replace[i] && api) api->HostBufFree(replace[i]);
        if (pages[i] && api) api->HostBufFree(pages[i]);
        replace[i] = nullptr;
        pages[i] = nullptr;
    }
}

uint32_t ListedIn(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint64_t lo, uint64_t hi) {
    uint32_t n = 0;
    for (uint32_t k = 0; k < count; ++k)
        if (list[k].BlockNum >= lo && list[k].BlockNum < hi) ++n;
    return n;
}

uint32_t RankOf(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t b) {
    return ListedIn(list, count, 0, uint64_t(b) + 1);
}

uint32_t CountDown(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t top, uint32_t k) {
    // Each step lowers r by the bad blocks newly passed, until none is: the
    // answer has exactly k good blocks from it to top - 1.
    int64_t r = int64_t(top) - int64_t(k);
    for (;;) {
        if (r < 0) return kNoBlock;
        const int64_t next = int64_t(top) - int64_t(k) - int64_t(ListedIn(list, count, uint64_t(r), top));
        if (next == r) return uint32_t(r);
        r = next;
    }
}

uint32_t CountUp(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t start, uint32_t k) {
    uint64_t r = uint64_t(start) + k - 1;
    for (;;) {
        if (r > 0xFFFFFFFEu) return kNoBlock;
        const uint64_t next = uint64_t(start) + k - 1 + ListedIn(list, count, start, r + 1);
        if (next == r) return uint32_t(r);
        r = next;
    }
}

void ReplaceDownward(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t top, uint32_t* replace) {
    for (uint32_t j = 0; j < count; ++j)
        replace[j] = CountDown(list, count, top, RankOf(list, count, list[j].BlockNum));
}

void ReplaceUpward(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t start, uint32_t* replace) {
    for (uint32_t j = 0; j < count; ++j)
        replace[j] = CountUp(list, count, start, RankOf(list, count, list[j].BlockNum));
}

void ReplaceByThemselves(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t entries, uint32_t* replace) {
    for (uint32_t j = 0; j < entries; ++j) replace[j] = j < count ? list[j].BlockNum : kNoBlock;
}

bool FailOverfullSocket(FlashProgAPI* api, int socket, uint32_t listed, uint32_t reserve) {
    char msg[100];
    std::snprintf(msg, sizeof msg, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(listed),
                  int(BadBlockMgr::SocketNumChange(uint32_t(socket) + 1)), int(reserve));
    api->Post2EvtLog(msg);
    return api->DUTErrorSet(6, uint8_t(1u << socket), 0, 1) == 0;
}

uint32_t MisplacedEntry(const BadBlockMgr::BadBlkTable* list, const uint32_t* replace, uint32_t count,
                        uint32_t progBlocks, uint32_t devBlocks) {
    for (uint32_t j = 0; j < count; ++j) {
        // Only a bad block that the job programs is translated.
        if (list[j].BlockNum >= progBlocks) continue;
        if (LandingOf(replace[j], progBlocks, devBlocks) != kLandsApart) return j;
    }
    return count;
}

bool FailMisplacedSocket(FlashProgAPI* api, int socket, const char* feature, uint32_t value, uint32_t bad,
                         uint32_t lands, Landing how) {
    char msg[200];
    const int n = int(BadBlockMgr::SocketNumChange(uint32_t(socket) + 1));
    if (how == kLandsPast)
        std::snprintf(msg, sizeof msg, "Bad block %u on DUT%d has no replacement on the device with '%s' = %u\n",
                      unsigned(bad), n, feature, unsigned(value));
    else
        std::snprintf(msg, sizeof msg,
                      "Bad block %u on DUT%d would be replaced by image block %u with '%s' = %u\n", unsigned(bad), n,
                      unsigned(lands), feature, unsigned(value));
    api->Post2EvtLog(msg);
    return api->DUTErrorSet(6, uint8_t(1u << socket), 0, 1) == 0;
}

SocketCheck CheckLandings(FlashProgAPI* api, int socket, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                          uint32_t entries, uint32_t* replace, uint32_t progBlocks, uint32_t devBlocks,
                          const char* feature, uint32_t value) {
    const uint32_t j = MisplacedEntry(list, replace, count, progBlocks, devBlocks);
    if (j == count) return kSocketServed;
    const uint32_t lands = replace[j];
    ReplaceByThemselves(list, count, entries, replace);
    return FailMisplacedSocket(api, socket, feature, value, list[j].BlockNum, lands,
                               LandingOf(lands, progBlocks, devBlocks))
               ? kFailureRefused
               : kSocketFailed;
}

void WriteTablePage(uint8_t* page, uint32_t pageBytes, uint32_t wordSize, const BadBlockMgr::BadBlkTable* list,
                    const uint32_t* replace, uint32_t count, uint32_t poolFrom) {
    std::memset(page, 0xFF, pageBytes);
    PutValue(page, 0x524E, wordSize);  // 'N' first on the device
    PutValue(page + 2, count, wordSize);
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t b = list[j].BlockNum;
        PutValue(page + 4 + 4 * j, b, wordSize);
        PutValue(page + 6 + 4 * j, b >= poolFrom ? 0xFFFFu : replace[j], wordSize);
    }
}

uint32_t Relocate(const BadBlockMgr::BadBlkTable* list, const uint32_t* replace, uint32_t count, uint32_t logical) {
    for (uint32_t j = 0; j < count; ++j)
        if (list[j].BlockNum == logical) return replace[j];
    return logical;
}

bool TranslateSockets(BadBlockMgr::BadBlkTable* const (&lists)[kSockets], const uint32_t (&counts)[kSockets],
                      uint32_t* const (&replace)[kSockets], uint32_t entries, uint32_t logical, uint32_t devBlocks,
                      uint32_t* phys) {
    for (int i = 0; i < kSockets; ++i) {
        const uint32_t n = counts[i] < entries ? counts[i] : entries;
        phys[i] = replace[i] && lists[i] ? Relocate(lists[i], replace[i], n, logical) : logical;
        if (phys[i] >= devBlocks) return false;
    }
    return true;
}

void CompleteTablePages(uint8_t* const (&pages)[kSockets], const uint8_t* image, uint32_t from, uint32_t pageBytes,
                        uint8_t** data) {
    for (int i = 0; i < kSockets; ++i) {
        if (from < pageBytes) std::memcpy(pages[i] + from, image + from, pageBytes - from);
        data[i] = pages[i];
    }
}

}  // namespace reloc
