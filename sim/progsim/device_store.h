// The device store: the simulated devices of a job kept on disk between
// runs, in a form ordinary tools can read.
//
//   DIR/socketN/device.json        geometry, identity bytes, factory bad blocks
//   DIR/socketN/blocks/NNNNN.bin   raw contents of every block that holds a
//                                  non-erased byte: its pages one after the
//                                  other, each main then spare bytes
//
// N is the user's socket number (1 to 4), NNNNN the physical block number in
// five digits. A block without a file is erased.
#pragma once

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

// Writes the device of user socket `socket`; block files of blocks that are
// erased now are removed. Throws UsageError when a file cannot be written.
void SaveStoredDevice(const std::string& dir, unsigned socket, const sim::NandDevice& device);

// "8192 blocks x 64 pages x 2112 bytes"
std::string DescribeGeometry(const sim::NandGeometry& g);

}  // namespace progsim
