// The relocation table of the Monahans-style schemes: each socket's bad
// blocks are relocated into a reserve pool, one replacement per listed bad
// block, and the pairs are written as the 'N','R' table into a page of its
// own.
//
// Table page (offsets in the page buffer, 16-bit values that the device holds
// little-endian):
//   0       'N', 'R'
//   2       n, the listed bad blocks of the socket
//   4 + 4j  entry j: bad block, then its replacement (low 16 bits each);
//           0xFFFF as the replacement of a bad block inside the pool
//   4 + 4n  0xFF up to the end of the table area (4N + 4 bytes)
// On an 8-bit device each value is stored low byte first; on a 16-bit device
// each value is one bus word, so the page buffer holds it high byte first.
// The rest of the page is the image's own page.
//
// The schemes keep, per socket, an array of N replacement blocks (entry j for
// entry j of the socket's list) and one page buffer, both host memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace reloc {

constexpr int kSockets = BadBlockMgr::MAX_SOCKET_NUM;
// A replacement that the counting could not find on the device.
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// Bytes of the table area for a pool of `reserve` blocks: 4N + 4.
inline uint64_t TableBytes(uint32_t reserve) { return 4 * uint64_t(reserve) + 4; }

// Gets, per socket, `entries` replacement words and one page of `pageBytes`
// from the host, after giving back any held before. False when the host had
// none left; what was got stays held (ReleaseSocketBuffers gives it back).
bool AllocateSocketBuffers(FlashProgAPI* api, uint32_t* (&replace)[kSockets], uint8_t* (&pages)[kSockets],
                           uint32_t entries, uint32_t pageBytes);
// Gives every held buffer back and clears the pointers.
void ReleaseSocketBuffers(FlashProgAPI* api, uint32_t* (&replace)[kSockets], uint8_t* (&pages)[kSockets]);
// Reads the required pool-size feature `name` into `count`. False, with the
// message for error 553 in `why` ("Missed Special Feature '<name>'", or "the
// value of '<name>' is over range!" past devBlocks, `count` then holding the
// value read), when the scheme cannot go on.
constexpr size_t kWhyBytes = 128;
bool ReadPoolSize(FlashProgAPI* api, const char* name, uint32_t devBlocks, uint32_t& count, char (&why)[kWhyBytes]);

// Marks the last `reserve` blocks of the device unused, commits the usage and
// then gets the socket buffers as AllocateSocketBuffers does (the same false).
bool ClaimPoolAndBuffers(FlashProgAPI* api, uint32_t devBlocks, uint32_t reserve, uint32_t* (&replace)[kSockets],
                         uint8_t* (&pages)[kSockets], uint32_t pageBytes);

// The common start of a table scheme's PageDataGet: mode from the image and
// every pointer null, then, for a page of the first `progBlocks` blocks, the
// base's page. kPageOutside asks the caller for error 40.
enum PageStart { kPageNoData, kPageOutside, kPageServed };
PageStart StartSchemePage(BadBlockMgr& scheme, uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode,
                          uint8_t** data, ImagePageInfo& info, uint32_t progBlocks, uint32_t pagesPerBlock);

// The read road of a scheme whose own pages are only programmed: the base's
// page straight from the image window (socket 0's pointer).
void BasePageForRead(BadBlockMgr& scheme, uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info);

// Listed blocks b with lo <= b < hi.
uint32_t ListedIn(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint64_t lo, uint64_t hi);
// Listed blocks at or below b: the rank of a listed block.
uint32_t RankOf(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t b);

// The k-th block (k from 1) not listed, counting downward from top - 1;
// kNoBlock when the count passes below block 0.
uint32_t CountDown(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t top, uint32_t k);
// The k-th block (k from 1) not listed, counting upward from start; kNoBlock
// when the count passes 32 bits.
uint32_t CountUp(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t start, uint32_t k);

// Replacement j of every entry of the list: the rank-th good block downward
// from `top` (the Monahans rule) or upward from `start`.
void ReplaceDownward(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t top, uint32_t* replace);
void ReplaceUpward(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t start, uint32_t* replace);

// A socket that may not take part: its listed blocks map to themselves, so
// that translating for it never ends the job of the others.
void ReplaceByThemselves(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t entries, uint32_t* replace);

// The "too many bad blocks" socket failure: event-log line and DUTErrorSet(6).
// True when the host refused the failure.
bool FailOverfullSocket(FlashProgAPI* api, int socket, uint32_t listed, uint32_t reserve);

// Where the data of a programmed bad block finally lands with a reserve area
// moved by a feature: kLandsPast past the device, kLandsOnImage on a block the
// image itself programs (below progBlocks), else kLandsApart.
enum Landing { kLandsApart, kLandsPast, kLandsOnImage };
inline Landing LandingOf(uint32_t lands, uint32_t progBlocks, uint32_t devBlocks) {
    if (lands >= devBlocks) return kLandsPast;
    return lands < progBlocks ? kLandsOnImage : kLandsApart;
}
// The first of the `count` entries whose bad block the job programs (below
// progBlocks) and whose replacement lands past the device or on an image
// block; `count` when there is none.
uint32_t MisplacedEntry(const BadBlockMgr::BadBlkTable* list, const uint32_t* replace, uint32_t count,
                        uint32_t progBlocks, uint32_t devBlocks);
// Fails the socket whose bad block `bad` would land on `lands`: an event-log
// line naming the feature and its value and both blocks, DUTErrorSet(6).
// True when the host refused the failure.
bool FailMisplacedSocket(FlashProgAPI* api, int socket, const char* feature, uint32_t value, uint32_t bad,
                         uint32_t lands, Landing how);

// The landing check of one socket whose replacements were just counted (one
// translation step each): when a bad block the job programs lands past the
// device or on an image block, the socket's blocks map to themselves and the
// socket fails (FailMisplacedSocket, naming `feature` and `value`).
enum SocketCheck { kSocketServed, kSocketFailed, kFailureRefused };
SocketCheck CheckLandings(FlashProgAPI* api, int socket, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                          uint32_t entries, uint32_t* replace, uint32_t progBlocks, uint32_t devBlocks,
                          const char* feature, uint32_t value);

// Writes the whole table page: 0xFF throughout, then magic, count and the
// `count` entries (count <= reserve). A bad block at or above `poolFrom` is
// written with the replacement 0xFFFF.
void WriteTablePage(uint8_t* page, uint32_t pageBytes, uint32_t wordSize, const BadBlockMgr::BadBlkTable* list,
                    const uint32_t* replace, uint32_t count, uint32_t poolFrom);

// The replacement of the first entry equal to `logical` among the first
// `count` entries, or `logical` itself.
uint32_t Relocate(const BadBlockMgr::BadBlkTable* list, const uint32_t* replace, uint32_t count, uint32_t logical);

// phys[i] = Relocate over socket i's first min(count, entries) entries (an
// overfull list is longer than its replacement array), for every socket.
// False at the first result at or past devBlocks, which phys then holds.
bool TranslateSockets(BadBlockMgr::BadBlkTable* const (&lists)[kSockets], const uint32_t (&counts)[kSockets],
                      uint32_t* const (&replace)[kSockets], uint32_t entries, uint32_t logical, uint32_t devBlocks,
                      uint32_t* phys);

// Completes each socket's table page with the image page's bytes from `from`
// to the end of the page and points data[i] at it.
void CompleteTablePages(uint8_t* const (&pages)[kSockets], const uint8_t* image, uint32_t from, uint32_t pageBytes,
                        uint8_t** data);

}  // namespace reloc
