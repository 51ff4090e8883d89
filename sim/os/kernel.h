// The simulated real-time kernel behind the OS calls of platform/ose.h.
//
// Each process is a std::thread with its own FIFO signal queue. A thread that
// the kernel did not start (a test acting as the host, for instance) joins in
// as a process through AttachCurrentThread and can then send and receive like
// any other.
//
// There is at most one kernel at a time; the free functions of ose.h use it.
// A test creates one (on the stack or in a smart pointer) and destroys it; the
// destructor ends every process thread, also those blocked in receive or
// delay, so a test never hangs on a process that waits for a signal that will
// never come.
//
// The kernel is strict where a real kernel would crash or corrupt memory:
// freeing or sending a buffer that is not a live signal buffer of the caller,
// a null selection, OS calls from a thread that is not a process. Those calls
// throw OseFault; inside a process the fault ends the process and is kept in
// ProcessFaults().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ose.h"

namespace sim {

// Misuse of the OS interface (see above).
struct OseFault : std::logic_error {
    explicit OseFault(const std::string& what) : std::logic_error(what) {}
};

// A load-module configuration record the start-up cannot accept.
struct LoadModuleError : std::runtime_error {
    explicit LoadModuleError(const std::string& what) : std::runtime_error(what) {}
};

// Thrown inside a process to end it (kill_proc, kernel shutdown). It is not a
// std::exception on purpose, so that module code catching std::exception does
// not swallow it; the process's top frame catches it.
struct ProcessExit {
    PROCESS pid;
};

// The load-module configuration record as the start-up read it.
struct LoadModuleConfig {
    std::string name;                                          // name field
    std::vector<std::pair<std::string, std::string>> entries;  // in text order
    std::map<std::string, std::string> values;                 // key -> value
    uint32_t text_length = 0;
    std::string identity;   // OSE_LM_IDENTITY, empty when absent
    std::string main_name;  // OSE_LM_MAIN_NAME
    OSBUFSIZE main_stack_size = 0;
    OSPRIORITY main_priority = 0;
};

class Kernel {
public:
    // Record layout of the configuration section.
    static constexpr uint32_t kRecordMagic = 0x2BAD4ADAu;
    static constexpr uint32_t kTextAreaSize = 0x1000u;
    static constexpr size_t kTextOffset = 0x44;
    static constexpr size_t kNameOffset = 0x24;
    static constexpr size_t kNameSize = 32;
    static constexpr size_t kSelfAddressOffset = 0x14;
    static constexpr size_t kRecordSize = kTextOffset + kTextAreaSize;
    static constexpr OSPRIORITY kLowestPriority = 31;

    enum class State { Running, Receiving, Delaying, Ended };
    enum class EndReason { None, Returned, Killed, Faulted, Shutdown, Detached };

    struct ProcessInfo {
        PROCESS pid = 0;
        std::string name;
        OSBUFSIZE stack_size = 0;
        OSPRIORITY priority = 0;
        PROCESS parent = 0;    // the creating process, 0 for the test
        bool attached = false; // a foreign thread, see AttachCurrentThread
        State state = State::Running;
        EndReason end = EndReason::None;
    };

    // Throws OseFault when another kernel exists. The console is echoed to
    // stdout when asked or when the environment variable ZORV_SIM_ECHO is set.
    explicit Kernel(bool echo_console = false);
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // The running kernel, or null.
    static Kernel* Current();

    // --- Processes -----------------------------------------------------
    // Starts a process thread running `entry`. Returning from the entry ends
    // the process (EndReason::Returned); an escaping exception ends it as
    // Faulted with the message kept in ProcessFaults().
    PROCESS CreateProcess(const std::string& name, std::function<void()> entry, OSBUFSIZE stack_size = 0x1000,
                          OSPRIORITY priority = 16);
    // Makes the calling thread a process of this kernel (again the same pid
    // when it already is one and still alive).
    PROCESS AttachCurrentThread(const std::string& name);
    // Ends the calling thread's process; its queued signals are freed.
    void DetachCurrentThread();
    // The calling thread's process, 0 when it is none of this kernel's.
    PROCESS CurrentPid() const;
    // The newest process of that name that has not ended; 0 when none.
    PROCESS FindProcess(const std::string& name) const;
    std::vector<ProcessInfo> Processes() const;
    ProcessInfo Process(PROCESS pid) const;  // throws OseFault for an unknown pid
    // Waits until the process blocks in receive with nothing selectable
    // queued; false on time-out or when it ended.
    bool WaitUntilReceiving(PROCESS pid, std::chrono::milliseconds timeout);
    bool WaitUntilEnded(PROCESS pid, std::chrono::milliseconds timeout);
    // Messages of processes ended by an exception, in order.
    std::vector<std::string> ProcessFaults() const;

