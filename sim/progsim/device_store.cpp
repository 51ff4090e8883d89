#include "device_store.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "options.h"

namespace progsim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kFormat = "progsim device store 1";

fs::path SocketDir(const std::string& dir, unsigned socket) { return fs::path(dir) / ("socket" + std::to_string(socket)); }

std::string BlockFileName(uint32_t block) {
    char name[32];
    std::snprintf(name, sizeof name, "%05u.bin", unsigned(block));
    return name;
}

// A block file's number, or false for a name that is not NNNNN.bin.
bool BlockOfFileName(const std::string& name, uint32_t* block) {
    if (name.size() != 9 || name.compare(5, 4, ".bin") != 0) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < 5; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        v = v * 10 + uint32_t(name[i] - '0');
    }
    *block = v;
    return true;
}

std::string Hex2(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFFu);
    return s;
}

uint32_t NumberOf(const json& j, const std::string& what) {
    if (j.is_number_unsigned()) return j.get<uint32_t>();
    if (j.is_string()) return ParseNumber(j.get<std::string>(), what);
    throw UsageError(what + ": not a number");
}

}  // namespace

std::string DescribeGeometry(const sim::NandGeometry& g) {
    std::string s = std::to_string(g.blocks) + " blocks x " + std::to_string(g.pagesPerBlock) + " pages x " +
                    std::to_string(g.PageBytes()) + " bytes";
    if (g.busWidth != 16) s += ", " + std::to_string(g.busWidth) + "-bit bus";
    if (g.dies != 1) s += ", " + std::to_string(g.dies) + " dies";
    return s;
}

std::unique_ptr<sim::NandDevice> LoadStoredDevice(const std::string& dir, unsigned socket,
                                                  const sim::NandGeometry& geometry) {
    const fs::path sdir = SocketDir(dir, socket);
    const fs::path desc = sdir / "device.json";
    std::error_code ec;
    if (!fs::exists(desc, ec)) return nullptr;
    const std::string where = "device store " + desc.string();

    std::ifstream f(desc);
    if (!f) throw UsageError("cannot read " + where);
    json j;
    try {
        f >> j;
    } catch (const json::exception& e) {
        throw UsageError(where + ": not valid JSON (" + e.what() + ")");
    }

    sim::NandGeometry g = geometry;
    std::vector<uint32_t> bad;
    try {
        if (!j.is_object() || j.value("format", std::string()) != kFormat)
            throw UsageError(where + ": not a progsim device description (\"format\": \"" + kFormat + "\")");
        const json& jg = j.at("geometry");
        sim::NandGeometry stored = geometry;
        stored.blocks = NumberOf(jg.at("blocks"), where + " blocks");
        stored.pagesPerBlock = NumberOf(jg.at("pages_per_block"), where + " pages_per_block");
        stored.mainWords = NumberOf(jg.at("main_words"), where + " main_words");
        stored.spareWords = NumberOf(jg.at("spare_words"), where + " spare_words");
        stored.busWidth = NumberOf(jg.at("bus_width"), where + " bus_width");
        stored.dies = NumberOf(jg.at("dies"), where + " dies");
        if (stored.blocks != geometry.blocks || stored.pagesPerBlock != geometry.pagesPerBlock ||
            stored.mainWords != geometry.mainWords || stored.spareWords != geometry.spareWords ||
            stored.busWidth != geometry.busWidth || stored.dies != geometry.dies)
            throw UsageError(where + " holds a device of another geometry (" + DescribeGeometry(stored) +
                             "); this job's device has " + DescribeGeometry(geometry));
        std::vector<uint8_t> id;
        for (const json& b : j.at("identity")) {
            const uint32_t v = NumberOf(b, where + " identity");
            if (v > 0xFF) throw UsageError(where + ": identity byte " + std::to_string(v) + " is not a byte");
            id.push_back(uint8_t(v));
        }
        if (id.empty()) throw UsageError(where + ": no identity bytes");
        g.identity = id;
        for (const json& b : j.at("factory_bad_blocks")) {
            const uint32_t v = NumberOf(b, where + " factory_bad_blocks");
            if (v >= g.blocks)
                throw UsageError(where + ": factory bad block " + std::to_string(v) + " outside the device");
            bad.push_back(v);
        }
    } catch (const json::exception& e) {
        throw UsageError(where + ": " + e.what());
    }

    auto dev = std::make_unique<sim::NandDevice>(g, bad);
    const size_t blockBytes = size_t(g.PageBytes()) * g.pagesPerBlock;
    const fs::path bdir = sdir / "blocks";
    if (!fs::exists(bdir, ec)) return dev;
    for (const fs::directory_entry& e : fs::directory_iterator(bdir, ec)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".bin") continue;
        uint32_t block = 0;
        if (!BlockOfFileName(name, &block))
            throw UsageError("device store " + e.path().string() + ": not a block file name (NNNNN.bin)");
        if (block >= g.blocks)
            throw UsageError("device store " + e.path().string() + ": block " + std::to_string(block) +
                             " outside the device (" + std::to_string(g.blocks) + " blocks)");
        std::ifstream bf(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(bf)), std::istreambuf_iterator<char>());
        if (!bf.eof() && bf.fail()) throw UsageError("cannot read device store " + e.path().string());
        if (bytes.size() != blockBytes)
            throw UsageError("device store " + e.path().string() + ": " + std::to_string(bytes.size()) +
                             " bytes, a block of this device has " + std::to_string(blockBytes));
        dev->LoadRawBlock(block, bytes);
    }
    if (ec) throw UsageError("cannot list device store " + bdir.string() + ": " + ec.message());
    return dev;
}

void SaveStoredDevice(const std::string& dir, unsigned socket, const sim::NandDevice& device) {
    const sim::NandGeometry& g = device.Geometry();
    const fs::path sdir = SocketDir(dir, socket);
    const fs::path bdir = sdir / "blocks";
    std::error_code ec;
    fs::create_directories(bdir, ec);
    if (ec) throw UsageError("cannot create device store " + bdir.string() + ": " + ec.message());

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
    {
        std::ofstream f(sdir / "device.json");
        f << j.dump(2) << "\n";
        if (!f) throw UsageError("cannot write device store " + (sdir / "device.json").string());
    }

    const std::vector<uint32_t> with = device.BlocksWithData();
    const std::set<uint32_t> keep(with.begin(), with.end());
    for (const fs::directory_entry& e : fs::directory_iterator(bdir, ec)) {
        uint32_t block = 0;
        if (BlockOfFileName(e.path().filename().string(), &block) && !keep.count(block)) fs::remove(e.path(), ec);
    }
    for (uint32_t b : with) {
        const std::vector<uint8_t> bytes = device.RawBlock(b);
        const fs::path p = bdir / BlockFileName(b);
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!f) throw UsageError("cannot write device store " + p.string());
    }
}

}  // namespace progsim
