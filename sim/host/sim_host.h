// The simulated programmer host: what the module talks to through its
// FlashProgAPI pointer. It holds the job's settings (special features, image,
// per-block flags, register addresses), records everything the module does to
// it, and lets a test script the host's answers and failures.
//
// Honest by default: a caller mistake the real host would not survive (a free
// of a pointer it never handed out, a register resource nobody mapped, a block
// outside the device) answers harmlessly and lands in Faults(), which an
// end-to-end test expects empty.
//
// Thread safety: the module's own process may run on another thread than the
// one driving the algorithm; every operation and accessor takes one lock.
// Accessors answer copies.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/FlashProgAPI.h"

namespace sim {

// What ExceptionThrow raises in ExceptionMode::Throw, and the record of every
// raised error in either mode. The strings are copies: the caller's may be
// stack buffers that are gone by the time a test looks.
class HostException : public std::exception {
public:
    HostException(uint32_t code, uint16_t line, const char* file, const char* msg);
    const char* what() const noexcept override { return what_.c_str(); }

    uint32_t code;
    uint16_t line;
    std::string file;
    std::string message;  // empty when none was given
    bool has_message;

private:
    std::string what_;
};

enum class ExceptionMode {
    Throw,   // the real host's behaviour: ExceptionThrow does not return
    Record,  // tests only: record and return, to check the code after a raise
};

// The outcome of an algorithm operation run through SimHost::Call: either
// the operation's result or the exception that ended it.
template <class T>
struct CallResult {
    std::optional<T> value;
    std::optional<HostException> exception;
    bool Raised() const { return exception.has_value(); }
};
template <>
struct CallResult<void> {
    std::optional<HostException> exception;
    bool Raised() const { return exception.has_value(); }
};

// One operation in the call-order log: the operation's name and its
// arguments as the module passed them (bool as 0/1).
struct HostCall {
    std::string op;
    std::vector<uint32_t> args;
    bool operator==(const HostCall& o) const { return op == o.op && args == o.args; }
};
std::string ToString(const HostCall& c);  // "PinLevelSet(12, 0, 0, 0)"
std::ostream& operator<<(std::ostream& os, const HostCall& c);

struct FeatureQuery {
    std::string name;
    bool text;   // SFTextGet rather than SFValueGet
    bool found;
};

struct DutError {
    uint32_t code;
    uint8_t mask;
    uint32_t detail;
    uint32_t flag;
    bool accepted;  // false: the host answered 0 (scripted refusal)
    size_t event_log_size = 0;  // event-log entries posted before the report
};

struct ImageRead {
    uint64_t offset;
    uint32_t len;
    uint32_t given;
};

struct QWCall {
    uint32_t query;
    QWInfo in;   // what the module passed
    QWInfo out;  // what the host left there
    int answer;
};

struct HostBuffer {
    const void* p;
    uint32_t size;
    uint64_t serial;  // allocation number, from 1
};

class SimHost : public FlashProgAPI {
public:
    static constexpr uint32_t kDefaultBlockCount = 8192 + 1024;
    static constexpr uint32_t kDefaultWorkSpaceSize = 256 * 1024;
    // Fresh host buffers and the work space hold this, never zeros, so code
    // that forgets to initialise its memory shows.
    static constexpr uint8_t kJunk = 0xCD;
    static constexpr uint8_t kFreedJunk = 0xDD;
    static constexpr size_t kBufAlign = alignof(std::max_align_t);
    // Without the address sanitizer each host buffer carries a trailing guard
    // checked at free; with it the sanitizer does that job more precisely.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kGuardsEnabled = false;
#else
    static constexpr bool kGuardsEnabled = true;
#endif
    static constexpr size_t kGuardBytes = kGuardsEnabled ? 16 : 0;
    static constexpr uint8_t kGuardByte = 0xFD;

    SimHost();
    virtual ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // ---- Running algorithm operations -----------------------------------
    // Runs one algorithm operation the way the real host does: an exception
    // raised anywhere below ends it, and the answer is that exception instead
    // of a result. Other exceptions (simulator faults) pass through.
    template <class F>
    auto Call(F&& f) -> CallResult<std::remove_cv_t<std::remove_reference_t<std::invoke_result_t<F&>>>> {
        using T = std::remove_cv_t<std::remove_reference_t<std::invoke_result_t<F&>>>;
        CallResult<T> r;
        try {
            if constexpr (std::is_void_v<T>)
                f();
            else
                r.value.emplace(f());
        } catch (const HostException& e) {
            r.exception.emplace(e);
        }
        return r;
    }

