// Whole jobs with scheme settings at the edges of what the schemes take: a
// bad-block allowance far above what one table page lists, none at all, a
// reserve area moved inside itself, a partition that ends at the device
// size. Each job passes and leaves the devices as the scheme lays them out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "e2e/progsim/progsim_test_util.h"

namespace {

using namespace progsimtest;

constexpr uint32_t kPageBytes = 2112;  // the built-in part: 1024 + 32 16-bit words
constexpr uint32_t kMainBytes = 2048;

// An image of `blocks` blocks whose main areas carry a pattern of block, page
// and offset and whose spare areas are erased (no bad-block marks).
std::vector<uint8_t> Image(uint32_t blocks, uint32_t pages) {
    std::vector<uint8_t> img;
    img.reserve(size_t(blocks) * pages * kPageBytes);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < pages; ++p)
            for (uint32_t i = 0; i < kPageBytes; ++i)
                img.push_back(i < kMainBytes ? uint8_t(b * 7 + p * 3 + i) : uint8_t(0xFF));
    return img;
}

std::vector<uint8_t> PageOf(const std::vector<uint8_t>& bytes, uint32_t page) {
    return std::vector<uint8_t>(bytes.begin() + long(page) * kPageBytes, bytes.begin() + long(page + 1) * kPageBytes);
}

std::vector<uint8_t> ImageBlock(const std::vector<uint8_t>& img, uint32_t block, uint32_t pages) {
    const size_t n = size_t(pages) * kPageBytes;
    return std::vector<uint8_t>(img.begin() + long(block * n), img.begin() + long((block + 1) * n));
}

std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> v;
    std::stringstream s(hex);
    for (std::string b; s >> b;) v.push_back(uint8_t(std::stoul(b, nullptr, 16)));
    return v;
}

// What the devices held at the end of the job, by user socket.
struct Devices {
    std::map<unsigned, std::map<uint32_t, std::vector<uint8_t>>> blocks;
};

progsim::JobHooks Capture(Devices& d) {
    progsim::JobHooks h;
    h.inspect = [&d](sim::NandDevice* const dev[4]) {
        for (unsigned n = 1; n <= 4; ++n)
            for (uint32_t b : dev[4 - n]->BlocksWithData()) d.blocks[n][b] = dev[4 - n]->RawBlock(b);
    };
    return h;
}

struct Job {
    ScratchDir dir;  // the image and the report
    InProcess p;
    Devices d;
    nlohmann::json report;
};

// Runs erase, program and verify and expects every socket to pass without a
// host fault or a device violation.
void RunPassingJob(const std::vector<uint8_t>& image, std::vector<std::string> args, Job& job) {
    const ScratchDir& dir = job.dir;
    WriteBytes(dir / "image.bin", image);
    args.insert(args.end(), {"--image", dir / "image.bin", "--report", dir / "r.json", "erase", "program", "verify"});
    job.p = RunInProcess(args, Capture(job.d));
    ASSERT_EQ(job.p.status, 0) << job.p.out << job.p.err;
    EXPECT_EQ(Tail(job.p.out, 4), (std::vector<std::string>{"Socket 1: PASS", "Socket 2: PASS", "Socket 3: PASS",
                                                            "Socket 4: PASS"}));
    job.report = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_EQ(job.report["host_faults"], nlohmann::json::array());
    EXPECT_TRUE(job.report["device_violations"].empty()) << job.report["device_violations"].dump();
}

// Expects the image's block `logical` on block `phys` of what a socket held.
void ExpectImageBlockOn(const std::map<uint32_t, std::vector<uint8_t>>& held, const std::vector<uint8_t>& image,
                        uint32_t logical, uint32_t phys, uint32_t pages) {
    ASSERT_TRUE(held.count(phys)) << "image block " << logical << " on block " << phys;
    EXPECT_EQ(FirstDifference(held.at(phys), ImageBlock(image, logical, pages)), "")
        << "image block " << logical << " on block " << phys;
}

