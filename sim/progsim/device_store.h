// The device store: the simulated devices of a job kept on disk between
// runs, in a form ordinary tools can read.
//
//   DIR/socketN/device.json        format, geometry, identity bytes, factory
//                                  bad blocks, and the list of block files
//                                  with their page counts and checksums
//   DIR/socketN/blocks/NNNNN.bin   raw contents of a block that holds a
//                                  non-erased byte: its pages one after the
//                                  other, each main then spare bytes, up to
//                                  the last page that is not blank (the
//                                  pages after it are blank)
//
// N is the user's socket number (1 to 4), NNNNN the physical block number in
// five digits. A block without a file is erased. A store is written file by
// file, each under a temporary name renamed over the old one, device.json
// last: a save cut short leaves block files that do not match device.json,
// and such a store is refused. Stores of the earlier format (no block list,
// every block file a whole block) are read as well.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "nand/nand_device.h"

namespace progsim {

// The store's device of user socket `socket`, or null when the store has
// none (no DIR/socketN/device.json). The device's geometry must agree with
// `geometry` in size and layout; its identity bytes come from the store.
// Throws UsageError for a malformed or foreign store (another geometry, a
// block file of the wrong size or outside the device).
std::unique_ptr<sim::NandDevice> LoadStoredDevice(const std::string& dir, unsigned socket,
                                                  const sim::NandGeometry& geometry);

// Writes the device of user socket `socket`: only the block files whose
// contents differ from what the store lists, then removes those of blocks
// erased now, then device.json (when its text changed). DIR itself is
// created when missing, its parent never. Throws UsageError when a file
// cannot be written.
void SaveStoredDevice(const std::string& dir, unsigned socket, const sim::NandDevice& device);

// What a store lists for a block with data: the pages its file holds and
// the checksum of those bytes.
struct StoredBlock {
    uint32_t pages = 0;
    uint64_t checksum = 0;
    bool operator==(const StoredBlock& o) const { return pages == o.pages && checksum == o.checksum; }
};
using StoreListing = std::map<uint32_t, StoredBlock>;
// The listing of the device's blocks with data, as a save would write it.
StoreListing ListingOf(const sim::NandDevice& device);

// "8192 blocks x 64 pages x 2112 bytes"
std::string DescribeGeometry(const sim::NandGeometry& g);

}  // namespace progsim
