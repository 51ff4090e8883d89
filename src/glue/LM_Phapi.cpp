#include "glue/LM_Phapi.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cstring>

#include "platform/cpu.h"
#include "platform/ose.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZORV_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZORV_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZORV_POOL_POISON(p, n) ((void)(p), (void)(n))
#define ZORV_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
const char kFile[] = "LM_Phapi";
}  // namespace

LM_Phapi theLM_Phapi;

bool LM_Phapi::m_initialized = false;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
int LM_Phapi::nNumInitCB = 0;
void (*LM_Phapi::InitializeCallBacks[kMaxInitCallbacks])() = {};
alignas(LM_Phapi::kAlignment) uint8_t LM_Phapi::AlignedBufPool[kAlignedPoolSize];
uint8_t* LM_Phapi::AlignedBufBounds[kMaxAlignedBufs + 1] = {};
bool LM_Phapi::AlignedBufReleased[kMaxAlignedBufs] = {};
int LM_Phapi::nNumAlignedBufs = 0;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;

LM_Phapi::LM_Phapi()
    : m_WaitStates(8),
      m_BoardType(0),
      m_SingleSktBase(0),
      m_GangSktBase(0),
      m_HostInfo3(0),
      m_HostInfo4(0),
      m_bDebugToEvtLog(false),
      m_SktFail{} {}

void LM_Phapi::ModuleReset() {
    m_initialized = false;
    m_flashapi_p = nullptr;
    nNumInitCB = 0;
    std::memset(InitializeCallBacks, 0, sizeof InitializeCallBacks);
    std::memset(AlignedBufBounds, 0, sizeof AlignedBufBounds);
    std::memset(AlignedBufReleased, 0, sizeof AlignedBufReleased);
    nNumAlignedBufs = 0;
    ZORV_POOL_POISON(AlignedBufPool, kAlignedPoolSize);
    m_BBMgr_p = nullptr;
    const_cast<std::vector<MallocRecord>&>(MallocInfo()).clear();
    theLM_Phapi = LM_Phapi();
}

// --- Registration and start-up -------------------------------------------

void LM_Phapi::LMRegisterAPI(FlashProgAPI* p) {
    if (!p) return;
    m_flashapi_p = p;
    if (!m_initialized) Initialize();
}

void LM_Phapi::InitCallbackSet(void (*fn)()) {
    if (nNumInitCB >= kMaxInitCallbacks) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    InitializeCallBacks[nNumInitCB++] = fn;
}

void LM_Phapi::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    if (!api) return;
    m_DutCtrlReg.addr = api->HWRegPtrGet(6);
    m_ModeReg.addr = api->HWRegPtrGet(5);
    m_AddrModeReg.addr = api->HWRegPtrGet(26);
    m_VersionReg.addr = api->HWRegPtrGet(12);
    m_ScopeReg.addr = (m_DutCtrlReg.addr & 0xFFFF0000u) | 0x000Cu;
    m_SingleSktBase = api->HostInfo5Get();
    m_GangSktBase = api->HostInfo2Get();
    m_HostInfo3 = api->HostInfo3Get();
    m_HostInfo4 = api->HostInfo4Get();
    m_OscCtrlReg.addr = api->HWRegPtrGet(8);
    m_OscFreqReg.addr = api->HWRegPtrGet(21);
    DetermineBoardType();
    uint32_t v = 0;
    if (api->SFValueGet("Debug Messages in Eventlog", &v)) m_bDebugToEvtLog = v != 0;
    SocketFailStatusClear();
    m_initialized = true;
    for (int n = 0; n < nNumInitCB; ++n) {
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", n);
        if (InitializeCallBacks[n]) InitializeCallBacks[n]();
    }
}

void LM_Phapi::EnsureInitialized() {
    if (!m_initialized) Initialize();
}

// --- Board and FPGA ----------------------------------------------------------

namespace {
constexpr uint32_t kBR0 = 0x100, kOR0 = 0x104, kBR3 = 0x118, kOR3 = 0x11C;
constexpr uint32_t kFpgaChipSelect = 0xFA4;  // top 12 bits of a base register mapping the FPGA
constexpr uint32_t kWaitStateMask = 0xF0;    // option register bits 4..7
}  // namespace

