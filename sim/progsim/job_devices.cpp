/*
 * Prepares the four simulated NAND devices of a job and writes back the ones it altered. A
 * geometry derived from the options drives the patch of the global device definition, the range
 * checks and the devices themselves. BuildDevices loads or creates the devices, injects the faults
 * and records a baseline of counters; SaveDevices compares against that baseline to find the
 * blocks to write. The store lock has to be taken before BuildDevices reads the store and held
 * until SaveDevices has returned. User sockets 1 to 4 sit at array index 4 - n throughout.
 */
#include "job_devices.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "device_store.h"
#include "device_store_format.h"
#include "file_io.h"
#include "job.h"

namespace progsim {

namespace {

// The part's family: one page size, any block count from kMinBlocks up to
// the built-in part's, and at least the two pages that carry the mark.
constexpr uint32_t kMinBlocks = 16;
constexpr uint32_t kMinPages = 2;
constexpr uint32_t kMaxPages = 256;

std::string Where(unsigned socket, uint32_t block) {
    return "socket " + std::to_string(socket) + " block " + std::to_string(block);
}

// Blocks count from 0, so on a 16-block device 15 passes and 16 is refused.
void CheckBlock(const sim::NandGeometry& g, const std::string& option, unsigned socket, uint32_t block) {
    if (block >= g.blocks)
        throw UsageError(option + ": " + Where(socket, block) + " is outside the device (" + std::to_string(g.blocks) +
                         " blocks)");
}

void CheckPage(const sim::NandGeometry& g, const std::string& option, unsigned socket, uint32_t block,
               uint32_t page) {
    CheckBlock(g, option, socket, block);
    if (page >= g.pagesPerBlock)
        throw UsageError(option + ": " + Where(socket, block) + " page " + std::to_string(page) +
                         " is outside the block (" + std::to_string(g.pagesPerBlock) + " pages)");
}

// Puts the mark of `form` on a new device's factory-bad block in place of
// the part's own.
void MarkFactoryBad(sim::NandDevice& dev, uint32_t block, const BadMarkForm& form) {
    const sim::NandGeometry& g = dev.Geometry();
    const std::vector<uint8_t> erased(g.PageBytes(), 0xFF);
    // The part's own mark pages go back to 0xFF first. The pages of the form may overlap them, so
    // doing this after the form's writes would wipe the new mark.
    for (uint32_t p : g.markPages) dev.WriteRawPage(block, p, erased);
    std::vector<uint8_t> page = erased;
    const uint32_t word = g.BytesPerWord();
    // Byte offset of the spare area within a raw page: with 1024 main words of 2 bytes it would be
    // 2048.
    const size_t spare = size_t(g.mainWords) * word;
    if (form.whole_spare)
        std::fill(page.begin() + long(spare), page.end(), uint8_t(0x00));
    // Spare words are counted from the start of the spare area. With 2-byte words, word 5 clears
    // bytes 10 and 11 of it.
    for (uint32_t w : form.words) std::fill_n(page.begin() + long(spare + size_t(w) * word), word, uint8_t(0x00));
    // A page may be listed more than once, for example by number and again as the last page. That
    // does no harm, because each write carries the same bytes.
    std::vector<uint32_t> pages = form.pages;
    if (form.last_page) pages.push_back(g.pagesPerBlock - 1);
    if (form.all_pages)
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) pages.push_back(p);
    for (uint32_t p : pages) dev.WriteRawPage(block, p, page);
}

// Per block: its erases (high half) and the programs of its pages since.
// Erases only count up, and programs only count up until an erase, so a
// block whose mark did not move was neither erased nor programmed.
std::vector<uint64_t> BlockMarks(const sim::NandDevice& dev) {
    const sim::NandGeometry& g = dev.Geometry();
    std::vector<uint64_t> out(g.blocks);
    for (uint32_t b = 0; b < g.blocks; ++b) {
        uint64_t programs = 0;
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) programs += dev.ProgramCount(b, p);
        // One erase followed by 64 page programs gives 0x0000000100000040. The halves stay apart
        // as long as the sum of programs is below 2^32.
        out[b] = uint64_t(dev.EraseCount(b)) << 32 | programs;
    }
    return out;
}

// Tells whether the job can alter a device. Jobs without erase or program skip the writability
// checks of the store and do not create one.
bool Changes(const JobOptions& o) {
    for (Op op : o.operations)
        if (op == Op::Erase || op == Op::Program) return true;
    return false;
}

bool TakesPart(const JobOptions& o, unsigned socket) {
    return std::find(o.sockets.begin(), o.sockets.end(), socket) != o.sockets.end();
}

