// Saving a device to the store: only what changed, each file replaced whole,
// device.json after the block files, the files of erased blocks last; a new
// device's folder made whole under a temporary name.
#include <cerrno>
#include <cstring>

#include "device_store.h"
#include "device_store_format.h"
#include "file_io.h"
#include "options.h"

namespace progsim {

using nlohmann::json;
using namespace store;

namespace {

std::string Hex2(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFFu);
    return s;
}

// A directory made when missing, its parent never.
void MakeDirectory(const fs::path& p) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return;
    if (!fs::create_directory(p, ec) && ec)
        throw UsageError("cannot create device store " + p.string() + ": " + ec.message());
}

std::string DescriptionText(unsigned socket, const sim::NandDevice& device, const StoreListing& listing) {
    const sim::NandGeometry& g = device.Geometry();
    json j;
    j["format"] = kFormat;
    j["socket"] = socket;
    j["geometry"] = {{"blocks", g.blocks},         {"pages_per_block", g.pagesPerBlock},
                     {"main_words", g.mainWords},  {"spare_words", g.spareWords},
                     {"bus_width", g.busWidth},    {"dies", g.dies},
                     {"page_bytes", g.PageBytes()}};
    json id = json::array();
    for (uint8_t b : g.identity) id.push_back(Hex2(b));
    j["identity"] = id;
    j["factory_bad_blocks"] = device.FactoryBadBlocks();
    json blocks = json::array();
    for (const auto& [b, sb] : listing)
        blocks.push_back({{"block", b}, {"pages", sb.pages}, {"checksum", ChecksumText(sb.checksum)}});
    j["blocks"] = blocks;
    return j.dump(2) + "\n";
}

// What the store holds of the socket now, for a save that no load came
// before: the device as a load would find it, or, for a description that
// does not load (damaged, another geometry), a store whose device.json is
// replaced and whose block files are all written anew, none removed.
StoreState ReadState(const std::string& dir, unsigned socket, const sim::NandGeometry& g) {
    StoreState st;
    if (!HoldsDevice(SocketDir(dir, socket), socket)) return st;
    try {
        LoadStoredDevice(dir, socket, g, &st);
    } catch (const UsageError&) {
        st = StoreState();
        st.exists = true;
    }
    return st;
}

// A device the store has none of: written into a folder of a temporary name,
// renamed to socketN once whole (over an empty folder only).
void SaveNew(const std::string& dir, unsigned socket, const sim::NandDevice& device) {
    MakeDirectory(fs::path(dir));
    const fs::path temp = MakeTempDirectory(dir, "socket" + std::to_string(socket), "the device store");
    try {
        MakeDirectory(temp / "blocks");
        StoreListing listing;
        std::vector<uint8_t> bytes;
        for (uint32_t b : device.BlocksWithData()) {
            listing[b] = StoredEntry(device, b, bytes);
            ReplaceFile((temp / "blocks" / BlockFileName(b)).string(), bytes.data(), bytes.size(), "device store");
        }
        const std::string text = DescriptionText(socket, device, listing);
        ReplaceFile((temp / "device.json").string(), text.data(), text.size(), "device store");
        RenameDirectory(temp.string(), SocketDir(dir, socket).string(), "device store");
    } catch (...) {
        std::error_code ec;
        fs::remove_all(temp, ec);  // this save's own, and not whole
        throw;
    }
}

}  // namespace

void SaveStoredDevice(const std::string& dir, unsigned socket, const sim::NandDevice& device,
                      const StoreState* before, const std::vector<bool>* changed) {
    const StoreState st = before ? *before : ReadState(dir, socket, device.Geometry());
    if (!st.exists) {
        SaveNew(dir, socket, device);
        return;
    }
    const fs::path sdir = SocketDir(dir, socket);
    const fs::path bdir = sdir / "blocks";
    const fs::path desc = sdir / "device.json";
    MakeDirectory(bdir);

    // A store of format 1 has no checksums to tell a block file written
    // since: before the first one is, device.json describes the device as
    // loaded in the current format.
    bool described = st.format != kFormatWithoutList;
    StoreListing listing;
    std::vector<uint8_t> bytes;
    for (uint32_t b : device.BlocksWithData()) {
        const auto old = st.listing.find(b);
        if (changed && b < changed->size() && !(*changed)[b] && old != st.listing.end()) {
            listing[b] = old->second;  // its file holds it, checked at the load
            continue;
        }
        const StoredBlock sb = StoredEntry(device, b, bytes);
        listing[b] = sb;
        if (old != st.listing.end() && old->second == sb) continue;
        if (!described) {
            const std::string text = DescriptionText(socket, device, st.listing);
            ReplaceFile(desc.string(), text.data(), text.size(), "device store");
            described = true;
        }
        ReplaceFile((bdir / BlockFileName(b)).string(), bytes.data(), bytes.size(), "device store");
    }

    const std::string text = DescriptionText(socket, device, listing);
    if (text != st.text) ReplaceFile(desc.string(), text.data(), text.size(), "device store");
    // Only now that device.json no longer lists them: the files of the
    // device's blocks erased since.
    for (uint32_t b : st.files)
        if (!listing.count(b)) RemoveFile((bdir / BlockFileName(b)).string(), "device store");
}

}  // namespace progsim