    // --- Signals (the operations of ose.h) -------------------------------
    SIGNAL* Alloc(OSBUFSIZE size, SIGSELECT sig_no);
    void Send(SIGNAL** sig, PROCESS to);
    SIGNAL* Receive(const SIGSELECT* sel);
    // Receive with a time-out for the host side of a test; null on time-out.
    SIGNAL* ReceiveFor(const SIGSELECT* sel, std::chrono::milliseconds timeout);
    PROCESS Sender(SIGNAL** sig) const;
    OSBUFSIZE SizeOf(SIGNAL** sig) const;
    void FreeBuf(SIGNAL** sig);
    void Delay(OSTIME ms);
    // Ends the calling process (pid must be the caller's own); throws
    // ProcessExit, which its top frame catches.
    [[noreturn]] void Kill(PROCESS pid);
    // Ends another process from outside: a blocked one unwinds at once, a
    // running one at its next OS call.
    void EndProcess(PROCESS pid);
    // Numbers of the signals queued for a process, in queue order.
    std::vector<SIGSELECT> QueuedSignals(PROCESS pid) const;
    // Signal buffers allocated and not yet freed (queued ones included).
    size_t OutstandingBuffers() const;
    // Signals sent to a process that had ended; they are freed on arrival.
    size_t DroppedSignals() const;
    // Delay calls from processes do not sleep when set (the time is still
    // added up in DelayedMs).
    void SetFastDelays(bool on) { fast_delays_ = on; }
    uint64_t DelayedMs() const;

    // --- Console ---------------------------------------------------------
    int Print(const char* text, size_t len);
    std::string ConsoleText() const;
    // The console split at line feeds; an unfinished last line is included.
    std::vector<std::string> ConsoleLines() const;
    void ClearConsole();
    // Number of console writes (dbgprintf calls) so far.
    uint64_t ConsoleWrites() const;
    void SetEcho(bool on);
    // Waits until the console holds `text`; false on time-out.
    bool WaitForConsole(const std::string& text, std::chrono::milliseconds timeout) const;

    // --- Load module -----------------------------------------------------
    // Checks the record and reads it; throws LoadModuleError naming the fault.
    static LoadModuleConfig ParseLoadModuleRecord(const uint8_t* record, size_t size);
    // Reads the module's configuration record, fills in its self address,
    // creates the main process named by the configuration, which creates the
    // module's static processes and then ends. Returns when they all exist
    // (FindProcess finds them by name). A malformed record or process
    // declaration throws LoadModuleError and changes nothing. One load
    // module per kernel.
    const LoadModuleConfig& StartLoadModule(const OseLoadModule& lm);
    bool ModuleLoaded() const;
    const LoadModuleConfig& ModuleConfig() const;  // throws OseFault when none
    const std::map<std::string, std::string>& Configuration() const { return ModuleConfig().values; }
    PROCESS MainProcess() const { return main_pid_; }
    size_t ModuleHeapSize() const { return heap_size_; }

    // Ends every process: blocked ones unwind out of receive and delay, the
    // others at their next OS call. Joins the kernel's threads. Idempotent.
    void Shutdown();
    bool ShuttingDown() const;

private:
    struct Proc;
    struct BufHeader;
    static constexpr std::align_val_t kBufAlign{alignof(std::max_align_t)};
    static constexpr size_t kHeaderSpace = 32;  // BufHeader, rounded up to kBufAlign

    // Helpers below expect mu_ held.
    Proc* Find(PROCESS pid) const;
    Proc* Self(const char* op) const;  // the caller's process, else OseFault
    Proc* SelfAlive(const char* op);   // ... not ending, else ProcessExit
    BufHeader* Header(SIGNAL* s) const;
    BufHeader* LiveHeader(SIGNAL** sig, const char* op) const;
    void Release(SIGNAL* s);
    void MarkEnding(Proc* p, EndReason why);
    void EndProc(Proc* p, EndReason why);

    void RunProcess(Proc* p, std::function<void()> entry);
    void StartStaticProcesses(const OseLoadModule& lm);
    SIGNAL* ReceiveUntil(const SIGSELECT* sel, const std::chrono::steady_clock::time_point* deadline);
    static bool Selected(const SIGSELECT* sel, SIGSELECT no);

    mutable std::mutex mu_;
    mutable std::condition_variable state_cv_;
    std::map<PROCESS, std::unique_ptr<Proc>> procs_;
    std::unordered_set<SIGNAL*> live_;
    PROCESS next_pid_ = 0x00010001u;
    bool shutting_down_ = false;
    size_t dropped_ = 0;
    uint64_t delayed_ms_ = 0;
    std::vector<std::string> faults_;
    std::atomic<bool> fast_delays_{false};
    uint64_t generation_;

    mutable std::mutex console_mu_;
    mutable std::condition_variable console_cv_;
    std::string console_;
    uint64_t console_writes_ = 0;
    bool echo_;

    std::unique_ptr<LoadModuleConfig> module_;
    PROCESS main_pid_ = 0;
    size_t heap_size_ = 0;
    bool statics_started_ = false;
    std::string statics_error_;
};

}  // namespace sim
