/*
 * Runs one whole job: RunJob takes the store lock, gets the image and the devices, sets up kernel,
 * programmer and host, and lets a HostSession drive the algorithm. The session shakes hands by
 * signals, then sends its operations through Step, which measures and records, and Invoke, which
 * turns raised errors and simulator faults into entries of the JobResult. Both sides share that
 * result, and later steps read what earlier ones left in it. Afterwards RunJob collects logs and
 * faults while the host still exists, saves the devices and works out the exit status.
 */
#include "job.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>

#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "fpga/programmer.h"
#include "host/image_windows.h"
#include "file_io.h"
#include "image_bound.h"
#include "image_source.h"
#include "job_devices.h"
#include "job_quickwave.h"
#include "os/kernel.h"
#include "platform/ose.h"
#include "read_out.h"

namespace progsim {

namespace {

using namespace std::chrono_literals;

// The host's side of the handshake signals: the number, then a pointer.
struct PtrSignal {
    // Has to come first: an OSE signal buffer starts with its number, whatever follows it.
    SIGSELECT sig_no;
    void* ptr;
};

// Answers an empty name for a number without a scheme. Numbers above 0x7FFFFFFF are refused before
// the cast, since they would turn negative as an int.
std::string SchemeName(uint32_t number) {
    BadBlockMgr::QueryFn query = nullptr;
    const char* name = nullptr;
    if (number > 0x7FFFFFFFu || !BadBlockMgr::GetBBSchemeCallBack(int(number), &query) ||
        !BadBlockMgr::BBSchemeGetName(query, &name))
        return "";
    return name;
}

// Lines of an error's context shown with it; the report keeps the same.
constexpr size_t kCameWithLogLines = 8;
// Both limits apply to one error; KeepLast answers how many lines were dropped, so that the user
// can be told.
constexpr size_t kCameWithConsoleLines = 4;

// Takes off every trailing line feed and carriage return, so text ending in CR LF comes out bare;
// text of line ends alone becomes empty.
std::string TrimLineEnds(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Appends the non-empty lines of `text`.
void SplitLines(const std::string& text, std::vector<std::string>& out) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // "a\r\n\nb" gives "a" and "b": the first piece loses its carriage return and the empty
        // one between is skipped. A last line without a line feed counts too.
        std::string line = TrimLineEnds(text.substr(start, end - start));
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
}

// Keeps the last `n` lines; answers how many went.
size_t KeepLast(std::vector<std::string>& lines, size_t n) {
    if (lines.size() <= n) return 0;
    const size_t gone = lines.size() - n;
    // With 11 lines and n = 8 the oldest 3 go and 3 is answered.
    lines.erase(lines.begin(), lines.begin() + long(gone));
    return gone;
}

// A bar on the error stream, redrawn in place; only on a terminal.
class ProgressBar {
public:
    // Switched off, the bar keeps a null stream, which turns both the call and the destructor into
    // no-ops.
    ProgressBar(std::ostream* err, bool on, std::string label) : err_(on ? err : nullptr), label_(std::move(label)) {}
    ~ProgressBar() {
        // Overwrites the bar with blanks so that the operation's own line starts clean. Beyond the
        // label the bar takes at most 2 + 40 + 2 + 4 = 48 characters, so 50 blanks cover it.
        if (err_ && drawn_) *err_ << "\r" << std::string(label_.size() + 50, ' ') << "\r" << std::flush;
    }
    void operator()(uint32_t done, uint32_t total) {
        if (!err_ || total == 0) return;
        constexpr uint32_t kWidth = 40;
        // Widened to 64 bits because done * 40 may not fit 32. For 3 of 8, fill is 15 of 40 and
        // the percentage 37, both rounded down.
        const uint32_t fill = uint32_t(uint64_t(done) * kWidth / total);
        *err_ << "\r" << label_ << " [" << std::string(fill, '#') << std::string(kWidth - fill, '.') << "] "
              << (uint64_t(done) * 100 / total) << "%" << std::flush;
        drawn_ = true;
    }

private:
    std::ostream* err_;
    std::string label_;
    bool drawn_ = false;
};

// One job's host side: the handshake, the operations, the destruction.
class HostSession {
public:
    // Keeps references to nearly all it is given, so options, result, kernel, programmer and image
    // must outlive the session.
    HostSession(const JobOptions& o, const JobIo& io, JobResult& r, sim::Kernel& k, sim::Programmer& p,
                const JobImage& image, const sim::NandGeometry& g, bool stream_windows)
        : o_(o),
          io_(io),
          r_(r),
          kernel_(k),
          prog_(p),
          host_(p.Host()),
          image_(image),
          geo_(g),
          stream_windows_(stream_windows) {}

