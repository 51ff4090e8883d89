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
#include <initializer_list>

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

    // Data blocks through the UBA layout; the logical blocks behind them are
    // the bottom PCB blocks in RBA order, then the top ones.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // Generated pages always carry their spare area; data pages only when
    // the host programs spare areas.
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    // Fresh bad-block lists rebuild the generated pages.
    bool BadBlocksReadNotify() override;

protected:
    // The name errors of the scheme are reported under.
    virtual const char* FileName() const = 0;
    // Builds the generated pages of one socket; false after an error.
    virtual bool BuildSocket(int socket) = 0;

    // Picks the replacements, then builds every socket's pages: the kinds
    // in `cleared` are wiped first, so a socket failed for too many bad
    // blocks serves erased tables. Answers as PCBBufferGenerate.
    int GenerateSockets(uint8_t* (*kinds)[MAX_SOCKET_NUM], std::initializer_list<int> cleared);
    // Spare area of one built page by page size, then its byte order; false
    // after an error (552 for page sizes without generated pages).
    bool FinishPage(uint8_t* buf, int kind);
    // Whether small pages take the 16-bit spare rule, and that rule: 0xFE
    // at spare bytes 5 and 21.
    virtual bool SmallSpareIs16() const { return m_dev_word_size == 2; }
    virtual void SmallSpare16(uint8_t* buf, int kind) const;
    // Spare chunk 0 of a large page (SetLargeChunk0); false after an error.
    virtual bool SetSpareAreaValuesLargeDW(uint8_t* page, uint8_t* spare, int kind);
    // Called for every socket the rule did not fail, once its blocks are picked.
    virtual void PcbBlocksPicked(int /*socket*/) {}

    // Reads the unlocked-area start and the RBA size, leaves what the PCB
    // blocks do not take of the RBA to replacements and runs the base
    // set-up. False after an error (553 when the RBA cannot hold the PCB blocks).
    bool InitializeReserve(const char* file, uint32_t* unlocked);
    // Data blocks of the image: all of it but the areas it skips below the UBA.
    void CountDataBlocks();
    // Marks logical blocks from..to-1 as used on both ends and commits.
    void MarkBlocksUsed(uint32_t from, uint32_t to);
    // Allocates `b` once with `bytes` and fills it with 0xFF; false when out of memory.
    static bool FreshPageBuf(uint8_t*& b, uint32_t bytes);
    // Sizes the page buffers and allocates the 0xFF page, the compose
    // buffers and `nKinds` kinds of per-socket buffers in `kinds`; error 553
    // "No enough memory allocated" when one is missing.
    bool AllocatePageBuffers(const char* file, uint8_t* (*kinds)[MAX_SOCKET_NUM], int nKinds);
    // Frees per-socket buffers allocated by AllocatePageBuffers.
    static void FreeKindBuffers(uint8_t* (*kinds)[MAX_SOCKET_NUM], int nKinds);
    // Reads the RBA start and size and the UBA start, posting them to the
    // event log as read, or with `postAfterAll` once all three are read.
    bool ReadAreas(const char* file, bool postAfterAll);
    // Takes the unlocked-area start and posts it to the event log.
    void SetUnlockedStart(uint32_t unlocked);
    // Clears the answer and serves data blocks from the image. True when
    // `block` is a PCB block the scheme serves itself; error 40 for a block
    // or page out of range or while the page buffers are missing.
    bool PcbPageAsked(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info);
    // Every socket served the given buffers, or the 0xFF page.
    void PerSocket(DATA_MODE_E& mode, uint8_t** data, uint8_t* const bufs[4]) const;
    void AllFF(DATA_MODE_E& mode, uint8_t** data, DATA_MODE_E as = DATA_PER_SOCKET) const;
    // A small page for a 16-bit device in the socket's compose buffer: the
    // page `src` with its first sector repeated as the second.
    void ComposeSmall16(int socket, const uint8_t* src);
    // Error 552 for a page size without generated pages: "Under development."
    // for the sizes still to come, else "Not defined spare area.".
    void RaisePageSizeUnsupported(bool underDevelopment);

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
    // Bytes of one generated page buffer: main and spare area.
    uint32_t m_pcb_buf_sz;
    uint8_t* m_ff_buf_p;
    // Per socket: where large pages and repeated sectors are put together.
    uint8_t* m_compose_buf_p[MAX_SOCKET_NUM];
};
