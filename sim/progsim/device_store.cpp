/*
 * Turns a simulated device into store entries and rebuilds one from a socket's folder. A load goes
 * from the folder check through the parsed description and its range checks to the block files,
 * which are padded to whole blocks and put into the device one at a time. A step that refuses the
 * store throws, so no half-filled device is returned. On the way the load fills a StoreState,
 * which a later save compares with the device to decide what to write or remove.
 */
#include "device_store.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "device_store_format.h"
#include "file_io.h"
#include "options.h"

namespace progsim {

using nlohmann::json;

namespace store {

fs::path SocketDir(const std::string& dir, unsigned socket) { return fs::path(dir) / ("socket" + std::to_string(socket)); }

// Five digits with leading zeros, the form BlockOfFileName reads back.
std::string BlockFileName(uint32_t block) {
    char name[32];
    std::snprintf(name, sizeof name, "%05u.bin", unsigned(block));
    return name;
}

bool BlockOfFileName(const std::string& name, uint32_t* block) {
    // The length is checked first: it keeps compare within the string and the digit loop within
    // the five characters before the extension. So 00012.bin gives 12, while 12.bin is refused.
    if (name.size() != 9 || name.compare(5, 4, ".bin") != 0) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < 5; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        // Five digits reach at most 99999, so this cannot overflow.
        v = v * 10 + uint32_t(name[i] - '0');
    }
    *block = v;
    return true;
}

std::string ChecksumText(uint64_t sum) {
    char s[24];
    // Leading zeros and capitals matter: ParseDescription accepts exactly 16 characters from 0-9
    // and A-F.
    std::snprintf(s, sizeof s, "%016llX", static_cast<unsigned long long>(sum));
    return s;
}

std::vector<uint8_t> StoredBytes(const sim::NandDevice& device, uint32_t block, uint32_t* pages) {
    const sim::NandGeometry& g = device.Geometry();
    // Searches from the end for the last page that is not erased. Blank pages before it are kept,
    // so a page's place in the file is still its number: with only pages 0 and 5 written, last is
    // 6 and pages 1 to 4 are stored blank. An erased block ends at 0 with no bytes.
    uint32_t last = g.pagesPerBlock;
    while (last > 0 && device.PageErased(block, last - 1)) --last;
    *pages = last;
    std::vector<uint8_t> out;
    out.reserve(size_t(last) * g.PageBytes());
    for (uint32_t p = 0; p < last; ++p) {
        const std::vector<uint8_t> page = device.RawPage(block, p);
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

StoredBlock StoredEntry(const sim::NandDevice& device, uint32_t block, std::vector<uint8_t>& bytes) {
    StoredBlock sb;
    bytes = StoredBytes(device, block, &sb.pages);
    // The checksum covers only the stored pages, not the blank ones cut off, so the load has to
    // check a file before padding it.
    sb.checksum = Checksum(bytes.data(), bytes.size());
    return sb;
}

namespace {

std::string Field(const std::string& where, const std::string& field) {
    return where + ": field \"" + field + "\"";
}

// A 32-bit unsigned number: a JSON integer in range, or a decimal or 0x-hex
// string. Anything else (a float, a negative or larger number, another
// type) is refused.
uint32_t NumberOf(const json& j, const std::string& where, const std::string& field) {
    // The parser keeps a non-negative integer as unsigned, so a negative one or a float passes
    // both tests and reaches the last throw.
    if (j.is_number_unsigned()) {
        const uint64_t v = j.get<uint64_t>();
        if (v > 0xFFFFFFFFull)
            throw UsageError(Field(where, field) + ": " + std::to_string(v) + " does not fit in 32 bits");
        return uint32_t(v);
    }
    if (j.is_string()) return ParseNumber(j.get<std::string>(), Field(where, field));
    throw UsageError(Field(where, field) + ": " + j.dump() + " is not an unsigned number");
}

// Finds a required member and returns a reference into j, which must outlive it. Only array and
// object are checked as types; another value of type lets the member through as it is. A j that is
// not an object has no members, so the lookup reports the field as missing.
const json& Member(const json& j, const char* name, json::value_t type, const std::string& where,
                   const std::string& field) {
    auto it = j.find(name);
    if (it == j.end()) throw UsageError(Field(where, field) + ": missing");
    if (type == json::value_t::array && !it->is_array())
        throw UsageError(Field(where, field) + ": " + it->dump() + " is not an array");
    if (type == json::value_t::object && !it->is_object())
        throw UsageError(Field(where, field) + ": " + it->dump() + " is not an object");
    return *it;
}

const json& Any(const json& j, const char* name, const std::string& where, const std::string& field) {
    // The null type stands for no type check here; it does not ask for a JSON null.
    return Member(j, name, json::value_t::null, where, field);
}

}  // namespace

Description ParseDescription(const json& j, const sim::NandGeometry& base, const std::string& where) {
    Description d;
    const auto format = j.is_object() ? j.find("format") : j.end();
    // The order of these tests matters: format is dereferenced only once j is known to be an
    // object that has the member. The message below makes the same distinctions.
    if (!j.is_object() || format == j.end() || !format->is_string() ||
        (*format != kFormat && *format != kFormatFnv && *format != kFormatWithoutList))
        throw UsageError(where + ": not a progsim device description (" +
                         (!j.is_object()          ? std::string("not a JSON object")
                          : format == j.end()     ? std::string("no \"format\"")
                                                  : "\"format\": " + format->dump()) +
                         ", expected \"format\": \"" + kFormat + "\")");
    d.format = format->get<std::string>();

    const json& jg = Member(j, "geometry", json::value_t::object, where, "geometry");
    // Fields that the store does not keep come from the caller's geometry; the six below are then
    // overwritten. The identity bytes go into their own member of the description, not into this
    // geometry.
    d.geometry = base;
    sim::NandGeometry& g = d.geometry;
    // A number member `name` of `o`, named `field` in messages.
    auto number = [&](const json& o, const char* name, const std::string& field) {
        return NumberOf(Any(o, name, where, field), where, field);
    };
    g.blocks = number(jg, "blocks", "geometry.blocks");
    g.pagesPerBlock = number(jg, "pages_per_block", "geometry.pages_per_block");
    g.mainWords = number(jg, "main_words", "geometry.main_words");
    g.spareWords = number(jg, "spare_words", "geometry.spare_words");
    g.busWidth = number(jg, "bus_width", "geometry.bus_width");
    g.dies = number(jg, "dies", "geometry.dies");

    for (const json& b : Member(j, "identity", json::value_t::array, where, "identity")) {
        const uint32_t v = NumberOf(b, where, "identity");
        if (v > 0xFF) throw UsageError(Field(where, "identity") + ": " + std::to_string(v) + " is not a byte");
        d.identity.push_back(uint8_t(v));
    }
    if (d.identity.empty()) throw UsageError(Field(where, "identity") + ": no identity bytes");

    for (const json& b : Member(j, "factory_bad_blocks", json::value_t::array, where, "factory_bad_blocks"))
        d.factory_bad.push_back(NumberOf(b, where, "factory_bad_blocks"));

    // For format 1 blocks stays unset, which is not the same as an empty list: unset makes the
    // load take the files it finds, empty means that the whole device is erased.
    if (d.format != kFormatWithoutList) {
        StoreListing listing;
        for (const json& e : Member(j, "blocks", json::value_t::array, where, "blocks")) {
            if (!e.is_object()) throw UsageError(Field(where, "blocks") + ": " + e.dump() + " is not an object");
            const uint32_t block = number(e, "block", "blocks[].block");
            StoredBlock sb;
            sb.pages = number(e, "pages", "blocks[].pages");
            const json& sum = Any(e, "checksum", where, "blocks[].checksum");
            // A checksum that is not a string becomes empty text and fails the length test below,
            // so one message serves both cases.
            const std::string text = sum.is_string() ? sum.get<std::string>() : "";
            if (text.size() != 16 || text.find_first_not_of("0123456789ABCDEF") != std::string::npos)
                throw UsageError(Field(where, "blocks[].checksum") + ": " + sum.dump() + " is not 16 hex digits");
            // Sixteen hex digits are exactly 64 bits, so the conversion cannot go out of range,
            // and the test above leaves no sign or prefix for it to accept.
            sb.checksum = std::stoull(text, nullptr, 16);
            // emplace does not replace an existing entry, so a repeated block number shows up as
            // false instead of silently taking the place of the first.
            if (!listing.emplace(block, sb).second)
                throw UsageError(Field(where, "blocks") + ": block " + std::to_string(block) + " listed twice");
        }
        d.blocks = std::move(listing);
    }
    return d;
}

}  // namespace store

using namespace store;

std::string DescribeGeometry(const sim::NandGeometry& g) {
    std::string s = std::to_string(g.blocks) + " blocks x " + std::to_string(g.pagesPerBlock) + " pages x " +
                    std::to_string(g.PageBytes()) + " bytes";
    // The bus width and die count are named only when they differ from 16 and 1, so a message
    // about a mismatch shows them where they are unusual.
    if (g.busWidth != 16) s += ", " + std::to_string(g.busWidth) + "-bit bus";
    if (g.dies != 1) s += ", " + std::to_string(g.dies) + " dies";
    return s;
}

StoreListing ListingOf(const sim::NandDevice& device) {
    StoreListing out;
    std::vector<uint8_t> bytes;
    // The entries are made by the same function the save uses, so the two listings can be compared
    // directly. The byte buffer is only scratch space, refilled for each block.
    for (uint32_t b : device.BlocksWithData()) out[b] = StoredEntry(device, b, bytes);
    return out;
}

namespace store {

bool HoldsDevice(const fs::path& sdir, unsigned socket) {
    std::error_code ec;
    // Not a folder: nothing stored there (a job that would write it is
    // refused before it starts).
    if (!fs::is_directory(sdir, ec)) return false;
    // symlink_status does not follow links, so a device.json that is a dangling link still counts
    // as present and the folder is not taken for an empty one.
    if (fs::exists(fs::symlink_status(sdir / "device.json", ec))) return true;
    // A folder that cannot be opened also yields the end iterator, so it counts as empty only when
    // ec is clear.
    if (fs::directory_iterator(sdir, ec) == fs::directory_iterator() && !ec) return false;
    throw UsageError("device store " + sdir.string() +
                     " holds files but no device.json, so it is neither taken for a new device nor"
                     " written (a first save that did not finish, or device.json removed): put its"
                     " device.json back, or move the folder away to give socket " +
                     std::to_string(socket) + " a new device");
}

}  // namespace store

namespace {

bool AllErased(const std::vector<uint8_t>& bytes) {
    // True for an empty vector as well.
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

std::unique_ptr<sim::NandDevice> LoadStoredDevice(const std::string& dir, unsigned socket,
                                                  const sim::NandGeometry& geometry, StoreState* state) {
    const fs::path sdir = SocketDir(dir, socket);
    const fs::path desc = sdir / "device.json";
    std::error_code ec;
    if (!HoldsDevice(sdir, socket)) return nullptr;
    const std::string where = "device store " + desc.string();

    // The bytes are kept as read, because they are parsed here and also handed to the save as the
    // old text.
    const std::vector<uint8_t> text = ReadRegularFile(desc.string(), "device store");
    json j;
    try {
        j = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        throw UsageError(where + ": not valid JSON (" + e.what() + ")");
    }
    const Description d = ParseDescription(j, geometry, where);
    const sim::NandGeometry& stored = d.geometry;
    // This comes before any block file is read: the page and block sizes below are computed from
    // the job's geometry and must fit the files.
    if (stored.blocks != geometry.blocks || stored.pagesPerBlock != geometry.pagesPerBlock ||
        stored.mainWords != geometry.mainWords || stored.spareWords != geometry.spareWords ||
        stored.busWidth != geometry.busWidth || stored.dies != geometry.dies)
        throw UsageError(where + " holds a device of another geometry (" + DescribeGeometry(stored) +
                         "); this job's device has " + DescribeGeometry(geometry));
    // The device takes the job's geometry with the stored identity, so it keeps answering with the
    // bytes it was first saved with.
    sim::NandGeometry g = geometry;
    g.identity = d.identity;
    // Block numbers from the description are checked before the device is built from them and
    // before any is used to load a block.
    for (uint32_t b : d.factory_bad)
        if (b >= g.blocks)
            throw UsageError(Field(where, "factory_bad_blocks") + ": block " + std::to_string(b) +
                             " outside the device");
    if (d.blocks)
        for (const auto& [b, sb] : *d.blocks) {
            if (b >= g.blocks)
                throw UsageError(Field(where, "blocks") + ": block " + std::to_string(b) + " outside the device (" +
                                 std::to_string(g.blocks) + " blocks)");
            // Zero pages is refused because a block without data is not listed at all. The upper
            // limit keeps the padding in load from ever cutting a file short.
            if (sb.pages == 0 || sb.pages > g.pagesPerBlock)
                throw UsageError(Field(where, "blocks[].pages") + ": " + std::to_string(sb.pages) + " pages for block " +
                                 std::to_string(b) + ", a block has " + std::to_string(g.pagesPerBlock));
        }

    auto dev = std::make_unique<sim::NandDevice>(g, d.factory_bad);
    const size_t pageBytes = g.PageBytes();
    const size_t blockBytes = pageBytes * g.pagesPerBlock;
    const fs::path bdir = sdir / "blocks";
    const std::string torn = " (a save that did not finish leaves such a store; it is not used)";

    // The block files there. One that device.json does not list is no part
    // of the device (a save cut short wrote it before device.json, or had
    // not yet removed it after); one with another name or outside the device
    // is a foreign store's.
    std::set<uint32_t> present;
    if (fs::exists(bdir, ec)) {
        for (const fs::directory_entry& e : fs::directory_iterator(bdir, ec)) {
            const std::string name = e.path().filename().string();
            // Temporary files and files with another extension are passed over before the name is
            // checked; any other name has to parse as a block number.
            if (name.rfind(kTempPrefix, 0) == 0 || e.path().extension() != ".bin") continue;
            uint32_t block = 0;
            if (!BlockOfFileName(name, &block))
                throw UsageError("device store " + e.path().string() + ": not a block file name (NNNNN.bin)");
            if (block >= g.blocks)
                throw UsageError("device store " + e.path().string() + ": block " + std::to_string(block) +
                                 " outside the device (" + std::to_string(g.blocks) + " blocks)");
            present.insert(block);
        }
        // When the folder cannot be opened the loop runs zero times, and only ec tells that from a
        // folder without files.
        if (ec) throw UsageError("cannot list device store " + bdir.string() + ": " + ec.message());
    }

    StoreState st;
    st.exists = true;
    st.format = d.format;
    // The save rewrites device.json only when its new text differs from this.
    st.text.assign(text.begin(), text.end());
    // One buffer for every block file, so that none is cleared before it is read.
    std::vector<uint8_t> buffer;
    auto load = [&](uint32_t block, std::vector<uint8_t>& bytes) {
        // Fills the pages the file does not hold with 0xFF, the erased state. With 64 pages of
        // 2112 bytes, a file of 3 pages grows from 6336 to 135168 bytes. The vector's memory then
        // goes back to buffer for the next file, so bytes must not be used after load.
        bytes.resize(blockBytes, 0xFF);
        dev->LoadRawBlock(block, bytes);
        buffer = std::move(bytes);
    };
    if (!d.blocks) {
        // Every file present is a whole block; one all 0xFF is an erased block.
        st.files = present;
        for (uint32_t block : present) {
            const fs::path p = bdir / BlockFileName(block);
            std::vector<uint8_t> bytes = ReadRegularFile(p.string(), "device store", blockBytes, blockBytes, &buffer);
            // The entry describes the file as it is on disk, a whole block with blank pages
            // included, and the sum is taken before load gives the bytes away.
            if (!AllErased(bytes)) st.listing[block] = {g.pagesPerBlock, Checksum(bytes.data(), bytes.size())};
            load(block, bytes);
        }
    } else {
        const bool fnv = d.format == kFormatFnv;
        for (const auto& [block, sb] : *d.blocks) {
            const fs::path p = bdir / BlockFileName(block);
            // A missing file is refused rather than loaded as an erased block, which would
            // silently lose its data.
            if (!present.count(block))
                throw UsageError("device store " + p.string() + ", listed in " + desc.string() + ", is missing" + torn);
            std::vector<uint8_t> bytes;
            try {
                bytes =
                    ReadRegularFile(p.string(), "device store", uint64_t(sb.pages) * pageBytes, blockBytes, &buffer);
            } catch (const UsageError& e) {
                throw UsageError(std::string(e.what()) + " (" + std::to_string(sb.pages) + " pages, as " +
                                 desc.string() + " lists)" + torn);
            }
            // The current format's sum is computed even for a format 2 store, whose own FNV sum is
            // used only for the comparison. The listing below then holds current sums, so a save
            // can compare blocks without rewriting unchanged ones.
            const uint64_t sum = Checksum(bytes.data(), bytes.size());
            if ((fnv ? ChecksumFnv(bytes.data(), bytes.size()) : sum) != sb.checksum)
                throw UsageError("device store " + p.string() + " does not match its checksum in " + desc.string() +
                                 torn);
            // Only listed files are recorded, so a save does not remove a file that was no part of
            // the device.
            st.files.insert(block);
            st.listing[block] = {sb.pages, sum};
            load(block, bytes);
        }
        // A listed file that holds only 0xFF (written by hand) is an erased
        // block, the same as no file.
        const std::vector<uint32_t> data = dev->BlocksWithData();
        // The binary search relies on BlocksWithData being in ascending order. Dropped blocks stay
        // in st.files, which lets the next save delete their files.
        for (auto it = st.listing.begin(); it != st.listing.end();)
            it = std::binary_search(data.begin(), data.end(), it->first) ? std::next(it) : st.listing.erase(it);
    }
    // Filled only after every check has passed; when the load throws, the caller's state is left
    // as it was.
    if (state) *state = std::move(st);
    return dev;
}

}  // namespace progsim
