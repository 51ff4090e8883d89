// SimHost: sockets, socket failures, supplies, pins and the host's modes,
// with the call-order log of everything the module switches.
#include "host/sim_host.h"

namespace sim {

namespace {
// User socket number 1..4 -> bit of the socket-index mask (index = 4 - n).
uint8_t SocketBit(uint32_t n) { return uint8_t(1u << (4 - n)); }
// Must pass before SocketBit is used. Socket 1 maps to bit 3 (0x08) and socket 4 to bit 0 (0x01),
// but for socket 5 the unsigned 4 - n would wrap and the shift count would be out of range.
bool ValidSocket(uint32_t n) { return n >= 1 && n <= 4; }
}  // namespace

// Takes no lock itself: the caller must already hold mu_, so that the log order matches the order
// in which the state changed.
void SimHost::LogLocked(const char* op, std::vector<uint32_t> args) { calls_.push_back({op, std::move(args)}); }

std::vector<HostCall> SimHost::Calls() const {
    // The copy is made under the lock, so a caller can walk it while other threads go on logging.
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
}

std::vector<HostCall> SimHost::CallsOf(const std::string& op) const {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<HostCall> out;
    for (const HostCall& c : calls_)
        if (c.op == op) out.push_back(c);
    return out;
}

// ---- Sockets ---------------------------------------------------------------

std::optional<uint8_t> SimHost::SetEnabledLocked(uint8_t mask) {
    // A value comes back only for a real change with a hook installed. The caller hands it to
    // NotifySockets once mu_ is released; an unchanged mask therefore never reaches the hook.
    if (mask == enabled_mask_) return std::nullopt;
    enabled_mask_ = mask;
    if (!socket_hook_) return std::nullopt;
    return mask;
}

// Must be called without mu_ held, since it locks the mutex itself. The hook is copied under the
// lock and run outside it, so it may call back into SimHost without deadlocking. Another thread
// can change the sockets in between, so the hook should go by the mask it is given as the report
// of one change.
void SimHost::NotifySockets(std::optional<uint8_t> mask) {
    if (!mask) return;
    std::function<void(uint8_t)> hook;
    {
        std::lock_guard<std::mutex> l(mu_);
        hook = socket_hook_;
    }
    if (hook) hook(*mask);
}

void SimHost::SetSocketHook(std::function<void(uint8_t)> hook) {
    std::lock_guard<std::mutex> l(mu_);
    // Installing a hook does not report the current mask; its first call comes with the next
    // change.
    socket_hook_ = std::move(hook);
}

void SimHost::SetActiveSockets(uint8_t mask) {
    std::optional<uint8_t> changed;
    {
        std::lock_guard<std::mutex> l(mu_);
        // Starts a new job: only the low four bits count, earlier failures are forgotten and all
        // sockets of the job are switched on. A mask of 0xF3 gives job 0x03.
        job_mask_ = mask & 0x0F;
        failed_mask_ = 0;
        changed = SetEnabledLocked(job_mask_);
    }
    NotifySockets(changed);
}

uint8_t SimHost::ActiveSocketMask() const {
    std::lock_guard<std::mutex> l(mu_);
    // Says which sockets are still in the job, not which are switched on: DUTEnableSet mode 4
    // clears a bit of enabled_mask_ but leaves this result alone. Job 0x0F with failed 0x02 gives
    // 0x0D.
    return job_mask_ & ~failed_mask_;
}

uint8_t SimHost::FailedSocketMask() const {
    std::lock_guard<std::mutex> l(mu_);
    return failed_mask_;
}

uint8_t SimHost::EnabledSocketMask() const {
    std::lock_guard<std::mutex> l(mu_);
    return enabled_mask_;
}

void SimHost::RefuseDutErrors(int n) {
    std::lock_guard<std::mutex> l(mu_);
    // Counts down in DUTErrorSet: with n = 2 the next two calls answer 0 and the third is
    // accepted. Zero or less refuses nothing.
    refuse_dut_errors_ = n;
}

std::vector<DutError> SimHost::DutErrors() const {
    std::lock_guard<std::mutex> l(mu_);
    return dut_errors_;
}

int SimHost::SocketActiveGet(uint32_t socket) {
    std::lock_guard<std::mutex> l(mu_);
    if (!ValidSocket(socket)) {
        FaultLocked("SocketActiveGet: no socket %u (1..4)", unsigned(socket));
        // A bad socket number is recorded as a fault and then answered like an inactive socket.
        return 0;
    }
    return (job_mask_ & ~failed_mask_ & SocketBit(socket)) ? 1 : 0;
}

int SimHost::DUTErrorSet(uint32_t code, uint8_t mask, uint32_t detail, uint32_t flag) {
    std::optional<uint8_t> changed;
    int answer;
    {
        std::lock_guard<std::mutex> l(mu_);
        LogLocked("DUTErrorSet", {code, mask, detail, flag});
        // The fault does not end the call: the low four bits are still acted on, and the record
        // keeps the full mask.
        if (mask & 0xF0) FaultLocked("DUTErrorSet: mask 0x%02X names sockets beyond index 3", unsigned(mask));
        const bool accepted = refuse_dut_errors_ <= 0;
        if (!accepted) --refuse_dut_errors_;
        // Refused errors are recorded too, marked by accepted. The event log's size at this moment
        // tells how many events came before the error.
        dut_errors_.push_back({code, mask, detail, flag, accepted, event_log_.size()});
        answer = accepted ? 1 : 0;
        if (accepted) {
            // A failed socket leaves the job: it is switched off and stays
            // out until the test sets up a new job.
            failed_mask_ |= mask & 0x0F;
            // Enabled 0x0F with mask 0x05 leaves 0x0A. If the named sockets were already off, the
            // mask does not change and no hook call follows.
            changed = SetEnabledLocked(enabled_mask_ & ~(mask & 0x0F));
        }
    }
    // Stands after the locked scope, because NotifySockets takes mu_ again.
    NotifySockets(changed);
    return answer;
}

int SimHost::DUTEnableSet(uint32_t mode, uint32_t socket) {
    std::optional<uint8_t> changed;
    // Stays 0 for a bad socket, an unknown mode, or an attempt to switch on a socket outside the
    // job.
    int answer = 0;
    {
        std::lock_guard<std::mutex> l(mu_);
        LogLocked("DUTEnableSet", {mode, socket});
        if (!ValidSocket(socket)) {
            FaultLocked("DUTEnableSet(%u, %u): no socket %u (1..4)", unsigned(mode), unsigned(socket),
                        unsigned(socket));
        } else if (mode == 4) {
            // Switching off works for any valid socket, in the job or not, and answers 1 even if
            // it was off already.
            changed = SetEnabledLocked(enabled_mask_ & ~SocketBit(socket));
            answer = 1;
        } else if (mode == 1) {
            // A socket outside the job (never in it, or failed) stays off.
            if (job_mask_ & ~failed_mask_ & SocketBit(socket)) {
                changed = SetEnabledLocked(enabled_mask_ | SocketBit(socket));
                answer = 1;
            }
        } else {
            FaultLocked("DUTEnableSet: unknown mode %u for socket %u", unsigned(mode), unsigned(socket));
        }
    }
    NotifySockets(changed);
    return answer;
}

// ---- Supplies --------------------------------------------------------------------

int SimHost::SupplySet(int supply, uint16_t level, bool flag) {
    std::lock_guard<std::mutex> l(mu_);
    static const char* const kNames[] = {"PowerSupply1Set", "PowerSupply2Set", "PowerSupply3Set"};
    // The supply number indexes the names and both level arrays as supply - 1, so it must be 1 to
    // 3; the three public setters pass constants.
    LogLocked(kNames[supply - 1], {level, flag ? 1u : 0u});
    // Level 33 for supply 1 with flag false only waits here. Level 18 for supply 2 with flag true
    // then applies both, and supply 3 gets its own last pending level again.
    supply_pending_[supply - 1] = level;
    // Levels set with flag false wait for the next call with flag true, which
    // applies all supplies together.
    if (flag)
        for (int i = 0; i < 3; ++i) supply_applied_[i] = supply_pending_[i];
    return 1;
}

int SimHost::PowerSupply1Set(uint16_t level, bool flag) { return SupplySet(1, level, flag); }
int SimHost::PowerSupply2Set(uint16_t level, bool flag) { return SupplySet(2, level, flag); }
int SimHost::PowerSupply3Set(uint16_t level, bool flag) { return SupplySet(3, level, flag); }

uint16_t SimHost::SupplyLevel(int supply) const {
    std::lock_guard<std::mutex> l(mu_);
    // Reports the applied level, so one still waiting for a call with flag true does not show. An
    // unknown supply number reads as 0.
    return supply >= 1 && supply <= 3 ? supply_applied_[supply - 1] : 0;
}

// ---- Pins and modes ------------------------------------------------------------

int SimHost::PinLevelSet(uint32_t pin, uint32_t level, uint32_t arg1, uint32_t arg2) {
    std::lock_guard<std::mutex> l(mu_);
    LogLocked("PinLevelSet", {pin, level, arg1, arg2});
    pin_levels_[pin] = level;
    // Advances on every call, even if the level is the same as before.
    ++pin_generation_;
    return 1;
}

int SimHost::PinModeSet(uint32_t pin, uint32_t mode, uint32_t level) {
    std::lock_guard<std::mutex> l(mu_);
    LogLocked("PinModeSet", {pin, mode, level});
    pin_modes_[pin] = mode;
    // Setting a mode also replaces the pin's level, so an earlier PinLevelSet value is lost.
    pin_levels_[pin] = level;
    ++pin_generation_;
    return 1;
}

int SimHost::PinGroupSet(uint32_t group, uint32_t we, uint32_t oe, uint32_t ale, uint32_t cle) {
    std::lock_guard<std::mutex> l(mu_);
    // Only logged: neither the stored pin levels and modes nor pin_generation_ change.
    LogLocked("PinGroupSet", {group, we, oe, ale, cle});
    return 1;
}

bool SimHost::PinAvailableCheck(uint32_t pin) {
    std::lock_guard<std::mutex> l(mu_);
    LogLocked("PinAvailableCheck", {pin});
    auto it = pin_available_.find(pin);
    // An entry made by SetPinAvailable wins over the default for all pins.
    return it == pin_available_.end() ? pins_available_by_default_ : it->second;
}

void SimHost::SetAllPinsAvailable(bool available) {
    std::lock_guard<std::mutex> l(mu_);
    pins_available_by_default_ = available;
    // Drops the per-pin entries as well, so exceptions must be set after this call, not before it.
    pin_available_.clear();
}

void SimHost::SetPinAvailable(uint32_t pin, bool available) {
    std::lock_guard<std::mutex> l(mu_);
    pin_available_[pin] = available;
}

std::optional<uint32_t> SimHost::PinLevel(uint32_t pin) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = pin_levels_.find(pin);
    // An empty result tells a pin that was never set from one set to level 0.
    if (it == pin_levels_.end()) return std::nullopt;
    return it->second;
}

