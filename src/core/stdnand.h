// The NAND algorithm: carries out every host operation on up to four NAND
// devices at once, handing every block and page decision to the chosen
// bad-block scheme and every bus cycle to the hardware layer.
//
// The object lives in an aligned buffer of LM_Phapi (CreateObj); the host
// holds the address of its FlashAlg part and destroys it through
// ZorvAlgorithm::AlgorithmDestruct.
//
// Source files by road: stdnand_ctor.cpp (construction), stdnand_init.cpp
// (Initialize, destruction), stdnand_address.cpp (address cycles, busy wait,
// failure reports), stdnand_dies.cpp (block translation, dies, sockets,
// resets), stdnand_small.cpp (small operations of the class tree),
// stdnand_powerup*.cpp and stdnand_scan*.cpp (power-up, identity, factory
// bad-block scan), stdnand_erase.cpp and stdnand_preprog.cpp (erase, blank
// check, pre-programming), stdnand_program*.cpp (program road),
// stdnand_badmark.cpp (bad-block fill and marks), stdnand_verify*.cpp and
// stdnand_read.cpp (verify, read), stdnand_otp.cpp (one-time-programmable
// area), stdnand_qw*.cpp (the Quickwave road), stdnand_bus.cpp (the bus
// lines between the processor and the sequencer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "FlashAlg64.h"
#include "core/devparms.h"
#include "core/nand_types.h"
#include "platform/ImagePageInfo.h"

class BadBlockMgr;
class HostBufHold;
class NANDHardwareAPI;
struct NAND_API_PARMS;
struct NAND_OTP_Sector;

// One die of the device, in an array indexed by die number. The device
// definition may supply the array; without one Initialize describes a single
// die covering the whole device.
struct NandDieInfo {
    uint32_t DeviceId;   // expected device identity while the die is selected
    PIN_NAME_E CePin;    // chip enable of the die
    uint32_t FirstBlock; // first physical block of the die
    uint32_t LastBlock;  // last physical block of the die (inclusive)
};

// Set by Initialize whenever the Quickwave path must not be used; never
// cleared while the module is loaded.
extern bool bDisable_QW;

// Special bad-block-mark descriptor for 16-bit devices with fewer than 1024
// main words: one code per spare word (entries 0..31) and the end code 15.
// Initialize rewrites it from "BB: mark position" and "BB: mark mask".
constexpr int kBBmarkDescriptorEntries = 33;
extern uint16_t default_BBmark_16bitsmallpage[kBBmarkDescriptorEntries];

class StdNand : public FlashAlg64 {
public:
    static constexpr int kSockets = 4;
    // Entries of the die description Initialize makes when the device
    // definition gives none (64 bytes).
    static constexpr int kDefaultDieEntries = 4;

    // Forms 1 to 5 of the construction entry; each answers null when the
    // aligned buffer cannot be had.
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                              bool use8bit_marking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              uint32_t die_avail_start, uint32_t die_img_start, uint32_t die_avail_end,
                              uint32_t die_img_end, uint32_t dev_user_data_max, bool use8bit_marking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, uint32_t die_avail_start, uint32_t die_img_start,
                              uint32_t die_avail_end, uint32_t die_img_end, uint32_t dev_user_data_max,
                              bool use8bit_marking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t die_avail_start,
                              uint32_t die_img_start, uint32_t die_avail_end, uint32_t die_img_end,
                              uint32_t dev_user_data_max, bool use8bit_marking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                              AlgorithmTypes::ALGO_TYPE_E kind, uint64_t die_avail_start,
                              uint64_t die_img_start, uint64_t die_avail_end, uint64_t die_img_end,
                              uint64_t dev_user_data_max, bool use8bit_marking);

    // Placement: the object goes into memory the caller owns.
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}
    // Objects are never freed through delete; the aligned-buffer road returns
    // their memory.
    static void operator delete(void*) {}

    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params, bool use8bit_marking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
            NandDieInfo* dies, uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end,
            uint64_t die_img_end, uint64_t dev_user_data_max, bool use8bit_marking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E kind,
            uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end, uint64_t die_img_end,
            uint64_t dev_user_data_max, bool use8bit_marking);
    // Deletes the hardware layer, then the scheme, then returns every host
    // buffer and small table the object holds.
    ~StdNand() override;

    // FlashAlg side.
    // The host's second call: allocates the bad-block maps, creates the
    // hardware layer, reads the general special features, builds and
    // initialises the scheme (once) and takes the Quickwave decisions. May
    // run again: what exists stays, the features are read anew. 0 when done;
    // after a raised error that returned, non-zero.
    int Initialize() override;
    uint32_t AlgoTypeGet() override { return m_AlgoType & 0xFFFFu; }
    int PowerUp() override;
    int PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;

    // AlgImagePaging side.
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int VerifySecProt() override;
    int Read(ImagePageInfo& info) override;
    bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) override;
    int ReadSecProt() override;

    // Module start-up and exit: the globals of the algorithm back to their
    // load values (Quickwave allowed, the built-in mark descriptor).
    static void ModuleReset();

    // Read-only views for the layers around the algorithm and for tests.
    uint32_t DevBlocks() const { return m_DevBlocks; }
    uint32_t PageBytes() const { return m_PageBytes; }
    uint32_t BadBlkmarkOffset() const { return m_BadBlkmarkOffset; }
    uint16_t BusCompMask() const { return m_BusCompMask; }
    bool IsLegacyDevice() const { return m_bLegacyDevice; }
    PIN_NAME_E CePin() const { return m_CePin; }
    PIN_NAME_E PinSE() const { return m_pinSE; }
    uint32_t KindWord() const { return m_AlgoType; }
    BadBlockMgr* Scheme() const { return m_bb_mgr_p; }
    NANDHardwareAPI* HardwareApi() const { return m_NandApi_p; }