    void SetExceptionMode(ExceptionMode m);
    std::vector<HostException> Exceptions() const;  // every raise, in order

    // ---- Special features --------------------------------------------------
    // Numeric and text features are separate: SFValueGet sees only the former.
    void SetFeature(const std::string& name, uint32_t value);
    void SetFeatureText(const std::string& name, const std::string& text);
    void ClearFeature(const std::string& name);  // both kinds
    std::vector<FeatureQuery> FeatureQueries() const;
    std::vector<std::string> FeatureNamesAsked() const;

    // ---- Event log -------------------------------------------------------
    std::vector<std::string> EventLog() const;

    // ---- Sockets -----------------------------------------------------------
    // Masks by socket index (bit i = index i, user socket number 4 - i).
    // Setting the job's sockets also switches them on and forgets failures.
    void SetActiveSockets(uint8_t mask);
    uint8_t ActiveSocketMask() const;   // in the job and not failed
    uint8_t FailedSocketMask() const;   // failed through DUTErrorSet
    uint8_t EnabledSocketMask() const;  // switched on (DUTEnableSet)
    // The next `n` DUTErrorSet calls answer 0 (refused) and fail nothing.
    void RefuseDutErrors(int n = 1);
    std::vector<DutError> DutErrors() const;
    // Called (outside the host's lock) whenever the set of switched-on sockets
    // changes, so a board model can mirror it into its socket register.
    void SetSocketHook(std::function<void(uint8_t enabled_mask)> hook);

    // ---- Per-block flags (maps 0 erase, 1 program) -------------------------
    // Resizes both maps and sets every flag.
    void SetBlockCount(uint32_t n);
    uint32_t BlockCount() const;
    bool BlockUsage(uint32_t map, uint32_t block) const;
    void SetBlockUsageFlag(uint32_t map, uint32_t block, bool flag);  // test setup, not recorded
    int BlockUsageCommits() const;

    // ---- Host buffers ------------------------------------------------------
    // The next `n` HostBufGet calls answer null. A request above 64 MiB
    // answers null too, and is a fault.
    void FailNextAllocations(int n);
    std::vector<HostBuffer> OutstandingBuffers() const;
    uint64_t AllocationCount() const;  // successful HostBufGet calls

    // ---- Work space and image ----------------------------------------------
    // A new size gives a new work space, filled with junk.
    void SetWorkSpaceSize(uint32_t bytes);
    uint8_t* WorkSpace();
    // The image buffer is the image itself (a copy the host keeps).
    void SetImage(std::vector<uint8_t> image);
    // The image buffer is `buffer_bytes` long (at least `bytes`): its first
    // `bytes` are the caller's, read in place and not copied, so they must
    // stay unchanged until the next SetImage or SetImageView or the host's
    // end; the rest reads erased (0xFF) and costs no memory. This is the
    // device programmer's buffer: it covers the device, the file at its start.
    void SetImageView(const uint8_t* data, uint64_t bytes, uint64_t buffer_bytes);
    uint64_t ImageBufferBytes() const;
    std::vector<ImageRead> ImageReads() const;

    // ---- Job -----------------------------------------------------------------
    // The operation record OpModeGet points at; word 0 is the operation.
    static constexpr size_t kOpModeWords = 8;
    void SetOpMode(uint32_t op);
    uint32_t* OpModeRecord();
    void SetJobType(uint32_t type);
    void SetParamText(uint32_t selector, const std::string& text);
    void SetOptionFlag(uint32_t selector, uint32_t value);
    std::vector<uint32_t> ParamTextsAsked() const;
    std::vector<uint32_t> OptionFlagsAsked() const;

    // SysEvtChk answers 0 for the next `calls` calls, then `answer` from then
    // on; RaiseSysEvtAfter(0) raises it at once. ClearSysEvt stops it.
    void RaiseSysEvtAfter(uint64_t calls, int answer = 1);
    void ClearSysEvt();
    uint64_t SysEvtCalls() const;

    // ---- Board ---------------------------------------------------------------
    void SetResource(uint32_t n, uint32_t addr);
    void SetHostInfo(int i, uint32_t v);  // i = 1..5
    uint64_t ElapsedUsec() const;         // total of all delays

