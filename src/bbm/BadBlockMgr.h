// Base class of every bad-block scheme.
//
// StdNand holds one scheme object, chosen by number from the registry, and
// asks it every block and page question: how many logical blocks there are,
// where each lands per socket, which bytes each page gets, how factory marks
// are read. The base keeps the geometry, the per-socket lists of factory bad
// blocks reported after each power-up and the required-good area, and offers
// the shared checks, reports and helpers the schemes build on. A scheme
// overrides only what it needs; everything else keeps the defaults below.
//
// Errors are raised through the host (FlashProgAPI::ExceptionThrow), which
// normally does not return. Should it return, every operation here stops at
// once and answers its failure value (noted per operation).
//
// The order of the virtual operations is the table order every scheme keeps;
// a scheme appends its own operations after the destructor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/FlashProgAPI.h"
#include "platform/ImagePageInfo.h"

class BadBlockMgr {
public:
    static constexpr int MAX_SOCKET_NUM = 4;
    static constexpr int kMaxSchemes = 256;

    // How PageDataGet hands out a page.
    enum DATA_MODE_E : uint32_t {
        DATA_FROM_IMAGE = 0,  // data[0] serves every socket; null: page not programmed
        DATA_PER_SOCKET = 1,  // data[i] is socket i's whole page; null: that socket skips it
    };

    // The questions a scheme file's query callback answers.
    enum BB_SUPPORT_QUERY_E : uint32_t {
        BB_QUERY_NAME = 0,       // const char* display name
        BB_QUERY_ID = 1,         // the scheme number, carried in the pointer slot
        BB_QUERY_FILENAME = 2,   // const char* source file name
        BB_QUERY_CONSTRUCT = 3,  // ConstructFn
    };

    enum ALIGNED_BUF_E : uint32_t { ALIGNED_BUF_LM_PHAPI = 1 };

    // One entry of a socket's bad-block list.
    struct BadBlkTable {
        uint32_t BlockNum;      // the physical bad block
        uint32_t ReplaceBlock;  // 0 unless a replacement scheme stores one
    };

    // The values every scheme is constructed from, filled by StdNand.
    struct BB_SCHEME_PARAMS {
        uint32_t DevBlocks;
        uint32_t ImgBlocks;
        uint32_t PagesPerBlock;
        uint32_t BlkBadMax;
        uint32_t MainWords;
        uint32_t SpareWords;
        FlashProgAPI* FlashApi;
        uint32_t DataWidth;  // bus width in bits (8 or 16), low byte
        uint32_t DieAvailStart;
        uint32_t DieImgStart;
        uint32_t DieAvailEnd;
        uint32_t DieImgEnd;
        uint32_t DevUserDataMax;
    };

    using QueryFn = bool (*)(BB_SUPPORT_QUERY_E q, void** out);
    using ConstructFn = BadBlockMgr* (*)(BB_SCHEME_PARAMS* params);

    // Special-feature names.
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;
    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;

