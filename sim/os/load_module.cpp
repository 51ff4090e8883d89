// The load-module start-up: the configuration record, the main process and
// the module's static processes.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/kernel_internal.h"
#include "platform/bytes.h"

namespace sim {

using detail::Hex;

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw LoadModuleError("load module configuration: " + why); }

// A whole-text unsigned number in C notation (decimal, 0x hexadecimal or
// 0 octal) that fits 32 bits.
bool ParseNumber(const std::string& text, uint32_t* out) {
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

const std::string& Required(const LoadModuleConfig& cfg, const char* key) {
    auto it = cfg.values.find(key);
    if (it == cfg.values.end() || it->second.empty()) Refuse(std::string(key) + " is missing");
    return it->second;
}

uint32_t RequiredNumber(const LoadModuleConfig& cfg, const char* key) {
    const std::string& text = Required(cfg, key);
    uint32_t v = 0;
    if (!ParseNumber(text, &v)) Refuse(std::string(key) + " \"" + text + "\" is not a number");
    return v;
}

void ParseText(const char* text, size_t len, LoadModuleConfig* cfg) {
    size_t pos = 0;
    for (int line_no = 1; pos < len; ++line_no) {
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', len - pos));
        const std::string where = "line " + std::to_string(line_no);
        if (!nl) Refuse(where + " of the text is not ended by a line feed");
        const std::string line(text + pos, size_t(nl - (text + pos)));
        pos = size_t(nl - text) + 1;
        if (line.find('\0') != std::string::npos) Refuse(where + " of the text holds a NUL byte");
        if (!line.empty() && line.back() == '\r') Refuse(where + " of the text ends with a carriage return");
        const size_t eq = line.find('=');
        if (eq == std::string::npos) Refuse(where + " (\"" + line + "\") is not of the form key=value");
        if (eq == 0) Refuse(where + " (\"" + line + "\") has no key");
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (!cfg->values.emplace(key, value).second) Refuse("key " + key + " appears twice");
        cfg->entries.emplace_back(std::move(key), std::move(value));
    }
}

}  // namespace

LoadModuleConfig Kernel::ParseLoadModuleRecord(const uint8_t* rec, size_t size) {
    if (!rec) Refuse("no record");
    if (size < kTextOffset)
        Refuse("the record of " + std::to_string(size) + " bytes is shorter than its " +
               std::to_string(kTextOffset) + "-byte header");
    const uint32_t magic = be::Load32(rec);
    if (magic != kRecordMagic) Refuse("bad magic " + Hex(magic) + " (expected " + Hex(kRecordMagic) + ")");
    const uint32_t area = be::Load32(rec + 4);
    if (area != kTextAreaSize) Refuse("text area size " + Hex(area) + " (expected " + Hex(kTextAreaSize) + ")");
    if (size < kTextOffset + area)
        Refuse("the record of " + std::to_string(size) + " bytes cannot hold its " + Hex(area) + "-byte text area");
    LoadModuleConfig cfg;
    cfg.text_length = be::Load32(rec + 8);
    if (cfg.text_length > area)
        Refuse("text length " + Hex(cfg.text_length) + " exceeds the text area of " + Hex(area) + " bytes");

    const char* name = reinterpret_cast<const char*>(rec + kNameOffset);
    cfg.name.assign(name, strnlen(name, kNameSize));
    ParseText(reinterpret_cast<const char*>(rec + kTextOffset), cfg.text_length, &cfg);

    auto id = cfg.values.find("OSE_LM_IDENTITY");
    if (id != cfg.values.end()) cfg.identity = id->second;
    cfg.main_name = Required(cfg, "OSE_LM_MAIN_NAME");
    cfg.main_stack_size = RequiredNumber(cfg, "OSE_LM_MAIN_STACK_SIZE");
    if (cfg.main_stack_size == 0) Refuse("OSE_LM_MAIN_STACK_SIZE is 0");
    const uint32_t prio = RequiredNumber(cfg, "OSE_LM_MAIN_PRIORITY");
    if (prio > kLowestPriority)
        Refuse("OSE_LM_MAIN_PRIORITY " + std::to_string(prio) + " is outside 0 to " +
               std::to_string(kLowestPriority));
    cfg.main_priority = OSPRIORITY(prio);
    return cfg;
}

namespace {

void CheckStaticProcesses(const OseLoadModule& lm) {
    if (lm.static_process_count && !lm.static_processes)
        Refuse(std::to_string(lm.static_process_count) + " static processes declared without a table");
    for (size_t i = 0; i < lm.static_process_count; ++i) {
        const OseStaticProcess& sp = lm.static_processes[i];
        const std::string which = "static process " + std::to_string(i);
        if (!sp.name || !*sp.name) Refuse(which + " has no name");
        if (!sp.entry) Refuse(which + " (" + sp.name + ") has no entry point");
        if (sp.stack_size == 0) Refuse(which + " (" + sp.name + ") has a stack of 0 bytes");
        if (sp.priority > Kernel::kLowestPriority)
            Refuse(which + " (" + sp.name + ") has priority " + std::to_string(sp.priority) + ", outside 0 to " +
                   std::to_string(Kernel::kLowestPriority));
    }
}

}  // namespace

const LoadModuleConfig& Kernel::StartLoadModule(const OseLoadModule& lm) {
    LoadModuleConfig cfg = ParseLoadModuleRecord(lm.configuration, lm.configuration_size);
    CheckStaticProcesses(lm);
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (module_) throw LoadModuleError("load module: a module is already running in this kernel");
        if (shutting_down_) throw LoadModuleError("load module: the kernel is shutting down");
        module_ = std::make_unique<LoadModuleConfig>(std::move(cfg));
        heap_size_ = lm.heap_size;
    }
    // The loader writes the record's own address into it (the low 32 bits on
    // a 64-bit build).
    be::Store32(lm.configuration + kSelfAddressOffset, uint32_t(reinterpret_cast<uintptr_t>(lm.configuration)));

    const PROCESS main = CreateProcess(
        module_->main_name, [this, lm] { StartStaticProcesses(lm); }, module_->main_stack_size,
        module_->main_priority);
    std::unique_lock<std::mutex> lk(mu_);
    main_pid_ = main;
    const Proc* mp = Find(main);
    state_cv_.wait(lk, [&] { return statics_started_ || mp->info.state == State::Ended; });
    if (!statics_started_) {
        const std::string why = statics_error_.empty() ? std::string("the kernel shut down") : statics_error_;
        throw LoadModuleError("load module: the main process could not start the static processes: " + why);
    }
    return *module_;
}

void Kernel::StartStaticProcesses(const OseLoadModule& lm) {
    try {
        for (size_t i = 0; i < lm.static_process_count; ++i) {
            const OseStaticProcess& sp = lm.static_processes[i];
            CreateProcess(sp.name, sp.entry, sp.stack_size, sp.priority);
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lk(mu_);
        statics_error_ = e.what();
        throw;
    }
    std::lock_guard<std::mutex> lk(mu_);
    statics_started_ = true;
    state_cv_.notify_all();
    // The main process has nothing further to do; it returns and ends.
}

bool Kernel::ModuleLoaded() const {
    std::lock_guard<std::mutex> lk(mu_);
    return module_ != nullptr;
}

const LoadModuleConfig& Kernel::ModuleConfig() const {
    std::lock_guard<std::mutex> lk(mu_);
    if (!module_) throw OseFault("no load module has been started");
    return *module_;
}

}  // namespace sim