    // Walks through the job in order: handshake, initialize, power-up, image check, the
    // operations, power-down, destroy. The first step that is not ok stops the operations, but
    // once power-up was tried power-down still runs, and after a good handshake Destroy does too.
    // A failed initialize skips power-up and power-down alike.
    void Run() {
        if (!Handshake()) {
            OperationRecord rec;
            rec.name = "handshake";
            // 0 stands for a fault without an error code of the algorithm; the reason is already
            // in the result's errors through Fault.
            rec.error = 0;
            r_.ran.push_back(rec);
            return;
        }
        bool going = Step("initialize", 0, [&](uint32_t&) { return alg_->Initialize(); });
        if (going && !o_.initialize_only) {
            going = Step("power-up", 0, [&](uint32_t&) { return alg_->PowerUp(); });
            going = going && CheckImageBound();
            for (size_t i = 0; going && i < o_.operations.size(); ++i) going = Operation(o_.operations[i]);
            // A real host switches the devices off whatever happened after
            // power-up began.
            Step("power-down", 0, [&](uint32_t&) { return alg_->PowerDown(); }, true);
        }
        Destroy();
    }

private:
    // Loads the module, sends it the host's interface in signal 3 and takes the algorithm's
    // pointer from the answer. False means that a Fault was recorded and that nothing is left for
    // Run to destroy.
    bool Handshake() {
        try {
            kernel_.StartLoadModule(ose_load_module);
        } catch (const std::exception& e) {
            Fault("load", std::string("the module did not load: ") + e.what());
            return false;
        }
        alg_pid_ = kernel_.FindProcess("lm_alg_main");
        if (!alg_pid_) {
            Fault("load", "the module has no process lm_alg_main");
            return false;
        }
        SIGNAL* s = alloc(sizeof(PtrSignal), 3);
        // Cast to FlashProgAPI* before it is stored as void*: a void pointer loses its type, and a
        // base class part may lie at another address than the whole host object.
        reinterpret_cast<PtrSignal*>(s)->ptr = static_cast<FlashProgAPI*>(&host_);
        send(&s, alg_pid_);
        SIGNAL* reply = Await(3);
        if (!reply) {
            Fault("handshake", "no answer to signal 3");
            return false;
        }
        alg_ = static_cast<ZorvAlgorithm*>(reinterpret_cast<PtrSignal*>(reply)->ptr);
        // The pointer has been copied out by now; the reply belongs to the receiver, who must free
        // it.
        free_buf(&reply);
        if (!alg_) {
            Fault("handshake", "the module answered without an algorithm");
            return false;
        }
        // The kinds with image windows derive from FlashAlg64, whose
        // FlashAlg part the handshake pointer addresses.
        const uint32_t kind = alg_->AlgoTypeGet();
        // The kind decides which cast is valid, as the pointer itself says nothing about its
        // class. Kinds in neither list leave both pointers null and are refused below.
        if (kind == AlgorithmTypes::ALGO_STDNAND || kind == AlgorithmTypes::ALGO_FLASHALG64_A ||
            kind == AlgorithmTypes::ALGO_FLASHALG64_B)
            alg64_ = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg_));
        else if (kind == AlgorithmTypes::ALGO_FLASHALG || kind == AlgorithmTypes::ALGO_FLASHALG_VDTOR ||
                 kind == AlgorithmTypes::ALGO_FLASHALG_VDTOR2)
            alg_flash_ = static_cast<FlashAlg*>(alg_);
        // An algorithm with windows is also reached through alg_flash_, so the operations without
        // windows need only that pointer.
        if (alg64_) alg_flash_ = alg64_;
        if (!alg_flash_) {
            Fault("handshake", "the algorithm is of kind " + std::to_string(kind) + ", not a flash algorithm");
            // The algorithm exists already, though this host cannot drive it, so it is destroyed
            // here; Run returns without doing so after a failed handshake.
            destroy_ = true;
            Destroy();
            return false;
        }
        destroy_ = true;
        return true;
    }

    // Asks the module by signal 4 to destroy the algorithm and waits for the answer. The flag is
    // cleared first, so a second call does nothing, even if the first got no answer.
    void Destroy() {
        if (!destroy_) return;
        destroy_ = false;
        SIGNAL* s = alloc(sizeof(SIGSELECT), 4);
        send(&s, alg_pid_);
        SIGNAL* reply = Await(4);
        if (!reply) {
            Fault("destroy", "no answer to signal 4");
            return;
        }
        free_buf(&reply);
        kernel_.WaitUntilReceiving(alg_pid_, 10s);
    }

    SIGNAL* Await(SIGSELECT no) {
        // An OSE selection list begins with the count of signal numbers that follow: here one, the
        // number waited for.
        const SIGSELECT sel[] = {1, no};
        return kernel_.ReceiveFor(sel, 60s);
    }