// The whole-spare, last-page and all-pages settings need no check here, because MarkFactoryBad
// derives their positions from the geometry itself.
void CheckMarkForm(const sim::NandGeometry& g, const BadMarkForm& form) {
    for (uint32_t w : form.words)
        if (w >= g.spareWords)
            throw UsageError("--bad-mark: spare word " + std::to_string(w) + " is outside the spare area (" +
                             std::to_string(g.spareWords) + " words)");
    for (uint32_t p : form.pages)
        if (p >= g.pagesPerBlock)
            throw UsageError("--bad-mark: page " + std::to_string(p) + " is outside the block (" +
                             std::to_string(g.pagesPerBlock) + " pages)");
}

}  // namespace

// A block or page count of 0 in the options means "not given" and keeps the built-in value. The
// two limits are checked separately and the product afterwards in 64 bits, since a pair of
// acceptable counts can still be too large together.
sim::NandGeometry JobGeometry(const JobOptions& o) {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    const uint32_t builtInBlocks = g.blocks;
    if (o.geometry_blocks) {
        if (o.geometry_blocks < kMinBlocks || o.geometry_blocks > builtInBlocks)
            throw UsageError("--geometry: " + std::to_string(o.geometry_blocks) + " blocks is not within " +
                             std::to_string(kMinBlocks) + " to " + std::to_string(builtInBlocks));
        g.blocks = o.geometry_blocks;
    }
    if (o.geometry_pages) {
        if (o.geometry_pages < kMinPages || o.geometry_pages > kMaxPages)
            throw UsageError("--geometry: " + std::to_string(o.geometry_pages) + " pages per block is not within " +
                             std::to_string(kMinPages) + " to " + std::to_string(kMaxPages));
        g.pagesPerBlock = o.geometry_pages;
    }
    // The device definition counts the device in 32-bit word addresses.
    if (uint64_t(g.blocks) * g.pagesPerBlock * g.PageWords() > 0xFFFFFFFFull)
        throw UsageError("--geometry: the device would exceed the definition's 32-bit word addresses");
    return g;
}

// Scales the bad-block allowance down for smaller parts: an eighth of the blocks, at least 1 and
// at most the built-in limit. 16 blocks give 2, unless the built-in limit is lower.
uint32_t MaxBadBlocks(const sim::NandGeometry& g) {
    const uint32_t builtIn = devdef::alg_params.BlkBadMax;
    if (g.blocks >= sim::NandGeometry::BuiltInPart().blocks) return builtIn;
    return std::min(builtIn, std::max<uint32_t>(1, g.blocks / 8));
}

// The initializers copy the global definition before the body overwrites it; the destructor
// depends on those copies. BlkBadMax is replaced through MaxBadBlocks, which reads the current
// global value, so a second patch made inside the first would start from the reduced limit.
DefinitionPatch::DefinitionPatch(const sim::NandGeometry& g)
    : parms_(devdef::_parms),
      params_(devdef::alg_params),
      sectors_(std::begin(devdef::_sects), std::end(devdef::_sects)) {
    const uint32_t blockWords = g.pagesPerBlock * g.PageWords();
    devdef::alg_params.DevBlocks = g.blocks;
    devdef::alg_params.ImgBlocks = g.blocks;
    devdef::alg_params.PagesPerBlock = g.pagesPerBlock;
    devdef::alg_params.BlkBadMax = MaxBadBlocks(g);
    // The product fits in 32 bits for a geometry that came from JobGeometry, which refuses larger
    // devices.
    devdef::_parms.DevWords = g.blocks * blockWords;
    devdef::_parms.NumSectors = g.blocks;
    // Both ends of a sector are inclusive word addresses. With 1000 words per block, sector 2
    // would run from 2000 to 2999. The loop fills the whole table, while NumSectors above tells
    // how many entries belong to the device.
    for (uint32_t n = 0; n < uint32_t(devdef::kSectors); ++n)
        devdef::_sects[n] = {n * blockWords, n * blockWords + blockWords - 1};
}

// Puts back what this object saw when it was made, so nested patches must end in reverse order of
// their creation.
DefinitionPatch::~DefinitionPatch() {
    devdef::_parms = parms_;
    devdef::alg_params = params_;
    std::copy(sectors_.begin(), sectors_.end(), std::begin(devdef::_sects));
}

