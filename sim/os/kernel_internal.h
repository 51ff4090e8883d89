// Shared inside the simulated kernel only.
#pragma once

#include <cstdio>
#include <string>

#include "os/kernel.h"

namespace sim {

struct Kernel::Proc {
    ProcessInfo info;
    std::deque<SIGNAL*> queue;
    std::condition_variable cv;
    std::thread thread;
    // Set by kill and shutdown: the process unwinds at its next OS call.
    bool ending = false;
    EndReason pending_end = EndReason::None;
    // The selection of a receive in progress, null otherwise.
    const SIGSELECT* waiting_sel = nullptr;
};

// Lives in front of every signal buffer.
struct Kernel::BufHeader {
    OSBUFSIZE size;
    PROCESS sender;
    PROCESS owner;  // 0: a thread that is no process
    bool queued;
};

namespace detail {

// Which kernel process the calling thread is. The generation tells a new
// kernel at a recycled address from the one the thread belonged to.
struct Binding {
    const Kernel* kernel = nullptr;
    uint64_t generation = 0;
    PROCESS pid = 0;
};
extern thread_local Binding t_binding;

// Keeps the global kernel from being destroyed while a free OS function of
// another thread is inside it.
class KernelUse {
public:
    // `op` names the operation for the fault raised when no kernel runs;
    // null makes a missing kernel acceptable (get() answers null).
    explicit KernelUse(const char* op);
    ~KernelUse();
    KernelUse(const KernelUse&) = delete;
    KernelUse& operator=(const KernelUse&) = delete;
    Kernel* get() const { return k_; }
    Kernel* operator->() const { return k_; }

private:
    Kernel* k_;
};

inline std::string Hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace detail
}  // namespace sim
