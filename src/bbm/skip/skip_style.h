// The skip mechanism shared by the skip-style schemes that stand directly on
// BadBlockMgr rather than on BBMgr_Skip: they place the image exactly as
// "Skip Bad Blocks" does but raise their errors under their own file name
// and print only their own destructor line. SkipStyleScheme is that shared
// copy; it is a mechanism, not a scheme, and registers nothing.
//
// Also here: the 14-argument constructor list every scheme class repeats,
// and the host-buffer helpers for per-socket pages and mark descriptors.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"

// The constructor parameters of every scheme class (the 13 values of
// BB_SCHEME_PARAMS and the mark-offset override), and the same names as
// arguments for the base constructor.
#define BB_SCHEME_CTOR_PARAMS                                                                                   \
    uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,   \
        uint32_t spareWords, FlashProgAPI *api, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, \
        uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax, uint32_t bbMarkOffset
#define BB_SCHEME_CTOR_ARGS                                                                                  \
    devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth, dieAvailStart,   \
        dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset

class SkipStyleScheme : public BadBlockMgr {
public:
    // The smaller of the image blocks and the device blocks less the most bad
    // blocks a device may have (unsigned, as BBMgr_Skip counts).
    uint32_t NumBlocksProgGet() override;
    // NumBlocksProgGet() through the virtual table.
    uint32_t NumBlocksReadGet() override;

protected:
    // `file` is the scheme's source file name, passed with its errors; it
    // must outlive the object (a string literal).
    SkipStyleScheme(BB_SCHEME_CTOR_PARAMS, const char* file);

    // The skip translation of BBMgr_Skip from `start`. All four sockets are
    // translated first; then error 40 (no message, the scheme's file) when
    // any of them, active or not, runs past the device.
    void SkipTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

    // The listed bad blocks of a socket index, ascending.
    std::vector<uint32_t> ListedAscending(int socket) const;

    // ReportBadBlock for schemes that refuse factory bad blocks inside an
    // area [areaStart, areaStart + areaBlocks): such a block fails each
    // masked socket at once (console line naming `who`, DUTErrorSet code 6,
    // detail block x 4096 + 2048, flag 0) and is not listed; any other block
    // is listed as the base lists it. Answers 1 when the host refused a
    // failure, else 0. Error 32 before Initialize.
    int ReportBadBlockOutsideArea(uint16_t socketMask, uint32_t block, uint32_t areaStart, uint32_t areaBlocks,
                                  const char* who);

    // Error with the scheme's own file name.
    void RaiseHere(uint32_t code, uint16_t line, const char* msg) const { Raise(code, line, m_scheme_file, msg); }

    const char* const m_scheme_file;
};

// ---- Host buffers --------------------------------------------------------------

// One host buffer of `bytes` per socket index for each null entry, filled
// with `fill`. False when the host gives none (the buffers got so far stay
// and go back with FreeSocketBuffers).
bool AllocSocketBuffers(FlashProgAPI* api, uint8_t* (&bufs)[BadBlockMgr::MAX_SOCKET_NUM], uint32_t bytes,
                        uint8_t fill);
// Gives every non-null buffer back to the host and nulls it.
void FreeSocketBuffers(FlashProgAPI* api, uint8_t* (&bufs)[BadBlockMgr::MAX_SOCKET_NUM]);

// A special bad-block-mark descriptor of `entries` 16-bit codes from the
// host, all 0 (ignore); null when the host gives no memory.
uint16_t* NewMarkDescriptor(FlashProgAPI* api, uint32_t entries);
// Gives a descriptor back to the host (when non-null) and nulls the pointer.
void FreeMarkDescriptor(FlashProgAPI* api, uint16_t*& descriptor);
