#include "outcome.h"

#include <cstdio>

#include "glue/AlgorithmTypes.h"

namespace progsim {

std::string HexAddress(uint32_t address) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08X", unsigned(address));
    return s;
}

namespace {

// The last line of the entry posted just before the report, if the module
// posted it since the report before.
std::string PostedBefore(const sim::DutError& e, size_t since, const std::vector<std::string>& event_log) {
    if (e.event_log_size <= since || e.event_log_size > event_log.size()) return "";
    std::string entry = event_log[e.event_log_size - 1];
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    const size_t lf = entry.find_last_of('\n');
    return lf == std::string::npos ? entry : entry.substr(lf + 1);
}

// Schemes refuse a device with a read report of no address and flag 1.
bool RefusedByScheme(const SocketFailure& f) {
    return f.code == AlgorithmTypes::READ && f.address == 0 && f.flag == 1;
}

}  // namespace

std::vector<SocketResult> BuildSocketResults(const std::vector<unsigned>& sockets,
                                             const std::vector<OperationFailures>& reports,
                                             const std::vector<OperationRecord>& operations,
                                             const std::vector<std::string>& event_log) {
    std::vector<SocketResult> out;
    for (unsigned n : sockets) {
        SocketResult r;
        r.socket = n;
        const uint8_t bit = uint8_t(1u << (4 - n));
        size_t since = 0;
        for (const OperationFailures& op : reports)
            for (const sim::DutError& e : op.errors) {
                if (e.accepted && (e.mask & bit))
                    r.failures.push_back({op.operation, e.code, e.detail, e.flag, PostedBefore(e, since, event_log)});
                since = e.event_log_size;
            }
        r.passed = r.failures.empty();
        out.push_back(r);
    }
    for (const OperationRecord& op : operations) {
        if (op.ok) continue;
        if (op.error) {
            for (SocketResult& r : out) {
                if (!r.passed) continue;
                r.passed = false;
                r.failed_operation = op.name;
                r.failed_error = op.error;
            }
            continue;
        }
        if (!op.answer) continue;
        // A failure answer: the sockets the operation failed carry their own
        // reason; if it failed none, it failed the job on all that still pass.
        bool failedOne = false;
        for (const OperationFailures& f : reports)
            if (f.operation == op.name)
                for (const sim::DutError& e : f.errors) failedOne = failedOne || e.accepted;
        if (failedOne) continue;
        for (SocketResult& r : out) {
            if (!r.passed) continue;
            r.passed = false;
            r.failed_operation = op.name;
            r.failed_answer = op.answer;
        }
    }
    return out;
}

std::string UnaddressedReason(const SocketFailure& f) {
    switch (f.code) {
    case AlgorithmTypes::IDCHECK:
        // The detail is the identity byte's address, never a page.
        return "identity check failed";
    case AlgorithmTypes::BBSCAN:
        return "bad-block scan failed";
    case AlgorithmTypes::READ:
        if (f.address != 0) return "";
        // Busy waits report the time-out with the page they waited for, 0
        // after a reset; schemes refuse a device with flag 1; power-down
        // reports bad-block information that changed since power-up.
        if (RefusedByScheme(f)) return "refused by the bad-block scheme";
        if (f.operation == "power-down") return "bad-block information changed during the job";
        return "device not ready";
    default:
        return "";
    }
}

std::string SocketLine(const SocketResult& r) {
    std::string s = "Socket " + std::to_string(r.socket) + ": ";
    if (r.passed) return s + "PASS";
    if (!r.failures.empty()) {
        const SocketFailure& f = r.failures.front();
        const std::string reason = UnaddressedReason(f);
        if (!reason.empty()) {
            // A scheme's refusal comes with the reason it posted.
            const bool why = RefusedByScheme(f) && !f.posted.empty();
            return s + "FAIL " + f.operation + " (" + reason + (why ? ": " + f.posted : "") + ")";
        }
        return s + "FAIL " + f.operation + " at block " + std::to_string(f.Block()) + " page " +
               std::to_string(f.Page()) + " (" + HexAddress(f.address) + ")";
    }
    s += "FAIL " + r.failed_operation.value_or("?");
    // Code 0 is no error code of the algorithm: the simulated platform failed.
    if (r.failed_error) return s + (*r.failed_error ? " (error " + std::to_string(*r.failed_error) + ")" : " (simulator fault)");
    return s + " (answer " + std::to_string(r.failed_answer.value_or(0)) + ")";
}

}  // namespace progsim
