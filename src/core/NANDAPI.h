// NANDHardwareAPI: the layer through which the algorithm touches the
// programmer's FPGA. It identifies the FPGA, routes the five NAND control
// pins, drives the command and address latches, writes data to all sockets
// at once, compares the sockets' read data against expected data (counting
// bit errors per socket when asked), drives the NAND sequencer and buffer
// RAM of the accelerated FPGAs and the Quickwave mass-storage registers, and
// runs the register and buffer-RAM self tests.
//
// All sockets see the same bus cycles; the FPGA gives each socket its own
// address and read-back registers and a mismatch bit, so one cycle can carry
// a different address byte to each socket and one compare tells which
// sockets differ.
//
// Errors are raised through the host (file name "NANDAPI") and the code goes
// on after the call as the host allows: a host that unwinds ends the
// operation there.
//
// Source files by road: NANDAPI.cpp (object, identification),
// NANDAPI_pins.cpp (pins, latches, defaults), NANDAPI_data.cpp (data writes
// and compares), NANDAPI_seq.cpp (sequencer), NANDAPI_qw.cpp (mass storage),
// NANDAPI_selftest.cpp (self tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/nand_types.h"
#include "glue/AlgorithmTypes.h"
#include "platform/FlashProgAPI.h"
#include "platform/regs.h"

// NAND timing and addressing handed to the sequencer. The record is cleared
// before it is filled.
struct NAND_API_PARMS {
    uint32_t PageSize;      // bus words per page, spare included
    uint32_t NumAddrBytes;  // address cycles of a page access (3, 4 or 5)
    uint32_t DataWidth;     // bus width in bits, 8 or 16
    uint32_t WaitStates;    // sequencer wait states, 0..7
    bool TwoByteReadCmd;    // page reads end with the confirm command 0x30
    uint32_t BusyPollDelay; // microseconds before the sequencer's first busy poll
};

class NANDHardwareAPI {
public:
    static constexpr int kSockets = 4;
    static constexpr uint32_t QW_PAGE_RAM_SIZE = 0x4800;

