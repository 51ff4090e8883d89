// SimHost: errors, special features, event log, job settings, board values,
// stream information and the bookkeeping shared by the other parts.
#include "host/sim_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace sim {

HostException::HostException(uint32_t code_, uint16_t line_, const char* file_, const char* msg_)
    : code(code_), line(line_), file(file_ ? file_ : ""), message(msg_ ? msg_ : ""), has_message(msg_ != nullptr) {
    char head[64];
    std::snprintf(head, sizeof head, "host exception %u at ", unsigned(code));
    what_ = head + file + " line " + std::to_string(line);
    if (has_message) what_ += ": " + message;
}

// An op "Read" with arguments 1 and 2 becomes "Read(1, 2)"; without arguments it becomes "Read()".
std::string ToString(const HostCall& c) {
    std::string s = c.op + "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(c.args[i]);
    }
    return s + ")";
}

std::ostream& operator<<(std::ostream& os, const HostCall& c) { return os << ToString(c); }

SimHost::SimHost() {
    SetBlockCount(kDefaultBlockCount);
    SetWorkSpaceSize(kDefaultWorkSpaceSize);
    op_mode_[0] = 3;
    // The state the module expects of an idle stream engine.
    qw_state_.state[1] = 1;
    // Queries 1 to 3 are the ones QWInfoGet lets through, so each succeeds until SetQWAnswer or a
    // handler changes that.
    for (uint32_t q = 1; q <= 3; ++q) qw_answers_[q] = 1;
    // Scanning is the host's normal state: the factory scan switches it off
    // and back on.
    scan_mode_ = 1;
}

SimHost::~SimHost() = default;

// The caller must already hold mu_. Locking here would deadlock, since a std::mutex cannot be
// taken twice by one thread. Text beyond 255 characters is cut off.
void SimHost::FaultLocked(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    faults_.emplace_back(buf);
}

// Returns a copy made under the lock, so the caller can walk it while other threads add faults.
// The other list getters do the same.
std::vector<std::string> SimHost::Faults() const {
    std::lock_guard<std::mutex> l(mu_);
    return faults_;
}

void SimHost::ClearFaults() {
    std::lock_guard<std::mutex> l(mu_);
    faults_.clear();
}

// Forgets what the module asked and did, but keeps the configured answers. Faults stay until
// ClearFaults, and the elapsed time and the SysEvtChk count run on.
void SimHost::ClearRecords() {
    std::lock_guard<std::mutex> l(mu_);
    exceptions_.clear();
    feature_queries_.clear();
    event_log_.clear();
    dut_errors_.clear();
    image_reads_.clear();
    qw_calls_.clear();
    calls_.clear();
    param_texts_asked_.clear();
    option_flags_asked_.clear();
}

// ---- Errors -------------------------------------------------------------

void SimHost::SetExceptionMode(ExceptionMode m) {
    std::lock_guard<std::mutex> l(mu_);
    exception_mode_ = m;
}

std::vector<HostException> SimHost::Exceptions() const {
    std::lock_guard<std::mutex> l(mu_);
    return exceptions_;
}

// The exception is stored in either mode, so Exceptions() lists it even if the thrown one is
// caught. In Record mode the call returns and the caller carries on after it.
void SimHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) {
    HostException e(code, line, file, msg);
    {
        std::lock_guard<std::mutex> l(mu_);
        exceptions_.push_back(e);
        if (exception_mode_ == ExceptionMode::Record) return;
    }
    throw e;
}

// ---- Special features ------------------------------------------------------

void SimHost::SetFeature(const std::string& name, uint32_t value) {
    std::lock_guard<std::mutex> l(mu_);
    features_[name] = value;
}

void SimHost::SetFeatureText(const std::string& name, const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    text_features_[name] = text;
}

// A name can have a number and a text at once; both are dropped.
void SimHost::ClearFeature(const std::string& name) {
    std::lock_guard<std::mutex> l(mu_);
    features_.erase(name);
    text_features_.erase(name);
}

std::vector<FeatureQuery> SimHost::FeatureQueries() const {
    std::lock_guard<std::mutex> l(mu_);
    return feature_queries_;
}

std::vector<std::string> SimHost::FeatureNamesAsked() const {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<std::string> names;
    for (const FeatureQuery& q : feature_queries_) names.push_back(q.name);
    return names;
}

// Answers 1 and writes the value only for a set feature; otherwise it answers 0 and leaves *value
// alone. An unset feature is a normal outcome and no fault, whereas a null pointer from the caller
// is one.
int SimHost::SFValueGet(const char* name, uint32_t* value) {
    std::lock_guard<std::mutex> l(mu_);
    if (!name) {
        FaultLocked("SFValueGet: null feature name");
        return 0;
    }
    auto it = features_.find(name);
    // Logged before the value pointer is checked, so the query shows up even when that check
    // fails. The last field records whether the feature was set.
    feature_queries_.push_back({name, false, it != features_.end()});
    if (it == features_.end()) return 0;
    if (!value) {
        FaultLocked("SFValueGet(\"%s\"): null value pointer", name);
        return 0;
    }
    *value = it->second;
    return 1;
}