// The n-th good block (from 0) of a socket with these factory bad blocks.
uint32_t GoodBlock(uint32_t n, const std::set<uint32_t>& bad) {
    for (uint32_t b = 0;; ++b) {
        if (bad.count(b)) continue;
        if (n-- == 0) return b;
    }
}

TEST(SchemeSettingsJob, TechsonicTableBlockWithAnAllowanceAboveOnePageOfEntries) {
    // 1090 allowed bad blocks: a page lists 1046 at most, but each socket's
    // own list is short. 10 image blocks and the table block.
    struct Style {
        int scheme;
        const char* signature;
        const char* count_and_entries;  // socket 2's, from byte 16
    };
    const std::map<unsigned, std::set<uint32_t>> bad = {{1, {}}, {2, {7, 300}}, {3, {1}}, {4, {2, 3}}};
    const std::map<unsigned, uint32_t> counts = {{1, 1}, {2, 3}, {3, 2}, {4, 3}};
    for (const Style& st : {Style{53, "4E 41 4E 44 31 32 38 4D 4D 4F 44 45 34", "03 00 00 07 00 2C 01"},
                            Style{72, "4E 41 4E 44 30 30 32 47 4D 4F 44 45 35", "03 00 00 00 07 00 2C 01"}}) {
        SCOPED_TRACE("scheme " + std::to_string(st.scheme));
        const std::vector<uint8_t> image = Image(11, 2);
        Job job;
        RunPassingJob(image,
                      {"--geometry", "1100x2", "--scheme", std::to_string(st.scheme), "--feature",
                       "BB: max allowed=1090", "--bad", "2:7,300", "--bad", "3:1", "--bad", "4:2,3"},
                      job);
        if (HasFatalFailure()) return;
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE("socket " + std::to_string(n));
            const auto& held = job.d.blocks[n];
            ASSERT_TRUE(held.count(0)) << "the table block on the first good block";
            for (uint32_t page = 0; page < 2; ++page) {
                const std::vector<uint8_t> got = PageOf(held.at(0), page);
                std::vector<uint8_t> want = Hex(std::string(st.signature) + " 00 FF FF");
                want.push_back(uint8_t(counts.at(n)));
                EXPECT_EQ(FirstDifference(std::vector<uint8_t>(got.begin(), got.begin() + 17), want), "")
                    << "page " << page;
                if (n == 2) {
                    const std::vector<uint8_t> tail = Hex(st.count_and_entries);
                    const auto end = got.begin() + 16 + long(tail.size());
                    EXPECT_EQ(FirstDifference(std::vector<uint8_t>(got.begin() + 16, end), tail), "");
                    EXPECT_EQ(FirstDifference(std::vector<uint8_t>(end, got.end()),
                                              std::vector<uint8_t>(kPageBytes - 16 - tail.size(), 0xFF)),
                              "")
                        << "0xFF behind the entries, spare included";
                }
            }
            for (uint32_t l = 0; l < 10; ++l) ExpectImageBlockOn(held, image, l, GoodBlock(l + 1, bad.at(n)), 2);
        }
    }
}

TEST(SchemeSettingsJob, TechsonicWithoutAllowedBadBlocksStaysOnTheDevice) {
    // No allowed bad blocks on 16 blocks: the table block and 15 image blocks.
    for (int scheme : {53, 72}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        const std::vector<uint8_t> image = Image(16, 2);
        Job job;
        RunPassingJob(image,
                      {"--geometry", "16x2", "--scheme", std::to_string(scheme), "--feature", "BB: max allowed=0"},
                      job);
        if (HasFatalFailure()) return;
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE("socket " + std::to_string(n));
            const auto& held = job.d.blocks[n];
            ASSERT_EQ(held.size(), 16u) << "every block holds data";
            EXPECT_EQ(held.at(0)[16], 0x01) << "an empty table";
            for (uint32_t l = 0; l < 15; ++l) ExpectImageBlockOn(held, image, l, l + 1, 2);
        }
    }
}