    // Maps an operation to its call and to the mode number the host shows meanwhile. Erase, blank
    // check and ID check are single calls; program, verify and read go through Windowed, which
    // needs alg64_.
    bool Operation(Op op) {
        FlashAlg* a = alg_flash_;
        switch (op) {
        case Op::IdCheck:
            // IDCheck answers true when every device answered as expected.
            return Step("idcheck", AlgorithmTypes::IDCHECK, [&](uint32_t&) { return a->IDCheck(); }, false, true);
        case Op::Erase:
            return Step("erase", AlgorithmTypes::ERASE, [&](uint32_t&) { return a->Erase(); });
        case Op::BlankCheck:
            return Step("blankcheck", AlgorithmTypes::BLANKCHECK, [&](uint32_t&) { return a->BlankCheck(); });
        case Op::Program:
            return Windowed("program", AlgorithmTypes::PROGRAM, false,
                            [&](ImagePageInfo& w) { return alg64_->Program(w); });
        case Op::Verify:
            return Windowed("verify", AlgorithmTypes::VERIFY, false,
                            [&](ImagePageInfo& w) { return alg64_->Verify(w); });
        case Op::Read:
            return Windowed("read", AlgorithmTypes::READ, true, [&](ImagePageInfo& w) { return alg64_->Read(w); });
        }
        return false;
    }

    // Before a program or verify: image data past the logical blocks the
    // scheme programs (known once the devices are powered up and their bad
    // blocks read) would never reach a device, and the job would pass. Such
    // a job stops here, before any device is changed. Blocks the scheme
    // leaves out inside its range by its layout are its own business.
    bool CheckImageBound() {
        // A job that neither programs nor verifies brings no image data to a device, so the bound
        // does not matter to it.
        if (std::none_of(o_.operations.begin(), o_.operations.end(),
                         [](Op op) { return op == Op::Program || op == Op::Verify; }))
            return true;
        // Only the ALGO_STDNAND kind may be cast to StdNand and asked for its scheme; with any
        // other kind, or no scheme, the check passes.
        StdNand* nand = alg_->AlgoTypeGet() == AlgorithmTypes::ALGO_STDNAND ? static_cast<StdNand*>(alg64_) : nullptr;
        BadBlockMgr* scheme = nand ? nand->Scheme() : nullptr;
        if (!scheme) return true;
        const std::string name = "image check";
        // Goes through Invoke because this is module code too: an error it raises is recorded and
        // leaves `bound` empty.
        const auto bound = Invoke(name, [&] { return int(scheme->NumBlocksProgGet()); });
        OperationRecord rec;
        rec.name = name;
        if (!bound) {
            // The error Invoke has just added is the last in the list; 0 stands for a fault
            // without a code.
            rec.error = r_.errors.empty() ? 0 : r_.errors.back().code;
            r_.ran.push_back(rec);
            return false;
        }
        const uint64_t blockBytes = uint64_t(geo_.PageBytes()) * geo_.pagesPerBlock;
        const std::vector<BlockRange> past =
            DataPastBound(image_.bytes.data(), image_.bytes.size(), blockBytes, uint32_t(*bound));
        if (past.empty()) return true;
        // Recorded as a fault, so the job ends with exit status 2, not as a failed socket.
        Fault(name, DataPastBoundMessage(past, uint32_t(*bound)));
        rec.refusal = "image data past the scheme's " + std::to_string(*bound) + " blocks";
        r_.ran.push_back(rec);
        if (io_.out && o_.verbosity >= 0) *io_.out << "image check refused: " << rec.refusal << "\n" << std::flush;
        return false;
    }

