// The kernel's life cycle and its processes.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "os/kernel_internal.h"

namespace sim {
namespace detail {

thread_local Binding t_binding;

namespace {
std::mutex g_mu;
std::condition_variable g_cv;
Kernel* g_kernel = nullptr;
int g_calls = 0;
uint64_t g_generation = 0;
}  // namespace

KernelUse::KernelUse(const char* op) {
    std::lock_guard<std::mutex> lk(g_mu);
    k_ = g_kernel;
    if (!k_ && op) throw OseFault(std::string(op) + ": no simulated kernel is running");
    if (k_) ++g_calls;
}

KernelUse::~KernelUse() {
    if (!k_) return;
    std::lock_guard<std::mutex> lk(g_mu);
    if (--g_calls == 0) g_cv.notify_all();
}

}  // namespace detail

using detail::Hex;
using detail::t_binding;

Kernel::Kernel(bool echo_console) : echo_(echo_console || std::getenv("ZORV_SIM_ECHO") != nullptr) {
    std::lock_guard<std::mutex> lk(detail::g_mu);
    if (detail::g_kernel) throw OseFault("another simulated kernel is running; only one may exist at a time");
    detail::g_kernel = this;
    generation_ = ++detail::g_generation;
}

Kernel::~Kernel() {
    Shutdown();
    {
        std::unique_lock<std::mutex> lk(detail::g_mu);
        detail::g_kernel = nullptr;
        detail::g_cv.wait(lk, [] { return detail::g_calls == 0; });
    }
    // Whatever is left was held by the test or leaked by a process; the
    // memory goes back now so that the leak shows in OutstandingBuffers only.
    std::lock_guard<std::mutex> lk(mu_);
    for (SIGNAL* s : live_) ::operator delete(reinterpret_cast<unsigned char*>(s) - kHeaderSpace, kBufAlign);
    live_.clear();
}

Kernel* Kernel::Current() {
    std::lock_guard<std::mutex> lk(detail::g_mu);
    return detail::g_kernel;
}

Kernel::Proc* Kernel::Find(PROCESS pid) const {
    auto it = procs_.find(pid);
    return it == procs_.end() ? nullptr : it->second.get();
}

PROCESS Kernel::CurrentPid() const {
    if (t_binding.kernel != this || t_binding.generation != generation_) return 0;
    return t_binding.pid;
}

Kernel::Proc* Kernel::Self(const char* op) const {
    Proc* p = Find(CurrentPid());
    if (!p) throw OseFault(std::string(op) + ": the calling thread is not a process of the simulated kernel");
    return p;
}

Kernel::Proc* Kernel::SelfAlive(const char* op) {
    Proc* p = Self(op);
    if (p->ending || p->info.state == State::Ended) throw ProcessExit{p->info.pid};
    return p;
}

PROCESS Kernel::CreateProcess(const std::string& name, std::function<void()> entry, OSBUFSIZE stack_size,
                              OSPRIORITY priority) {
    if (!entry) throw OseFault("create process '" + name + "': no entry point");
    std::lock_guard<std::mutex> lk(mu_);
    if (shutting_down_) throw OseFault("create process '" + name + "': the kernel is shutting down");
    auto proc = std::make_unique<Proc>();
    Proc* p = proc.get();
    p->info.pid = next_pid_++;
    p->info.name = name;
    p->info.stack_size = stack_size;
    p->info.priority = priority;
    p->info.parent = CurrentPid();
    procs_.emplace(p->info.pid, std::move(proc));
    // Started under the lock so that Shutdown always finds the thread; the
    // new thread waits for the lock before it touches the kernel.
    p->thread = std::thread([this, p, e = std::move(entry)]() mutable { RunProcess(p, std::move(e)); });
    return p->info.pid;
}

void Kernel::RunProcess(Proc* p, std::function<void()> entry) {
    t_binding = {this, generation_, p->info.pid};
    EndReason why = EndReason::Returned;
    std::string fault;
    try {
        entry();
    } catch (const ProcessExit&) {
        why = EndReason::Killed;
    } catch (const std::exception& e) {
        why = EndReason::Faulted;
        fault = std::string("exception: ") + e.what();
    } catch (...) {
        why = EndReason::Faulted;
        fault = "an exception of unknown type";
    }
    std::lock_guard<std::mutex> lk(mu_);
    if (why == EndReason::Killed && p->pending_end != EndReason::None) why = p->pending_end;
    if (why == EndReason::Faulted) {
        std::string msg = "process '" + p->info.name + "' (" + Hex(p->info.pid) + ") ended by " + fault;
        std::fprintf(stderr, "simulated kernel: %s\n", msg.c_str());
        faults_.push_back(msg);
    }
    EndProc(p, why);
    t_binding = {};
}

PROCESS Kernel::AttachCurrentThread(const std::string& name) {
    std::lock_guard<std::mutex> lk(mu_);
    if (shutting_down_) throw OseFault("attach '" + name + "': the kernel is shutting down");
    if (Proc* p = Find(CurrentPid())) {
        if (p->info.state != State::Ended && !p->ending) return p->info.pid;
    }
    auto proc = std::make_unique<Proc>();
    Proc* p = proc.get();
    p->info.pid = next_pid_++;
    p->info.name = name;
    p->info.attached = true;
    procs_.emplace(p->info.pid, std::move(proc));
    t_binding = {this, generation_, p->info.pid};
    return p->info.pid;
}

void Kernel::DetachCurrentThread() {
    std::lock_guard<std::mutex> lk(mu_);
    Proc* p = Self("detach");
    if (p->info.state != State::Ended) EndProc(p, EndReason::Detached);
    t_binding = {};
}

void Kernel::MarkEnding(Proc* p, EndReason why) {
    if (p->info.state == State::Ended || p->ending) return;
    p->ending = true;
    p->pending_end = why;
    p->cv.notify_all();
    // A foreign thread has no top frame of ours to finish it.
    if (p->info.attached) EndProc(p, why);
}

void Kernel::EndProc(Proc* p, EndReason why) {
    p->info.state = State::Ended;
    p->info.end = why;
    p->ending = true;
    p->waiting_sel = nullptr;
    for (SIGNAL* s : p->queue) Release(s);
    p->queue.clear();
    state_cv_.notify_all();
}

void Kernel::Kill(PROCESS pid) {
    std::lock_guard<std::mutex> lk(mu_);
    Proc* p = SelfAlive("kill_proc");
    if (pid != p->info.pid)
        throw OseFault("kill_proc(" + Hex(pid) + "): only the calling process (" + Hex(p->info.pid) +
                       ") can stop itself");
    MarkEnding(p, EndReason::Killed);
    throw ProcessExit{pid};
}

void Kernel::EndProcess(PROCESS pid) {
    std::lock_guard<std::mutex> lk(mu_);
    Proc* p = Find(pid);
    if (!p) throw OseFault("end process: no process " + Hex(pid));
    MarkEnding(p, EndReason::Killed);
}

void Kernel::Shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Its own thread could not be joined and would run on in a dead kernel.
        if (const Proc* self = Find(CurrentPid()); self && !self->info.attached)
            throw OseFault("the kernel cannot be shut down from its own process '" + self->info.name + "'");
        shutting_down_ = true;
        for (auto& [pid, p] : procs_) {
            MarkEnding(p.get(), EndReason::Shutdown);
            if (p->thread.joinable()) threads.push_back(std::move(p->thread));
        }
        state_cv_.notify_all();
    }
    for (std::thread& t : threads) t.join();
}

