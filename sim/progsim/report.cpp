/*
 * Flattens a finished JobResult into one JSON object, reading the result only and keeping no state
 * between calls. Scalars are set directly, while operations, sockets with their failures, and
 * raised errors are each built as a local array and then attached. Optional values follow two
 * conventions: some keys are present with null, others are left out, so a reader must test for
 * both. nlohmann::json keeps object keys sorted, so the order of the assignments does not shape
 * the output.
 */
#include "report.h"

#include "options.h"

namespace progsim {

using nlohmann::json;

nlohmann::json ReportJson(const JobResult& r) {
    json j;
    j["progsim"] = kVersion;
    j["exit_status"] = r.exit_status;
    // A braced list of pairs that each begin with a string becomes a JSON object, here {"name":
    // ..., "number": ...}; any other shape would turn into an array.
    j["scheme"] = {{"number", r.scheme}, {"name", r.scheme_name}};
    j["fpga"] = r.fpga;
    j["geometry"] = r.geometry;
    j["image"] = {{"source", r.image_source},
                  {"blocks", r.image_blocks},
                  {"bytes", r.image_bytes},
                  {"buffer_blocks", r.buffer_blocks},
                  {"image_blocks_only", r.image_blocks_only}};
    j["window_blocks"] = r.window_blocks;
    j["operations"] = r.operations;

    // Starting from json::array() makes a job that ran nothing report [] instead of null. The
    // other lists below do the same.
    json ops = json::array();
    for (const OperationRecord& op : r.ran) {
        json o = {{"operation", op.name},
                  {"ok", op.ok},
                  {"windows", op.windows},
                  {"quickwave_road", op.streamed},
                  {"seconds", op.seconds}};
        // Both arms are wrapped in json so that the conditional has one type. The key stays
        // present, and null tells "no answer" apart from an answer of 0.
        o["answer"] = op.answer ? json(*op.answer) : json(nullptr);
        o["error"] = op.error ? json(*op.error) : json(nullptr);
        // Unlike answer and error, this key exists only when there is text.
        if (!op.refusal.empty()) o["refusal"] = op.refusal;
        ops.push_back(o);
    }
    j["operation_results"] = ops;

    json sockets = json::array();
    for (const SocketResult& s : r.sockets) {
        json failures = json::array();
        // Address, block and page all come from the same failure record; the hex text repeats the
        // address for people reading the report.
        for (const SocketFailure& f : s.failures)
            failures.push_back({{"operation", f.operation},
                                {"code", f.code},
                                {"address", f.address},
                                {"address_hex", HexAddress(f.address)},
                                {"block", f.Block()},
                                {"page", f.Page()},
                                {"reason", UnaddressedReason(f)}});
        json sj = {{"socket", s.socket}, {"result", s.passed ? "PASS" : "FAIL"}, {"line", SocketLine(s)},
                   {"failures", failures}};
        // These four tests ask whether a value is present, not what it is, so a failed answer of 0
        // is still reported.
        if (s.failed_operation) sj["failed_operation"] = *s.failed_operation;
        if (s.failed_answer) sj["failed_answer"] = *s.failed_answer;
        if (s.failed_error) sj["failed_error"] = *s.failed_error;
        if (s.failed_reason) sj["failed_reason"] = *s.failed_reason;
        sockets.push_back(sj);
    }
    j["sockets"] = sockets;

    json errors = json::array();
    for (const RaisedError& e : r.errors)
        errors.push_back({{"operation", e.operation},
                          {"code", e.code},
                          {"file", e.file},
                          {"line", e.line},
                          {"message", e.message},
                          {"simulator", e.simulator},
                          {"event_log", e.event_log},
                          {"console", e.console}});
    j["errors"] = errors;

    // Without a read the whole "read" object is missing. Within it, matches_image is null when
    // there is no verdict, which is not the same as false.
    if (r.read_socket) {
        j["read"] = {{"socket", *r.read_socket},
                     {"blocks_read", r.read_blocks},
                     {"blocks", r.read_out_blocks},
                     {"bytes", r.read_out_bytes},
                     {"blocks_beyond_image", r.read_beyond},
                     {"matches_image", r.read_matches_image ? json(*r.read_matches_image) : json(nullptr)}};
    }
    j["store_error"] = r.store_error.empty() ? json(nullptr) : json(r.store_error);
    j["output_errors"] = r.output_errors;
    j["event_log"] = r.event_log;
    j["console"] = r.console;
    j["host_faults"] = r.host_faults;
    j["unasked_features"] = r.unasked_features;
    j["unasked_text_features"] = r.unasked_text_features;
    // JSON keys must be strings, hence to_string. They therefore sort as text, with "10" ahead of
    // "2". Entries with nothing recorded are dropped, and an object with none left prints as {}.
    json v = json::object();
    for (const auto& kv : r.violations)
        if (!kv.second.empty()) v[std::to_string(kv.first)] = kv.second;
    j["device_violations"] = v;
    return j;
}

}  // namespace progsim