    // ---- Stream information (QWInfoGet) --------------------------------------
    // Query 1 copies the current stream state out; queries 2 (hand over) and
    // 3 (seek) take the module's state as the current one when answered
    // non-zero. A handler, when set, answers instead (the stream engine).
    void SetQWState(const QWInfo& info);
    QWInfo QWState() const;
    void SetQWAnswer(uint32_t query, int answer);
    void SetQWHandler(std::function<int(uint32_t query, QWInfo* info)> handler);
    std::vector<QWCall> QWCalls() const;

    // ---- Supplies, pins and modes ----------------------------------------------
    // Everything the module switches, in call order: supplies, pins, pin
    // modes and groups, HW/scan/read-phase modes, device power, socket enable,
    // PinAvailableCheck and DUTErrorSet.
    std::vector<HostCall> Calls() const;
    std::vector<HostCall> CallsOf(const std::string& op) const;
    // A supply level takes effect when a supply call with flag true arrives.
    uint16_t SupplyLevel(int supply) const;  // 1..3, applied level
    std::optional<uint32_t> PinLevel(uint32_t pin) const;
    // Changes with every pin level the module sets.
    const std::atomic<uint32_t>* PinGeneration() const { return &pin_generation_; }
    std::optional<uint32_t> PinMode(uint32_t pin) const;
    uint32_t HWMode() const;
    uint32_t ScanMode() const;
    uint32_t ReadPhase() const;
    bool DevicePowered() const;
    void SetAllPinsAvailable(bool available);
    void SetPinAvailable(uint32_t pin, bool available);

    // ---- Faults and bookkeeping ------------------------------------------------
    std::vector<std::string> Faults() const;
    void ClearFaults();
    // Empties every record list (features asked, event log, exceptions,
    // socket errors, calls, image reads, stream calls, queries); faults and
    // state stay.
    void ClearRecords();

    // ---- FlashProgAPI ----------------------------------------------------------
    int PowerSupply1Set(uint16_t level, bool flag) override;
    int PowerSupply2Set(uint16_t level, bool flag) override;
    int PowerSupply3Set(uint16_t level, bool flag) override;
    int PinLevelSet(uint32_t pin, uint32_t level, uint32_t arg1, uint32_t arg2) override;
    int SysEvtChk() override;
    int PinModeSet(uint32_t pin, uint32_t mode, uint32_t level) override;
    void DelayUsec(uint32_t usec) override;
    void DelayMsec(uint32_t msec) override;
    uint32_t HostInfo1Get() override;
    uint32_t HostInfo2Get() override;
    uint32_t HostInfo3Get() override;
    uint32_t HostInfo4Get() override;
    const char* ParamTextGet(uint32_t selector) override;
    uint32_t OptionFlagGet(uint32_t selector) override;
    uint32_t HostInfo5Get() override;
    int PinGroupSet(uint32_t group, uint32_t we, uint32_t oe, uint32_t ale, uint32_t cle) override;
    int DUTErrorSet(uint32_t code, uint8_t mask, uint32_t detail, uint32_t flag) override;
    int BlockUsageGet(uint32_t map, uint32_t block) override;
    int BlockUsageSet(uint32_t map, uint32_t block, uint32_t flag) override;
    int HWModeSet(uint32_t mode) override;
    void* HostBufGet(uint32_t size) override;
    void HostBufFree(void* buf) override;
    int SFValueGet(const char* name, uint32_t* value) override;
    int SFTextGet(const char* name, char** text) override;
    void Post2EvtLog(const char* text) override;
    bool PinAvailableCheck(uint32_t pin) override;
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) override;
    int DUTEnableSet(uint32_t mode, uint32_t socket) override;
    uint32_t* OpModeGet() override;
    int SocketActiveGet(uint32_t socket) override;
    uint32_t WorkSpaceGet(void** p) override;
    uint32_t ImageBufGet(uint64_t offset, void* dest, uint32_t len) override;
    int ReadPhaseSet(uint32_t phase) override;
    uint32_t HWRegPtrGet(uint32_t resource) override;
    int ScanModeSet(uint32_t on) override;
    int DevicePowerStateSet(uint32_t on) override;
    int BlockUsageCommit() override;
    uint32_t JobTypeGet() override;
    int QWInfoGet(uint32_t query, QWInfo* info) override;

private:
    struct BufDeleter {
        void operator()(uint8_t* p) const;
    };
    using Mem = std::unique_ptr<uint8_t, BufDeleter>;
    static Mem AllocMem(size_t bytes);