    // An image operation, window by window. Program and verify hand stream
    // windows when the host streams the image; read's windows go to the
    // read-out as they come back.
    bool Windowed(const std::string& name, uint32_t mode, bool read, const std::function<int(ImagePageInfo&)>& f) {
        if (!alg64_) {
            Fault(name, "the algorithm has no image-window operations");
            return false;
        }
        // Chosen before the step starts, from the failures earlier steps have put into the
        // reports.
        if (read) SelectReadSocket();
        return Step(name, mode, [&](uint32_t& windows) {
            const uint32_t blockBytes = geo_.PageBytes() * geo_.pagesPerBlock;
            sim::ImageWindows w(blockBytes, o_.window_blocks);
            w.HandInPlace(true);  // the image does not change while the job runs
            // Handed on by std::ref below: a copy would keep its own `drawn_`, and this bar's
            // destructor would then not wipe the line.
            ProgressBar bar(io_.err, io_.progress, name);
            bool raised = false;
            const bool stream = stream_windows_ && !read;
            auto each = [&](ImagePageInfo& info) -> int {
                if (stream) info.window_kind = kStreamWindowKind;
                // Each window is a call into the algorithm of its own, nested in the one Step
                // makes, so an error is recorded at the window that raised it.
                auto res = Invoke(name, [&] { return f(info); });
                if (!res) raised = true;
                // -1 stands in for the missing answer, since the window loop expects an int;
                // `raised` keeps it apart from a real answer of -1.
                return res ? *res : -1;
            };
            // The whole device, or the image's blocks alone under image_blocks_only.
            const uint32_t blocks = r_.buffer_blocks;
            sim::WindowRun run;
            if (read) {
                // Takes the windows as they come back, at their offsets in the image buffer, and
                // compares them with the image; Finish comes before the results are asked for.
                ReadOut out(o_.read_out, blockBytes, image_.bytes, !o_.image_file.empty());
                r_.read_blocks = blocks;
                run = w.Collect([&](const uint8_t* src, uint64_t offset, size_t size) { out.Take(src, offset, size); },
                                blocks, each, std::ref(bar));
                out.Finish();
                r_.read_out_blocks = out.Blocks();
                r_.read_out_bytes = uint64_t(out.Blocks()) * blockBytes;
                r_.read_beyond = out.BeyondImage();
                r_.read_matches_image = out.MatchesImage();
                // A read-out that could not be written does not fail the operation, but RunJob
                // makes it an error of the job.
                if (!out.Error().empty()) r_.output_errors.push_back(out.Error());
            } else {
                run = w.Deliver(image_.bytes.data(), image_.bytes.size(), blocks, each, std::ref(bar));
            }
            // Set before the throw, so that a run cut short still reports its windows.
            windows = run.windows;
            // The error is already recorded; the throw only tells Step that there is no answer,
            // without adding a second entry.
            if (raised) throw Raised();
            return run.result;
        });
    }

    // Read goes to one device: the host selects the socket whose words the
    // FPGA's read-data port answers (bits 8 and 9 of socket control), the
    // first socket taking part that has not failed.
    void SelectReadSocket() {
        uint8_t failed = 0;
        for (const OperationFailures& f : r_.reports)
            for (const sim::DutError& e : f.errors)
                if (e.accepted) failed |= e.mask;
        // Stays the choice when every socket has failed. RunJob refuses an empty list, so front()
        // is valid.
        unsigned pick = o_.sockets.front();
        // Socket 1 is bit 3 of the mask and socket 4 bit 0. With sockets 1, 2, 3 and a failed mask
        // of 0x8, socket 2 is picked.
        for (unsigned n : o_.sockets)
            if (!(failed & (1u << (4 - n)))) {
                pick = n;
                break;
            }
        r_.read_socket = pick;
        const uint32_t ctrl = prog_.Fpga().Peek(sim::FpgaMap::kDutCtrl, 2);
        // Replaces bits 8 and 9 and keeps the rest of the register: socket 1 puts 3 there (0x300),
        // socket 2 puts 2 (0x200), socket 4 puts 0.
        prog_.Fpga().Poke(sim::FpgaMap::kDutCtrl, (ctrl & ~0x0300u) | ((4u - pick) << 8), 2);
    }

    // Thrown when a window inside an operation raised. It carries nothing, as the details were
    // recorded where the error came up.
    struct Raised {};

