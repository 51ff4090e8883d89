// The OS calls of platform/ose.h, served by the running simulated kernel.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>

#include "os/kernel_internal.h"
#include "platform/ose.h"

using sim::detail::KernelUse;

union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT sig_no) { return KernelUse("alloc")->Alloc(size, sig_no); }

void send(union SIGNAL** sig, PROCESS to) { KernelUse("send")->Send(sig, to); }

union SIGNAL* receive(const SIGSELECT* sel) { return KernelUse("receive")->Receive(sel); }

PROCESS sender(union SIGNAL** sig) { return KernelUse("sender")->Sender(sig); }

void free_buf(union SIGNAL** sig) { KernelUse("free_buf")->FreeBuf(sig); }

void delay(OSTIME ms) {
    KernelUse k(nullptr);
    if (k.get())
        k->Delay(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

PROCESS current_process() {
    KernelUse k("current_process");
    const PROCESS pid = k->CurrentPid();
    if (!pid) throw sim::OseFault("current_process: the calling thread is not a process of the simulated kernel");
    return pid;
}

void kill_proc(PROCESS pid) { KernelUse("kill_proc")->Kill(pid); }

int dbgprintf(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::va_list again;
    va_copy(again, ap);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string text;
    if (n < 0) {
        va_end(again);
        return n;
    }
    if (size_t(n) < sizeof small) {
        text.assign(small, size_t(n));
    } else {
        text.resize(size_t(n) + 1);
        std::vsnprintf(&text[0], text.size(), fmt, again);
        text.resize(size_t(n));
    }
    va_end(again);
    // Without a kernel (a unit test of a single class) the text still shows.
    KernelUse k(nullptr);
    if (k.get()) return k->Print(text.data(), text.size());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return n;
}