reg::BoardAddr LM_Phapi::MemCtrl(uint32_t offset) const {
    return (cpu::ReadImmr() & 0xFFFF0000u) + offset;
}

void LM_Phapi::DetermineBoardType() {
    if ((reg::Read32(MemCtrl(kBR3)) >> 20) == kFpgaChipSelect) {
        m_BoardType = 1;
        m_WaitStates = (reg::Read32(MemCtrl(kOR3)) & kWaitStateMask) >> 4;
    } else if ((reg::Read32(MemCtrl(kBR0)) >> 20) == kFpgaChipSelect) {
        m_BoardType = 2;
        m_WaitStates = (reg::Read32(MemCtrl(kOR0)) & kWaitStateMask) >> 4;
    } else {
        m_BoardType = 0;
        ExceptionThrow(37, __LINE__, kFile, "unable to determine Controller Board type");
    }
}

void LM_Phapi::SetFPGAAccessWS(int ws) {
    if (m_BoardType != 1 && m_BoardType != 2) {
        ExceptionThrow(37, __LINE__, kFile, "unknown Controller Board type");
        return;
    }
    if (ws == -1) ws = int(m_WaitStates);
    if (ws < 0 || ws > 15) {
        // Nothing out of range reaches the memory controller.
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    const reg::BoardAddr orx = MemCtrl(m_BoardType == 1 ? kOR3 : kOR0);
    reg::Modify32(orx, kWaitStateMask, uint32_t(ws) << 4);
    if (m_BoardType == 1 && (reg::Read32(orx) & 0x8000u)) {
        dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        reg::Clear32(orx, 0x8000u);
    }
}

uint16_t LM_Phapi::FPGAVerGet() { return uint16_t(m_VersionReg.read() & 0xFFFFu); }

namespace {
void SetBit16(const reg::Reg16& r, uint16_t bit, bool on) {
    if (on)
        r.set(bit);
    else
        r.clear(bit);
}
}  // namespace

void LM_Phapi::SetNandLegacyMode(bool on) { SetBit16(m_AddrModeReg, 1u << 4, on); }
void LM_Phapi::EnableHWByteSwap(bool on) { SetBit16(m_DutCtrlReg, 1u << 11, on); }
void LM_Phapi::SetGNGWSBit(bool on) { SetBit16(m_ModeReg, 1u << 7, on); }
void LM_Phapi::ScopePinSet(bool on) { SetBit16(m_ScopeReg, 1u << 7, on); }

void LM_Phapi::EnableAddressShift(bool on) {
    const bool swap = (m_DutCtrlReg.read() & (1u << 11)) != 0;
    SetBit16(m_AddrModeReg, 1u << 1, swap ? on : !on);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
    uint16_t v = uint16_t(m_AddrModeReg.read() & ~((1u << 1) | (1u << 10)));
    if (mode == 1) v |= 1u << 10;
    if (mode == 0) v |= 1u << 1;
    m_AddrModeReg.write(v);
}

void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
    if (on) {
        m_OscCtrlReg.clear(1u << 31);
        reg::Modify32(m_OscFreqReg.addr, 0x00FF0000u, uint32_t(freq) << 16);
        m_ModeReg.set(1u << 12);
    } else {
        m_ModeReg.clear(1u << 12);
        m_OscCtrlReg.set(1u << 31);
    }
}

uint32_t LM_Phapi::ClockMS() {
    // The C library clock counts microseconds in 32 bits and wraps after
    // 4294967 ms.
    static uint32_t previous = 0;
    static uint32_t offset = 0;
    const uint32_t now = uint32_t(std::clock());
    if (now < previous) offset += 4294967u;
    previous = now;
    return now / 1000u + offset;
}

// --- Sockets -----------------------------------------------------------------

uint16_t LM_Phapi::ActiveDUTMaskGet() { return uint16_t((m_DutCtrlReg.read() >> 12) & 0xF); }

uint16_t LM_Phapi::ActiveSocketMaskGet() {
    const uint16_t m = ActiveDUTMaskGet();
    uint16_t r = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (m & (1u << i)) r |= uint16_t(1u << (MAX_SOCKET_NUM - 1 - i));
    return r;
}

