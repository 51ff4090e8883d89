// The options that shape the job's devices and image buffer, as users write
// them: the geometry of a smaller part, the buffer bound to the image.
#include <gtest/gtest.h>

#include "e2e/progsim/parse_util.h"
#include "options.h"

namespace {

using progsimtest::Parse;
using progsimtest::Parsed;

TEST(DeviceOptions, GeometryTakesDecimalBlocksAndPagesAboveZero) {
    struct Row {
        const char* text;
        bool ok;
        uint32_t blocks, pages;
    };
    // Zero pages stands for a count that was not given, as "64" shows, so a written zero as in
    // "16x0" has to be refused rather than stored. 99999999999 does not fit the 32-bit fields,
    // whose largest value is 4294967295.
    const Row rows[] = {
        {"16x4", true, 16, 4},    {"64", true, 64, 0},      {"8192x64", true, 8192, 64},
        {"0", false, 0, 0},       {"0x10", false, 0, 0},    {"16x0", false, 0, 0},
        {"16x", false, 0, 0},     {"x4", false, 0, 0},      {"-16", false, 0, 0},
        {"16x4x2", false, 0, 0},  {"0x20x4", false, 0, 0},  {"99999999999", false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const Parsed p = Parse({"--geometry", r.text});
        // A refused text comes back with a status set; an accepted one leaves it empty, and only
        // then are the option fields compared.
        if (!r.ok) {
            ASSERT_TRUE(p.status);
            EXPECT_EQ(*p.status, 2);
            EXPECT_NE(p.err.find("--geometry"), std::string::npos) << p.err;
            continue;
        }
        ASSERT_FALSE(p.status) << p.err;
        EXPECT_EQ(p.o.geometry_blocks, r.blocks);
        EXPECT_EQ(p.o.geometry_pages, r.pages);
    }
}

TEST(DeviceOptions, TheHelpDocumentsThem) {
    const Parsed h = Parse({"--help"});
    for (const char* name : {"--geometry", "BLOCKS[xPAGES]", "--image-blocks-only"})
        EXPECT_NE(h.out.find(name), std::string::npos) << name;
    EXPECT_FALSE(Parse({}).o.image_blocks_only) << "a device-sized buffer by default";
    EXPECT_TRUE(Parse({"--image-blocks-only"}).o.image_blocks_only);
}

}  // namespace