TEST(SchemeSettingsJob, LexmarkReserveAreaMovedInsideItself) {
    // 2048 blocks, 40 reserved, next block 2044; socket 2 has bad blocks 5
    // and 2043, so block 5 goes to 2043, itself bad, and on to 2042.
    const std::vector<uint8_t> image = Image(6, 64);
    Job job;
    RunPassingJob(image,
                  {"--geometry", "2048x64", "--scheme", "222", "--feature", "Check BB Marker In DataFile=0",
                   "--feature", "Lex: Manufactory ID=0xEC", "--feature", "Lex: Device ID=0xDA", "--feature",
                   "Lex: Number of Reserved blocks=40", "--feature", "Lex: Next Block of Reserved Area=2044", "--bad",
                   "2:5,2043"},
                  job);
    if (HasFatalFailure()) return;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE("socket " + std::to_string(n));
        const auto& held = job.d.blocks[n];
        ASSERT_TRUE(held.count(0));
        const std::vector<uint8_t> table = PageOf(held.at(0), 63);
        const std::vector<uint8_t> entries(table.begin() + 1024, table.begin() + 1032);
        const std::vector<uint8_t> image_page = PageOf(ImageBlock(image, 0, 64), 63);
        EXPECT_EQ(FirstDifference(entries, n == 2 ? Hex("FB 07 05 00 FA 07 FB 07")
                                                  : std::vector<uint8_t>(image_page.begin() + 1024,
                                                                         image_page.begin() + 1032)),
                  "")
            << "the entries of block 0 page 63";
        ExpectImageBlockOn(held, image, 5, n == 2 ? 2042 : 5, 64);
        if (n == 2) {
            EXPECT_EQ(held.count(2043), 1u) << "the factory mark of 2043 stays";
        }
    }
}

TEST(SchemeSettingsJob, MonahansReserveAreaMovedInsideItself) {
    // 4 reserved blocks counted down from 63: socket 2's bad block 5 goes to
    // 61 (62 is bad too); the table lists 62 without a replacement.
    const std::vector<uint8_t> image = Image(10, 64);
    Job job;
    RunPassingJob(image,
                  {"--geometry", "64x64", "--scheme", "108", "--feature", "MON: Number of Reserved blocks=4",
                   "--feature", "MON: Next Block of Reserved Area=63", "--bad", "2:5,62"},
                  job);
    if (HasFatalFailure()) return;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE("socket " + std::to_string(n));
        const auto& held = job.d.blocks[n];
        ASSERT_TRUE(held.count(0));
        const std::vector<uint8_t> table = PageOf(held.at(0), 63);
        EXPECT_EQ(FirstDifference(std::vector<uint8_t>(table.begin(), table.begin() + 20),
                                  Hex(n == 2 ? "52 4E 00 02 00 05 00 3D 00 3E FF FF FF FF FF FF FF FF FF FF"
                                             : "52 4E 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF")),
                  "")
            << "the table of block 0 page 63";
        ExpectImageBlockOn(held, image, 5, n == 2 ? 61 : 5, 64);
    }
}

TEST(SchemeSettingsJob, MixedPartitionEndingAtTheDeviceSize) {
    // One style-0 partition from block 54 to End 64 on a 64-block device:
    // its ten data blocks 54..63 land on themselves; socket 2 leaves its bad
    // block 60 alone.
    const std::vector<uint8_t> image = Image(64, 2);
    Job job;
    RunPassingJob(image,
                  {"--geometry", "64x2", "--scheme", "156", "--feature", "QMP Partition 1 Start=54", "--feature",
                   "QMP Partition 1 End=64", "--feature", "QMP Partition 1 Length=10", "--feature",
                   "QMP Partition 1 Attribute=0xFFFF0000", "--bad", "2:60"},
                  job);
    if (HasFatalFailure()) return;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE("socket " + std::to_string(n));
        const auto& held = job.d.blocks[n];
        std::set<uint32_t> got;
        for (const auto& kv : held) got.insert(kv.first);
        std::set<uint32_t> want;
        for (uint32_t b = 54; b < 64; ++b) want.insert(b);
        EXPECT_EQ(got, want) << "blocks holding data";
        for (uint32_t b = 54; b < 64; ++b) {
            if (n == 2 && b == 60) continue;
            ExpectImageBlockOn(held, image, b, b, 2);
        }
    }
}

}  // namespace
