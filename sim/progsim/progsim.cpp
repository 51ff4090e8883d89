#include "progsim.h"

#include <unistd.h>

#include <iostream>

#include "file_io.h"
#include "report.h"
#include "scheme_list.h"

namespace progsim {

namespace {

// The read-out: the buffer as read, up to its last block that is not blank
// (a blank rest is left off, as an image file leaves it off).
void WriteReadOut(const std::string& path, const JobResult& r) {
    OutputFile f(path, "the read-out");
    f.Write(r.read_back.data(), r.read_back.size());
    if (!r.read_beyond.empty()) {
        const size_t block = r.read_beyond.begin()->second.size();
        const std::vector<uint8_t> blank(block, 0xFF);
        uint64_t next = block ? r.read_back.size() / block : 0;
        for (const auto& [b, bytes] : r.read_beyond) {
            for (; next < b; ++next) f.Write(blank.data(), block);
            f.Write(bytes.data(), bytes.size());
            next = uint64_t(b) + 1;
        }
    }
    f.Close();
}

}  // namespace

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const JobHooks& hooks) {
    JobOptions o;
    if (std::optional<int> status = ParseCommandLine(argc, argv, o, out, err)) return *status;
    if (o.list_schemes) return PrintSchemeList(out, err);

    JobIo io;
    io.out = &out;
    io.err = &err;
    // The bar only where a person watches: the real standard error, a terminal.
    io.progress = o.verbosity >= 0 && &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    JobResult r;
    try {
        r = RunJob(o, io, hooks);
    } catch (const UsageError& e) {
        err << "progsim: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << "progsim: simulator fault: " << e.what() << "\n";
        return 2;
    }

    // Once the job ran, its results are written whatever else fails; a
    // failure to write one of them is reported beside them and makes the
    // exit status 2.
    std::vector<std::string> unwritten;
    if (!o.read_out.empty() && r.read_socket) {
        try {
            WriteReadOut(o.read_out, r);
        } catch (const std::exception& e) {
            unwritten.push_back(e.what());
            r.exit_status = 2;
        }
    }
    if (!o.report_file.empty()) {
        try {
            if (!unwritten.empty()) r.output_errors = unwritten;
            // Paths and feature names are the user's bytes: what is not
            // UTF-8 reaches the report as U+FFFD, and the report is written.
            const std::string text =
                ReportJson(r).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            OutputFile f(o.report_file, "the report");
            f.Write(text.data(), text.size());
            f.Close();
        } catch (const std::exception& e) {
            unwritten.push_back(e.what());
            r.exit_status = 2;
        }
    }

    if (o.verbosity >= 1) {
        out << "event log:\n";
        for (const std::string& l : r.event_log) out << "  " << l << "\n";
    }
    if (o.verbosity >= 2) {
        out << "console:\n";
        for (const std::string& l : r.console) out << "  " << l << "\n";
    }
    // Faults fail the job: printed even when quiet.
    for (const std::string& f : r.host_faults) err << "progsim: host fault: " << f << "\n";
    for (const auto& kv : r.violations)
        for (const std::string& v : kv.second) err << "progsim: socket " << kv.first << " device: " << v << "\n";
    if (o.verbosity >= 0) {
        if (r.read_socket && !r.read_back.empty())
            out << "read: socket " << *r.read_socket << ", " << r.read_blocks << " blocks"
                << (o.read_out.empty() ? "" : " to " + o.read_out)
                << (r.read_matches_image ? ", same as the image" : ", differs from the image") << "\n";
    }
    for (const SocketResult& s : r.sockets) out << SocketLine(s) << "\n";
    out << std::flush;
    for (const std::string& f : r.unasked_features)
        err << "progsim: warning: --feature \"" << f << "\": the module never asked for it; it had no effect\n";
    for (const std::string& f : r.unasked_text_features)
        err << "progsim: warning: --feature-text \"" << f << "\": the module never asked for it; it had no effect\n";
    if (r.scheme_name.empty())
        err << "progsim: no scheme of the module has the number " << r.scheme
            << " (\"Bad block handling type\"); progsim --list-schemes lists them\n";
    if (!r.store_error.empty()) err << "progsim: the device store was not saved: " << r.store_error << "\n";
    for (const std::string& u : unwritten) err << "progsim: " << u << "\n";
    return r.exit_status;
}

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const JobHooks& hooks) {
    std::vector<const char*> argv{"progsim"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return Main(int(argv.size()), argv.data(), out, err, hooks);
}

}  // namespace progsim