    // Stores the geometry and the derived sizes; allocates nothing (the lists
    // come with Initialize). bbMarkOffset is the mark-offset override that
    // GetBadBlockMarkOffset answers.
    BadBlockMgr(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t devUserDataMax, uint32_t bbMarkOffset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // ---- Virtual operations, in table order --------------------------------

    // Reads the required-good area and "Spare area", allocates the per-socket
    // lists (m_blk_bad_max + 1 entries each, as m_blk_bad_max stands now) and
    // marks the object initialised. Every scheme's Initialize calls it first.
    // Running it again frees and rebuilds the lists. On error m_initialized
    // stays false.
    virtual void Initialize();
    // Fills phys[0..3] with the physical block of `logical` per socket index.
    // Called only for logical < NumBlocksProgGet() or < NumBlocksReadGet().
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys) = 0;
    // Logical blocks to program, erase and blank-check.
    virtual uint32_t NumBlocksProgGet() = 0;
    // Logical blocks to verify and read.
    virtual uint32_t NumBlocksReadGet() = 0;
    // Words programmed per page: the main area, plus the spare area once
    // Initialize ran.
    virtual uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page);
    virtual uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page);
    // The bytes of logical page (block, page) and how they apply to sockets.
    // The base hands out the page straight from the image window. On error
    // (error 40: page outside the image, the scheme's counts or the window)
    // every pointer is null.
    virtual void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                             ImagePageInfo& info);
    // Page data for the read road: the base page (never a scheme's own
    // PageDataGet); schemes with their own page supply override this.
    virtual void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info);
    // One factory bad block for the sockets of the mask (bit i = socket index
    // i). Lists keep at most m_blk_bad_max + 1 entries; m_bad_blk_found counts
    // every report. Answers 0; non-zero (only after an error) ends power-up.
    virtual int ReportBadBlock(uint16_t socketMask, uint32_t block);
    // The whole bad-block map after the reports (one byte per block). 0.
    virtual int ReportBackBadBlock(uint8_t* map);
    // Empties the lists and counters before a new set of devices is reported.
    virtual void NewDevicesNotify();
    // Fails sockets with too many bad blocks, a bad block 0 or a bad block in
    // the required-good area (DUTErrorSet code 6). True when the host refused
    // a failure: the caller then ends the power-up.
    virtual bool BadBlocksReadNotify();
    virtual void NewImageDataNotify();
    // Non-zero replaces StdNand's bad-block mark offset.
    virtual uint32_t GetBadBlockMarkOffset();
    // One event-log report per socket: counts and listed blocks.
    virtual void PostBadBlockInfo();
    // Blocks the scheme wants marked bad: 2 = none.
    virtual int GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* blankPage, int* markPages);
    virtual void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** blocks);
    virtual bool FillBadBlocksWithZeros();
    virtual bool EraseBadBlockBeforeFillWithZeros();
    virtual bool HasSpecialBBmark();
    // Special bad-block-mark descriptor (one code per spare unit, 15 ends it).
    virtual uint16_t* GetSpecialBBmark();
    virtual uint32_t GetNumBlocksPreProg();
    // -1 when there is no such block; `block` is then untouched.
    virtual int GetPreProgBlock(uint32_t index, uint32_t* block);
    // Skip translation from `start`: blocks below it map to themselves; from
    // it on every listed bad block at or above `start` is passed over. Error
    // 40 when an active socket runs past the device (phys then holds the
    // over-long answer).
    virtual void BlockNumTranslate_Skip(uint32_t logical, uint32_t* phys, uint32_t start);
    // Byte-order conversion of `bytes` bytes (0: a whole page) in units of
    // `width` bits (0: the bus width) from src into dst (null: in place).
    // False after an error (553).
    virtual bool BBMgr_SwapEndian(uint8_t* src, uint32_t bytes, uint8_t* dst, uint8_t width);
    virtual bool BBMDisturbBlankCheck();
    // Copies `words` big-endian 16-bit table words (0: a whole page) into a
    // buffer of the device width (0: the bus width): 16 copies, 8 keeps the
    // low byte of each word. False after an error (553).
    virtual bool BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t words, uint8_t width);
    // Factory-mark styles: 0 default, 1 page check, 2 table.
    virtual int BB_QueryStyle();
    virtual int BB_InitialHandleBBMark();
    virtual int BB_MarkQueryPage(int query, int block, int& page, uint16_t* compData, uint16_t* compMask);
    virtual int BB_MarkAnalyzePageResult(int query, int block, uint16_t* compResult);
    virtual int BB_MarkGetNumPages(int block);
    virtual int BB_TableQueryPage(int index, int& block, int& page);
    virtual int BB_TableAnalyzeResult(int index, uint16_t** pages);
    virtual int BB_TableGetNumPages();
    virtual bool BB_GetBadBlockInfo(uint8_t* map);
    virtual int GetPIValue(uint32_t* value, uint32_t index);
    // 0: on-chip ECC off for the block; 15: on.
    virtual int QueryExpOnChipECCState(int block);
    virtual bool NeedBBMStyleErase();
    // -1: no limit of the scheme's own.
    virtual int ErrorBitsAllowedPerSector(int block);
    virtual int TotallyErrorBitsAllowedInBlock(int block);
    // Prints "BadBlockMgr: dtor" and gives the lists back to the host.
    virtual ~BadBlockMgr();

    // ---- Other members -------------------------------------------------------

    // Reads a required numeric feature. Missing: error 553 "Missing
    // parameter: <name>" at the caller's line and file, answer 0, *value
    // untouched. Schemes use the BB_SF_REQUIRED shorthand below.
    int SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);
    // User socket number of the one-based index n: 5 - n.
    static uint32_t SocketNumChange(uint32_t n);
    // The listed blocks of one socket as a plain array (valid until the next
    // call); answers the listed count, 0 after an error (32).
    uint32_t GetBadBlockTable(uint32_t socket, uint32_t** table);
    // Checks the user-data image size (host job parameter 18) against the
    // largest image the scheme can hold and the die and device limits; error
    // 41 when it does not fit. Answers the size, 0 after an error.
    uint32_t UserDataSizeCheck(uint32_t maxBytes);
    // The user-data image size in bytes (host job parameter 18), a size past
    // 32 bits as the largest; false, with 0, when the host gives none.
    bool UserDataSizeGet(uint32_t& bytes);
    // Posts a long text to the event log in lines of at most 85 characters,
    // each cut after its last comma.
    void MgrLogMsg(char* msg, int len);

    // ---- Placement in the aligned-buffer pool ---------------------------------
    // Null when no buffer can be had (the pool raises its own error 31).
    static void* operator new(size_t size, ALIGNED_BUF_E);
    static void operator delete(void* p, ALIGNED_BUF_E);
    static void operator delete(void* p);
    // Runs the destructor chain and returns the object's buffer to the pool.
    void DeleteObj();

    // ---- Registry -----------------------------------------------------------------
    // Appends a scheme's query callback; answers the new count, or -1 when
    // 256 are registered already.
    static int AddBBScheme(QueryFn query);
    // Prints the registered schemes on the console; answers their count.
    static int GetAllBBSchemes();
    // Builds the scheme whose number is the value of the special feature
    // `featureName` (null: "Bad block handling type"). Errors (553) end
    // selection with null; a null from the scheme's constructor (no memory)
    // is passed on.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, char* featureName);
    // For schemes built on other schemes by number.
    static bool GetBBSchemeCallBack(int number, QueryFn* query);
    static bool BBSchemeGetName(QueryFn query, const char** name);
    static bool BBSchemeContruct(QueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** scheme);
    // Module start-up and exit: empties the registry and registers the
    // built-in schemes in their fixed order, as a fresh load does.
    static void ModuleReset();
    static int RegisteredSchemeCount() { return iNumBBQEntries; }