    // Runs one host operation: records its answer, the sockets it failed
    // and what it raised; prints its line. False: the job goes no further.
    bool Step(const std::string& name, uint32_t mode, const std::function<int(uint32_t&)>& body,
              bool answer_ignored = false, bool true_is_pass = false) {
        host_.SetOpMode(mode);
        // The host's lists grow over the whole job, so their sizes are noted here; what lies past
        // them afterwards belongs to this step.
        const size_t before = host_.DutErrors().size();
        // CameWith reads from these two positions on, so they must be set before the call into the
        // algorithm.
        step_log_from_ = host_.EventLog().size();
        step_console_from_ = kernel_.ConsoleText().size();
        OperationRecord rec;
        rec.name = name;
        uint32_t windows = 0;
        std::optional<int> answer;
        const size_t streamCalls = host_.QWCalls().size();
        rusage before_use{};
        getrusage(RUSAGE_SELF, &before_use);
        const auto start = std::chrono::steady_clock::now();
        try {
            // Empty when the algorithm raised or the simulator failed, and also when Raised ends
            // the call; the record is completed in each case.
            answer = Invoke(name, [&] { return body(windows); });
        } catch (const Raised&) {
        }
        rec.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after_use{};
        getrusage(RUSAGE_SELF, &after_use);
        auto secs = [](const timeval& a, const timeval& b) {
            // The microsecond part may be negative and still come out right: from 1.9 s to 3.1 s
            // is 2 - 0.8 = 1.2 s.
            return double(b.tv_sec - a.tv_sec) + double(b.tv_usec - a.tv_usec) / 1e6;
        };
        rec.user_seconds = secs(before_use.ru_utime, after_use.ru_utime);
        rec.system_seconds = secs(before_use.ru_stime, after_use.ru_stime);
        rec.minor_faults = uint64_t(after_use.ru_minflt - before_use.ru_minflt);
        rec.windows = windows;
        // New stream calls since the start show that the module took the stream windows; handing
        // them over alone does not.
        rec.streamed = host_.QWCalls().size() > streamCalls;
        rec.answer = answer;
        // An empty answer has just added its entry to the errors, so the last one is this step's;
        // a simulator fault has code 0 there.
        if (!answer) rec.error = r_.errors.empty() ? 0 : r_.errors.back().code;
        // 0 means passed, except where true_is_pass turns that round, as for the ID check.
        // answer_ignored accepts any answer, but never a missing one.
        rec.ok = answer && (answer_ignored || (true_is_pass ? *answer != 0 : *answer == 0));

        const std::vector<sim::DutError> all = host_.DutErrors();
        OperationFailures f{name, {}};
        // Takes all new failures into the report, accepted or not; the line printed below names
        // sockets for accepted ones only.
        for (size_t i = before; i < all.size(); ++i) f.errors.push_back(all[i]);
        if (!f.errors.empty()) r_.reports.push_back(f);
        r_.ran.push_back(rec);

        if (io_.out && o_.verbosity >= 0) {
            std::string line = name;
            // Pads the name to 12 columns so that the results line up: "erase" gets 7 blanks, and
            // a name of 12 characters or more still gets one.
            line.resize(std::max<size_t>(line.size() + 1, 12), ' ');
            if (!answer)
                line += rec.error && *rec.error ? "error " + std::to_string(*rec.error) : "simulator fault";
            else if (rec.ok)
                line += "done";
            else
                line += "failed (answer " + std::to_string(*answer) + ")";
            if (windows) line += ", " + std::to_string(windows) + (windows == 1 ? " window" : " windows");
            if (stream_windows_ && (mode == AlgorithmTypes::PROGRAM || mode == AlgorithmTypes::VERIFY))
                line += rec.streamed ? ", Quickwave road"
                                     : ", not on the Quickwave road (the module declined it; -v shows why)";
            if (!f.errors.empty()) {
                uint8_t m = 0;
                for (const sim::DutError& e : f.errors) m |= e.accepted ? e.mask : 0;
                std::string s;
                // A mask of 0x6 has bits 2 and 1 set and gives "2,3".
                for (unsigned n = 1; n <= 4; ++n)
                    if (m & (1u << (4 - n))) s += (s.empty() ? "" : ",") + std::to_string(n);
                // A single socket is one character long, so a longer text means several and takes
                // the plural.
                if (!s.empty()) line += ", failed socket" + std::string(s.size() > 1 ? "s " : " ") + s;
            }
            *io_.out << line << "\n" << std::flush;
        }
        return rec.ok;
    }

    // One call into the algorithm the way the host makes it: an error it
    // raises ends the call; a fault of the simulated platform too.
    std::optional<int> Invoke(const std::string& name, const std::function<int()>& f) {
        try {
            auto res = host_.Call(f);
            // The value counts only when nothing was raised; an empty optional tells the caller
            // that the reason is in r_.errors.
            if (!res.Raised()) return res.value;
            const sim::HostException& e = *res.exception;
            r_.errors.push_back({name, e.code, e.line, e.file, e.message, false});
            // Collected at once, while the lines since the step began still end with those that
            // led to the error.
            CameWith(r_.errors.back());
            if (io_.err) {
                *io_.err << "progsim: " << name << ": the algorithm raised error " << e.code << " (" << e.file
                         << " line " << e.line << ")";
                if (e.has_message) *io_.err << ": " << TrimLineEnds(e.message);
                *io_.err << "\n";
                PrintCameWith(r_.errors.back());
            }
        } catch (const Raised&) {
            // Passed on untouched to Step, since the nested call has recorded the error already.
            throw;
        } catch (const std::exception& e) {
            Fault(name, std::string("simulator fault: ") + e.what());
        }
        return std::nullopt;
    }

    // The event-log and console lines of the current operation so far: what
    // explains an error (the module often posts the reason, then raises).
    void CameWith(RaisedError& e) const {
        std::vector<std::string> log;
        const std::vector<std::string> all = host_.EventLog();
        for (size_t i = step_log_from_; i < all.size(); ++i) SplitLines(all[i], log);
        std::vector<std::string> console;
        const std::string text = kernel_.ConsoleText();
        // substr throws for a start past the end, so the length is compared first.
        if (step_console_from_ < text.size()) SplitLines(text.substr(step_console_from_), console);
        // Cut only after the split, so the limit counts the lines as they are shown, not whole log
        // entries, which may hold several.
        e.event_log_earlier = KeepLast(log, kCameWithLogLines);
        e.console_earlier = KeepLast(console, kCameWithConsoleLines);
        e.event_log = std::move(log);
        e.console = std::move(console);
    }

