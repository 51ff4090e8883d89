// The programmer host's interface object. Its pointer reaches the module with
// signal 3; every layer of the algorithm calls the host through it.
//
// The host calls nothing here: the module calls the host. The slot order of
// the virtual table is the host's and must not change.
#pragma once

#include <cstdint>

struct QWInfo {
    uint32_t state[2];   // stream state words
    uint64_t position;   // stream byte position in the image
    uint32_t aux[2];     // auxiliary words
};

class FlashProgAPI {
public:
    // Supplies: level in the host's units; flag true applies at once.
    virtual int PowerSupply1Set(uint16_t level, bool flag) = 0;
    virtual int PowerSupply2Set(uint16_t level, bool flag) = 0;
    virtual int PowerSupply3Set(uint16_t level, bool flag) = 0;
    // Drives an adapter pin to a level; the two extra words are 0 in every use.
    virtual int PinLevelSet(uint32_t pin, uint32_t level, uint32_t arg1, uint32_t arg2) = 0;
    // Non-zero when the operation in progress must stop (abort, time limit).
    virtual int SysEvtChk() = 0;
    virtual int PinModeSet(uint32_t pin, uint32_t mode, uint32_t level) = 0;
    // Return after the given time.
    virtual void DelayUsec(uint32_t usec) = 0;
    virtual void DelayMsec(uint32_t msec) = 0;
    // Host values: 32-bit board addresses of FPGA registers (see the callers).
    virtual uint32_t HostInfo1Get() = 0;
    virtual uint32_t HostInfo2Get() = 0;
    virtual uint32_t HostInfo3Get() = 0;
    virtual uint32_t HostInfo4Get() = 0;
    // A text of the job's parameters by selector; may be null.
    virtual const char* ParamTextGet(uint32_t selector) = 0;
    // A host option flag by selector.
    virtual uint32_t OptionFlagGet(uint32_t selector) = 0;
    virtual uint32_t HostInfo5Get() = 0;
    // Hands the host a pin group (group code, we, oe, ale, cle).
    virtual int PinGroupSet(uint32_t group, uint32_t we, uint32_t oe, uint32_t ale, uint32_t cle) = 0;
    // Fails the sockets of an 8-bit mask (bit i = socket index i) with a code
    // and a detail (usually an error address). Answers 0 when the host refuses:
    // the caller then ends its operation.
    virtual int DUTErrorSet(uint32_t code, uint8_t mask, uint32_t detail, uint32_t flag) = 0;
    // Per-block flags: map 0 erase, map 1 program/verify/read. Non-zero = use.
    virtual int BlockUsageGet(uint32_t map, uint32_t block) = 0;
    virtual int BlockUsageSet(uint32_t map, uint32_t block, uint32_t flag) = 0;
    virtual int HWModeSet(uint32_t mode) = 0;
    // Memory owned by the caller until HostBufFree; null when none is left.
    virtual void* HostBufGet(uint32_t size) = 0;
    virtual void HostBufFree(void* buf) = 0;
    // Numeric special feature: non-zero when it exists; *value untouched otherwise.
    virtual int SFValueGet(const char* name, uint32_t* value) = 0;
    // Text special feature: non-zero when it exists, the text through *text.
    virtual int SFTextGet(const char* name, char** text) = 0;
    // One event-log line.
    virtual void Post2EvtLog(const char* text) = 0;
    virtual bool PinAvailableCheck(uint32_t pin) = 0;
    // Raises an error to the host. The real host unwinds to its own call into
    // the algorithm; callers must treat the call as the end of their operation
    // and return a failure right after it should it return.
    virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) = 0;
    // Socket enable: mode (1 on, 4 off) and the user socket number 1..4.
    virtual int DUTEnableSet(uint32_t mode, uint32_t socket) = 0;
    // Record whose first word is the current operation (3 = program).
    virtual uint32_t* OpModeGet() = 0;
    // 1 when the user socket number 1..4 takes part in the job.
    virtual int SocketActiveGet(uint32_t socket) = 0;
    // Puts the work space into *p and answers its size in bytes.
    virtual uint32_t WorkSpaceGet(void** p) = 0;
    // Copies len bytes of the loaded image from the byte offset into dest and
    // answers the number of bytes copied.
    virtual uint32_t ImageBufGet(uint64_t offset, void* dest, uint32_t len) = 0;
    virtual int ReadPhaseSet(uint32_t phase) = 0;
    // 32-bit board address of an FPGA or board register by resource number.
    virtual uint32_t HWRegPtrGet(uint32_t resource) = 0;
    virtual int ScanModeSet(uint32_t on) = 0;
    virtual int DevicePowerStateSet(uint32_t on) = 0;
    // Applies the BlockUsageSet changes.
    virtual int BlockUsageCommit() = 0;
    // 1 for a program job.
    virtual uint32_t JobTypeGet() = 0;
    // Mass-storage stream information: query 1 read, 2 hand over, 3 seek.
    virtual int QWInfoGet(uint32_t query, QWInfo* info) = 0;

protected:
    ~FlashProgAPI() = default;
};

// The host's name for the same object.
using ProgAPI = FlashProgAPI;