int SimHost::SFTextGet(const char* name, char** text) {
    std::lock_guard<std::mutex> l(mu_);
    if (!name) {
        FaultLocked("SFTextGet: null feature name");
        return 0;
    }
    auto it = text_features_.find(name);
    feature_queries_.push_back({name, true, it != text_features_.end()});
    if (it == text_features_.end()) return 0;
    if (!text) {
        FaultLocked("SFTextGet(\"%s\"): null text pointer", name);
        return 0;
    }
    // Every caller gets its own copy: the pointer is not const, and a caller
    // that edits its text must not change what the next caller reads.
    const std::string& s = it->second;
    // One extra byte holds the terminator, which c_str() supplies for the copy.
    std::unique_ptr<char[]> copy(new char[s.size() + 1]);
    std::memcpy(copy.get(), s.c_str(), s.size() + 1);
    *text = copy.get();
    // Moving the unique_ptr does not move the characters, so the pointer just handed out stays
    // valid as the list grows. ClearRecords leaves this list alone for the same reason: the module
    // may still hold such pointers.
    handed_texts_.push_back(std::move(copy));
    return 1;
}

// ---- Event log ---------------------------------------------------------------

void SimHost::Post2EvtLog(const char* text) {
    std::lock_guard<std::mutex> l(mu_);
    if (!text) {
        FaultLocked("Post2EvtLog: null text");
        return;
    }
    event_log_.emplace_back(text);
}

std::vector<std::string> SimHost::EventLog() const {
    std::lock_guard<std::mutex> l(mu_);
    return event_log_;
}

// ---- Job ---------------------------------------------------------------------

void SimHost::SetOpMode(uint32_t op) {
    std::lock_guard<std::mutex> l(mu_);
    op_mode_[0] = op;
}

// Hands out the live record, as OpModeGet does, so a later SetOpMode shows through a pointer taken
// earlier.
uint32_t* SimHost::OpModeRecord() { return op_mode_; }

uint32_t* SimHost::OpModeGet() { return op_mode_; }

void SimHost::SetJobType(uint32_t type) {
    std::lock_guard<std::mutex> l(mu_);
    job_type_ = type;
}

uint32_t SimHost::JobTypeGet() {
    std::lock_guard<std::mutex> l(mu_);
    return job_type_;
}

void SimHost::SetParamText(uint32_t selector, const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    param_texts_[selector] = text;
}

void SimHost::SetOptionFlag(uint32_t selector, uint32_t value) {
    std::lock_guard<std::mutex> l(mu_);
    option_flags_[selector] = value;
}

// A text set for the selector wins over the image size text, and null means neither exists. The
// pointer leads into the host's own string, so replacing that text can invalidate it.
const char* SimHost::ParamTextGet(uint32_t selector) {
    std::lock_guard<std::mutex> l(mu_);
    param_texts_asked_.push_back(selector);
    auto it = param_texts_.find(selector);
    if (it != param_texts_.end()) return it->second.c_str();
    if (selector == kImageSizeParam && !image_size_text_.empty()) return image_size_text_.c_str();
    return nullptr;
}

// An unset flag reads as 0, just like one set to 0; OptionFlagsAsked still shows that it was asked
// for.
uint32_t SimHost::OptionFlagGet(uint32_t selector) {
    std::lock_guard<std::mutex> l(mu_);
    option_flags_asked_.push_back(selector);
    auto it = option_flags_.find(selector);
    return it == option_flags_.end() ? 0 : it->second;
}

std::vector<uint32_t> SimHost::ParamTextsAsked() const {
    std::lock_guard<std::mutex> l(mu_);
    return param_texts_asked_;
}

std::vector<uint32_t> SimHost::OptionFlagsAsked() const {
    std::lock_guard<std::mutex> l(mu_);
    return option_flags_asked_;
}

// With calls = 2 and answer = 5, the next two SysEvtChk calls return 0, and the third and later
// ones return 5 until ClearSysEvt. With calls = 0 the very next check returns the answer.
void SimHost::RaiseSysEvtAfter(uint64_t calls, int answer) {
    std::lock_guard<std::mutex> l(mu_);
    sys_evt_armed_ = true;
    sys_evt_quiet_calls_ = calls;
    sys_evt_answer_ = answer;
}

void SimHost::ClearSysEvt() {
    std::lock_guard<std::mutex> l(mu_);
    sys_evt_armed_ = false;
}

uint64_t SimHost::SysEvtCalls() const {
    std::lock_guard<std::mutex> l(mu_);
    return sys_evt_calls_;
}

int SimHost::SysEvtChk() {
    std::lock_guard<std::mutex> l(mu_);
    // Counted whether or not an event is armed, so SysEvtCalls gives the total number of polls.
    ++sys_evt_calls_;
    if (!sys_evt_armed_) return 0;
    if (sys_evt_quiet_calls_ > 0) {
        --sys_evt_quiet_calls_;
        return 0;
    }
    return sys_evt_answer_;
}

// ---- Board ---------------------------------------------------------------------

