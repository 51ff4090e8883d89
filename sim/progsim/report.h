// The JSON report of a job (--report FILE).
#pragma once

#include <nlohmann/json.hpp>

#include "job.h"

namespace progsim {

// {"progsim", "exit_status", "scheme": {"number", "name"}, "fpga", "geometry",
//  "image": {"source", "blocks", "bytes", "buffer_blocks", "image_blocks_only"},
//  "window_blocks", "operations",
//  "operation_results": [{"operation", "answer", "error", "ok", "windows",
//  "seconds"}],
//  "sockets": [{"socket", "result", "line", "failures": [{"operation", "code",
//  "address", "address_hex", "block", "page"}]}], "errors": [{"operation",
//  "code", "file", "line", "message", "simulator"}], "read": {"socket",
//  "blocks", "bytes" (of the image's blocks), "blocks_beyond_image" (not
//  blank), "matches_image"}, "store_error" (null when saved), "output_errors",
//  "event_log",
//  "console", "host_faults", "device_violations"}
nlohmann::json ReportJson(const JobResult& r);

}  // namespace progsim