protected:
    void CtorInit();

    // ---- StdNand's own virtual operations, in table order -----------------
    // The operations of the power-up, program, verify, erase and OTP roads
    // (SetUpPrePowerUp to ReadOTP) come first in the table and are declared
    // here, before these, as those roads are built; GetBBMarkPages and
    // GetRealBBMarkPage follow SwitchToDie.

    // Power-up road (stdnand_powerup.cpp). SetUpPrePowerUp brings the
    // sockets, maps and pins to their power-up state before the supplies
    // come on; SetUpPostPowerUp resets and identifies the devices, reads the
    // factory marks and reports the bad blocks to the scheme. 0 when done;
    // non-zero after a raised error that returned.
    virtual void SetUpPrePowerUp();
    virtual int SetUpPostPowerUp();

    // Program road, erase and pre-programming (stdnand_program*.cpp,
    // stdnand_erase.cpp). Program failures are reported through MisCompare
    // with operation 3 at the address of the page whose status was read.
    // Reads the status of the last page programmed (up to ProgTimeoutDev
    // polls) and reports the sockets that failed it. 0, or 6 when the host
    // refused a failure.
    virtual int ProgStatusCheck();
    // The result of the page programmed before the one about to be written
    // (blk, page): the sequencer's outcome and the device status for a page
    // the sequencer wrote, the device status for one the processor wrote;
    // with "Verify After Programming" also the sequencer's read-back compare.
    // 0 when nothing is pending or every socket passed (failures accepted),
    // 6 when the host refused a failure.
    virtual int GetProgResult(uint32_t blk, const uint32_t* phys, uint32_t page);
    // Erases one block: dieBlocks[s] is socket s's block inside its die
    // (phys is not read). Sockets whose erase fails or times out within
    // EraseTimeout polls are reported with operation 2 at block << 12.
    // 0, or 10 when the address phase failed, the host refused a failure or
    // the die reset failed.
    virtual int EraseBlock(uint32_t block, const uint32_t* dieBlocks, const uint32_t* phys);
    // Programs the pages of logical block `blk` that the scheme supplies
    // from window `w` into each socket's block phys[s] of the current die,
    // the processor driving every cycle (ProgramBlock_Std) or the sequencer
    // programming from buffer RAM, one page behind the copy (ProgramBlock_SM).
    // 0; 2 when a page's address phase failed; 6 when the host refused a
    // failure; 6 also when the image would write a bad-block mark (553).
    // Every return leaves the block's sockets switched on again.
    virtual int ProgramBlock_Std(ImagePageInfo& w, uint32_t blk, const uint32_t* phys);
    virtual int ProgramBlock_SM(ImagePageInfo& w, uint32_t blk, const uint32_t* phys);
    // Verify road (stdnand_verify.cpp, stdnand_verify_sm.cpp). Verifies one
    // block on the current die against the pages the scheme supplies,
    // `dieBlocks` holding each socket's block on that die, on the standard
    // road (the FPGA compares what the processor reads) or the sequencer
    // road (each page compared in the FPGA while the next one is copied into
    // the other page buffer). Sockets that differ beyond the allowances are
    // failed and the walk goes on. 0; 11 when the host refused a
    // mis-compare or the die reset after the block failed, 2 when it refused
    // a failed page read.
    virtual int VerifyBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks);
    virtual int VerifyBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks);
    // Programs and verifies the blocks the scheme names for pre-programming
    // (first Program of a job); image blocks are taken from the host's image
    // and their program flags cleared so that the main pass leaves them
    // alone. 0, 1 (host stop), 6 (program failure or reset), 11 (verify
    // failure refused) or the answer of ProgStatusCheck.
    virtual int PreProgVeriBlocks();
    // Gives back the program flags the pre-programming cleared (power-up).
    virtual void PreProgVeriBlocksFlagRestore();
    // OTP area (stdnand_otp.cpp); nothing is done without m_OtpInfo_p.
    // Sectors are walked in list order. Those with a window take only the
    // sectors whose image sector lies in the window and whose host program
    // flag (map 1) is set. A sector whose data do not lie inside the window,
    // or do not fit its page, is error 40. The devices are left in the OTP
    // area: the road's closing reset takes them out. Each answers 0 on
    // success.
    // Blank check of every flagged sector (all with "Force OTP Blank Check"):
    // 12 when a die reset failed, 3 when the host refused a non-blank word.
    virtual int BlankCheckOTP();
    // Programs the sectors from the window and checks the status: 6 when a
    // die reset failed or the host refused a failed program.
    virtual int ProgramOTP(ImagePageInfo& w);
    // Compares the sectors with the window: 11 when the host refused a
    // mis-compare or a failed read wait, 12 when a die reset failed.
    virtual int VerifyOTP(ImagePageInfo& w);
    // Reads the sectors of the selected socket into the window: 12 when a die
    // reset failed or the host refused a failed read wait.
    virtual int ReadOTP(ImagePageInfo& w);

    // Translates a logical block for every socket. With `phys` and a block
    // below the scheme's program or read count, the scheme gives the
    // physical blocks; otherwise the caller's phys[] (or, without phys, the
    // number itself) is taken as physical. Then each socket's block is
    // placed on its die: die[] (may be null) gets the die number and
    // dieBlock[] the block the die is addressed with (relative to the die's
    // first block when DieFlags bit 12 is set). Arrays of four. Answers 1.
    virtual int BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t* dieBlock, uint32_t* die);
    // Records and reports a failure of the sockets in the mask for the
    // operation with its error address and the expected data. Non-zero: the
    // failure was accepted (or sockets are switched off) and the operation
    // goes on; 0: the host refused, end the operation. An empty mask reports
    // nothing and answers whether sockets are switched off.
    virtual int MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t sockets, uint32_t addr, uint16_t data);
    // True when a socket's block lies on the die (always with one die or
    // without a die list).
    virtual bool CheckDieExist(uint32_t die, const uint32_t* dies);
    // Selects a die: deselects the current one, leaves on only the sockets
    // whose block lies on it (all without a list), takes its chip enable and
    // expected identity. 0 when no socket is left for the die, else 1. Does
    // nothing and answers 1 on a one-die device.
    virtual int SwitchToDie(uint32_t die, const uint32_t* dies);
    // Factory-mark pages of a block (stdnand_scan.cpp), chosen by DieFlags
    // bits 4..6: pages 0 and 1 when none is set, else page 0 (0x40), the
    // second-to-last (0x20) and the last page (0x10), in that order.
    // GetBBMarkPages answers their count, GetRealBBMarkPage the j-th page.
    virtual int GetBBMarkPages(int block);
    virtual int GetRealBBMarkPage(int block, int j);

    // ---- Verify and read road (stdnand_verify.cpp, stdnand_verify_sm.cpp, ------
    // ---- stdnand_read.cpp, stdnand_otp.cpp) --------------------------------------
    // The two verify roads over the blocks of the window: 0 done, 1 stopped by
    // the host's system event, 2 or 11 as the block verify answered, 6 the
    // reset before a sequencer verify failed, 11 the reset at the end failed.
    int Verify_Std(ImagePageInfo& info);
    int Verify_SM(ImagePageInfo& info);
    // Compares the page just read with one buffer for all sockets, with the
    // counting compare when a bit-error allowance applies. 0, or 11 when the
    // host refused the mis-compare.
    int PageVerifyGang(uint32_t block, uint32_t page, const uint8_t* data, uint32_t words);
    // Compares the page just read with one buffer per socket (a null buffer
    // leaves its socket out), word by word, each socket against its own
    // expected word. Each bit error is charged once to the page's count and
    // once to the block's allowance. 0, or 11 when the host refused.
    int PageVerifySet(uint32_t block, uint32_t page, uint8_t* const* data, uint32_t words);
    // Judges the bit errors of one page against the allowances. With
    // `counts` (four, a socket with a positive count is judged) the answer
    // holds the failing sockets; without, the sequencer's bit-error register
    // gives the counts of the sockets in `mask` (bits 0..3 mismatch, 4..7
    // time-out, never judged) and the answer is `mask` less the sockets that
    // passed, or `mask` itself when the register reads 0.
    uint32_t ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t mask, const int* counts);

    // Where a verify walk ends: the window's end, cut at the scheme's read
    // count when the host's operation word is 13, else at its program count.
    uint32_t VerifyEndBlock(const ImagePageInfo& info);
    // Pages the sequencer verifies per block ("Verify Level"), at least one.
    uint32_t VerifiedPagesPerBlock() const;
    // The allowances of a block: m_ErrBitsAllowed from the scheme's per-sector
    // answer and "Error bits allowed in one page", the four block counters
    // from its per-block answer (error 552 on the standard road).
    void SetVerifyAllowances(uint32_t block, bool sequencer);
    // One block on each die that holds it for some socket.
    int VerifyBlockOnDies(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks, const uint32_t* dies,
                          bool sequencer);
    // Starts the read of a page in every socket and waits until its data can
    // be read (the two-byte read command when the device needs one; with
    // `maskIrq` its address phase runs with external interrupts off as
    // DieFlags bit 30 asks). Non-zero when a wait failed and the host
    // refused the failure.
    int ReadPageStart(uint32_t block, const uint32_t* dieBlocks, uint32_t page, bool maskIrq);
    // Takes the sequencer's result of a verified page and fails the sockets
    // beyond the allowances. 0, or 11 when the host refused.
    int CollectVerifyResult(uint32_t block, uint32_t page);
    // Judges one socket's bit errors: `pageCount` so far in the page against
    // the page allowance, `newBits` (those not judged before) against what the
    // block has left, which they are charged to. True when the socket passes.
    bool JudgeBitErrors(uint32_t block, uint32_t page, int socket, uint32_t pageCount, uint32_t newBits);
    // The words of a page the scheme asks for, at most a device page.
    uint32_t PageWordsLimit(uint32_t words) const { return words < m_PageWords ? words : m_PageWords; }
    uint16_t CompareRegGet();
    // The pages of one block on the current die into the window (Read).
    int ReadBlock(ImagePageInfo& info, uint32_t block, const uint32_t* dieBlocks, uint32_t readData);

    // The OTP sector walk shared by the four OTP operations.
    enum class OtpOp { Read, Verify, Program, BlankCheck };
    // Image place of an image sector: byte offset and bus words, from the
    // sector record or the sector groups. False when neither describes it.
    bool OtpSectorImage(uint32_t index, uint64_t* offset, uint32_t* words);
    int OtpWalk(ImagePageInfo* w, OtpOp op);
    // What an operation answers when it ends early: 12 read, 11 verify, 6
    // program, 3 blank check.
    static int OtpFailureCode(OtpOp op);
    // One sector on the current die: reset, entry, address, then the data.
    int OtpSector(OtpOp op, const NAND_OTP_Sector& s, uint8_t* data, uint32_t words, const uint32_t* dieBlocks,
                  bool first);
    // The page's command and address cycles in every socket, the column
    // first (nothing at all for address styles above 7).
    void OtpAddress(uint8_t cmd, const NAND_OTP_Sector& s, const uint32_t* dieBlocks);
    // Status of the OTP program just confirmed: 0, or 6 when the host refused
    // a failing socket.
    int OtpProgramStatus(uint32_t addr);

    // ---- Host helpers shared by the roads (stdnand_init.cpp) -----------------
    // A numeric special feature: true when the host has it, its value in *v
    // (0 otherwise).
    bool Feature(const char* name, uint32_t* v);
    // One event-log text, as it stands.
    void Log(const char* text);
    // An error through the host with this file's name ("stdnand"). The real
    // host does not return; callers end their operation right after.
    void Raise(uint32_t code, uint16_t line, const char* msg);

    // ---- Initialisation (stdnand_init.cpp) ----------------------------------
    // The sequencer's timing and addressing record; error 552 for an address
    // style above 7.
    void InitAPIParams(NAND_API_PARMS* p);
    // Dies of the device: bits 8..11 of DieFlags plus 1.
    uint32_t DieCount() const;
    // The pre-program flags for `count` pre-programmed blocks (count + 5
    // bytes, as Initialize sizes them). When the scheme answers more blocks
    // than the flags were made for, they are made larger, keeping what they
    // hold and clearing the new bytes. Null after an error (553).
    uint8_t* PreProgFlagsFor(uint32_t count);

    // ---- On-chip ECC state (used by Initialize and the sequencer roads) -----
    void SetChipECC(uint8_t v) { m_ChipEcc = v; }
    // The scheme's on-chip ECC state of the block, with all four sockets on
    // when "Hardware ECC" is 1. Non-zero: the block uses on-chip ECC.
    int QueryExpOnChipECCState(int blk);

    // ---- Quickwave road (stdnand_qw.cpp, stdnand_qw_pages.cpp) -------------------
    // Program (3), verify (5) or blank check (1) of one window whose pages
    // the FPGA's mass-storage engine streams into its page RAM, the sequencer
    // working from there. The window must be of kind 4 and Initialize must
    // have left the road allowed (IsSupported). Pages a scheme makes itself
    // (one buffer per socket) are written or compared by the processor.
    // 0 done, 1 stopped by the host's system event, 2 an address phase of a
    // processor-handled page failed, 6 (program) or 11 (verify, blank check)
    // when the host refused a socket failure or a reset failed, else the
    // final program status.
    int PV_QW(ImagePageInfo& w, AlgorithmTypes::DEV_OP_E op);
    // Puts the engine at image byte `pos` (asking the host to seek when it
    // stands elsewhere) and sets the page-RAM positions the road counts in:
    // ramPos1 the fill level already loaded, ramPos2 the level required so
    // far, ramPos3 where the sequencer's next page starts. aux is not used.
    // Answers 1; a host that is not ready raises 552, a refused seek 689.
    int QW_Seek(uint64_t pos, int& ramPos1, int& ramPos2, int& ramPos3, uint32_t& aux);
    // A one-page window (host buffer of one page filled with 0xDE) through
    // which a scheme that makes its own page data hands it over; Destroy
    // checks that the scheme wrote the page (552 otherwise) and frees it.
    void CreatePseudoImagePageInfo(ImagePageInfo& w, int blk, int page);
    void DestroyPseudoImagePageInfo(ImagePageInfo& w);
    // 512-byte units in `bytes`, rounded up.
    static int GetNum512bPages(int bytes) { return bytes / 512 + (bytes % 512 ? 1 : 0); }
    // The four per-socket read-back registers into out[0..3].
    void GetDutsValue(uint16_t* out);
    // One page of the road as the scheme handed it out (stdnand_qw_pages.cpp).
    struct QwPage {
        uint32_t mode = 0;                       // BadBlockMgr::DATA_MODE_E
        uint8_t* data[kSockets] = {};            // per socket in mode 1
        ImagePageInfo pseudo{};                  // the page's pseudo window (mode 1)
        bool hasPseudo = false;
    };
    // Asks the scheme for the page: mode 0 must point into the window where
    // the stream puts the page; mode 1 is asked again through a pseudo window,
    // which stays until QwReleasePage, as the scheme's pointers may lie in
    // it. False after a raised error (nothing left to release).
    bool QwPageData(ImagePageInfo& w, uint32_t b, uint32_t p, QwPage& page);
    void QwReleasePage(QwPage& page);
    // A mode-1 page written or compared by the processor between sequencer
    // pages; sockets without a buffer sit the page out. 0, 2 (address phase
    // or read wait refused) or the operation's failure code.
    int QwProcessorPage(AlgorithmTypes::DEV_OP_E op, uint32_t b, const uint32_t* dieBlocks, uint32_t p,
                        const QwPage& page, uint32_t words);

    // ---- Addressing and busy wait (stdnand_address.cpp) ----------------------
    // Error address of a page: block in bits 31..12, page in bits 11..0.
    static uint32_t DeviceAddrCompute(uint32_t block, uint32_t page) { return (block << 12) | page; }
    // Waits for the devices, sends `cmd` and the address cycles of `page` in
    // each socket's physical block blocks[s] (each socket gets its own row;
    // rowOnly leaves out the column bytes). With `wait` it waits for ready
    // again and repeats `cmd` (back from status to data output). `block` is
    // the logical block named in failure reports. 0, or 1 when a busy wait
    // failed and the host refused the failure.
    int BlkAddSet(uint8_t cmd, bool wait, uint32_t block, const uint32_t* blocks, uint32_t page,
                  uint32_t timeout, bool rowOnly);
    // As above for a logical block translated first (BlockNumTranslate).
    int BlkAddSet(uint8_t cmd, bool wait, uint32_t block, uint32_t page, uint32_t timeout, bool rowOnly);
    // The sequencer's five address-descriptor words for the page in each
    // socket's block: word k is address cycle k, socket s in bits 8s..8s+7.
    // Address styles above 7 leave `out` as it is.
    void GenerateDevAddr(const uint32_t* blocks, uint32_t page, uint32_t* out);
    // Reads status (0x70) up to `count` polls until every enabled socket
    // shows the ready bit. Sockets still busy after the last poll are
    // reported once through MisCompare (with `report`) with the operation and
    // the error address. 0 when ready or the failure was accepted; 1 when the
    // host refused it. A count of 0 returns at once.
    int BusyWait(uint32_t count, AlgorithmTypes::DEV_OP_E op, uint32_t addr, bool report);
    // Address bytes of one socket's row in cycle order (column bytes first)
    // into bytes[6]; answers the number of cycles sent and sets *first to the
    // first cycle of the row-only form. 0 for address styles above 7.
    uint32_t AddressBytes(uint32_t row, uint8_t* bytes, uint32_t* first) const;
    // One command cycle; one address cycle with a byte per socket, with the
    // processor's external interrupts masked when Flags34 bit 8 asks for it.
    void SendCommand(uint8_t cmd);
    void SendAddressCycle(const uint16_t bytes[kSockets]);
    // The bus data port: one read cycle answering the mismatch bits of the
    // enabled sockets against the compare register, and one data cycle.
    uint16_t DataPortRead();
    void DataPortWrite(uint16_t value);
    // The compare and compare-mask registers of the ready-bit logic.
    void CompareRegSet(uint16_t value);
    void CompareMaskRegSet(uint16_t mask);

    // ---- Dies, sockets and resets (stdnand_dies.cpp) ---------------------------
    // Leaves on only the sockets of `keep` (bit i = socket index i): active
    // sockets outside it are switched off and remembered in m_DutMask; those
    // in it that were switched off here come back on. Sockets the host itself
    // switched off stay off. True when a socket remains active.
    bool SetDutsState(uint32_t keep);
    // Switches off every other socket the host reports active, remembering
    // which in disabled[4]; EnableDutsExcept switches those back on.
    void DisableAllDutsExcept(int keep, bool* disabled);
    void EnableDutsExcept(int keep, bool* disabled);
    // n for 0 to 4, else 0.
    static uint32_t GetSocketEnumFromWord(uint16_t n);
    // Resets every die (stopping at the first failure) and leaves die 0
    // current with its chip enable high. 0 on success, 1 on failure.
    int ResetDevice();
    // Resets the selected die and leaves it in read mode at block 0 page 0,
    // deselected. 0 on success, 1 on failure (the die then stays selected).
    int ResetDie();
    // The die description entry, or null outside the description.
    const NandDieInfo* DieInfo(uint32_t die) const;

    // ---- Program road, erase, blank check, bad-block marks ------------------
    // (stdnand_program.cpp, stdnand_program_sm.cpp, stdnand_erase.cpp,
    // stdnand_badmark.cpp)

    // Every physical block of every die, the scheme's range only as the
    // host's erase flags say and everything above it always; factory bad
    // blocks are left alone (their sockets off) unless no scheme is chosen.
    // 0, 1 (host stop) or 10.
    int EraseFullDevice();
    // The scheme's logical blocks with the host's erase flag, translated.
    int EraseUsingBBM();
    // Blank check of the logical blocks with the host's program flag: the
    // processor compares every word of every page (Std), or the sequencer
    // compares pages against an erased page in buffer RAM, "Verify Level"
    // pages per block (SM). A programmed word fails its socket with
    // operation 1 at the page's error address. 0, 1, 3 or 12.
    int BlankCheck_Std();
    int BlankCheck_SM();
    // Fills the free-page records of image block `block` from the window's
    // page data (only with "Skip Free Pages" or "Skip Last Free Space"; blocks
    // outside the image have none). The block's records are made anew every
    // time, so they always describe the data being written. Answers 1.
    int CheckBlockFreePages(ImagePageInfo& info, uint32_t block);
    // The two roads over the blocks of one window: 0, 1 (host stop), 2
    // (address phase), 6 (reset or refused failure).
    int Program_Std(ImagePageInfo& w);
    int Program_SM(ImagePageInfo& w);
    // Sockets that take part in a page: 0xFF all active sockets, 0 none,
    // otherwise the active sockets with a buffer. Modes other than one
    // buffer (0) and one per socket (1) take part nowhere.
    uint32_t CheckDutlife(uint32_t mode, uint8_t* const* data);
    // One buffer of `length` bus words to every enabled socket.
    void PageProgramGang(const uint8_t* data, uint32_t length);
    // Word j of data[s] to socket s for every j, in one bus cycle per word;
    // only the buffers of the sockets in `sockets` are read (the others get
    // 0xFFFF and are switched off for the page by the caller).
    void PageProgramSet(uint8_t* const* data, uint32_t length, uint32_t sockets = 0xF);
    // The free-page test of the program road: true when the page of image
    // block `blk` is to be left out.
    bool SkipPageAsFree(uint32_t blk, uint32_t page);
    // Sets the page's free bit when a skip feature is on and its `words`
    // bus words are all 0xFF. Answers 1.
    int CheckPageFree(const uint8_t* data, uint32_t blk, uint32_t page, uint16_t words);
    // Writes the mark pages of the blocks the scheme asked to mark bad at
    // power-up, one socket at a time. 0, or 1 after a failed reset (553).
    int WriteNewBadBlocks();
    // The power-up's dealings with the bad blocks in one call, on powered
    // devices: the factory marks read into the primary map, the scheme's
    // blocks to mark added to it (the factory map saved first), every bad
    // block reported to the scheme. The marks themselves are written by the
    // first Program, as after a power-up. No operation calls it. 0, or 6
    // after a raised error that returned (553 as the power-up raises them;
    // 32 before Initialize).
    int SetBadBlockMarks();
    // Programs pages 0 and 1 of every factory bad block with zeros, on the
    // sockets where the block is bad.
    void FillBadBlock();
    // Programs every page of every factory bad block with the large-page
    // mark pattern (devices of 2048 main words only; error 552 otherwise).
    void MarkBadBlock();
    // Evaluates a special bad-block-mark descriptor against the spare words
    // the devices deliver next (a page read must be set up); answers the
    // mask of sockets whose mark shows a bad block. At most one code per
    // spare word is read, whatever the descriptor holds.
    uint16_t SpecialBBmarkCompare(const uint16_t* descriptor);

    // The page the program road wrote last, whose status is still to be
    // read: its logical block and page, whether the sequencer wrote it, and
    // whether the sockets were narrowed for it (sequencer road only: they
    // are switched back on once its result is in).
    struct PendingPage {
        bool valid;
        bool bySequencer;
        bool narrowed;
        uint32_t blk;
        uint32_t page;
    };
    // One page as the scheme hands it out.
    struct PageJob {
        uint32_t mode;
        uint8_t* data[kSockets];
        uint32_t words;    // bus words to write, at most a page
        uint32_t sockets;  // CheckDutlife & 0xF
    };
    // Steps shared by both roads for page p: free-page skip, page data,
    // taking sockets, the image's bad-block mark. 1: write it; 0: leave the
    // page out; -1: the image refused (end the block with 6).
    int PreparePage(ImagePageInfo& w, uint32_t blk, uint32_t page, PageJob* job);
    // Page `page` is one of the block's factory mark pages.
    bool IsMarkPage(uint32_t blk, uint32_t page);
    // The descriptor the image's mark is tested with: the scheme's special
    // one, the built-in one for 16-bit pages of fewer than 1024 words, or
    // none (the plain mark word).
    const uint16_t* ImageMarkDescriptor(uint32_t words);
    // Status (0x70) of the selected sockets against ready, not protected and
    // pass, up to `polls` polls: the sockets that never passed.
    uint8_t ProgramStatusPoll(uint32_t polls);
    // Reads the result of the pending page and reports its failures at its
    // address (address 0 when none is pending and `alwaysPoll` asks for the
    // status anyway). While the sequencer holds the bus lines (a
    // SequencerHold) they come back to the processor for the status read
    // and go to the sequencer again after it. 0, or 6 when the host refused.
    int CollectPending(bool alwaysPoll);
    // Switches the block's sockets (m_ProgKeep) back on after a page that
    // was narrowed.
    void RestoreSockets();
    // Free-page records back to "nothing free" (start of a job).
    void ResetFreePageRecords();
    // Image byte offset of block j (sector record or sector groups).
    uint64_t BlockImageOffset(uint32_t j);
    // A pseudo window over a host buffer of `bytes` bytes.
    static ImagePageInfo PseudoWindow(uint8_t* buf, uint32_t bytes);
    // The blank check's per-block socket filter of the scheme
    // (BBMDisturbBlankCheck): false when the block is to be skipped; *applied
    // is set when sockets were narrowed (undo with SetDutsState(0xFF)). `w`
    // null: the scheme does not filter.
    bool BlankCheckFilter(uint32_t blk, ImagePageInfo* w, bool* applied);
    // The blank check's walk, shared by its roads: the blocks below `count`
    // the host flags, each through the scheme's filter `fw` and translation,
    // `checkDie` for each present die (it answers 0 to go on). 1 when the
    // host asked to stop, else the first non-zero answer of `checkDie`.
    int BlankCheckBlocks(uint32_t count, ImagePageInfo* fw,
                         const std::function<int(uint32_t blk, const uint32_t* dieBlocks)>& checkDie);
    // The filter's pseudo window over a host buffer of two erased pages;
    // buf stays empty when the scheme does not filter. False after a raised
    // error (no memory).
    bool FilterWindowOpen(HostBufHold& buf, ImagePageInfo* w);
    // Page read of the blank check (two-byte read command or not). 0, or
    // non-zero when the host refused a failure.
    int ReadPageForCompare(uint32_t blk, const uint32_t* dieBlocks, uint32_t page);
    // Initialize has built the hardware layer and the scheme (error 32 "not
    // intialized" otherwise): the start of Erase, BlankCheck and Program.
    bool RoadReady(uint16_t line);
    // The bus lines back to the processor at the start of an operation, so
    // that its first cycle is the processor's whatever came before.
    void ReclaimBusLines();

    // The bus lines handed to the FPGA's NAND sequencer (the switch masks
    // set with `mux` and `input`) from construction to the end of the scope,
    // whichever way the scope is left: a raised error that unwinds it gives
    // them back to the processor as a normal return does. ToProcessor and
    // ToSequencer bracket the processor's own bus cycles in between; code
    // called under a hold finds it through m_SeqHold_p. Holds do not nest:
    // one hold per hand-over of a road.
    class SequencerHold {
    public:
        SequencerHold(StdNand& nand, int mux, int input);
        ~SequencerHold();
        SequencerHold(const SequencerHold&) = delete;
        SequencerHold& operator=(const SequencerHold&) = delete;
        void ToProcessor();
        void ToSequencer();
        bool Held() const { return m_held; }

    private:
        StdNand& m_nand;
        int m_mux;
        int m_input;
        bool m_held = false;
    };
    // The current hold's lines to the processor, or back to the sequencer;
    // nothing when no hold is current (the processor has the lines).
    void BusToProcessor();
    void BusToSequencer();
    // Board addresses of the per-socket address registers and the
    // address-enable register, through which one bus cycle carries a
    // different data word to each socket.
    void FetchSocketDataRegs();

    PendingPage m_ProgPending = {};
    SequencerHold* m_SeqHold_p = nullptr;  // the hold the road runs under, if any
    // The sockets a block is programmed on (those its die left on): a page
    // narrowed for its data gives back these, not every socket.
    uint32_t m_ProgKeep = 0xFF;
    uint32_t m_SktAddrReg_p[kSockets] = {};
    uint32_t m_AddrEnableReg_p = 0;

    BadBlockMgr* m_bb_mgr_p;
    NANDHardwareAPI* m_NandApi_p;
    uint32_t m_AleStyle;
    uint32_t m_DevBlocks;
    uint32_t m_ImgBlocks;
    uint32_t m_BlkBadMax;
    uint32_t m_Reserved0;
    uint64_t m_DieAvailStart;
    uint64_t m_DieImgStart;
    uint64_t m_DevUserDataMax;
    uint64_t m_DieAvailEnd;
    uint64_t m_DieImgEnd;
    uint64_t m_BlockUsageBase;
    uint32_t m_QwState1;
    uint32_t m_QwState2;
    NAND_OTP_Info* m_OtpInfo_p;
    uint32_t m_PagesPerBlock;
    uint32_t m_MainWords;
    uint32_t m_SpareWords;
    uint32_t m_PageWords;
    uint32_t m_PageBytes;
    uint32_t m_read_timeout;
    uint32_t m_ProgTimeout;
    uint32_t m_WaitStates;
    uint32_t m_ErrBitsAllowed;
    uint32_t m_ErrBitsAllowed2;
    uint32_t m_SktVerifyStat[kSockets];
    PIN_NAME_E m_CePin;
    PIN_NAME_E m_WePin;
    PIN_NAME_E m_OePin;
    PIN_NAME_E m_AlePin;
    PIN_NAME_E m_ClePin;
    PIN_NAME_E m_pinSE;
    const char* m_BBSchemeKey;
    uint16_t m_BusCompMask;
    uint16_t m_ReadyBit;
    uint8_t m_DataWidth;
    uint32_t m_BadBlkmarkOffset;
    uint16_t m_BBMarkCompMask;
    uint8_t m_VerifyLevel;
    bool m_bUse8BitBadBlockMarking;
    bool m_bLegacyDevice;
    bool m_bCheckBBMarkInImage;
    bool m_bSchemeReady;
    bool m_bVerifyAfterProg;
    bool m_Flag0;
    bool m_Flag2;
    bool m_bForceOtpBlankCheck;
    bool m_bSkipSpareVerify;
    bool m_bReadDone;
    bool m_bProgramDone;
    uint8_t* m_PrimaryBadBlockInfo_p;
    uint8_t* m_SecondaryBadBlockInfo_p;
    uint32_t m_SktReadReg_p[kSockets];  // board addresses of the read-back registers
    uint32_t m_MarkBadResult;
    int* m_NewBadCnt_p;
    uint32_t** m_NewBadBlk_p;
    uint8_t* m_BlankPage_p;
    int m_MarkBadPages;
    uint8_t* m_SavedBBMap_p;
    uint32_t m_DutMask;
    NandDieInfo* m_DieInfo_p;
    uint8_t m_OpState;
    uint32_t m_BBSchemeNum;
    uint8_t m_bFill00InitialBB;
    uint8_t* m_pPageFreeStatus;
    uint16_t* m_pBlockLastFreeSpaceBgnPage;
    bool m_bSkipFreePages;
    bool m_bSkipLastFreeSpace;
    uint32_t m_uSdelayBusyPoll;
    uint32_t m_BBMarkStyle;
    uint32_t m_BBDetection;
    uint32_t m_Reserved1[2];
    uint8_t* m_PreProgFlags_p;
    uint8_t m_ChipEcc;
    bool m_bHardwareEcc;
    bool m_bNoSafetyIdCheck;
    uint32_t m_ExtraIdCnt;
    uint16_t m_ExtraId[10];

    // ---- Power-up road (stdnand_powerup.cpp, stdnand_powerup_id.cpp) -------
    // Sets bit i of map[b] for every block b the scheme listed for active
    // socket index i (GetBlocksToMarkBad); entries past the device are
    // ignored.
    void AddNewBadBlocksToTable(uint8_t* map);
    // Power-up's reading of the factory marks, the scheme's blocks to mark
    // and the reports to the scheme (SetUpPostPowerUp, SetBadBlockMarks).
    // 0, or 6 after a raised error that returned.
    int ReadMarkReportBadBlocks();
    // The safety identity check: `count` identity reads per die while the
    // data pins are driven alternately high and low against the device.
    // Sockets that mismatch are failed (operation 0). True when the host
    // accepted every failure and the final reset succeeded.
    bool IDCheckLoop(int count);
    // 0x90 then one address cycle 0x00 on every enabled socket: the devices
    // put out their identity bytes, one per read of the bus data port.
    void IdentityRead();
    // Programs one page on socket index `socket` alone (the other sockets
    // are switched off meanwhile): `length` bus words of `data` at `page` of
    // blocks[s] (as the dies are addressed). Waits for the program and
    // checks its status; a failing socket is reported (PROGRAM, the error
    // address of `block`). 0 done, 1 stopped by the host's system event, 2
    // the address phase failed, 6 the host refused a failure.
    int PageProgramDut(int socket, uint32_t block, const uint32_t* blocks, int page, const uint8_t* data,
                       uint32_t length);
    // Sockets of `mask` as the messages list them: "1, " for index 3 down
    // to "4, " for index 0, appended to `text` (a buffer of `size` bytes).
    static void AppendSocketList(char* text, size_t size, uint8_t mask);

    // ---- Factory bad-block scan (stdnand_scan.cpp, stdnand_scan_styles.cpp,
    // stdnand_scan_marks.cpp) ---------------------------------------------------
    // Reads the factory marks of every block of every die into `map` (bit s
    // of map[b]: block b is bad on socket index s), or has the scheme read
    // them (mark styles of "bad block detection"). Before each block the
    // device identity is checked unless "forcely close safety ID check".
    // Bytes of blocks outside every die stay as they are. 0 on success, 1
    // when a device step failed or the host refused a failure.
    int BadBlockMemUpdate(uint8_t* map);
    // True when the primary map has `block` bad on socket index `socket`;
    // error 32 for a block past the device.
    bool IsBlockBad(uint32_t socket, uint32_t block);
    // Refuses image data that would write a bad-block mark. `words` bus
    // words of page data in `mode` (a BadBlockMgr::DATA_MODE_E: 0, pages[0]
    // is written to every socket; 1, pages[s] to socket s, null ones
    // skipped) are tested at the mark position, through the descriptor
    // `mark` when one is given (one code per spare word, 15 ends it). A
    // marked page raises error 553 and answers 1: the caller must not write
    // it. 0 when the data is clean, when "Check BB Marker In DataFile" is
    // off, when a program pass already completed, or when the data holds no
    // spare area.
    int CheckImageBadBlkmark(uint32_t words, uint8_t* const* pages, uint32_t mode, uint32_t block, uint32_t page,
                             const uint16_t* mark);
    // The device identity before a block (or table page) is read; a
    // mismatch is logged and reported (operation 0). 1 when the host
    // refused the failure, else 0.
    int ScanIdCheck(uint32_t block);
    // The scheme's mark styles: table pages into host buffers (each bus
    // word stored big-endian, device order), and page checks through the
    // compare logic. 0, or 1 after a raised error.
    int ScanTableStyle();
    int ScanPageCheckStyle();
    // The plain reading of the mark pages into `map`. 0, or 1 when the host
    // refused a failure (or a mark page could not be filled).
    int ScanDefault(uint8_t* map);
    // A page read for the scheme styles: the page of blocks[s] to data
    // output from column 0. texts: the console lines of a failed two-byte
    // address phase, a failed busy wait and a failed one-command read. 0, or
    // 1 when the host refused a failure.
    int ScanPageRead(uint32_t block, const uint32_t* dieBlocks, uint32_t page, const char* const texts[3]);
    // Addresses the mark word at `column` of `page` in each socket's block.
    void ScanMarkAddress(const uint32_t* dieBlocks, uint32_t page, uint32_t column);
    // Compare mask back to the bus width's, host scan mode back on.
    void ScanRestore();
    // The device takes the two-byte read command (Flags34 bit 0 or 4).
    bool TwoByteRead() const { return (m_DevParms_p->Flags34 & 0x11u) != 0; }

    // The primary map holds a completed power-up scan: power-down compares
    // the marks against it only then.
    bool m_bBBMapValid = false;

