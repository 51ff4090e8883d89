// progsim's job description: what the command line asks for, parsed and
// checked for form. Checks that need the device (block and page ranges) are
// the job's (job.cpp), once the geometry is known.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace progsim {

constexpr const char* kVersion = "progsim 1.0";
// The special feature --scheme sets.
constexpr const char* kSchemeFeature = "Bad block handling type";

// A fault of the job's input (command line, files, store): exit status 2.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

enum class Op { IdCheck, Erase, BlankCheck, Program, Verify, Read };
const char* OpName(Op op);  // "idcheck", "erase", ...

enum class FpgaKind { Standard, Accelerated, Quickwave };
const char* FpgaName(FpgaKind k);

struct NumericFeature {
    std::string name;
    uint32_t value;
};

struct TextFeature {
    std::string name;
    std::string text;
};

// Sockets are the user's numbers (1 to 4) everywhere in the options.
struct PageFault {
    unsigned socket;
    uint32_t block;
    uint32_t page;
};

struct BlockFault {
    unsigned socket;
    uint32_t block;
};

struct BitFlip {
    unsigned socket;
    uint32_t block;
    uint32_t page;
    uint32_t byte;
    unsigned bit;
};

// Where a new device's factory-bad blocks carry their mark (0x00 bytes):
// the spare words given (bytes on an 8-bit bus) or the whole spare area, in
// the pages given, the last page, or every page.
struct BadMarkForm {
    bool whole_spare = false;
    std::vector<uint32_t> words;
    std::vector<uint32_t> pages{0, 1};
    bool last_page = false;
    bool all_pages = false;
};
// "WORDS[:PAGES]": WORDS a list of spare words or "spare", PAGES a list of
// pages and "last", or "all" (default 0,1). Throws UsageError.
BadMarkForm ParseBadMarkForm(const std::string& text);

struct JobOptions {
    std::vector<Op> operations;  // in the order given
    std::string image_file;      // empty: a generated sample image
    uint32_t sample_blocks = 0;  // blocks of the generated image; 0: the default size
    uint32_t scheme = 1;
    std::vector<NumericFeature> features;
    std::vector<TextFeature> text_features;
    std::vector<unsigned> sockets{1, 2, 3, 4};
    // Factory bad blocks of new devices, by socket. `bad_given` tells a
    // user's list from the sample job's defaults.
    std::map<unsigned, std::vector<uint32_t>> bad;
    bool bad_given = false;
    // Unset: the part's own mark (spare word 0 of pages 0 and 1 on the
    // built-in part).
    std::optional<BadMarkForm> bad_mark;
    std::string devices_dir;
    std::string read_out;
    std::string report_file;
    std::optional<FpgaKind> fpga;  // unset: the default road
    std::vector<PageFault> fail_program;
    std::vector<BlockFault> fail_erase;
    std::vector<BitFlip> flips;
    std::vector<unsigned> wrong_id;
    std::vector<unsigned> stuck_busy;
    uint32_t window_blocks = 8;
    // false: the host's image buffer covers the device, the image at its
    // start and blank (0xFF) beyond, and every block is flagged for program;
    // true: windows and program flags cover only the image's own blocks.
    bool image_blocks_only = false;
    int verbosity = 0;  // -1 quiet, 1 event log, 2 also the console
    bool sample = false;
    bool list_schemes = false;  // print the module's scheme list instead of running a job
    // Only load the module, initialize it and destroy it (no power-up): how
    // the scheme list is obtained.
    bool initialize_only = false;
    // Test hook: a smaller part of the same family (blocks, pages per
    // block); 0 keeps the built-in part's value.
    uint32_t geometry_blocks = 0;
    uint32_t geometry_pages = 0;
    // Benchmark hook: each new device lays out storage for this many blocks
    // before the job (as a real part's cells are there before it is
    // programmed), so the job's times do not include the host system's
    // page zeroing.
    uint32_t reserve_blocks = 0;
    // Test hook: the process kills itself once this many files of the
    // store's save were replaced or removed (0: never), to show what a
    // save cut short leaves.
    uint32_t kill_after_store_writes = 0;
};

// The sample job (progsim without arguments, or --sample): a generated image
// of a few dozen blocks, factory bad blocks on two sockets, scheme 1 and the
// default operations. Fills in what the options leave open.
void ApplySampleDefaults(JobOptions& o);
constexpr uint32_t kSampleBlocks = 40;

// The operations of a job that names none; the same as "erase blankcheck ...".
const std::vector<Op>& DefaultOperations();
std::string DefaultOperationsText();

// Faults and factory bad blocks the user gave must name sockets taking part;
// throws UsageError naming the option otherwise.
void CheckSocketsTakePart(const JobOptions& o);

// The parts of --help that describe the device and the job: the image
// layout and sizes (from the device definition), the bad-block mark rule and
// the exit statuses (help.cpp).
std::string HelpDescription();
std::string HelpFooter();

// Parses the command line into `o`. Answers nothing when the job is to run;
// otherwise the exit status: 0 after --help or --version (printed to `out`),
// 2 after a usage error (the message printed to `err`).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, JobOptions& o, std::ostream& out,
                                    std::ostream& err);

// Parsers of the option values; each throws UsageError naming the option.
uint32_t ParseNumber(const std::string& text, const std::string& what);  // decimal or 0x-hex
std::vector<unsigned> ParseSocketList(const std::string& text);
// The inverse: "1,3".
std::string SocketList(const std::vector<unsigned>& sockets);
std::vector<uint32_t> ParseFields(const std::string& text, char sep, size_t count, const std::string& what);

}  // namespace progsim
