// The GBBM layout shared by the Samsung-style replacement schemes: a user
// block area (UBA) for the image, a reserved block area (RBA) at the device
// end, and per socket a few PCB blocks whose pages tell the target's flash
// driver which RBA block stands in for which factory bad block.
//
// Regions (same on every socket):
//   locked area    blocks below the unlocked-area start (from the locked floor)
//   unlocked area  unlocked start .. RBA start - 1
//   RBA            RBA start .. device end
// PCB blocks: `bottom` taken upward from the RBA start, `top` downward from
// the last block (the first top one is the LPCB). Locked-area bad blocks are
// replaced from the top down, unlocked-area ones from just above the bottom
// PCB blocks up; RBA bad blocks stand for themselves.
//
// Sector formats are little-endian byte streams (see the writers below);
// on a 16-bit bus the finished page is exchanged pairwise unless the host's
// option flag 8 says the tables are already in bus order.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class GbbmScheme : public BadBlockMgr {
public:
    static constexpr uint32_t kMaxBottom = 4;
    static constexpr uint32_t kMaxTop = 2;
    static constexpr uint32_t kSectorBytes = 512;
    static constexpr uint32_t kMapEntriesPerSector = 127;

    // Generated page kinds; the spare rule depends on the number.
    enum Kind : int {
        kUpcbHeader = 0,
        kErasedOrPartition = 1,
        kLpcbHeader = 2,
        kUpcbMap = 3,
        kLpcbMap = 4,
        kUpcb2HeaderOrEmptyMap = 5,
        kEpia = 6,
    };

    GbbmScheme(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainWords,
               uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth, uint32_t dieAvailStart,
               uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t devUserDataMax,
               uint32_t bbMarkOffset, uint32_t bottomPcbs, uint32_t topPcbs);
    ~GbbmScheme() override;

    // Rebuilds every socket's generated pages from the fresh lists. Answers 1
    // when the host refused a socket failure, else 0.
    virtual int PCBBufferGenerate() = 0;
    // Picks each socket's PCB blocks and the replacement of every listed bad
    // block. Sockets with more bad blocks than the reserve holds are failed
    // (code 6). Error 552 "RBA table overflow" when the two ends meet.
    // Answers 1 when the host refused a failure.
    virtual int CalculateReplacementBlks();

protected:
    // Called for every socket the rule did not fail, once its blocks are picked.
    virtual void PcbBlocksPicked(int /*socket*/) {}

    // The seven layout checks of the UBA schemes, each error 553. False after one.
    bool CheckUbaLayout(const char* file);
    // UBA offset, RBA hop and per-socket replacement of one data block.
    // Error 553 "effective block number exceeds device size" past the device.
    void TranslateDataBlock(uint32_t logical, uint32_t* phys, const char* file);
    // True when `block` is listed bad on the socket.
    bool Listed(int socket, uint32_t block) const;
    // The first listed entry of `block` on the socket, or null.
    const BadBlkTable* Entry(int socket, uint32_t block) const;
    // Posts "Map table is too small ..." and fails the socket; answers true
    // when the host refused.
    bool FailMapTooSmall(int socket);
    // Fails one socket with code 6 after posting `msg`; true when refused.
    bool FailSocket(int socket, const char* msg);

    // ---- Sector writers (into a buffer already 0xFF) -------------------------
    // PCB header: signature, 1, partner block (low 16 bits), eight zero bytes.
    static void WritePcbHeader(uint8_t* sector, const char* signature8, uint32_t partner);
    // Map sectors: header FE FC 01 00 in each of `sectors` sectors, then the
    // listed bad blocks b with lo <= b < hi, among the first `examine` listed
    // entries, as (b, replacement - RBA start), 127 per sector.
    void WriteMapSectors(uint8_t* buf, uint32_t sectors, int socket, uint32_t lo, uint32_t hi,
                         uint32_t examine) const;
    // Partition sector: "XSRPARTI", version word, n, then n entries of
    // {ID, Attribute, Start, Length}; n is capped at 31 (the sector's room).
    static void WritePartitionSector(uint8_t* sector, uint32_t version, const uint32_t (*entries)[4], uint32_t n);
    // EPIA sector: id, size, then 504 bytes of information text fields.
    static void WriteEpiaSector(uint8_t* sector, uint32_t id, uint32_t size, const uint8_t* inf504);

    // ---- Spare areas ------------------------------------------------------------
    // Small page of an 8-bit device (16 spare bytes at `spare`): optional
    // 3-byte prefix by kind, then FE FF FF, EccGen3 of the main sector, 00 00.
    void SetSpareAreaValues(const uint8_t* page, uint8_t* spare, int kind) const;
    // Chunk 0 of a large page's spare area: FF FF FF FF FF FE FF FF.
    static void SetLargeChunk0(uint8_t* spare);
    // Exchanges the bytes of every pair of the whole page on a 16-bit bus
    // whose host wants the tables swapped (option flag 8 clear).
    void FinishByteOrder(uint8_t* page) const;
    // True when finished pages stand pairwise exchanged (see FinishByteOrder).
    bool TablesSwapped() const;
    // A large page (four 512-byte sectors, then four 16-byte spare chunks
    // behind the main area) from the given sectors and chunks; null: 0xFF.
    void ComposeLarge(uint8_t* out, const uint8_t* const sectors[4], const uint8_t* const chunks[4]) const;
    // Main-area sizes the generated pages are laid out for; error 553 for
    // geometries whose sectors or spare chunks would not fit the page.
    bool CheckPageGeometry(const char* file, bool largeAllowed2048Words);

    // Page-buffer bytes: main and spare area.
    uint32_t PageBufBytes() const { return m_page_sz_bytes; }

    uint32_t m_usRBAStartNo;
    uint32_t m_usRBABlkAmount;
    uint32_t m_usUBAStartNo;
    uint32_t m_data_blk_cnt;
    uint32_t m_UnlockedAreaStartBlk;
    // Blocks below this are neither replaced nor mapped (a boot area).
    uint32_t m_locked_floor;
    // Map limit: a socket listing this many bad blocks or more is failed.
    uint32_t m_map_limit;
    uint32_t m_pcb_bottom_cnt;
    uint32_t m_pcb_top_cnt;
    // Per socket: bottom PCB blocks in RBA order, top PCB blocks downward.
    uint32_t m_pcb_bottom[kMaxBottom][MAX_SOCKET_NUM];
    uint32_t m_pcb_top[kMaxTop][MAX_SOCKET_NUM];
};