private:
    // Set when a constructor raised an error that returned (no host yet):
    // CreateObj then gives the object back and answers null.
    bool m_bCtorFailed = false;
    // Initialize made the die description (the destructor deletes it); a
    // description of the device definition belongs to the definition.
    bool m_bOwnDieInfo = false;
    // Bytes m_PreProgFlags_p was allocated with.
    uint32_t m_PreProgFlagsSize = 0;

    template <typename Build>
    static StdNand* Place(Build build);
    void Construct(AlgorithmTypes::ALGO_TYPE_E kind, const StdNandParamsPins& params, NAND_OTP_Info* otp,
                   NandDieInfo* dies, uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end,
                   uint64_t die_img_end, uint64_t dev_user_data_max, bool use8bit_marking);
    void CopyParams(const StdNandParamsPins& p);
    void StoreBounds(uint64_t avail_start, uint64_t img_start, uint64_t avail_end, uint64_t img_end,
                     uint64_t user_max);
    void CheckPinSE();
    void ReleaseCtorArrays();

    // Initialize, by step group (stdnand_init.cpp); each answers false after
    // a raised error.
    bool InitMaps();
    bool InitHardware();
    void InitMarkFeatures();
    void InitBusyPoll();
    bool InitScheme();
    bool InitJobFeatures();
    bool InitVerifyFeatures();
    bool InitPageBuffers();
    bool InitMarkStyle();
    bool InitDies();
    bool InitPreProgFlags();
    void InitQuickwave();
    void InitExtraIds();
};

// Builds the algorithm from the compiled-in device definition; answers the
// address of its FlashAlg part, or null.
ZorvAlgorithm* AlgoCreate();