std::optional<uint32_t> SimHost::PinMode(uint32_t pin) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = pin_modes_.find(pin);
    // Filled by PinModeSet alone: a pin that has only seen PinLevelSet has a level but no mode.
    if (it == pin_modes_.end()) return std::nullopt;
    return it->second;
}

int SimHost::HWModeSet(uint32_t mode) {
    std::lock_guard<std::mutex> l(mu_);
    LogLocked("HWModeSet", {mode});
    hw_mode_ = mode;
    return 1;
}

int SimHost::ScanModeSet(uint32_t on) {
    std::lock_guard<std::mutex> l(mu_);
    LogLocked("ScanModeSet", {on});
    scan_mode_ = on;
    return 1;
}

int SimHost::ReadPhaseSet(uint32_t phase) {
    std::lock_guard<std::mutex> l(mu_);
    LogLocked("ReadPhaseSet", {phase});
    read_phase_ = phase;
    return 1;
}

int SimHost::DevicePowerStateSet(uint32_t on) {
    std::lock_guard<std::mutex> l(mu_);
    LogLocked("DevicePowerStateSet", {on});
    // Any nonzero value counts as powered, while the log keeps the exact argument.
    device_powered_ = on != 0;
    return 1;
}

uint32_t SimHost::HWMode() const {
    std::lock_guard<std::mutex> l(mu_);
    return hw_mode_;
}

uint32_t SimHost::ScanMode() const {
    std::lock_guard<std::mutex> l(mu_);
    return scan_mode_;
}

uint32_t SimHost::ReadPhase() const {
    std::lock_guard<std::mutex> l(mu_);
    return read_phase_;
}

bool SimHost::DevicePowered() const {
    std::lock_guard<std::mutex> l(mu_);
    return device_powered_;
}

}  // namespace sim