    // Builds the object in an aligned buffer of the glue object; null when no
    // buffer can be had. DeleteObj destroys it and gives the buffer back.
    static NANDHardwareAPI* CreateObj();
    void DeleteObj();

    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}
    static void operator delete(void*) {}

    NANDHardwareAPI();
    // Puts the hardware back into its defaults (RestoreHWDefaults). Errors
    // raised on the way are reported to the host but never leave the
    // destructor.
    virtual ~NANDHardwareAPI();
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    // --- Identification ------------------------------------------------
    // Fetches the register addresses from the host, identifies the FPGA and,
    // on a sequencer FPGA, runs the self tests. 1 when `api` is null, else 0.
    int Initialize(FlashProgAPI* api, bool legacy);
    bool SpeedUpInstalled() const { return m_SpeedUpInstalled; }
    bool IsDUTSpecificCESupported() const { return m_SpeedUpInstalled && m_FPGARevision >= 5; }
    bool IsQWSupported() const { return m_QWRevision >= 2; }
    uint16_t FPGAVersion() const { return m_FPGAVersion; }
    uint8_t FPGARevision() const { return m_FPGARevision; }
    uint8_t QWRevision() const { return m_QWRevision; }
    bool LegacyMode() const { return m_LegacyMode; }
    // Forwards to the host (a console line when there is none).
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg);

    // --- Pins and latches ------------------------------------------------
    // Routes and checks the control pins; unsupported pins raise error 33
    // (32 in legacy mode) and the other pins are still handled.
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    // Legacy mode: pin 8 is the per-socket chip enable of the active sockets
    // (level 0 selects, 1 deselects all). Other pins go to the host.
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void SetCLE(bool on);
    void SetALE(bool on);
    // One command cycle: CLE set, the command on the data port, CLE cleared.
    void CommandWrite(uint8_t cmd);
    // One address cycle in which socket index s takes addr[s] (low byte).
    void AddrWriteSet(const uint16_t addr[kSockets]);
    uint32_t AleMask() const { return m_AleMask; }
    uint32_t CleMask() const { return m_CleMask; }
    uint32_t PinFlags() const { return m_PinFlags; }
    uint32_t PinFlags2() const { return m_PinFlags2; }

    // --- Data --------------------------------------------------------------
    // n data cycles, one per byte in buffer order (the byte in the low half
    // of the bus word). A null buffer writes nothing.
    void DataWriteBuff8(const uint8_t* buf, uint32_t n);
    // n data cycles, one per 16-bit bus word. The byte form takes the page as
    // it lies in memory: word k is the big-endian pair at buf + 2k. The word
    // form takes bus words as numbers.
    void DataWriteBuff16(const uint8_t* buf, uint32_t n);
    void DataWriteBuff16(const uint16_t* words, uint32_t n);
    // n compared read cycles; answers the OR of every mismatch word (bit s =
    // socket index s differed at least once; 0 = all matched).
    uint16_t DataCompareBuff8(const uint8_t* buf, uint32_t n);
    uint16_t DataCompareBuff16(const uint8_t* buf, uint32_t n);
    uint16_t DataCompareBuff16(const uint16_t* words, uint32_t n);
    // Counting compare: answers bit s set for every socket index s with more
    // than `allowed` bit errors; out[s] (four words, may be null) then holds
    // the index of the byte (word) where the allowance was passed in bits
    // 0..23 and the socket's count in bits 24..31. A socket is not counted
    // beyond the index where it passed the allowance.
    uint16_t DataCompareBuff8(const uint8_t* buf, uint32_t n, int allowed, uint32_t* out);
    uint16_t DataCompareBuff16(const uint8_t* buf, uint32_t n, int allowed, uint32_t* out);
    uint16_t DataCompareBuff16(const uint16_t* words, uint32_t n, int allowed, uint32_t* out);
    // Legacy mode only: one data write (drive) or one read cycle with the
    // data pins enabled.
    void SetDataPins(uint16_t value, bool drive);

    // --- External chip-enable pins ----------------------------------------
    // Needs IsDUTSpecificCESupported() (error 32 otherwise, and carries on).
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uint8_t mask);
    void ExtPinEnable(bool on);

    // --- Defaults and self tests --------------------------------------------
    // Sequencer registers, switch masks and pin routing to 0; checked.
    void SetFPGADefaults();
    void RestoreHWDefaults();
    void FPGARegisterTest();  // ends with FPGATest_BRAM()
    void FPGATest_BRAM();

    // --- Sequencer ------------------------------------------------------------
    void SM_InitNandParameters(const NAND_API_PARMS* p);
    // Resets the sequencer and checks that status and results read 0.
    void SM_Clear();
    // Hands the data lines and control pins to the sequencer (mux: page-RAM
    // multiplexer mode 0 or 2; input: data input 0 or 1) or back.
    void SM_SetSwitchMask(int mux, int input);
    void SM_ResetSwitchMask();
    void SM_SetInterleavedVerify(bool on);
    // Five address-descriptor words of page buffer 0, or 1 with `second`.
    void SM_SetNandAddr(const uint32_t address[5], bool second);
    // The page into page buffer 0 or 1, 32-bit words in buffer order. A tail
    // that is not a whole word is padded with 0xFF; bytes beyond the page
    // buffer are refused (error 32) and not written.
    void CopyData2BRAM(const uint8_t* data, bool second, uint32_t bytes);
    // Starts the program of `words` bus words from page buffer 0 or 1.
    void SM_DataWriteBuff8(uint32_t words, bool second);
    // Starts the compare of `words` bus words; `first` chooses the compare
    // of the first kind. Answers 0.
    uint32_t SM_DataCompareBuff8(uint32_t words, bool second, bool first);
    // Result of the last page: 0 all passed; bits 0..3 failed sockets, bits
    // 4..7 sockets that timed out; 0xFF the sequencer failed.
    uint8_t SM_ProgData_GetResult();
    uint8_t SM_VerData_GetResult();
    uint32_t SMDataMask() const { return m_SMDataMask; }
    uint32_t SMBufferUnit() const { return m_SMBufferUnit; }
    uint32_t QWBufferOffset() const { return m_QWBufferOffset; }
    uint8_t SMDataWidth() const { return m_SMDataWidth; }
    // Board addresses of the bit-error register and the two page buffers.
    reg::BoardAddr SMBitErrRegAddr() const { return m_SM_BITERR_REG.addr; }
    reg::BoardAddr PageBufferAddr(bool second) const;

    // --- Quickwave and mass storage --------------------------------------------
    void QW_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t words, uint32_t offset, bool first, bool setLength,
                    bool second);
    void QW_CopyBRAMBuffer(uint8_t* dest, uint32_t bytes, uint32_t byteAddr, bool setLength);
    void SD_MassStorageWaitDone();
    void SD_MassStorageLoad(int pages);
    void SD_MassStorageLoad(bool buffer);
    void SD_MassStorageSetNumPages(int pages);
    void QW_MassStorageSetBRAMAddr(uint32_t address);
    void QW_SetBRAM_Mux(int mode);
    void QW_MassStorageSetAddrWrapMode(int on);
    void QW_DataInputSel(int input);
    void QW_Reset();
    int QW_MassStorageGetCurrentBRAMBuffer();

