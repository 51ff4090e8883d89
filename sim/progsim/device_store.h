// The device store: the simulated devices of a job kept on disk between
// runs, in a form ordinary tools can read.
//
//   DIR/socketN/device.json        format, geometry, identity bytes, factory
//                                  bad blocks, and the list of block files
//                                  with their page counts and checksums
//   DIR/socketN/blocks/NNNNN.bin   raw contents of a block that holds a
//                                  non-erased byte: its pages one after the
//                                  other, each main then spare bytes, up to
//                                  at least the last page that is not blank
//                                  (the pages after those it holds are blank)
//
// N is the user's socket number (1 to 4), NNNNN the physical block number in
// five digits. A block that device.json does not list is erased; a file of
// such a block is no part of the device (what a save cut short leaves) and
// is left alone. A save writes each file under a temporary name of its own
// and renames it over the old one: the block files first, device.json next,
// and only then removes the files of blocks erased since. A device saved for
// the first time is written into a temporary folder that is renamed to
// socketN once it is whole. So a save cut short leaves each device as it
// was, as it is now, or with a listed block file that no longer matches
// device.json, and such a store is refused. A socket folder without
// device.json that holds anything is refused too, never taken for a new
// device. Stores of the earlier formats are read as well (see
// device_store_format.h); one of format 1 is described in the current
// format before any of its block files is touched.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nand/nand_device.h"

namespace progsim {

// What a store lists for a block with data: the pages its file holds and
// the checksum of those bytes (the current format's).
struct StoredBlock {
    uint32_t pages = 0;
    uint64_t checksum = 0;
    bool operator==(const StoredBlock& o) const { return pages == o.pages && checksum == o.checksum; }
    bool operator!=(const StoredBlock& o) const { return !(*this == o); }
};
using StoreListing = std::map<uint32_t, StoredBlock>;

// What a socket's store held when its device was loaded, as a save needs
// it: nothing when there was no device.json.
struct StoreState {
    bool exists = false;
    std::string format;
    std::string text;          // device.json as it was
    StoreListing listing;      // each block file checked, its checksum the current format's
    std::set<uint32_t> files;  // the block files that made up the device
};

// The store's device of user socket `socket`, or null when the store has
// none (no DIR/socketN, or an empty one). The device's geometry must agree
// with `geometry` in size and layout; its identity bytes come from the
// store. Each block file is read and checksummed once. `state`, when given,
// gets what the store held. Throws UsageError for a malformed, torn or
// foreign store (another geometry, a block file of the wrong size or
// checksum or outside the device, a socket folder without device.json that
// holds anything).
std::unique_ptr<sim::NandDevice> LoadStoredDevice(const std::string& dir, unsigned socket,
                                                  const sim::NandGeometry& geometry, StoreState* state = nullptr);

// Writes the device of user socket `socket` over what the store holds:
// `before` as its load found it (read from the store now when null), and
// `changed` the blocks the job may have changed since (every block when
// null), so that a block neither changed nor new is neither read nor
// checksummed again. Only the block files whose contents differ from the
// listing are written; device.json when its text changed; then the files of
// blocks erased now are removed. DIR itself is created when missing, its
// parent never. Throws UsageError when a file cannot be written or the
// socket folder holds files but no device.json.
void SaveStoredDevice(const std::string& dir, unsigned socket, const sim::NandDevice& device,
                      const StoreState* before = nullptr, const std::vector<bool>* changed = nullptr);
// The listing of the device's blocks with data, as a save would write it.
StoreListing ListingOf(const sim::NandDevice& device);

// "8192 blocks x 64 pages x 2112 bytes"
std::string DescribeGeometry(const sim::NandGeometry& g);

}  // namespace progsim
