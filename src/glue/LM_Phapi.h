// The glue object between the algorithm and the programmer: controller board
// type and FPGA wait states, FPGA register addresses from the host, the
// aligned object-memory pool, socket masks and modes, event-log splitting,
// debug output, per-socket failure records, start-up callbacks, and errors
// raised for code that holds no host pointer of its own.
//
// There is one object, theLM_Phapi. Before a host pointer is registered only
// the aligned-buffer pool and the console are usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glue/AlgorithmTypes.h"
#include "platform/FlashProgAPI.h"
#include "platform/regs.h"

class BadBlockMgr;

class LM_Phapi {
public:
    static constexpr int MAX_SOCKET_NUM = 4;
    static constexpr int kMaxInitCallbacks = 10;
    static constexpr int kMaxAlignedBufs = 13;
    // The pool holds the algorithm, the hardware layer and the scheme objects.
    // 64-bit builds get twice the room: their objects are larger.
    static constexpr size_t kAlignedPoolSize = sizeof(void*) == 4 ? 14336 : 2 * 14336;
    static constexpr size_t kAlignment = alignof(std::max_align_t);

    struct SktFailRecord {
        AlgorithmTypes::DEV_OP_E op;
        uint32_t reserved;
        uint64_t detail;
    };

    struct MallocRecord {
        void* ptr;
        uint32_t line;
        char file[100];
    };

    LM_Phapi();

    // --- Registration and start-up -------------------------------------
    // Stores the host pointer (null is ignored) and initialises once.
    void LMRegisterAPI(FlashProgAPI* p);
    // Reads the register addresses and host values, determines the board
    // type and clears the socket-failure records. Needs the host pointer.
    void Initialize();
    bool IsInitialized() const { return m_initialized; }
    // Appends a callback run at the end of Initialize (at most 10).
    static void InitCallbackSet(void (*fn)());
    FlashProgAPI* HostApi() const { return m_flashapi_p; }

    // --- Board and FPGA ------------------------------------------------
    uint32_t BoardTypeGet() const { return m_BoardType; }
    uint32_t WaitStatesGet() const { return m_WaitStates; }
    // -1 restores the wait states read at Initialize; 0..15 writes them.
    void SetFPGAAccessWS(int ws);
    uint16_t FPGAVerGet();
    void SetNandLegacyMode(bool on);
    void EnableHWByteSwap(bool on);
    void SetGNGWSBit(bool on);
    void ScopePinSet(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int mode);
    void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
    static uint32_t ClockMS();

    // --- Sockets ---------------------------------------------------------
    // Bit i = socket index i.
    uint16_t ActiveDUTMaskGet();
    // Bit 0 = socket index 3: a mask by user socket number.
    uint16_t ActiveSocketMaskGet();
    // One-based socket index read in single mode; answers single mode on.
    bool ActiveReadDUTGet(uint16_t* n);
    // As ActiveReadDUTGet with the user socket number.
    bool ActiveReadSocketGet(uint16_t* n);
    void SetGangSktMode(uint16_t mask);
    void SetSingleSktMode(uint16_t n);
    uint32_t SingleSktBaseAddrGet() const { return m_SingleSktBase; }
    uint32_t GangSktBaseAddrGet() const { return m_GangSktBase; }
    void SocketFailStatusClear();
    void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint64_t detail);
    void SocketFailStatusGet(int i, AlgorithmTypes::DEV_OP_E& op, uint64_t& detail);

    // --- Memory ----------------------------------------------------------
    // Hands out the next buffer of the pool (stack fashion); null with error
    // 31 when 13 are out or the pool is exhausted.
    static void* AlignedBufGet(unsigned size);
    // Gives back the buffer. Buffers are normally freed in reverse order; one
    // freed below the top is released once those above it are gone.
    static void AlignedBufFree(void* p);
    static int AlignedBufCount() { return nNumAlignedBufs; }
    static void AddMallocInfo(void* p, uint32_t line, const char* file);
    static void RemoveMallocInfo(void* p);
    static void DumpMallocInfo();
    static const std::vector<MallocRecord>& MallocInfo();

    // --- Output and errors ---------------------------------------------
    // Splits text into event-log lines of at most 85 characters.
    void Post2EvtLog(const char* text);
    // printf to the debug console, or to the event log when "Debug Messages
    // in Eventlog" is on.
    int fc_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Through the host when registered, else a console line.
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg);
    void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* msg);
    int SysEvtChk();

    // Module start-up and exit: clears every static of the glue object (pool,
    // callbacks, tracking list, host pointer) as a fresh load would.
    static void ModuleReset();

    static constexpr size_t kEvtLogPiece = 85;

    // The scheme in use, set by its Initialize; cleared when it is deleted.
    static BadBlockMgr* m_BBMgr_p;

private:
    void DetermineBoardType();
    void EnsureInitialized();
    reg::BoardAddr MemCtrl(uint32_t offset) const;

    // Statics.
    static bool m_initialized;
    static FlashProgAPI* m_flashapi_p;
    static int nNumInitCB;
    static void (*InitializeCallBacks[kMaxInitCallbacks])();
    alignas(kAlignment) static uint8_t AlignedBufPool[kAlignedPoolSize];
    static uint8_t* AlignedBufBounds[kMaxAlignedBufs + 1];
    static bool AlignedBufReleased[kMaxAlignedBufs];
    static int nNumAlignedBufs;

    // Members.
    uint32_t m_WaitStates;
    uint32_t m_BoardType;
    reg::Reg16 m_DutCtrlReg;
    reg::Reg16 m_ModeReg;
    reg::Reg32 m_OscCtrlReg;
    reg::Reg32 m_OscFreqReg;
    reg::Reg16 m_AddrModeReg;
    reg::Reg32 m_VersionReg;
    reg::Reg16 m_ScopeReg;
    uint32_t m_SingleSktBase;
    uint32_t m_GangSktBase;
    uint32_t m_HostInfo3;
    uint32_t m_HostInfo4;
    bool m_bDebugToEvtLog;
    SktFailRecord m_SktFail[MAX_SOCKET_NUM];
};

extern LM_Phapi theLM_Phapi;

// Raises an error through the given host, or prints it on the console when
// there is none ("Error at %s line %d: %s").
void RaiseError(FlashProgAPI* api, uint32_t code, uint16_t line, const char* file, const char* msg);

// Free functions: initialise the glue object when needed and forward.
uint16_t ActiveSocketMaskGet();
uint16_t ActiveDUTMaskGet();
void ScopePinSet(bool on);
uint32_t SingleSktBaseAddrGet();
uint32_t GangSktBaseAddrGet();
void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* msg);
int SysEvtChk();