    void PrintCameWith(const RaisedError& e) const {
        if (e.event_log_earlier)
            *io_.err << "progsim:   event log: (" << e.event_log_earlier << " earlier lines; -v prints them)\n";
        for (const std::string& l : e.event_log) *io_.err << "progsim:   event log: " << l << "\n";
        if (e.console_earlier)
            *io_.err << "progsim:   console: (" << e.console_earlier << " earlier lines; -vv prints them)\n";
        for (const std::string& l : e.console) *io_.err << "progsim:   console: " << l << "\n";
    }

    void Fault(const std::string& name, const std::string& what) {
        // Code and line stay 0 and the last field true, which tells a fault of the host or
        // simulator from an error the algorithm raised.
        r_.errors.push_back({name, 0, 0, "", what, true});
        if (io_.err) *io_.err << "progsim: " << name << ": " << what << "\n";
    }

    const JobOptions& o_;
    const JobIo& io_;
    JobResult& r_;
    sim::Kernel& kernel_;
    sim::Programmer& prog_;
    sim::SimHost& host_;
    const JobImage& image_;
    const sim::NandGeometry& geo_;
    const bool stream_windows_;  // program and verify get stream windows
    PROCESS alg_pid_ = 0;
    ZorvAlgorithm* alg_ = nullptr;
    FlashAlg* alg_flash_ = nullptr;
    FlashAlg64* alg64_ = nullptr;
    bool destroy_ = false;
    size_t step_log_from_ = 0;      // event-log lines before the current operation
    size_t step_console_from_ = 0;  // console characters before it
};

void NoteUnaskedFeatures(const JobOptions& o, const std::vector<sim::FeatureQuery>& asked, JobResult& r) {
    // Name and type must both match: a feature given as a number but asked for as text still
    // counts as not asked for.
    auto wasAsked = [&](const std::string& name, bool text) {
        for (const sim::FeatureQuery& q : asked)
            if (q.text == text && q.name == name) return true;
        return false;
    };
    for (const NumericFeature& f : o.features)
        if (!wasAsked(f.name, false)) r.unasked_features.push_back(f.name);
    for (const TextFeature& f : o.text_features)
        if (!wasAsked(f.name, true)) r.unasked_text_features.push_back(f.name);
}

// The module's globals as a fresh load finds them.
void ResetModule() {
    BadBlockMgr::ModuleReset();
    StdNand::ModuleReset();
}

void SetUpHost(sim::SimHost& host, const JobOptions& o, const JobImage& image, const sim::NandGeometry& g) {
    // The job reads the host's records it reports (features, socket
    // failures, stream), not its call record, which a read of the whole
    // device would grow by two calls a page.
    host.SetCallRecord(false);
    host.SetFeature(kSchemeFeature, o.scheme);
    for (const NumericFeature& f : o.features) host.SetFeature(f.name, f.value);
    for (const TextFeature& f : o.text_features) host.SetFeatureText(f.name, f.text);
    uint8_t mask = 0;
    // Sockets 1 and 3 give 0x8 | 0x2 = 0xA, the same bit order as in the failure masks.
    for (unsigned n : o.sockets) mask = uint8_t(mask | (1u << (4 - n)));
    host.SetActiveSockets(mask);
    // Erase flags stay set for the whole device (blocks a skip scheme moves
    // the image to lie beyond it). The image buffer covers the device, the
    // image at its start, and so do the program flags; bounded to the
    // image, they name its blocks only.
    host.SetBlockCount(g.blocks);
    const uint64_t blockBytes = uint64_t(g.PageBytes()) * g.pagesPerBlock;
    uint64_t buffer = uint64_t(g.blocks) * blockBytes;
    if (o.image_blocks_only) {
        for (uint32_t b = image.blocks; b < g.blocks; ++b) host.SetBlockUsageFlag(1, b, false);
        // The buffer now ends with the image; otherwise it is as large as the device and the view
        // reaches past the image's bytes.
        buffer = image.bytes.size();
    }
    host.SetImageView(image.bytes.data(), image.bytes.size(), buffer);
    // The image's size is the file's, before its last block was padded.
    if (image.file_bytes)
        host.SetParamText(sim::SimHost::kImageSizeParam, std::to_string(image.file_bytes));
}

}  // namespace