// The positions named in the options are checked before a device is loaded or created, so the
// injection calls further down can use them directly.
JobDevices BuildDevices(const JobOptions& o, const sim::NandGeometry& g) {
    for (const auto& kv : o.bad)
        for (uint32_t b : kv.second) CheckBlock(g, "--bad", kv.first, b);
    if (o.bad_mark) CheckMarkForm(g, *o.bad_mark);
    for (const PageFault& f : o.fail_program) CheckPage(g, "--fail-program", f.socket, f.block, f.page);
    for (const BlockFault& f : o.fail_erase) CheckBlock(g, "--fail-erase", f.socket, f.block);
    for (const BitFlip& f : o.flips) {
        CheckPage(g, "--flip", f.socket, f.block, f.page);
        if (f.byte >= g.PageBytes())
            throw UsageError("--flip: byte " + std::to_string(f.byte) + " is outside the page (" +
                             std::to_string(g.PageBytes()) + " bytes)");
    }

    JobDevices d;
    for (unsigned n = 1; n <= 4; ++n) {
        // User socket 1 is index 3 and user socket 4 is index 0.
        const unsigned i = 4 - n;
        auto bad = o.bad.find(n);
        std::vector<uint32_t> want;
        if (bad != o.bad.end()) {
            // The set sorts the list and drops duplicates, so 20,5,5 becomes 5,20. The comparison
            // with a stored device's list is element by element and would otherwise depend on how
            // the option was typed.
            std::set<uint32_t> s(bad->second.begin(), bad->second.end());
            want.assign(s.begin(), s.end());
        }
        if (!o.devices_dir.empty()) {
            try {
                // A null result means there is nothing stored for this socket, and a new device is
                // made below. If the call throws, the slot also stays null.
                d.dev[i] = LoadStoredDevice(o.devices_dir, n, g, &d.stored[i]);
            } catch (const UsageError& e) {
                if (TakesPart(o, n)) throw;
                // The text doubles as the flag that keeps SaveDevices away from this socket's
                // store.
                d.refused[i] = e.what();
            }
        }
        if (d.dev[i]) {
            // The list is compared only when --bad was given. The sample defaults fill o.bad
            // without setting bad_given, so they shape new devices but do not conflict with a
            // stored one.
            d.from_store[i] = true;
            // Factory bad blocks belong to a new device; a stored one keeps
            // its own, and a different list asked for is a mistake.
            if (o.bad_given && bad != o.bad.end() && want != d.dev[i]->FactoryBadBlocks())
                throw UsageError("--bad: socket " + std::to_string(n) + " comes from the device store " +
                                 o.devices_dir + " with other factory bad blocks; --bad applies to new devices");
            continue;
        }
        // A socket without an entry in o.bad gets an empty list, hence no factory-bad blocks.
        d.dev[i] = std::make_unique<sim::NandDevice>(g, want);
        if (o.bad_mark)
            for (uint32_t b : want) MarkFactoryBad(*d.dev[i], b, *o.bad_mark);
        if (o.reserve_blocks) d.dev[i]->ReserveStorage(o.reserve_blocks);
    }

    // Faults go in after loading, so they affect stored and new devices alike.
    for (const PageFault& f : o.fail_program) d.At(f.socket)->InjectProgramFailure(f.block, f.page);
    for (const BlockFault& f : o.fail_erase) d.At(f.socket)->InjectEraseFailure(f.block);
    for (const BitFlip& f : o.flips) d.At(f.socket)->InjectBitFlip(f.block, f.page, f.byte, f.bit);
    for (unsigned n : o.wrong_id) {
        // The identity with every bit of the first byte inverted: no part of
        // the family answers it.
        std::vector<uint8_t> id = d.At(n)->Geometry().identity;
        // The complement is computed as an int, so the cast keeps just the low byte: 0x2C becomes
        // 0xD3.
        id[0] = uint8_t(~id[0]);
        d.At(n)->InjectWrongIdentity(id);
    }
    for (unsigned n : o.stuck_busy) d.At(n)->SetNeverReady(true);
    // The baseline comes after all of the set-up, so that later differences stem from the job's
    // own operations. By now the loop above has filled all four slots.
    if (!o.devices_dir.empty())
        for (unsigned i = 0; i < 4; ++i) d.marks[i] = BlockMarks(*d.dev[i]);
    return d;
}

void SaveDevices(const JobOptions& o, JobDevices& d) {
    if (o.devices_dir.empty()) return;
    for (unsigned n = 1; n <= 4; ++n) {
        const unsigned i = 4 - n;
        // The device in this slot is a new one made in place of the refused store; saving it would
        // overwrite data that must be left alone.
        if (!d.refused[i].empty()) continue;
        const std::vector<uint64_t> now = BlockMarks(*d.dev[i]);
        if (now == d.marks[i]) continue;
        std::vector<bool> changed(now.size());
        // A block at 0x0000000100000040 that is erased moves to 0x0000000200000000 and is flagged,
        // even if it is then programmed with the same data.
        for (size_t b = 0; b < now.size(); ++b) changed[b] = now[b] != d.marks[i][b];
        SaveStoredDevice(o.devices_dir, n, *d.At(n), &d.stored[i], &changed);
    }
}

