// A test bench for bad-block schemes.
//
// It builds a scheme by number through the registry against a simulated host
// (special features, event log, socket failures, block-usage flags, host
// buffers) on a simulated board, and drives it the way the NAND algorithm
// does: initialisation, the power-up notifications with one report per bad
// block, then translation of every logical block and the page supply of
// every page, collecting what each socket's device would receive.
//
// A case is a table row (SchemeCase) run by RunCase; the layout invariant
// (LayoutViolations) and the hex comparison (HexDiff) serve hand-written
// checks as well.
//
// A bench owns the simulated kernel (its console), the board bus and the
// module statics (glue object, scheme registry) while it lives: one bench at
// a time, and no other kernel beside it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "host/sim_host.h"

namespace sim {
class Kernel;
}  // namespace sim

namespace bbmtest {

struct Geometry {
    uint32_t dev_blocks = 8192;
    uint32_t img_blocks = 8192;
    uint32_t pages_per_blk = 64;
    uint32_t blk_bad_max = 160;
    uint32_t main_words = 1024;
    uint32_t spare_words = 32;
    uint8_t width = 16;  // bus width in bits
    uint32_t die_avail_start = 0;
    uint32_t die_img_start = 0;
    uint32_t die_avail_end = 0;
    uint32_t die_img_end = 0;
    uint32_t dev_user_data_max = 0;

    // The device the module is built for: 8192 blocks of 64 pages of 1024 +
    // 32 16-bit words, at most 160 bad blocks.
    static Geometry BuiltIn() { return Geometry(); }
    // A small device: `main_bytes` main-area bytes per page (512, 2048,
    // 4096, ...) and a spare area of 1/32 of it, on an 8- or 16-bit bus.
    static Geometry Small(uint8_t width, uint32_t main_bytes, uint32_t blocks, uint32_t pages = 4,
                          uint32_t bad_max = 4);
    Geometry WithImageBlocks(uint32_t n) const {
        Geometry g = *this;
        g.img_blocks = n;
        return g;
    }

    uint32_t WordBytes() const { return width / 8u; }
    uint32_t PageBytes() const { return (main_words + spare_words) * WordBytes(); }
    uint64_t BlockBytes() const { return uint64_t(PageBytes()) * pages_per_blk; }
    BadBlockMgr::BB_SCHEME_PARAMS Params(FlashProgAPI* api) const;
    std::string Describe() const;  // "x16 2048+64 B, 64 blocks of 4 pages, 4 bad max"
};

struct Feature {
    std::string name;
    uint32_t value;
};

// Factory bad blocks per socket index.
using BadBlocks = std::array<std::vector<uint32_t>, 4>;

// What the program road wrote on one socket.
struct SocketImage {
    std::map<uint32_t, uint32_t> placed;             // logical block -> physical block
    std::map<uint64_t, std::vector<uint8_t>> pages;  // physical block * pages per block + page -> bytes
    std::vector<std::string> faults;                 // a page written twice, a block split over two places
    const std::vector<uint8_t>* Page(const Geometry& g, uint32_t phys, uint32_t page) const;
};

struct ProgramRun {
    std::array<SocketImage, 4> sockets;
    uint8_t mask = 0;  // sockets that took part (in the job, not failed)
};

// Logical -> physical block per socket for the blocks the program walk takes.
using Placement = std::array<std::map<uint32_t, uint32_t>, 4>;

class SchemeBench {
public:
    explicit SchemeBench(const Geometry& geo);
    ~SchemeBench();
    SchemeBench(const SchemeBench&) = delete;
    SchemeBench& operator=(const SchemeBench&) = delete;

    sim::SimHost& host() { return host_; }
    const Geometry& geometry() const { return geo_; }

    void SetFeatures(const std::vector<Feature>& features);
    void SetActiveSockets(uint8_t mask) { host_.SetActiveSockets(mask); }

    // What the algorithm's initialisation does with a scheme: the listing,
    // Construct (with "Bad block handling type" set to `number` unless
    // `number` is negative; `key` as the device's selector), the mark-offset
    // question, Initialize and NewImageDataNotify. Host errors pass through
    // as sim::HostException (wrap the call in host().Call to catch them).
    BadBlockMgr* Build(int number, const char* key = nullptr);
    BadBlockMgr* scheme() const { return scheme_; }
    uint32_t MarkOffset() const { return mark_offset_; }

