// The design the i.MX31 and i.MX51 skip schemes share.
//
// The image carries, at the start of block m_dev_blocks - 4, a few pages of
// device parameters (the DPS pages): a signature and a table of 16 entries
// that name logical blocks. Logical blocks 0 upward go onto the good blocks
// from block 0 (the user area), the last four logical blocks onto the four
// highest good blocks, and the blocks between stay unprogrammed. The first
// pages of each of the last four blocks carry a per-socket copy of the DPS
// pages in which the named logical blocks are replaced by their physical
// blocks on that socket, with the end of the user area and the number of bad
// blocks, and the sector ECC recomputed.
//
// The work space holds the DPS pages as read (copy 0) followed by the four
// per-socket copies. All DPS words are little-endian.
#pragma once

#include "bbm/skip/mapped_skip.h"

class DpsCopySkip : public MappedSkip {
public:
    static constexpr uint32_t kSignature = 0x400DB1B1u;
    static constexpr uint32_t kEmptyFlag = 0xFFu;
    static constexpr int kEntries = 16;
    static constexpr uint32_t kTopBlocks = 4;

    // What tells the two formats apart.
    struct Layout {
        const char* file;      // source file name for errors
        uint32_t bytes;        // size S of the DPS pages
        uint32_t entry_gap;    // added to entry offsets above 0x200
        uint32_t copy_pages;   // pages of the last four blocks taken from the copy
    };

    DpsCopySkip(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t devUserDataMax, uint32_t bbMarkOffset, const Layout& layout);

    // The base initialisation, the format's geometry check, the maps, the
    // program flags, then the DPS pages read from the image into copy 0,
    // their signature checked and their 16 entries kept.
    void Initialize() override;
    // The base, then each per-socket copy refreshed from copy 0.
    void NewDevicesNotify() override;
    // The base checks (a refusal is answered at once), the maps, then every
    // per-socket copy patched and its sector ECC recomputed.
    bool BadBlocksReadNotify() override;

    // Little-endian words of the work space at a byte offset.
    uint32_t GetWordOutOfWorkspace(uint32_t offset) const;
    void PutWordIntoWorkspace(uint32_t value, uint32_t offset);
    // Error 40 for each byte that differs (after the format's own report).
    // False when a byte differed.
    bool CompareWordOutOfWorkspace(uint32_t value, uint32_t offset);

protected:
    struct DpsEntry {
        uint32_t Flag;   // kEmptyFlag: empty entry
        uint32_t Block;  // a logical block
    };

    // Byte offset of entry e in the DPS pages.
    uint32_t EntryOffset(int e) const;
    // Start of socket k's copy in the work space (k = -1: copy 0).
    uint8_t* Copy(int socket) const;
    // The copy page of a block of the last four, or null for any other page.
    uint8_t* CopyPage(int socket, uint32_t block, uint32_t page) const;

    // Format hooks. False after an error raised with the format's file.
    virtual bool DpsGeometryOk() { return true; }
    // Program flags of map 1 (commit follows).
    virtual void DpsBlockUsage() = 0;
    // Called before the error 40 of a differing signature byte.
    virtual void DpsBadSignature() {}
    // Format-specific header words of a socket's copy.
    virtual void DpsHeaderExtras(uint8_t* /*copy*/) {}
    // Sector ECC of a socket's copy, and the bytes of the copy it reaches.
    virtual void DpsSectorEcc(uint8_t* copy) = 0;
    virtual uint32_t DpsEccExtent() const = 0;

    Layout m_layout;
    DpsEntry m_dps_entry[kEntries];
    uint8_t* m_work_p;
    bool m_dps_loaded;  // Initialize read a DPS table with its signature

private:
    bool LoadDpsPages();
};
