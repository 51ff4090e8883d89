/*
 * Turns the command line into a JobOptions, or into an exit code with a message. CLI11 collects
 * most values as plain strings; after its parse they are converted and checked by the small
 * parsers here, which report mistakes by throwing UsageError. Checks that depend on the device's
 * size are left to the code that knows the geometry. The closing steps of ParseCommandLine run in
 * a fixed order: checks of what the user typed, then the defaults, then the check that needs the
 * final list of operations.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <set>

namespace progsim {

const char* OpName(Op op) {
    switch (op) {
    case Op::IdCheck: return "idcheck";
    case Op::Erase: return "erase";
    case Op::BlankCheck: return "blankcheck";
    case Op::Program: return "program";
    case Op::Verify: return "verify";
    case Op::Read: return "read";
    }
    // Reached just for a value outside the enumeration; without a default label the compiler can
    // warn when a new operation lacks a case.
    return "?";
}

const char* FpgaName(FpgaKind k) {
    switch (k) {
    case FpgaKind::Standard: return "standard";
    case FpgaKind::Accelerated: return "accelerated";
    case FpgaKind::Quickwave: return "quickwave";
    }
    return "?";
}

namespace {

// The keys must match the IsMember list of the "operation" argument. The lookup uses at(), and its
// out_of_range exception is not a UsageError, so the handler in ParseCommandLine would not catch
// it.
const std::map<std::string, Op> kOps = {
    {"idcheck", Op::IdCheck}, {"erase", Op::Erase},   {"blankcheck", Op::BlankCheck},
    {"program", Op::Program}, {"verify", Op::Verify}, {"read", Op::Read},
};

// The same holds here for the IsMember list of --fpga.
const std::map<std::string, FpgaKind> kFpgas = {
    {"standard", FpgaKind::Standard},
    {"accelerated", FpgaKind::Accelerated},
    {"quickwave", FpgaKind::Quickwave},
};

// Goes through ParseNumber, so 0x2 is accepted as socket 2.
unsigned ParseSocket(const std::string& text, const std::string& what) {
    const uint32_t n = ParseNumber(text, what);
    if (n < 1 || n > 4) throw UsageError(what + ": socket " + text + " is not one of 1 to 4");
    return unsigned(n);
}

// "NAME=VALUE": the name is everything before the first '='.
std::pair<std::string, std::string> SplitAssignment(const std::string& text, const std::string& option) {
    const size_t eq = text.find('=');
    // The name may not be empty, but the value may: "A=" passes here. ParseNumber then refuses it
    // for a numeric feature, while a text feature keeps the empty text.
    if (eq == std::string::npos || eq == 0)
        throw UsageError(option + " " + text + ": expected NAME=VALUE");
    // Later '=' signs belong to the value: "A=b=c" gives "A" and "b=c".
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// BLOCKS[xPAGES], both decimal and not 0: "0x10" is no hex number here.
void ParseGeometry(const std::string& text, JobOptions& o) {
    const std::string form = "--geometry " + text + ": expected BLOCKS[xPAGES], decimal numbers above 0";
    // "16x2" splits into 16 blocks and 2 pages. "0x10" splits into 0 and 10 and fails on the zero,
    // and "16x" fails on the empty second part.
    const size_t x = text.find('x');
    auto part = [&](const std::string& digits) {
        // Nine digits reach at most 999999999, which fits in 32 bits, so neither stoul nor the
        // cast can overflow.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError(form);
        const uint32_t v = uint32_t(std::stoul(digits));
        // Zero has to be refused here, because JobGeometry reads 0 as "not given" and would
        // silently use the built-in size.
        if (v == 0) throw UsageError(form);
        return v;
    };
    o.geometry_blocks = part(text.substr(0, x));
    // Without an 'x' the page count is left untouched, so "64" changes just the number of blocks.
    if (x != std::string::npos) o.geometry_pages = part(text.substr(x + 1));
}

// The first argument that looks like an option and names none of the
// app's ("--imag", "--imag=x", "-x"); empty when there is none. Values of
// the options that take one are skipped, so "--image -x.bin" blames nothing.
std::string UnknownOption(const CLI::App& app, int argc, const char* const* argv) {
    // Used for the error message after a failed parse. It walks the raw arguments again, because
    // the parser may have stopped at a later symptom of the unknown option.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // After a bare "--" the remaining arguments are positional, even if they start with a
        // dash.
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-') continue;
        if (a[1] == '-') {
            const std::string name = a.substr(0, a.find('='));
            const CLI::Option* opt = app.get_option_no_throw(name);
            if (!opt) return name;
            // The next argument is skipped if this option takes a value and it was not attached
            // with '='. Flags expect a minimum of 0 and skip nothing.
            if (a.find('=') == std::string::npos && opt->get_expected_min() > 0) ++i;
            continue;
        }
        // Short flags, alone or together ("-vv", "-qv").
        for (size_t k = 1; k < a.size(); ++k)
            if (!app.get_option_no_throw(std::string("-") + a[k])) return a;
    }
    return "";
}

// An option given an empty value ("--image ''") is no option left out: it
// is refused, naming the option. --sockets says so in its own words.
void CheckNoEmptyValue(const CLI::App& app) {
    for (const CLI::Option* opt : app.get_options()) {
        // Flags have no value to check, and the operations are already limited to known words by
        // their own check.
        if (opt->get_expected_min() == 0 || opt->get_positional() || opt->get_name() == "--sockets") continue;
        for (const std::string& v : opt->results())
            if (v.empty()) throw UsageError(opt->get_name() + ": empty value");
    }
}

// The scheme is one setting: --scheme. A feature is given once.
void CheckFeaturesOnce(const JobOptions& o) {
    // Two separate sets, so one name may appear once as a numeric feature and once as a text
    // feature.
    std::set<std::string> numeric, text;
    for (const NumericFeature& f : o.features) {
        if (f.name == kSchemeFeature)
            throw UsageError("--feature \"" + f.name + "\": the scheme is chosen with --scheme");
        if (!numeric.insert(f.name).second) throw UsageError("--feature \"" + f.name + "\" is given twice");
    }
    for (const TextFeature& f : o.text_features)
        if (!text.insert(f.name).second) throw UsageError("--feature-text \"" + f.name + "\" is given twice");
}

// Options that would have no effect on the job are refused, naming them.
void CheckOptionsTakeEffect(const JobOptions& o) {
    // Looks at the final list of operations, so the defaults must be filled in before this
    // function is called.
    const bool reads = std::find(o.operations.begin(), o.operations.end(), Op::Read) != o.operations.end();
    if (!o.read_out.empty() && !reads) throw UsageError("--read-out: the job has no read operation");
    bool bad = false;
    // A socket with an empty list does not count. Lists from the sample defaults do, so --bad-mark
    // is accepted with --sample even without --bad.
    for (const auto& kv : o.bad) bad = bad || !kv.second.empty();
    if (o.bad_mark && !bad) throw UsageError("--bad-mark: no factory bad blocks (--bad) to carry the mark");
}

}  // namespace

// Accepts unsigned decimal or 0x-hex up to 0xFFFFFFFF. Signs, blanks and trailing characters are
// refused, because each character must be a digit of the chosen base.
uint32_t ParseNumber(const std::string& text, const std::string& what) {
    // The length test leaves a bare "0x" as decimal, where the 'x' then fails the digit check. A
    // leading zero does not mean octal: "010" is ten.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    bool ok = !digits.empty();
    for (char c : digits) ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                          : std::isdigit(static_cast<unsigned char>(c)) != 0);
    if (!ok) throw UsageError(what + ": '" + text + "' is not a number (decimal or 0x-hex)");
    uint64_t v = 0;
    for (char c : digits) {
        // Hex letters map through their lower-case form: 'F' becomes 'f' - 'a' + 10 = 15.
        const unsigned d = std::isdigit(static_cast<unsigned char>(c)) ? unsigned(c - '0')
                                                                        : unsigned(std::tolower(c) - 'a' + 10);
        v = v * (hex ? 16 : 10) + d;
        // Tested after each digit, so the value entering the next step is at most 0xFFFFFFFF and
        // its multiple of 16 still fits in 64 bits. However long the text, it cannot wrap around
        // to a small number; 4294967296 is refused at its last digit.
        if (v > 0xFFFFFFFFull) throw UsageError(what + ": '" + text + "' does not fit in 32 bits");
    }
    return uint32_t(v);
}

// Splits at each separator and parses the pieces as numbers: "1:20:3" with ':' gives 1, 20, 3. An
// empty piece, as in "1,,3" or "1,", is refused by ParseNumber. A count of 0 accepts any number of
// fields.
std::vector<uint32_t> ParseFields(const std::string& text, char sep, size_t count, const std::string& what) {
    std::vector<uint32_t> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        out.push_back(ParseNumber(text.substr(start, end == std::string::npos ? std::string::npos : end - start),
                                  what));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (count && out.size() != count) throw UsageError(what + ": '" + text + "' has the wrong number of fields");
    return out;
}

std::string SocketList(const std::vector<unsigned>& sockets) {
    std::string out;
    for (unsigned n : sockets) out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

// Keeps the order given and silently drops repeats: "3,1,3" becomes 3,1.
std::vector<unsigned> ParseSocketList(const std::string& text) {
    std::vector<unsigned> out;
    std::set<unsigned> seen;
    for (uint32_t n : ParseFields(text, ',', 0, "--sockets")) {
        if (n < 1 || n > 4) throw UsageError("--sockets: socket " + std::to_string(n) + " is not one of 1 to 4");
        if (seen.insert(n).second) out.push_back(n);
    }
    return out;
}

// The list is built at the first call, and the returned reference stays valid for the rest of the
// program. The help text is generated from it, so a change here shows there as well.
const std::vector<Op>& DefaultOperations() {
    static const std::vector<Op> ops = {Op::Erase, Op::BlankCheck, Op::Program, Op::Verify};
    return ops;
}

std::string DefaultOperationsText() {
    std::string text;
    for (Op op : DefaultOperations()) text += (text.empty() ? "" : " ") + std::string(OpName(op));
    return text;
}

// Refuses bad blocks and faults aimed at a socket outside o.sockets, where they could not affect
// the job's result. It looks at --bad lists only if the user gave them, since the sample lists
// name sockets 2 and 3 whatever --sockets says.
void CheckSocketsTakePart(const JobOptions& o) {
    const std::string taking = SocketList(o.sockets);
    const std::set<unsigned> in(o.sockets.begin(), o.sockets.end());
    auto check = [&](unsigned socket, const std::string& option) {
        if (!in.count(socket))
            throw UsageError(option + ": socket " + std::to_string(socket) + " takes no part in the job (sockets " +
                             taking + ")");
    };
    if (o.bad_given)
        for (const auto& kv : o.bad) check(kv.first, "--bad");
    for (const PageFault& f : o.fail_program) check(f.socket, "--fail-program");
    for (const BlockFault& f : o.fail_erase) check(f.socket, "--fail-erase");
    for (const BitFlip& f : o.flips) check(f.socket, "--flip");
    for (unsigned s : o.wrong_id) check(s, "--wrong-id");
    for (unsigned s : o.stuck_busy) check(s, "--stuck-busy");
}

// Fills in just what the user left open. bad_given stays false on purpose: it marks these lists as
// defaults, which BuildDevices does not hold against a stored device.
void ApplySampleDefaults(JobOptions& o) {
    o.sample = true;
    if (o.operations.empty()) o.operations = DefaultOperations();
    if (!o.bad_given) o.bad = {{2, {5, 20}}, {3, {12}}};
}

// Returns no value when the job should run, 0 after help or version output, and 2 for a usage
// error. On an error the options may be partly filled and should not be used.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, JobOptions& o, std::ostream& out,
                                    std::ostream& err) {
    CLI::App app{HelpDescription(), "progsim"};
    app.footer(HelpFooter());
    std::vector<std::string> ops, features, text_features, bad, fail_program, fail_erase, flips, wrong_id,
        stuck_busy;
    std::string scheme, sockets, fpga, window_blocks, geometry, sample_blocks;
    int verbose = 0;
    bool quiet = false;

    // Repeatable options take one value per occurrence, so that operations
    // after them stay operations.
    auto many = [](CLI::Option* opt) { return opt->expected(1)->allow_extra_args(false)->take_all(); };
    app.add_option("operation", ops, "idcheck | erase | blankcheck | program | verify | read\n"
                                     "(default: " + DefaultOperationsText() + ")")
        ->check(CLI::IsMember({"idcheck", "erase", "blankcheck", "program", "verify", "read"}));
    app.add_option("--image", o.image_file,
                   "image for program/verify: raw pages of main then spare bytes, block after block\n"
                   "(default: a generated sample image)");
    app.add_option("--scheme", scheme,
                   "value of \"Bad block handling type\", decimal or 0x-hex (default 1);\n"
                   "--list-schemes lists the numbers");
    app.add_flag("--list-schemes", o.list_schemes,
                 "print the module's bad-block schemes (number, name, source file) and exit");
    many(app.add_option("--feature", features, "NAME=VALUE: a numeric special feature (decimal or 0x-hex)"));
    many(app.add_option("--feature-text", text_features, "NAME=TEXT: a text special feature"));
    app.add_option("--sockets", sockets,
                   "user socket numbers taking part, e.g. 1,3 (default 1,2,3,4); --bad and the\n"
                   "injected faults must name sockets taking part");
    many(app.add_option("--bad", bad, "S:B[,B...]: factory bad blocks of socket S on a new device"));
    std::string bad_mark;
    // The option object is kept so that its count can tell later whether --bad-mark was given.
    CLI::Option* bad_mark_opt = app.add_option("--bad-mark", bad_mark,
                   "WORDS[:PAGES]: where --bad blocks carry their 0x00 mark: spare words (e.g. 0,5)\n"
                   "or 'spare' for the whole spare area, in pages (e.g. 0,1,last) or 'all'\n"
                   "(default: the part's own mark, spare word 0 of pages 0 and 1)");
    app.add_option("--devices", o.devices_dir, "device store: loaded at start when present, saved at the end");
    app.add_option("--read-out", o.read_out,
                   "read's file: the first socket taking part that has not failed, up to its last block with data");
    app.add_option("--fpga", fpga,
                   "standard | accelerated | quickwave (default: accelerated; quickwave streams the image)")
        ->check(CLI::IsMember({"standard", "accelerated", "quickwave"}));
    many(app.add_option("--fail-program", fail_program, "S:B:P: the program of that page fails"));
    many(app.add_option("--fail-erase", fail_erase, "S:B: the erase of that block fails"));
    many(app.add_option("--flip", flips, "S:B:P:BYTE:BIT: reads of that page deliver the bit inverted"));
    many(app.add_option("--wrong-id", wrong_id, "S: the device answers a wrong identity"));
    many(app.add_option("--stuck-busy", stuck_busy, "S: the device never becomes ready"));
    app.add_option("--window-blocks", window_blocks, "blocks per image window the host hands over (default 8)");
    app.add_option("--report", o.report_file, "JSON report");
    app.add_flag("--image-blocks-only", o.image_blocks_only,
                 "bound the job to the image's own blocks, for quick runs (default: a device-sized\n"
                 "image buffer, the image at its start and blank beyond, as the programmer has)");
    app.add_flag("--sample", o.sample, "the sample job's defaults for what is not given");
    app.add_flag("-q,--quiet", quiet, "print only the socket lines");
    // Binding a flag to an int counts its occurrences, so -vv gives 2.
    app.add_flag("-v,--verbose", verbose, "print the event log (twice: also the debug console)");
    app.set_version_flag("--version", kVersion);
    // Test hooks: a smaller part of the same family keeps end-to-end runs quick.
    app.add_option("--geometry", geometry,
                   "BLOCKS[xPAGES]: a smaller simulated device of the same family, BLOCKS blocks of\n"
                   "PAGES pages (decimal; default: the built-in part, 8192x64)");
    // An empty group name hides an option from the help text while it still parses.
    app.add_option("--sample-blocks", sample_blocks, "blocks of the generated image")->group("");
    std::string kill_after;
    app.add_option("--kill-after-store-writes", kill_after, "N: killed once N store files are written")->group("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // CLI11 reports help and version by throwing Success, which derives from ParseError. Its
        // handler must therefore stand first, or --help would end as a usage error.
        app.exit(e, out, err);
        return 0;
    } catch (const CLI::ParseError& e) {
        // An unknown option takes the blame before what followed it: its
        // value would otherwise be judged as an operation.
        const std::string unknown = UnknownOption(app, argc, argv);
        err << "progsim: " << (unknown.empty() ? std::string(e.what()) : "unknown option " + unknown) << "\n"
            << "Run with --help for more information.\n";
        return 2;
    }

    try {
        // Must come before the conversions. They treat an empty string as "option not given", so
        // an empty --scheme would otherwise quietly run with the default.
        CheckNoEmptyValue(app);
        for (const std::string& s : ops) o.operations.push_back(kOps.at(s));
        if (!scheme.empty()) o.scheme = ParseNumber(scheme, "--scheme");
        for (const std::string& f : features) {
            auto kv = SplitAssignment(f, "--feature");
            o.features.push_back({kv.first, ParseNumber(kv.second, "--feature " + kv.first)});
        }
        for (const std::string& f : text_features) {
            auto kv = SplitAssignment(f, "--feature-text");
            o.text_features.push_back({kv.first, kv.second});
        }
        // Asks the parser for the count rather than testing the string, so that an empty --sockets
        // is told apart from one left out and gets its own message.
        if (app.count("--sockets")) {
            if (sockets.find_first_not_of(" ") == std::string::npos) throw UsageError("--sockets: no socket given");
            o.sockets = ParseSocketList(sockets);
            if (o.sockets.empty()) throw UsageError("--sockets: no socket given");
        }
        for (const std::string& b : bad) {
            const size_t colon = b.find(':');
            if (colon == std::string::npos) throw UsageError("--bad " + b + ": expected S:B[,B...]");
            const unsigned s = ParseSocket(b.substr(0, colon), "--bad " + b);
            // "2:5,20" adds blocks 5 and 20 to socket 2. Several --bad options for the same socket
            // add up.
            for (uint32_t blk : ParseFields(b.substr(colon + 1), ',', 0, "--bad " + b)) o.bad[s].push_back(blk);
            o.bad_given = true;
        }
        if (bad_mark_opt->count()) o.bad_mark = ParseBadMarkForm(bad_mark);
        if (!fpga.empty()) o.fpga = kFpgas.at(fpga);
        for (const std::string& f : fail_program) {
            // "1:20:3" means socket 1, block 20, page 3. Block and page are not checked here,
            // because the device's size is not settled yet; BuildDevices checks them.
            auto v = ParseFields(f, ':', 3, "--fail-program " + f);
            // The socket has already been parsed as a number; it is turned back into text to reuse
            // the range check and message of ParseSocket.
            o.fail_program.push_back({ParseSocket(std::to_string(v[0]), "--fail-program " + f), v[1], v[2]});
        }
        for (const std::string& f : fail_erase) {
            auto v = ParseFields(f, ':', 2, "--fail-erase " + f);
            o.fail_erase.push_back({ParseSocket(std::to_string(v[0]), "--fail-erase " + f), v[1]});
        }
        for (const std::string& f : flips) {
            auto v = ParseFields(f, ':', 5, "--flip " + f);
            // The bit can be checked here because a byte has 8 bits on any geometry; the byte
            // offset depends on the page size and waits for BuildDevices.
            if (v[4] > 7) throw UsageError("--flip " + f + ": bit " + std::to_string(v[4]) + " is not one of 0 to 7");
            o.flips.push_back({ParseSocket(std::to_string(v[0]), "--flip " + f), v[1], v[2], v[3], unsigned(v[4])});
        }
        for (const std::string& s : wrong_id) o.wrong_id.push_back(ParseSocket(s, "--wrong-id"));
        for (const std::string& s : stuck_busy) o.stuck_busy.push_back(ParseSocket(s, "--stuck-busy"));
        if (!window_blocks.empty()) {
            o.window_blocks = ParseNumber(window_blocks, "--window-blocks");
            if (o.window_blocks == 0) throw UsageError("--window-blocks: at least 1 block per window");
        }
        if (!geometry.empty()) ParseGeometry(geometry, o);
        if (!kill_after.empty()) o.kill_after_store_writes = ParseNumber(kill_after, "--kill-after-store-writes");
        if (!sample_blocks.empty()) {
            o.sample_blocks = ParseNumber(sample_blocks, "--sample-blocks");
            if (o.sample_blocks == 0) throw UsageError("--sample-blocks: at least 1 block");
        }
        // Runs before the sample defaults, so it judges what the user typed.
        CheckSocketsTakePart(o);
        CheckFeaturesOnce(o);
        // --quiet wins over any number of -v.
        o.verbosity = quiet ? -1 : verbose;
        // A call without arguments runs the sample job, just as --sample does.
        if (argc <= 1 || o.sample) ApplySampleDefaults(o);
        if (o.operations.empty()) o.operations = DefaultOperations();
        // Comes last because it needs the operations and bad-block lists in their final form,
        // defaults included.
        CheckOptionsTakeEffect(o);
    } catch (const UsageError& e) {
        err << "progsim: " << e.what() << "\n";
        return 2;
    }
    return std::nullopt;
}

}  // namespace progsim
