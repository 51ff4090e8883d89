// Signal buffers, the queues and delay.
#include <cstring>

#include "os/kernel_internal.h"

namespace sim {

using detail::Hex;

namespace {
// Fresh signal data is not zero on a real kernel either; a recognisable
// pattern makes a reader of unwritten words stand out.
constexpr unsigned char kFreshFill = 0xCD;
}  // namespace

Kernel::BufHeader* Kernel::Header(SIGNAL* s) const {
    return reinterpret_cast<BufHeader*>(reinterpret_cast<unsigned char*>(s) - kHeaderSpace);
}

Kernel::BufHeader* Kernel::LiveHeader(SIGNAL** sig, const char* op) const {
    if (!sig || !*sig) throw OseFault(std::string(op) + ": null signal");
    if (!live_.count(*sig))
        throw OseFault(std::string(op) + ": " + Hex(reinterpret_cast<uintptr_t>(*sig)) +
                       " is not a live signal buffer (freed or sent already?)");
    return Header(*sig);
}

void Kernel::Release(SIGNAL* s) {
    live_.erase(s);
    Header(s)->~BufHeader();
    ::operator delete(reinterpret_cast<unsigned char*>(s) - kHeaderSpace, kBufAlign);
}

SIGNAL* Kernel::Alloc(OSBUFSIZE size, SIGSELECT sig_no) {
    static_assert(sizeof(BufHeader) <= kHeaderSpace, "header space too small");
    static_assert(kHeaderSpace % alignof(std::max_align_t) == 0, "signal data must stay aligned");
    std::lock_guard<std::mutex> lk(mu_);
    PROCESS owner = 0;
    if (Find(CurrentPid())) owner = SelfAlive("alloc")->info.pid;
    if (size < sizeof(SIGSELECT)) size = sizeof(SIGSELECT);
    auto* raw = static_cast<unsigned char*>(::operator new(kHeaderSpace + size, kBufAlign));
    new (raw) BufHeader{size, owner, owner, false};
    std::memset(raw + kHeaderSpace, kFreshFill, size);
    auto* s = new (raw + kHeaderSpace) SIGNAL;
    s->sig_no = sig_no;
    live_.insert(s);
    return s;
}

void Kernel::Send(SIGNAL** sig, PROCESS to) {
    std::lock_guard<std::mutex> lk(mu_);
    Proc* self = SelfAlive("send");
    BufHeader* h = LiveHeader(sig, "send");
    if (h->queued || h->owner != self->info.pid)
        throw OseFault("send: the buffer belongs to " + (h->owner ? Hex(h->owner) : std::string("no process")) +
                       ", not to the sender " + Hex(self->info.pid));
    Proc* dest = Find(to);
    if (!dest) throw OseFault("send: no process " + Hex(to));
    SIGNAL* s = *sig;
    *sig = nullptr;
    if (dest->info.state == State::Ended || dest->ending) {
        // The addressee is gone: the kernel drops the signal.
        Release(s);
        ++dropped_;
        return;
    }
    h->sender = self->info.pid;
    h->owner = to;
    h->queued = true;
    dest->queue.push_back(s);
    // The addressee counts as running from here on when it waits for this
    // number, so that WaitUntilReceiving sees it only after it has taken it.
    if (dest->waiting_sel && Selected(dest->waiting_sel, s->sig_no)) dest->info.state = State::Running;
    dest->cv.notify_all();
}

bool Kernel::Selected(const SIGSELECT* sel, SIGSELECT no) {
    const SIGSELECT count = sel[0];
    if (count == 0) return true;
    for (SIGSELECT i = 1; i <= count; ++i)
        if (sel[i] == no) return true;
    return false;
}

SIGNAL* Kernel::Receive(const SIGSELECT* sel) { return ReceiveUntil(sel, nullptr); }

SIGNAL* Kernel::ReceiveFor(const SIGSELECT* sel, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return ReceiveUntil(sel, &deadline);
}

SIGNAL* Kernel::ReceiveUntil(const SIGSELECT* sel, const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock<std::mutex> lk(mu_);
    Proc* p = SelfAlive("receive");
    if (!sel) throw OseFault("receive: null selection (use {0} for any signal)");
    struct Waiting {
        Proc* p;
        ~Waiting() {
            p->waiting_sel = nullptr;
            if (p->info.state != State::Ended) p->info.state = State::Running;
        }
    } waiting{p};
    p->waiting_sel = sel;
    for (;;) {
        if (p->ending) throw ProcessExit{p->info.pid};
        for (auto it = p->queue.begin(); it != p->queue.end(); ++it) {
            if (!Selected(sel, (*it)->sig_no)) continue;
            SIGNAL* s = *it;
            p->queue.erase(it);
            Header(s)->queued = false;
            return s;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return nullptr;
        p->info.state = State::Receiving;
        state_cv_.notify_all();
        if (deadline)
            p->cv.wait_until(lk, *deadline);
        else
            p->cv.wait(lk);
    }
}

PROCESS Kernel::Sender(SIGNAL** sig) const {
    std::lock_guard<std::mutex> lk(mu_);
    return LiveHeader(sig, "sender")->sender;
}

OSBUFSIZE Kernel::SizeOf(SIGNAL** sig) const {
    std::lock_guard<std::mutex> lk(mu_);
    return LiveHeader(sig, "sigsize")->size;
}

void Kernel::FreeBuf(SIGNAL** sig) {
    std::lock_guard<std::mutex> lk(mu_);
    BufHeader* h = LiveHeader(sig, "free_buf");
    const PROCESS caller = CurrentPid();
    if (h->queued || h->owner != caller)
        throw OseFault("free_buf: the buffer belongs to " + (h->owner ? Hex(h->owner) : std::string("no process")) +
                       ", not to the caller " + Hex(caller));
    Release(*sig);
    *sig = nullptr;
}

std::vector<SIGSELECT> Kernel::QueuedSignals(PROCESS pid) const {
    std::lock_guard<std::mutex> lk(mu_);
    const Proc* p = Find(pid);
    if (!p) throw OseFault("queued signals: no process " + Hex(pid));
    std::vector<SIGSELECT> out;
    for (SIGNAL* s : p->queue) out.push_back(s->sig_no);
    return out;
}

size_t Kernel::OutstandingBuffers() const {
    std::lock_guard<std::mutex> lk(mu_);
    return live_.size();
}

size_t Kernel::DroppedSignals() const {
    std::lock_guard<std::mutex> lk(mu_);
    return dropped_;
}

void Kernel::Delay(OSTIME ms) {
    std::unique_lock<std::mutex> lk(mu_);
    delayed_ms_ += ms;
    Proc* p = Find(CurrentPid()) ? SelfAlive("delay") : nullptr;
    if (!p) {
        lk.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    if (fast_delays_) return;
    p->info.state = State::Delaying;
    p->cv.wait_for(lk, std::chrono::milliseconds(ms), [p] { return p->ending; });
    if (p->info.state != State::Ended) p->info.state = State::Running;
    if (p->ending) throw ProcessExit{p->info.pid};
}

uint64_t Kernel::DelayedMs() const {
    std::lock_guard<std::mutex> lk(mu_);
    return delayed_ms_;
}

}  // namespace sim