void SimHost::SetResource(uint32_t n, uint32_t addr) {
    std::lock_guard<std::mutex> l(mu_);
    resources_[n] = addr;
}

// An unmapped resource gives address 0 and a fault; the fault is what tells it from a resource
// mapped to 0.
uint32_t SimHost::HWRegPtrGet(uint32_t resource) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = resources_.find(resource);
    if (it == resources_.end()) {
        FaultLocked("HWRegPtrGet: resource %u is not mapped", unsigned(resource));
        return 0;
    }
    return it->second;
}

void SimHost::SetHostInfo(int i, uint32_t v) {
    std::lock_guard<std::mutex> l(mu_);
    if (i < 1 || i > 5) {
        FaultLocked("SetHostInfo: no host value %d", i);
        return;
    }
    // Host values are numbered from 1, slots from 0: value 5 lives in slot 4.
    host_info_[i - 1] = v;
}

// Expects i from 1 to 5, as the getters below pass it. Each slot knows whether it was set, so a
// stored 0 is returned without a fault.
uint32_t SimHost::HostInfoGet(int i) {
    std::lock_guard<std::mutex> l(mu_);
    if (!host_info_[i - 1]) {
        FaultLocked("HostInfo%dGet: value not set", i);
        return 0;
    }
    return *host_info_[i - 1];
}

uint32_t SimHost::HostInfo1Get() { return HostInfoGet(1); }
uint32_t SimHost::HostInfo2Get() { return HostInfoGet(2); }
uint32_t SimHost::HostInfo3Get() { return HostInfoGet(3); }
uint32_t SimHost::HostInfo4Get() { return HostInfoGet(4); }
uint32_t SimHost::HostInfo5Get() { return HostInfoGet(5); }

// Nothing sleeps: a delay only advances the simulated time that ElapsedUsec reports, so long waits
// cost no real time.
void SimHost::DelayUsec(uint32_t usec) {
    std::lock_guard<std::mutex> l(mu_);
    elapsed_usec_ += usec;
}

void SimHost::DelayMsec(uint32_t msec) {
    std::lock_guard<std::mutex> l(mu_);
    // Widened before multiplying: 5,000,000 ms is 5,000,000,000 us, more than 32 bits hold.
    elapsed_usec_ += uint64_t(msec) * 1000;
}

uint64_t SimHost::ElapsedUsec() const {
    std::lock_guard<std::mutex> l(mu_);
    return elapsed_usec_;
}

// ---- Stream information ------------------------------------------------------

void SimHost::SetQWState(const QWInfo& info) {
    // This state is used by the scripted answers only; an installed handler fills the info itself.
    std::lock_guard<std::mutex> l(mu_);
    qw_state_ = info;
}

QWInfo SimHost::QWState() const {
    std::lock_guard<std::mutex> l(mu_);
    return qw_state_;
}

void SimHost::SetQWAnswer(uint32_t query, int answer) {
    std::lock_guard<std::mutex> l(mu_);
    qw_answers_[query] = answer;
}

// An empty handler brings back the scripted answers, which is how QwStream's destructor detaches
// itself.
void SimHost::SetQWHandler(std::function<int(uint32_t, QWInfo*)> handler) {
    std::lock_guard<std::mutex> l(mu_);
    qw_handler_ = std::move(handler);
}

std::vector<QWCall> SimHost::QWCalls() const {
    std::lock_guard<std::mutex> l(mu_);
    return qw_calls_;
}

// Works in three steps: check the arguments and fetch the handler under the lock, get the answer,
// then lock again to log the call. A null info or a query outside 1 to 3 is a fault and is not
// logged in QWCalls.
int SimHost::QWInfoGet(uint32_t query, QWInfo* info) {
    std::function<int(uint32_t, QWInfo*)> handler;
    {
        std::lock_guard<std::mutex> l(mu_);
        if (!info) {
            FaultLocked("QWInfoGet(%u): null info", unsigned(query));
            return 0;
        }
        if (query < 1 || query > 3) {
            FaultLocked("QWInfoGet: unknown query %u", unsigned(query));
            return 0;
        }
        // Calling a copy lets SetQWHandler replace the stored handler while this one is still
        // running.
        handler = qw_handler_;
    }
    // The answer may overwrite *info, so the module's input is saved first for the log.
    const QWInfo in = *info;
    int answer;
    if (handler) {
        // The engine may call back into the host; it runs outside the lock.
        answer = handler(query, info);
    } else {
        std::lock_guard<std::mutex> l(mu_);
        answer = qw_answers_[query];
        // Query 1 reads the stored state. The others write to it, and only when accepted: after a
        // query 3 answered 1, the next query 1 returns the info passed there; after an answer of 0
        // the old state remains.
        if (query == 1)
            *info = qw_state_;
        else if (answer != 0)
            qw_state_ = *info;
    }
    std::lock_guard<std::mutex> l(mu_);
    // Logged once the answer is known, so the record holds the info both as it came in and as it
    // went back.
    qw_calls_.push_back({query, in, *info, answer});
    return answer;
}

}  // namespace sim
