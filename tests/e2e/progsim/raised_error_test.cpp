// A job whose program raises an error ends as a user sees it on every FPGA:
// the error is the only one, every socket fails with it, and the power-down
// after it runs cleanly (no simulator fault, no host fault, no device
// violation). The Quickwave road does not look at the image's marks (the
// module warns so at initialisation): there the mark reaches the devices.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/progsim/progsim_test_util.h"

namespace {

using namespace progsimtest;

// The small part of the test hook: 8 pages of 2048 + 64 bytes per block.
constexpr size_t kPageBytes = 2112;
constexpr size_t kPages = 8;

// 16 blocks of distinct bytes with erased mark words, except block 5 page 0
// whose mark word (spare word 0) says bad.
std::vector<uint8_t> MarkedImage() {
    std::vector<uint8_t> v(16 * kPages * kPageBytes);
    uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    for (size_t p = 0; p < v.size() / kPageBytes; ++p) v[p * kPageBytes + 2048] = v[p * kPageBytes + 2049] = 0xFF;
    const size_t mark = 5 * kPages * kPageBytes + 2048;
    v[mark] = v[mark + 1] = 0x00;
    return v;
}

TEST(ProgsimRaisedError, AnImageMarkFailsEverySocketAndThePowerDownIsClean) {
    ScratchDir dir;
    WriteBytes(dir / "img.bin", MarkedImage());
    const std::vector<std::vector<std::string>> roads = {
        {"--fpga", "standard"},
        {"--fpga", "accelerated"},
        {"--fpga", "quickwave", "--feature", "Disable Quickwave=1"},
    };
    for (const std::vector<std::string>& road : roads) {
        SCOPED_TRACE(road[1]);
        std::vector<std::string> args = road;
        args.insert(args.end(), {"--image", dir / "img.bin", "--report", dir / "r.json", "erase", "program"});
        const InProcess p = RunInProcess(Small(args));
        EXPECT_EQ(p.status, 2) << p.out << p.err;
        const std::vector<std::string> lines = Tail(p.out, 4);
        ASSERT_EQ(lines.size(), 4u) << p.out;
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_EQ(lines[n - 1], "Socket " + std::to_string(n) + ": FAIL program (error 553)");

        const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
        ASSERT_EQ(j["errors"].size(), 1u) << j["errors"].dump();
        EXPECT_EQ(j["errors"][0]["operation"], "program");
        EXPECT_EQ(j["errors"][0]["code"], 553);
        EXPECT_EQ(j["errors"][0]["simulator"], false);
        const nlohmann::json& last = j["operation_results"].back();
        EXPECT_EQ(last["operation"], "power-down");
        EXPECT_EQ(last["ok"], true) << last.dump();
        EXPECT_TRUE(j["host_faults"].empty()) << j["host_faults"].dump();
        EXPECT_TRUE(j["device_violations"].empty()) << j["device_violations"].dump();
    }
}

TEST(ProgsimRaisedError, TheQuickwaveRoadProgramsAnImageMarkAndThePowerDownFindsIt) {
    ScratchDir dir;
    WriteBytes(dir / "img.bin", MarkedImage());
    const InProcess p = RunInProcess(Small({"--fpga", "quickwave", "--image", dir / "img.bin", "--report",
                                            dir / "r.json", "erase", "program"}));
    EXPECT_EQ(p.status, 1) << p.out << p.err;
    EXPECT_NE(p.out.find("program     done, 8 windows, Quickwave road"), std::string::npos) << p.out;
    const std::vector<std::string> lines = Tail(p.out, 4);
    ASSERT_EQ(lines.size(), 4u) << p.out;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(lines[n - 1],
                  "Socket " + std::to_string(n) + ": FAIL power-down (bad-block information changed during the job)");
    const nlohmann::json j = nlohmann::json::parse(ReadText(dir / "r.json"));
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    EXPECT_TRUE(j["host_faults"].empty()) << j["host_faults"].dump();
    EXPECT_TRUE(j["device_violations"].empty()) << j["device_violations"].dump();
}

}  // namespace