bool LM_Phapi::ActiveReadDUTGet(uint16_t* n) {
    if (n) *n = uint16_t(((m_DutCtrlReg.read() >> 8) & 3u) + 1u);
    return (m_ModeReg.read() & (1u << 9)) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(uint16_t* n) {
    uint16_t dut = 0;
    const bool single = ActiveReadDUTGet(&dut);
    if (n) *n = uint16_t(5 - dut);
    return single;
}

void LM_Phapi::SetGangSktMode(uint16_t mask) {
    if (mask > 15) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    m_ModeReg.clear(1u << 9);
    reg::Modify16(m_DutCtrlReg.addr, 0xF000u, uint16_t(mask << 12));
}

void LM_Phapi::SetSingleSktMode(uint16_t n) {
    if (n > 4) {
        ExceptionThrow(39, __LINE__, kFile, nullptr);
        return;
    }
    m_ModeReg.set(1u << 9);
    uint16_t v = uint16_t(m_DutCtrlReg.read() & ~0xF300u);
    if (n >= 1) v |= uint16_t(((n - 1u) << 8) | (1u << (12 + n - 1)));
    m_DutCtrlReg.write(v);
}

void LM_Phapi::SocketFailStatusClear() {
    for (SktFailRecord& r : m_SktFail) {
        r.op = AlgorithmTypes::NOOP;
        r.detail = 0;
    }
}

void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint64_t detail) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (mask & (1u << i)) {
            m_SktFail[i].op = op;
            m_SktFail[i].detail = detail;
        }
    }
}

void LM_Phapi::SocketFailStatusGet(int i, AlgorithmTypes::DEV_OP_E& op, uint64_t& detail) {
    if (i < 0) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT>=0");
        return;
    }
    if (i >= MAX_SOCKET_NUM) {
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = m_SktFail[i].op;
    detail = m_SktFail[i].detail;
}

// --- Memory ------------------------------------------------------------------
//
// In the sanitizer build only the bytes of the buffers handed out are
// addressable: an overrun of one object into the next, or a use of a freed
// buffer, is reported there instead of going unseen inside the pool.

namespace {
uint8_t* RoundUp(uint8_t* p, uintptr_t base, size_t align) {
    const uintptr_t off = uintptr_t(p) - base;
    return reinterpret_cast<uint8_t*>(base + (off + align - 1) / align * align);
}
}  // namespace

void* LM_Phapi::AlignedBufGet(unsigned size) {
    if (nNumAlignedBufs >= kMaxAlignedBufs) {
        theLM_Phapi.ExceptionThrow(31, __LINE__, kFile, "too many elements allocated");
        return nullptr;
    }
    if (nNumAlignedBufs == 0) {
        AlignedBufBounds[0] = AlignedBufPool;
        ZORV_POOL_POISON(AlignedBufPool, kAlignedPoolSize);
    }
    uint8_t* start = AlignedBufBounds[nNumAlignedBufs];
    const size_t room = size_t(AlignedBufPool + kAlignedPoolSize - start);
    const size_t want = size == 0 ? 1 : size;
    if (want > room) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "unable to alloc %d bytes", int(size));
        theLM_Phapi.ExceptionThrow(31, __LINE__, kFile, msg);
        return nullptr;
    }
    uint8_t* end = RoundUp(start + want, uintptr_t(AlignedBufPool), kAlignment);
    if (end > AlignedBufPool + kAlignedPoolSize) end = AlignedBufPool + kAlignedPoolSize;
    AlignedBufReleased[nNumAlignedBufs] = false;
    AlignedBufBounds[++nNumAlignedBufs] = end;
    ZORV_POOL_UNPOISON(start, want);
    return start;
}

void LM_Phapi::AlignedBufFree(void* p) {
    int idx = -1;
    for (int i = 0; i < nNumAlignedBufs; ++i)
        if (AlignedBufBounds[i] == p) idx = i;
    if (idx < 0) {
        if (p) dbgprintf("LM_Phapi::AlignedBufFree: unknown buffer\n");
        return;
    }
    AlignedBufReleased[idx] = true;
    ZORV_POOL_POISON(AlignedBufBounds[idx], size_t(AlignedBufBounds[idx + 1] - AlignedBufBounds[idx]));
    while (nNumAlignedBufs > 0 && AlignedBufReleased[nNumAlignedBufs - 1]) {
        AlignedBufReleased[nNumAlignedBufs - 1] = false;
        --nNumAlignedBufs;
    }
}

