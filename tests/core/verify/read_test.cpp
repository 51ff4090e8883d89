// Read: each device back into the image through the scheme's translation,
// pages the scheme leaves out, the host's read phases, failures.
#include <gtest/gtest.h>

#include "core/verify/verify_fixture.h"

namespace verifytest {
namespace {

struct ReadCase {
    bool sequencer;
    unsigned width;
};

class ReadBack : public VerifyTest, public ::testing::WithParamInterface<ReadCase> {
protected:
    void Start() {
        dev.width = GetParam().width;
        ASSERT_NO_FATAL_FAILURE(Ready(GetParam().sequencer));
    }
    // The image as socket s holds it: its logical blocks, per-socket pages
    // in the socket's own variant.
    std::vector<uint8_t> Expected(int s, uint32_t blocks = 8) const {
        std::vector<uint8_t> out;
        for (uint32_t b = 0; b < blocks; ++b) {
            for (uint32_t p = 0; p < dev.pages; ++p) {
                const std::vector<uint8_t> page = ExpectedPage(s, b, p);
                out.insert(out.end(), page.begin(), page.end());
            }
        }
        return out;
    }
};

TEST_P(ReadBack, EachDeviceReadsBackThroughTheTranslation) {
    Start();
    const BadBlocks bad = {{{3}, {}, {1, 6}, {5, 7}}};
    ASSERT_NO_FATAL_FAILURE(PowerUpScheme(bad));
    LayOut();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        std::vector<uint8_t> out;
        const sim::WindowRun run = ReadWindows(s, out);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(bbmtest::HexDiff(out, Expected(s)), "");
    }
    EXPECT_EQ(Reports(), "none");
    EXPECT_TRUE(nand->m_bReadDone);
    EXPECT_EQ(Faults(), "");
}

TEST_P(ReadBack, PagesWithoutAReadBufferAreLeftAlone) {
    VerifyScheme::config.not_read = {{2, 3}, {5, 0}};
    Start();
    ASSERT_NO_FATAL_FAILURE(PowerUpScheme());
    LayOut();
    std::vector<uint8_t> want = Expected(1);
    for (const PageKey& k : VerifyScheme::config.not_read) {
        const size_t at = (size_t(k.first) * dev.pages + k.second) * dev.PageBytes();
        std::fill(want.begin() + long(at), want.begin() + long(at + dev.PageBytes()), 0xFF);
    }
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadWindows(1, out).result, 0);
    EXPECT_EQ(bbmtest::HexDiff(out, want), "");
}

TEST_P(ReadBack, EveryPageReadIsFramedByTheReadPhases) {
    VerifyScheme::config.not_read = {{0, 1}};
    Start();
    ASSERT_NO_FATAL_FAILURE(PowerUpScheme());
    LayOut(1);
    const int notified = VerifyScheme::image_notified;
    host().ClearRecords();
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadWindows(0, out, 1, 1).result, 0);
    std::vector<uint32_t> phases;
    for (const sim::HostCall& c : host().CallsOf("ReadPhaseSet")) phases.push_back(c.args.at(0));
    // Seven pages read, then the reset at the end.
    std::vector<uint32_t> want;
    for (int i = 0; i < 8; ++i) want.insert(want.end(), {1, 2});
    EXPECT_EQ(phases, want);
    EXPECT_EQ(VerifyScheme::image_notified, notified + 1);
}

TEST_P(ReadBack, ABusySocketIsReportedAndTheReadGoesOn) {
    Start();
    ASSERT_NO_FATAL_FAILURE(PowerUpScheme());
    LayOut();
    device(3).SetNeverReady(true);
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadWindows(0, out).result, 0);
    EXPECT_EQ(bbmtest::HexDiff(out, Expected(0)), "");
    ASSERT_EQ(host().DutErrors().size(), 1u) << Reports();
    EXPECT_EQ(host().DutErrors()[0].code, uint32_t(AlgorithmTypes::READ));
    EXPECT_EQ(host().DutErrors()[0].mask, 0x8);
}

TEST_P(ReadBack, RefusingABusySocketEndsTheReadWith12) {
    Start();
    ASSERT_NO_FATAL_FAILURE(PowerUpScheme());
    device(0).SetNeverReady(true);
    host().RefuseDutErrors(1);
    std::vector<uint8_t> out;
    const sim::WindowRun run = ReadWindows(0, out);
    EXPECT_EQ(run.result, 12);
    EXPECT_TRUE(run.stopped);
}

// One kind after the other, so that each kind's tests share the initialised
// algorithm. Reads are the processor's on every FPGA; the end-to-end tests
// read on the sequencer FPGA too.
INSTANTIATE_TEST_SUITE_P(Standard_x16, ReadBack, ::testing::Values(ReadCase{false, 16}));
INSTANTIATE_TEST_SUITE_P(Standard_x8, ReadBack, ::testing::Values(ReadCase{false, 8}));

}  // namespace
}  // namespace verifytest