namespace {

// The report and read-out paths are checked for any job. The store is checked in stages, and a job
// that does not erase or program returns once the path is known not to be something other than a
// directory.
void CheckOutputPaths(const JobOptions& o) {
    if (!o.report_file.empty()) CheckWritableFile(o.report_file, "the report");
    if (!o.read_out.empty()) CheckWritableFile(o.read_out, "the read-out");
    if (o.devices_dir.empty()) return;
    namespace fs = std::filesystem;
    const fs::path dir(o.devices_dir);
    std::error_code ec;
    // With an error code, status() reports a missing path as a file type instead of throwing.
    const fs::file_status st = fs::status(dir, ec);
    if (fs::exists(st) && !fs::is_directory(st)) throw UsageError("--devices " + o.devices_dir + ": not a directory");
    if (!Changes(o)) return;
    if (fs::exists(st)) {
        CheckWritableDirectory(o.devices_dir, "the device store");
        // The folders the job may write: those of the sockets taking part.
        for (unsigned n : o.sockets) {
            const fs::path sdir = store::SocketDir(o.devices_dir, n);
            // symlink_status does not follow links, so a dangling link counts as present and goes
            // on to the directory check instead of being skipped as a missing folder.
            if (!fs::exists(fs::symlink_status(sdir, ec))) continue;
            CheckWritableDirectory(sdir.string(), "the device store");  // a file there: "Not a directory"
            if (fs::is_directory(sdir / "blocks", ec))
                CheckWritableDirectory((sdir / "blocks").string(), "the device store");
        }
        return;
    }
    // A new store: made in a directory that must exist.
    const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
    // A bare name such as "store" has no parent path, so the current directory is checked instead.
    if (!fs::is_directory(parent, ec))
        throw UsageError("--devices " + o.devices_dir + ": the directory " + parent.string() +
                         " does not exist (the store is made in an existing directory)");
    CheckWritableDirectory(parent.string(), "the device store in");
}

void Lock(DirectoryLock& lock, const std::string& dir) {
    if (!lock.Take(dir, "the device store"))
        throw UsageError("device store " + dir +
                         " is in use: another job holds it (one job at a time runs on a store); run this job once "
                         "that one is done");
}

}  // namespace

// An existing store is locked before the path checks. A new one is created after them, so a job
// refused for an unwritable report leaves no empty store directory behind.
DirectoryLock LockStoreAndCheckOutputPaths(const JobOptions& o) {
    // Returned without holding anything when there is no --devices, or when a job that only reads
    // names a store that does not exist.
    DirectoryLock lock;
    std::error_code ec;
    const bool existed = !o.devices_dir.empty() && std::filesystem::is_directory(o.devices_dir, ec);
    if (existed) Lock(lock, o.devices_dir);
    CheckOutputPaths(o);
    // A new store, made now by a job that will write it; one that only
    // reads has nothing to read or write.
    if (o.devices_dir.empty() || existed || !Changes(o)) return lock;
    // create_directory returns false with no error if the directory has appeared in the meantime.
    // That is accepted, and the lock below decides which job gets the store.
    if (!std::filesystem::create_directory(o.devices_dir, ec) && ec)
        throw UsageError("cannot create device store " + o.devices_dir + ": " + ec.message());
    Lock(lock, o.devices_dir);
    return lock;
}

std::string DescribeStore(const JobOptions& o, const JobDevices& d) {
    if (o.devices_dir.empty()) return "";
    std::vector<unsigned> loaded, fresh;
    bool refused = false;
    for (unsigned n = 1; n <= 4; ++n) {
        // Refusal is tested first, because a refused socket also has from_store false and would
        // otherwise be listed as new.
        if (!d.refused[4 - n].empty())
            refused = true;
        else
            (d.from_store[4 - n] ? loaded : fresh).push_back(n);
    }
    if (loaded.empty() && !refused) return "device store " + o.devices_dir + ": new, the devices are new";
    std::string s = "device store " + o.devices_dir + ":";
    // With sockets 1 and 3 loaded and the others new, the line ends in "sockets 1,3 loaded,
    // sockets 2,4 new".
    if (!loaded.empty()) s += " socket" + std::string(loaded.size() > 1 ? "s " : " ") + SocketList(loaded) + " loaded";
    if (!fresh.empty())
        s += std::string(loaded.empty() ? " " : ", ") + "socket" + (fresh.size() > 1 ? "s " : " ") + SocketList(fresh) +
             " new";
    for (unsigned n = 1; n <= 4; ++n)
        if (!d.refused[4 - n].empty())
            s += "; socket " + std::to_string(n) + " takes no part and its store is left as it is: " + d.refused[4 - n];
    return s;
}

}  // namespace progsim
