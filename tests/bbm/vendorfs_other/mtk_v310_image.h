// A small image map file for the MTK V310 scheme (232), written into the
// bench's image, and readers for the pages the scheme hands out in sector
// format.
//
// Layout on a device of 4 pages per block (ppb), 2048 main bytes:
//   block 0      the header and the tables (the dummy block, never programmed)
//   block 1      boot image 0 (BRLYT in page 1)
//   block 2      boot image 1
//   blocks 3-5   code image 0 (CBR page 0, list page 2, space page 3), 4 reserved
//   blocks 6-7   code image 1 with a mapping table
//   blocks 8-12  file-system image: one region, header block 8, data 9-10,
//                reserve 11-12; map: reserve blocks 11 (group 0), 12 (group 1),
//                spares 20 (group 1), 21 (group 0), data 22, 23 (group 0)
// The control table lists physical blocks 0 to 19.
#pragma once

#include <cstdint>
#include <vector>

#include "support/bbm_bench.h"

namespace v310 {

struct ImageSpec {
    uint32_t featureSet = 0;
    uint16_t fdmVer = 0x0500;
    uint16_t blockKb = 0;  // 0: the device's
    uint8_t ioWidth = 0;   // 0: the device's
    struct Entry {
        uint32_t start, count, flags, reserved;
    };
    std::vector<Entry> boot = {{1, 1, 0, 0}, {2, 1, 0, 0}};
    std::vector<Entry> images = {{3, 3, 0, 4}, {6, 2, 0x01, 0}, {8, 5, 0x04, 0}};
    std::vector<uint32_t> ctrl = [] {
        std::vector<uint32_t> v;
        for (uint32_t b = 0; b < 20; ++b) v.push_back(b);
        return v;
    }();
    uint32_t ctrlOffset = 2040;  // spans pages 0 and 1 of block 0
    // Region header words 0..11 and the map.
    std::vector<uint32_t> region = {1, 2, 6, 2, 0, 2, 0, 10240, 0, 0, 0, 0};
    std::vector<uint32_t> map = {(11u << 8) | 0, (12u << 8) | 1, (20u << 8) | 1,
                                 (21u << 8) | 0, (22u << 8) | 0, (23u << 8) | 0};
};

inline bbmtest::Geometry Geo(uint8_t width) { return bbmtest::Geometry::Small(width, 2048, 32, 4, 4).WithImageBlocks(13); }

// Writes the described image into the bench and hands it to the host.
void WriteImage(bbmtest::SchemeBench& bench, const ImageSpec& spec);

// Byte o of the main area of a page in sector format.
uint8_t MainByte(const std::vector<uint8_t>& page, uint32_t o);
// Spare byte o (0..) of a page in sector format.
uint8_t SpareByte(const std::vector<uint8_t>& page, uint32_t o);
// A 32-bit field at main offset o as the scheme writes it for the width.
uint32_t Field(const std::vector<uint8_t>& page, uint32_t o, uint8_t width);
// The image page in sector format (what an unchanged page looks like).
std::vector<uint8_t> SectorFormat(const std::vector<uint8_t>& image_page, uint32_t main_bytes);
// The page with every sector's BCH recomputed (width 16: bytes of each word
// exchanged around the code).
std::vector<uint8_t> WithEcc(std::vector<uint8_t> page, uint8_t width);

}  // namespace v310