const std::vector<LM_Phapi::MallocRecord>& LM_Phapi::MallocInfo() {
    static std::vector<MallocRecord> records;
    return records;
}

void LM_Phapi::AddMallocInfo(void* p, uint32_t line, const char* file) {
    MallocRecord r{};
    r.ptr = p;
    r.line = line;
    std::snprintf(r.file, sizeof r.file, "%s", file ? file : "");
    const_cast<std::vector<MallocRecord>&>(MallocInfo()).push_back(r);
}

void LM_Phapi::RemoveMallocInfo(void* p) {
    auto& records = const_cast<std::vector<MallocRecord>&>(MallocInfo());
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->ptr == p) {
            records.erase(it);
            return;
        }
    }
    dbgprintf("DynPtrArray::Remove: element not in list\n");
}

void LM_Phapi::DumpMallocInfo() {
    dbgprintf("DumpMallocInfo:\n");
    for (const MallocRecord& r : MallocInfo())
        dbgprintf("MALLOC: p=0x%X, %s line %d\n", unsigned(uintptr_t(r.ptr)), r.file, int(r.line));
}

// --- Output and errors -------------------------------------------------------

void LM_Phapi::Post2EvtLog(const char* text) {
    if (!text || !m_flashapi_p) return;
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    char* p = copy.data();
    while (*p) {
        char* end = std::strchr(p, '\n');
        if (!end) end = std::strchr(p, '\r');
        char* next = nullptr;
        if (end) {
            // The whole run of line ends goes, also a carriage return just
            // before the line feed.
            next = end;
            while (*next == '\n' || *next == '\r') ++next;
            while (end > p && (end[-1] == '\r' || end[-1] == '\n')) --end;
            *end = '\0';
        }
        for (size_t len = std::strlen(p), pos = 0; pos < len; pos += kEvtLogPiece) {
            char piece[kEvtLogPiece + 1];
            std::snprintf(piece, sizeof piece, "%s", p + pos);
            m_flashapi_p->Post2EvtLog(piece);
        }
        if (!next) break;
        p = next;
    }
}

int LM_Phapi::fc_printf(const char* format, ...) {
    char buf[1000];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (m_initialized && m_bDebugToEvtLog)
        Post2EvtLog(buf);
    else
        dbgprintf("%s", buf);
    return n;
}

void RaiseError(FlashProgAPI* api, uint32_t code, uint16_t line, const char* file, const char* msg) {
    if (api) {
        api->ExceptionThrow(code, line, file, msg);
        return;
    }
    if (msg)
        dbgprintf("Error at %s line %d: %s\n", file, int(line), msg);
    else
        dbgprintf("Error at %s line %d\n", file, int(line));
}

void LM_Phapi::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) {
    RaiseError(m_flashapi_p, code, line, file, msg);
}

void LM_Phapi::ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* msg) {
    if (!m_initialized) Initialize();
    ExceptionThrow(code, line, file, msg);
}

int LM_Phapi::SysEvtChk() {
    EnsureInitialized();
    return m_flashapi_p ? m_flashapi_p->SysEvtChk() : 0;
}

// --- Free functions ----------------------------------------------------------

namespace {
LM_Phapi& Glue() {
    if (!theLM_Phapi.IsInitialized()) theLM_Phapi.Initialize();
    return theLM_Phapi;
}
}  // namespace

uint16_t ActiveSocketMaskGet() { return Glue().ActiveSocketMaskGet(); }
uint16_t ActiveDUTMaskGet() { return Glue().ActiveDUTMaskGet(); }
void ScopePinSet(bool on) { Glue().ScopePinSet(on); }
uint32_t SingleSktBaseAddrGet() { return Glue().SingleSktBaseAddrGet(); }
uint32_t GangSktBaseAddrGet() { return Glue().GangSktBaseAddrGet(); }
void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* msg) {
    theLM_Phapi.ExcErrorMsg(code, line, file, msg);
}
int SysEvtChk() { return theLM_Phapi.SysEvtChk(); }
