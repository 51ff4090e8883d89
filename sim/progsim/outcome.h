// What a job did, as progsim reports it: per socket the result and its
// failures, the operations with their answers, the errors the algorithm
// raised, and the logs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/sim_host.h"

namespace progsim {

// A socket failure as the algorithm reported it to the host (DUTErrorSet):
// during which host operation, with which code (the device operation, or
// the scheme's code for a refused device) and which address (block in bits
// 31 to 12, page in bits 11 to 0).
struct SocketFailure {
    std::string operation;
    uint32_t code = 0;
    uint32_t address = 0;
    uint32_t flag = 0;  // the report's last word (the expected value, or the scheme's flag)
    // The event-log line the module posted just before the report, when it
    // posted one after the report before: a scheme says there why it refused
    // the device ("Block 0 is bad on Skt3").
    std::string posted;
    uint32_t Block() const { return address >> 12; }
    uint32_t Page() const { return address & 0xFFFu; }
};

struct SocketResult {
    unsigned socket = 0;  // user number
    bool passed = true;
    std::vector<SocketFailure> failures;
    // An operation that ended with a failure answer but failed no socket of
    // its own: every socket still passing fails with it.
    // An operation that raised an error ended the job before the socket got
    // through it.
    std::optional<std::string> failed_operation;
    std::optional<int> failed_answer;
    std::optional<uint32_t> failed_error;
};

struct RaisedError {
    std::string operation;
    uint32_t code = 0;
    uint32_t line = 0;
    std::string file;
    std::string message;
    bool simulator = false;  // a fault of the simulated platform, not an error the algorithm raised
    // What the module posted to the event log and printed on the console in
    // the operation up to the error (its last lines), split at line feeds.
    std::vector<std::string> event_log{};
    std::vector<std::string> console{};
    size_t event_log_earlier = 0;  // lines of the operation left out before those
    size_t console_earlier = 0;
};

struct OperationRecord {
    std::string name;
    std::optional<int> answer;        // none when it raised
    std::optional<uint32_t> error;    // the code of the error it raised; 0 for a simulator fault
    bool ok = false;                  // the answer means success
    uint32_t windows = 0;             // image windows handed over (program, verify, read)
    double seconds = 0;               // wall time of the operation
    double user_seconds = 0;          // processor time of the whole process while it ran
    double system_seconds = 0;
    uint64_t minor_faults = 0;        // page faults of the process while it ran
};

// The socket failures an operation caused: the host's DUTErrorSet records
// that arrived while it ran.
struct OperationFailures {
    std::string operation;
    std::vector<sim::DutError> errors;
};

// Per socket taking part (user numbers, in the order given): the failures
// of the accepted reports whose mask names it (bit i = socket 4 - i); the
// operations that answered failure without failing a socket, and those that
// raised an error, fail every socket that still passes. `event_log` is the
// host's event log, whose entries the reports count (DutError::event_log_size).
std::vector<SocketResult> BuildSocketResults(const std::vector<unsigned>& sockets,
                                             const std::vector<OperationFailures>& reports,
                                             const std::vector<OperationRecord>& operations,
                                             const std::vector<std::string>& event_log = {});

// "Socket 2: PASS", "Socket 3: FAIL program at block 17 page 5 (0x00011005)",
// "Socket 1: FAIL erase (answer 10)", "Socket 4: FAIL power-up (error 33)",
// "Socket 1: FAIL power-up (identity check failed)",
// "Socket 3: FAIL power-up (refused by the bad-block scheme: Block 0 is bad on Skt3)".
std::string SocketLine(const SocketResult& r);

// Why a socket failed when its report carries no page address (an identity
// mismatch, a device that never became ready, a scheme that refused the
// device); empty when the address names the page.
std::string UnaddressedReason(const SocketFailure& f);

// "0x00011005"
std::string HexAddress(uint32_t address);

}  // namespace progsim