private:
    static constexpr const char* kFile = "NANDAPI";
    // Places in the FPGA window (offsets from its base) and fixed addresses.
    static constexpr uint32_t kSmCtrl = 0x80, kSmCount = 0x84, kSmStartAddr = 0x88, kSmCompQ = 0x8C;
    static constexpr uint32_t kSmSwitchMask = 0x90, kPinRouting = 0xA0, kSmBitErr = 0xA4;
    static constexpr uint32_t kExtPinMap = 0xA8, kSmBusyWait = 0xAC, kQwOffset = 0xB0, kQwBramAddr = 0x250;
    static constexpr uint32_t kBram = 0x10000, kBram2 = 0x12000, kBram3 = 0x14000, kQwBram = 0x18000;
    static constexpr reg::BoardAddr kMsCtrlAddr = 0xFA800218u, kMsLenAddr = 0xFA800228u;
    static constexpr reg::BoardAddr kMsLen2Addr = 0xFA800240u;
    static constexpr reg::BoardAddr kQwReadBackAddr = 0xFA824000u;
    static constexpr reg::BoardAddr kTimerAddr = 0xFA20099Cu;  // the processor's 16-bit timer counter

    void FetchRegisters();
    void ClassifyFPGA();
    void Post(const char* text);
    // Makes sure the glue object can reach the board; false when it cannot.
    bool GlueReady();
    uint16_t CountingCompare(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide, int allowed,
                             uint32_t* out);
    uint16_t PlainCompare(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide);
    void WriteWords(const uint8_t* bytes, const uint16_t* words, uint32_t n, bool wide);
    uint32_t PageBufferBytes(bool second) const;
    uint8_t WaitResult(uint32_t polls, const char* who, uint32_t* status);
    void PulseReset();

    reg::Reg16 m_READ_DATA_REG;
    reg::Reg16 m_DATA_REG;
    reg::Reg16 m_COMPARE_REG;
    reg::Reg32 m_CTRL_REG;
    reg::Reg16 m_ADDR_REG[kSockets];
    reg::Reg16 m_SKT_DATA_REG[kSockets];
    reg::Reg16 m_ADDR_ENABLE_REG;
    reg::Reg16 m_MODE_REG;
    reg::Reg16 m_PIN_CFG_REG;
    reg::Reg32 m_LEGACY_CFG_REG;
    reg::Reg16 m_LEGACY_CFG2_REG;
    reg::Reg16 m_EXT_PIN_CFG_REG;
    reg::Reg32 m_EXT_PIN_MAP_REG;
    reg::BoardAddr m_FPGA_BRAM_p;
    reg::BoardAddr m_FPGA_BRAM2_p;
    reg::BoardAddr m_FPGA_BRAM3_p;
    reg::Reg32 m_SM_CTRL_REG;
    reg::Reg32 m_SM_COUNT_REG;
    reg::Reg32 m_SM_START_ADDR_REG;
    reg::Reg32 m_SM_COMP_Q_REG;
    reg::Reg32 m_SM_SWITCH_MASK_REG[3];
    reg::Reg32 m_PIN_ROUTING_REG;
    reg::Reg32 m_SM_BITERR_REG;
    reg::Reg32 m_SM_BUSYWAIT_REG;
    reg::Reg32 m_QW_OFFSET_REG;
    reg::Reg32 m_QW_BRAM_ADDR_REG;
    reg::Reg32 m_MS_CTRL_REG;
    reg::Reg32 m_MS_LEN_REG;
    reg::Reg32 m_MS_LEN2_REG;
    uint32_t m_PinFlags;
    uint32_t m_PinFlags2;
    uint32_t m_AleMask;
    uint32_t m_CleMask;
    FlashProgAPI* m_flashapi_p;
    PIN_NAME_E m_CePin;
    PIN_NAME_E m_WePin;
    PIN_NAME_E m_OePin;
    PIN_NAME_E m_AlePin;
    PIN_NAME_E m_ClePin;
    uint16_t m_FPGAVersion;
    uint8_t m_FPGARevision;
    uint8_t m_QWRevision;
    uint8_t m_SMDataWidth;
    bool m_LegacyMode;
    bool m_SpeedUpInstalled;
    uint32_t m_SMDataMask;
    uint32_t m_SMBufferUnit;
    uint32_t m_QWBufferOffset;
};