// The kinds differ here in version and revision only; the geometry is the job's in each case, and
// all other settings keep their defaults for the caller to change.
sim::ProgrammerConfig ProgrammerConfigFor(FpgaKind kind, const sim::NandGeometry& g) {
    sim::ProgrammerConfig cfg;
    switch (kind) {
    case FpgaKind::Standard:
        cfg.fpga_version = 0x20;
        cfg.fpga_revision = 0;
        break;
    case FpgaKind::Accelerated:
        cfg.fpga_version = 0xF111;
        cfg.fpga_revision = 6;
        break;
    case FpgaKind::Quickwave:
        cfg.fpga_version = 0xF112;
        cfg.fpga_revision = 2;
        break;
    }
    cfg.geometry = g;
    return cfg;
}

// Throws UsageError for what is wrong before the simulation starts, such as options, image or
// lock; from then on troubles are gathered in the result instead. `given` takes the place of both
// the image file and the sample.
JobResult RunJob(const JobOptions& o, const JobIo& io, const JobHooks& hooks, const JobImage* given) {
    JobResult r;
    const sim::NandGeometry g = JobGeometry(o);
    if (o.sockets.empty()) throw UsageError("no socket takes part");
    // Taken before the devices are built and held until the function returns, so the save at the
    // end still runs under the lock.
    const DirectoryLock store_lock = LockStoreAndCheckOutputPaths(o);

    JobImage made;
    const JobImage& image = given ? *given : made;
    if (given) {
        // Checks the bytes against the block count, since the loan and the block numbers below
        // rely on the image being whole blocks.
        if (given->bytes.size() != uint64_t(given->blocks) * g.PageBytes() * g.pagesPerBlock || given->blocks > g.blocks)
            throw UsageError("the image given is not " + std::to_string(given->blocks) + " blocks of this device");
    } else if (!o.image_file.empty()) {
        made = LoadImageFile(o.image_file, g);
    } else {
        uint32_t blocks = o.sample_blocks;
        // With 1024 blocks of which 24 may be bad this is (1024 - 24) / 2 = 500, or kSampleBlocks
        // if that is less. The inner max keeps at least one block on a tiny device.
        if (!blocks) blocks = std::min(kSampleBlocks, std::max<uint32_t>(1, (g.blocks - MaxBadBlocks(g)) / 2));
        if (blocks > g.blocks)
            throw UsageError("--sample-blocks: " + std::to_string(blocks) + " blocks is larger than the device (" +
                             std::to_string(g.blocks) + " blocks)");
        made = SampleImage(g, blocks);
    }
    // Declared outside the simulation's block because the devices are inspected and saved after
    // kernel and programmer are gone.
    JobDevices devices = BuildDevices(o, g);
    // Pages programmed with the image's bytes hold them where they lie.
    const sim::PageLoan loan(g.PageBytes(), image.bytes.data(), size_t(image.blocks) * g.pagesPerBlock,
                             image.bytes.Owner());

    const FpgaKind fpga = o.fpga.value_or(FpgaKind::Accelerated);
    r.scheme = o.scheme;
    r.fpga = FpgaName(fpga);
    r.geometry = std::to_string(g.blocks) + " blocks x " + std::to_string(g.pagesPerBlock) + " pages x " +
                 std::to_string(g.PageBytes()) + " bytes";
    for (Op op : o.operations) r.operations.push_back(OpName(op));
    r.image_source = image.source;
    r.image_blocks = image.blocks;
    r.image_bytes = image.bytes.size();
    r.window_blocks = o.window_blocks;
    r.image_blocks_only = o.image_blocks_only;
    r.buffer_blocks = o.image_blocks_only ? image.blocks : g.blocks;

    {
        // Stays in place for this block: the scheme lookup, the whole simulation and the second
        // reset all run under it.
        DefinitionPatch patch(g);
        // Comes before the first question to the module, so nothing left by an earlier job in this
        // process reaches this one.
        ResetModule();
        r.scheme_name = SchemeName(o.scheme);
        if (io.out && o.verbosity >= 0) {
            *io.out << "progsim: scheme " << o.scheme;
            if (!r.scheme_name.empty()) *io.out << " (" << r.scheme_name << ")";
            *io.out << ", sockets " << SocketList(o.sockets) << ", " << r.fpga << " FPGA, " << r.geometry << "\n"
                    << "progsim: " << (o.image_file.empty() ? "generated image" : "image " + o.image_file) << " of "
                    << image.blocks << " blocks, windows of " << o.window_blocks << " blocks\n"
                    << "progsim: "
                    << (o.image_blocks_only
                            ? "image buffer bounded to the image's " + std::to_string(image.blocks) +
                                  " blocks (--image-blocks-only)"
                            : "device-sized image buffer of " + std::to_string(g.blocks) +
                                  " blocks, the image at its start, blank beyond")
                    << "\n";
            if (fpga == FpgaKind::Quickwave)
                *io.out << "progsim: "
                        << (QuickwaveDisabled(o)
                                ? "Quickwave disabled by the special feature \"Disable Quickwave\": program and "
                                  "verify get memory windows, as on the accelerated FPGA"
                                : "program and verify get stream windows (kind 4) of the image buffer on the "
                                  "engine's mass storage: the Quickwave road where the module takes it")
                        << "\n";
            const std::string store = DescribeStore(o, devices);
            if (!store.empty()) *io.out << "progsim: " << store << "\n";
            *io.out << std::flush;
        }

        // Declared before the programmer, so it is destroyed after it.
        sim::Kernel kernel;
        kernel.SetFastDelays(true);
        {
            sim::ProgrammerConfig cfg = ProgrammerConfigFor(fpga, g);
            cfg.populated = 0;          // the job brings its own devices (store, factory bad blocks)
            cfg.register_glue = false;  // the module's handshake does that
            sim::Programmer programmer(cfg);
            kernel.AttachCurrentThread("host");
            // The programmer gets bare pointers; the devices stay owned by `devices`.
            for (unsigned s = 0; s < 4; ++s) programmer.Fpga().AttachSocket(s, devices.dev[s].get());
            programmer.Fpga().SetMassStorageCrc(false);  // a check of the tests', never read by a job
            SetUpHost(programmer.Host(), o, image, g);
            const std::unique_ptr<QuickwaveMedium> medium =
                QuickwaveMediumFor(fpga, o, programmer, image.bytes.data(), image.bytes.size());
            // Runs after the set-up and before the session, so the hook sees the host configured
            // but not yet used.
            if (hooks.host) hooks.host(programmer.Host());

            // Whether there is a medium decides whether program and verify get stream windows.
            HostSession session(o, io, r, kernel, programmer, image, g, medium != nullptr);
            session.Run();

            sim::SimHost& host = programmer.Host();
            // All that is wanted from host and kernel is copied here, since both are gone at the
            // end of their blocks.
            r.event_log = host.EventLog();
            r.host_faults = host.Faults();
            if (medium)
                for (const std::string& f : medium->Faults()) r.host_faults.push_back("mass-storage stream: " + f);
            r.features_asked = host.FeatureQueries();
            // Buffers still out after the session make a host fault, which fails the job below.
            const auto left = host.OutstandingBuffers();
            if (!left.empty())
                r.host_faults.push_back(std::to_string(left.size()) + " host buffers were not given back");
            r.console = kernel.ConsoleLines();
            NoteUnaskedFeatures(o, host.FeatureQueries(), r);
            kernel.Shutdown();
            // Detached while the devices still exist, so the programmer is destroyed without
            // pointers to them.
            for (unsigned s = 0; s < 4; ++s) programmer.Fpga().AttachSocket(s, nullptr);
        }
        ResetModule();
    }

    // Keyed by socket number, 1 to 4; a socket without violations gets no entry.
    for (unsigned n = 1; n <= 4; ++n)
        for (const sim::NandViolation& v : devices.At(n)->Violations()) r.violations[n].push_back(v.text);
    if (hooks.inspect) {
        sim::NandDevice* view[4] = {devices.dev[0].get(), devices.dev[1].get(), devices.dev[2].get(),
                                    devices.dev[3].get()};
        hooks.inspect(view);
    }
    // The job's results stand whatever happens to the store.
    try {
        // Armed just before the save, so the count takes in the save's own file operations.
        KillAfterStoreFileOperations(o.kill_after_store_writes);  // 0: no kill
        SaveDevices(o, devices);
    } catch (const std::exception& e) {
        // Kept as text instead of thrown on, so the caller still gets the operations' results; it
        // makes the exit status 2.
        r.store_error = e.what();
    }

    r.sockets = BuildSocketResults(o.sockets, r.reports, r.ran, r.event_log);
    bool failed = false;
    for (const SocketResult& s : r.sockets) failed = failed || !s.passed;
    // What the simulation saw go wrong fails the job as an error does: a
    // host call the real host would not have survived, a cycle a device
    // would not have accepted.
    bool violated = false;
    for (const auto& kv : r.violations) violated = violated || !kv.second.empty();
    // An output not written whole (the read-out) is an error of the job too.
    const bool error = !r.errors.empty() || !r.host_faults.empty() || violated || !r.store_error.empty() ||
                       !r.output_errors.empty();
    // An error outranks a failed socket: a job with both ends with 2, one with only a failed
    // socket with 1.
    r.exit_status = error ? 2 : failed ? 1 : 0;
    return r;
}

}  // namespace progsim