    // The power-up's dealings with the scheme: GetBlocksToMarkBad (blocks it
    // names join the map on active sockets unless it answers 2), then
    // NewDevicesNotify, one ReportBadBlock per bad block in ascending order
    // with its socket mask, ReportBackBadBlock with the map, PostBadBlockInfo
    // and BadBlocksReadNotify. Answers what BadBlocksReadNotify answered
    // (true: the power-up would end in error). A non-zero ReportBadBlock
    // answer ends the sequence with false and sets ReportRefused().
    bool PowerUp(const BadBlocks& bad);
    bool ReportRefused() const { return report_refused_; }
    // The bad blocks of the last power-up per socket: the factory ones and
    // those the scheme asked to mark.
    const BadBlocks& bad_blocks() const { return bad_; }
    // What the power-down asks of the scheme (CleanUpGetBlocksToMarkBad).
    void PowerDown();

    std::array<uint32_t, 4> Translate(uint32_t logical);
    // Every logical block the program walk takes (below NumBlocksProgGet,
    // usage flag set), translated.
    Placement TranslateAll();
    // The program road: windows of `window_blocks` blocks (0: one window of
    // the whole image), translation, page data of every page, collected per
    // socket by the data mode.
    ProgramRun Program(uint32_t window_blocks = 0);

    // The image: each page starts with its logical block (4 bytes) and page
    // (2 bytes), big-endian, followed by a pattern of its offset.
    const std::vector<uint8_t>& image();
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page);

    // DeleteObj of the scheme (the destructor lines go to the console).
    void Destroy();
    std::vector<std::string> ConsoleLines() const;
    void ClearConsole();

private:
    Geometry geo_;
    sim::SimHost host_;
    std::unique_ptr<sim::Kernel> kernel_;
    struct Registers;
    std::unique_ptr<Registers> regs_;
    BadBlockMgr::BB_SCHEME_PARAMS params_{};
    BadBlockMgr* scheme_ = nullptr;
    uint32_t mark_offset_ = 0;
    BadBlocks bad_;
    bool report_refused_ = false;
    bool powered_ = false;
    int mark_counts_[4] = {};
    uint32_t* mark_lists_[4] = {};
    std::vector<uint8_t> image_;
};

// ---- Checks -----------------------------------------------------------------

// The layout invariant: on every socket of `mask`, each programmed logical
// block lands on a distinct physical block below the device's block count
// that is not listed bad (unless the scheme programs bad blocks by design),
// and no page is written twice. One line per violation; empty when sound.
std::vector<std::string> LayoutViolations(const Geometry& g, const BadBlocks& bad, const Placement& placed,
                                          uint8_t mask, bool bad_blocks_may_be_programmed = false);
std::vector<std::string> LayoutViolations(const Geometry& g, const BadBlocks& bad, const ProgramRun& run,
                                          bool bad_blocks_may_be_programmed = false);
// Programmed pages that do not hold their logical image page (schemes that
// hand out the image unchanged).
std::vector<std::string> ImageMismatches(SchemeBench& bench, const ProgramRun& run);

// "00 1A ff" (blanks optional) to bytes.
std::vector<uint8_t> FromHex(const std::string& hex);
// Empty when equal; otherwise the sizes, each differing offset with both
// bytes in hex (the first 16), and a hex dump of the first differing row.
std::string HexDiff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want);
// One per line; long lists are cut after 24 lines with a count of the rest.
std::string Join(const std::vector<std::string>& lines);

// ---- Table rows -------------------------------------------------------------

struct ExpectedError {
    uint32_t code;
    std::string message;  // empty: any message
};

struct SchemeCase {
    std::string name;
    int scheme = 1;
    Geometry geo = Geometry::Small(16, 2048, 32);
    std::vector<Feature> features;
    BadBlocks bad;
    uint8_t sockets = 0x0F;
    int refuse_dut_errors = 0;  // the host refuses this many socket failures
    std::vector<uint32_t> unused_blocks;  // logical blocks whose program flag (map 1) the host clears
    bool pages = true;          // run the page road; else translation only (large devices)
    uint32_t window_blocks = 0;
    bool bad_blocks_may_be_programmed = false;
    bool pages_from_image = true;  // every page holds its logical image page

    // Expectations; an empty or unset one is not checked.
    std::optional<uint32_t> prog_blocks;
    std::optional<uint32_t> read_blocks;
    std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> translations;
    std::vector<std::string> log_lines;  // appear in the event log in this order
    std::optional<uint8_t> failed_sockets;
    std::vector<std::pair<uint8_t, uint32_t>> dut_errors;  // (mask, code) in order
    std::optional<bool> power_up_refused;
    std::vector<ExpectedError> errors;  // host errors in order; the run stops at the first
};

// Runs the row through the bench: build, power-up, the expected
// translations, the program road (or the translation walk) with the layout
// invariant, then every expectation. Failures name the row.
void RunCase(const SchemeCase& c);

}  // namespace bbmtest
