// The device store's on-disk form, shared by its load and save halves
// (device_store.cpp, device_store_save.cpp).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device_store.h"

namespace progsim::store {

namespace fs = std::filesystem;

// The current format: a block list checksummed with XXH64. The earlier
// ones are read as well: 2, the same list checksummed with FNV-1a; 1, no
// list (every block file a whole block, every one present a block).
constexpr const char* kFormat = "progsim device store 3";
constexpr const char* kFormatFnv = "progsim device store 2";
constexpr const char* kFormatWithoutList = "progsim device store 1";

fs::path SocketDir(const std::string& dir, unsigned socket);
// Whether the socket folder `sdir` holds a device (its device.json); false
// when there is no folder or an empty one. Refuses a folder that holds
// anything but no device.json: what it holds is no device a job can take,
// and none of it may be lost.
bool HoldsDevice(const fs::path& sdir, unsigned socket);
std::string BlockFileName(uint32_t block);  // "00012.bin"
// A block file's number, or false for a name that is not NNNNN.bin.
bool BlockOfFileName(const std::string& name, uint32_t* block);

// The current format's checksum: XXH64 (seed 0) over the bytes.
uint64_t Checksum(const uint8_t* bytes, size_t n);
// Format 2's: 64-bit FNV-1a over the bytes.
uint64_t ChecksumFnv(const uint8_t* bytes, size_t n);
std::string ChecksumText(uint64_t sum);  // 16 hex digits
// The bytes both checksums went over in this process so far: a job reads and
// checksums each block file once.
uint64_t ChecksummedBytes();

// The block's pages up to its last one that is not blank; empty for an
// erased block.
std::vector<uint8_t> StoredBytes(const sim::NandDevice& device, uint32_t block, uint32_t* pages);
// The block's entry in the listing (pages stored, checksum); `bytes` gets
// the stored bytes it was made from.
StoredBlock StoredEntry(const sim::NandDevice& device, uint32_t block, std::vector<uint8_t>& bytes);

// The fields of device.json, each checked for its type and range; throws
// UsageError naming the file (`where`) and the field.
struct Description {
    std::string format;
    sim::NandGeometry geometry;  // the fields the store keeps, over the caller's
    std::vector<uint8_t> identity;
    std::vector<uint32_t> factory_bad;
    std::optional<StoreListing> blocks;  // absent in the earlier format
};
Description ParseDescription(const nlohmann::json& j, const sim::NandGeometry& base, const std::string& where);

}  // namespace progsim::store
