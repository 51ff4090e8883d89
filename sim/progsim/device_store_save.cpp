// Saving a device to the store: only what changed, each file replaced whole,
// device.json last.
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

// What the store lists now and the text of its device.json; nothing when
// there is no readable description of the current format.
struct OnDisk {
    std::string text;
    std::optional<StoreListing> blocks;
};

OnDisk ReadOnDisk(const fs::path& desc, const sim::NandGeometry& g) {
    OnDisk out;
    try {
        const std::vector<uint8_t> text = ReadRegularFile(desc.string(), "device store");
        out.text.assign(text.begin(), text.end());
        out.blocks = ParseDescription(json::parse(out.text), g, desc.string()).blocks;
    } catch (const std::exception&) {
        out.blocks.reset();  // missing, damaged or of the earlier format: everything is written
    }
    return out;
}

}  // namespace

void SaveStoredDevice(const std::string& dir, unsigned socket, const sim::NandDevice& device) {
    const sim::NandGeometry& g = device.Geometry();
    const fs::path sdir = SocketDir(dir, socket);
    const fs::path bdir = sdir / "blocks";
    const fs::path desc = sdir / "device.json";
    MakeDirectory(fs::path(dir));
    MakeDirectory(sdir);
    MakeDirectory(bdir);
    const OnDisk before = ReadOnDisk(desc, g);

    StoreListing listing;
    std::vector<uint8_t> bytes;
    for (uint32_t b : device.BlocksWithData()) {
        const StoredBlock sb = StoredEntry(device, b, bytes);
        listing[b] = sb;
        if (before.blocks) {
            auto it = before.blocks->find(b);
            if (it != before.blocks->end() && it->second == sb) continue;
        }
        ReplaceFile((bdir / BlockFileName(b)).string(), bytes.data(), bytes.size(), "device store");
    }

    // Files of blocks erased since, and what an earlier cut-short save left.
    std::error_code ec;
    std::vector<fs::path> gone;
    for (const fs::directory_entry& e : fs::directory_iterator(bdir, ec)) {
        const std::string name = e.path().filename().string();
        uint32_t block = 0;
        if (name.rfind(kTempPrefix, 0) == 0 || (BlockOfFileName(name, &block) && !listing.count(block)))
            gone.push_back(e.path());
    }
    if (ec) throw UsageError("cannot list device store " + bdir.string() + ": " + ec.message());
    for (const fs::path& p : gone) RemoveFile(p.string(), "device store");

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
    const std::string text = j.dump(2) + "\n";
    if (text != before.text) ReplaceFile(desc.string(), text.data(), text.size(), "device store");
    // What a save cut short while writing the description left.
    const fs::path stale = sdir / (std::string(kTempPrefix) + "device.json");
    if (fs::exists(stale, ec)) RemoveFile(stale.string(), "device store");
}

}  // namespace progsim