bool Kernel::ShuttingDown() const {
    std::lock_guard<std::mutex> lk(mu_);
    return shutting_down_;
}

PROCESS Kernel::FindProcess(const std::string& name) const {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto it = procs_.rbegin(); it != procs_.rend(); ++it) {
        const Proc& p = *it->second;
        if (p.info.name == name && p.info.state != State::Ended) return p.info.pid;
    }
    return 0;
}

std::vector<Kernel::ProcessInfo> Kernel::Processes() const {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<ProcessInfo> out;
    for (const auto& [pid, p] : procs_) out.push_back(p->info);
    return out;
}

Kernel::ProcessInfo Kernel::Process(PROCESS pid) const {
    std::lock_guard<std::mutex> lk(mu_);
    const Proc* p = Find(pid);
    if (!p) throw OseFault("no process " + Hex(pid));
    return p->info;
}

bool Kernel::WaitUntilReceiving(PROCESS pid, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(mu_);
    const Proc* p = Find(pid);
    if (!p) throw OseFault("wait: no process " + Hex(pid));
    state_cv_.wait_for(lk, timeout,
                       [p] { return p->info.state == State::Receiving || p->info.state == State::Ended; });
    return p->info.state == State::Receiving;
}

bool Kernel::WaitUntilEnded(PROCESS pid, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(mu_);
    const Proc* p = Find(pid);
    if (!p) throw OseFault("wait: no process " + Hex(pid));
    return state_cv_.wait_for(lk, timeout, [p] { return p->info.state == State::Ended; });
}

std::vector<std::string> Kernel::ProcessFaults() const {
    std::lock_guard<std::mutex> lk(mu_);
    return faults_;
}

}  // namespace sim
