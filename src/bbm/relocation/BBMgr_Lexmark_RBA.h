// "Lexmark RBA style": the image goes one to one below a reserved block area
// (RBA) of N blocks at the device end; a block that is bad on a socket is
// replaced, there, by the RBA block "next block - rank", bad or not (a bad
// replacement's own entry leads further). Per socket, block 0 carries a
// small device description in page 0 and the replacement pairs in its table
// page (page 30 of 512-byte pages, 63 of 2048-byte pages), each protected
// by a CRC and a parity word in the spare area. The scheme reads such a
// table back from devices on request, and limits the error bits that
// verification tolerates.
//
// Table words are 32-bit, in the byte order "Lex: Data Swap Mode" chooses:
// 2 little-endian (default), 1 the 16-bit halves high half first with each
// half low byte first, anything else big-endian; they go into the page
// buffer in that order whatever the bus width.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgrLexmarkRBA : public BadBlockMgr {
public:
    BBMgrLexmarkRBA(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // Per socket for block 0's page 0 and table page; the image elsewhere.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    // Table read-back (style 2): the table page of block 0 of each socket.
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
    int BB_TableGetNumPages() override;
    bool BB_GetBadBlockInfo(uint8_t* map) override;
    // 0 inside the no-error-bits area, else -1 (no limit).
    int ErrorBitsAllowedPerSector(int block) override;
    int TotallyErrorBitsAllowedInBlock(int block) override;
    ~BBMgrLexmarkRBA() override;

    // A listed bad block follows its replacements until a block that is not
    // listed; `start` is not used. Error 40 past the device.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

private:
    // Offset of the first entry in the table buffer; the page-0 words sit at
    // their page-0 offsets before it.
    static constexpr uint32_t kEntriesAt = 176;
    uint32_t TablePage() const;    // 30 or 63
    uint32_t EntryColumn() const;  // main-area offset of the entries in the table page
    uint32_t EntrySlots() const;   // entries the table page and buffer can hold
    void PutWord(uint8_t* at, uint32_t word) const;
    uint32_t GetWord(const uint8_t* at) const;
    void BuildTable(int socket);
    // The block the data of `logical` lands on for socket i: a listed bad
    // block follows its replacements until a block that is not listed.
    uint32_t Follow(int i, uint32_t logical) const;
    // The first of the n entries of socket i whose bad block the job
    // programs and whose data would land past the device or on an image
    // block; n when there is none.
    uint32_t MisplacedEntry(int i, uint32_t n) const;
    uint32_t NumBlocksProgGetConst() const;
    void PutSpareGroup(uint8_t* page, uint32_t sector, uint32_t spareAt) const;

    uint32_t m_ReservedBlocks;
    uint32_t m_NextReservedBlock;
    uint32_t m_DataSwapMode;
    uint8_t* m_TablePage_p[MAX_SOCKET_NUM];
    uint32_t* m_ReplaceBlock_p[MAX_SOCKET_NUM];
    uint32_t m_ManufactoryID;
    uint32_t m_DeviceID;
    uint32_t m_TablePosition;
    int32_t m_TableRead[MAX_SOCKET_NUM];
    uint8_t* m_BadBlockInfo_p;
    uint8_t* m_OutPage_p[MAX_SOCKET_NUM];
    int32_t m_MaxErrorBitsPerBlock;
    int32_t m_NoErrorBitsStart;
    int32_t m_NoErrorBitsBlocks;
};

// The CRC and parity word of a 512-byte sector: the CRC-16 of polynomial
// 0x1021 taken least significant bit first from 0xFFFF, no final XOR
// (CRC-16/MCRF4XX), its low byte into *crc; and (Q << 16) | P with P the XOR
// of the bit addresses (8 x byte + bit, 12 bits) of all set bits and Q that
// of the complemented addresses, into *ecc.
void GenerateECCandCRC_512(const uint8_t* data, uint32_t* ecc, uint8_t* crc);
// The 256-entry table of the bit-reversed polynomial 0x8408.
extern const uint16_t (&crctbl)[256];