protected:
    // Raises a host error with this base's file name; also usable by schemes
    // with their own file name.
    void Raise(uint32_t code, uint16_t line, const char* msg) const;
    void Raise(uint32_t code, uint16_t line, const char* file, const char* msg) const;

    // The skip walk over one socket's list: the physical block of `logical`
    // when every listed block at or above `start` is passed over.
    static uint32_t SkipWalk(const BadBlkTable* list, uint32_t count, uint32_t logical, uint32_t start);
    uint32_t SkipWalk(int socket, uint32_t logical, uint32_t start) const;
    // Socket mask of the sockets that hold an active device.
    static uint16_t ActiveSockets();
    // Frees the lists and the scratch array (host buffers) and clears the counts.
    void FreeLists();

    uint32_t m_dev_blocks;
    uint32_t m_img_blocks;
    uint32_t m_die_avail_start;
    uint32_t m_die_img_start;
    uint32_t m_dev_user_data_max;
    uint32_t m_die_avail_end;
    uint32_t m_die_img_end;
    uint32_t m_pages_per_blk;
    uint32_t m_mainarea_sz_words;
    uint32_t m_mainarea_sz_words_2;
    uint32_t m_spare_sz_words;
    uint32_t m_page_sz_words;
    uint32_t m_mainarea_sz_bytes;
    uint32_t m_spare_sz_bytes;
    uint32_t m_page_sz_bytes_2;
    uint32_t m_page_sz_bytes;
    uint32_t m_dev_word_size;
    uint32_t m_dev_width_bits;
    uint32_t m_prog_spare;
    uint32_t m_blk_bad_max;
    uint32_t m_req_good_start;
    uint32_t m_req_good_blocks;
    bool m_initialized;
    FlashProgAPI* m_flashapi_p;
    BadBlkTable* m_bad_blk_tbl_p[MAX_SOCKET_NUM];
    uint32_t* m_bad_blk_scratch_p;
    uint32_t m_bad_blk_cnt[MAX_SOCKET_NUM];
    uint32_t m_bad_blk_found[MAX_SOCKET_NUM];
    uint32_t m_bb_mark_offset;
    uint32_t m_post_cnt;

private:
    // Entries the lists were allocated with (m_blk_bad_max + 1 at Initialize).
    uint32_t m_list_capacity;

    static QueryFn BBQ_Ptrs[kMaxSchemes];
    static int iNumBBQEntries;
};

// Required feature read with the caller's own line and file.
#define BB_SF_REQUIRED(name, value, file) SFValueGetPrivate((name), (value), uint16_t(__LINE__), (file))