    struct LiveBuf {
        Mem mem;
        uint32_t size;
        uint64_t serial;
    };

    // All helpers below expect mu_ held.
    void FaultLocked(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void LogLocked(const char* op, std::vector<uint32_t> args);
    bool BlockInRange(const char* op, uint32_t map, uint32_t block);
    int SupplySet(int supply, uint16_t level, bool flag);
    uint32_t HostInfoGet(int i);
    // Returns the mask to hand to the socket hook when it changed.
    std::optional<uint8_t> SetEnabledLocked(uint8_t mask);
    void NotifySockets(std::optional<uint8_t> mask);
    std::string DescribeForeignPointer(const void* p) const;

    mutable std::mutex mu_;

    ExceptionMode exception_mode_ = ExceptionMode::Throw;
    std::vector<HostException> exceptions_;

    std::map<std::string, uint32_t> features_;
    std::map<std::string, std::string> text_features_;
    std::vector<FeatureQuery> feature_queries_;
    std::vector<std::unique_ptr<char[]>> handed_texts_;  // live until the host dies

    std::vector<std::string> event_log_;

    uint8_t job_mask_ = 0x0F;
    uint8_t failed_mask_ = 0;
    uint8_t enabled_mask_ = 0x0F;
    int refuse_dut_errors_ = 0;
    std::vector<DutError> dut_errors_;
    std::function<void(uint8_t)> socket_hook_;

    uint32_t block_count_ = kDefaultBlockCount;
    std::vector<uint8_t> block_usage_[2];
    int block_commits_ = 0;

    int fail_allocations_ = 0;
    uint64_t alloc_serial_ = 0;
    std::map<const uint8_t*, LiveBuf> live_;
    // Freed buffers are held, filled with kFreedJunk, up to a byte budget so
    // that a second free of the same pointer is still recognised as such and
    // a use after free reads junk. Under the address sanitizer memory goes
    // back at once and the sanitizer's own quarantine catches the use.
    std::map<const uint8_t*, uint32_t> freed_;  // address -> size
    struct Quarantined {
        Mem mem;
        size_t bytes;
    };
    std::deque<Quarantined> quarantine_;
    size_t quarantine_bytes_ = 0;

    Mem work_space_;
    uint32_t work_space_size_ = 0;
    std::vector<uint8_t> image_;        // SetImage's copy
    const uint8_t* image_data_ = nullptr;  // the image's own bytes (image_ or the caller's)
    uint64_t image_bytes_ = 0;
    uint64_t image_buffer_bytes_ = 0;   // image_bytes_ and the blank rest
    std::vector<ImageRead> image_reads_;

    uint32_t op_mode_[kOpModeWords] = {};
    uint32_t job_type_ = 1;
    std::map<uint32_t, std::string> param_texts_;
    std::map<uint32_t, uint32_t> option_flags_;
    std::vector<uint32_t> param_texts_asked_;
    std::vector<uint32_t> option_flags_asked_;

    uint64_t sys_evt_calls_ = 0;
    bool sys_evt_armed_ = false;
    uint64_t sys_evt_quiet_calls_ = 0;
    int sys_evt_answer_ = 0;

    std::map<uint32_t, uint32_t> resources_;
    std::optional<uint32_t> host_info_[5];
    uint64_t elapsed_usec_ = 0;

    QWInfo qw_state_{};
    std::map<uint32_t, int> qw_answers_;
    std::function<int(uint32_t, QWInfo*)> qw_handler_;
    std::vector<QWCall> qw_calls_;

    std::vector<HostCall> calls_;
    uint16_t supply_pending_[3] = {};
    uint16_t supply_applied_[3] = {};
    std::map<uint32_t, uint32_t> pin_levels_;
    std::atomic<uint32_t> pin_generation_{0};
    std::map<uint32_t, uint32_t> pin_modes_;
    uint32_t hw_mode_ = 0;
    uint32_t scan_mode_ = 0;
    uint32_t read_phase_ = 0;
    bool device_powered_ = false;
    bool pins_available_by_default_ = true;
    std::map<uint32_t, bool> pin_available_;

    std::vector<std::string> faults_;
};

}  // namespace sim
