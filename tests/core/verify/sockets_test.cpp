// Verify on several sockets: a failing socket leaves the others' results
// alone, the host's refusal and its stop end the operation, sockets that
// stay busy, the blocks the host leaves out, verify skipped after a
// verifying program.
#include <gtest/gtest.h>

#include "core/verify/verify_fixture.h"

namespace verifytest {
namespace {

class VerifySockets : public VerifyTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Sequencer() const { return GetParam(); }
    void Start(const std::vector<Feature>& features = {}) {
        ASSERT_NO_FATAL_FAILURE(Ready(Sequencer(), int(VerifyScheme::kNumber), features));
        ASSERT_NO_FATAL_FAILURE(PowerUpScheme());
        LayOut();
    }
    // One stored byte of socket s changed (not a read disturbance).
    void Corrupt(int s, uint32_t block, uint32_t page, uint32_t byte) {
        std::vector<uint8_t> p = device(s).RawPage(block, page);
        p[byte] = uint8_t(p[byte] ^ 0x5A);
        device(s).WriteRawPage(block, page, p);
    }
};

TEST_P(VerifySockets, AMismatchOnOneSocketFailsOnlyThatSocket) {
    Start();
    Corrupt(2, 4, 5, 100);
    const sim::WindowRun run = VerifyWindows();
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.stopped);
    ASSERT_EQ(host().DutErrors().size(), 1u) << Reports();
    const sim::DutError e = host().DutErrors()[0];
    EXPECT_EQ(e.code, 5u);
    EXPECT_EQ(e.mask, 0x4);
    EXPECT_EQ(e.detail, 0x4005u);
    EXPECT_EQ(host().FailedSocketMask(), 0x4);

    // The others still verify clean and read back their devices.
    host().ClearRecords();
    EXPECT_EQ(VerifyWindows().result, 0);
    EXPECT_EQ(Reports(), "none");
    for (int s : {0, 1, 3}) {
        SCOPED_TRACE(::testing::Message() << "read socket " << s);
        std::vector<uint8_t> out;
        EXPECT_EQ(ReadWindows(s, out).result, 0);
        out.resize(size_t(8) * dev.BlockBytes());
        std::vector<uint8_t> want(image.begin(), image.begin() + long(out.size()));
        EXPECT_EQ(bbmtest::HexDiff(out, want), "");
    }
    EXPECT_EQ(Faults(), "");
}

TEST_P(VerifySockets, TheHostRefusingAFailureEndsTheVerifyWith11) {
    Start();
    Corrupt(0, 1, 2, 7);
    Corrupt(1, 6, 0, 7);
    host().RefuseDutErrors(1);
    const sim::WindowRun run = VerifyWindows();
    EXPECT_EQ(run.result, 11);
    EXPECT_TRUE(run.stopped);
    ASSERT_EQ(host().DutErrors().size(), 1u) << Reports();
    EXPECT_EQ(host().DutErrors()[0].detail, 0x1002u);
    EXPECT_FALSE(host().DutErrors()[0].accepted);
}

TEST_P(VerifySockets, TheHostsStopEndsTheVerifyWith1) {
    Start();
    host().RaiseSysEvtAfter(2);
    EXPECT_EQ(VerifyWindows().result, 1);
}

TEST_P(VerifySockets, ASocketThatStaysBusyIsReportedAsARead) {
    Start();
    device(1).SetNeverReady(true);
    const sim::WindowRun run = VerifyWindows();
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(host().DutErrors().size(), 1u) << Reports();
    EXPECT_EQ(host().DutErrors()[0].code, uint32_t(AlgorithmTypes::READ));
    EXPECT_EQ(host().DutErrors()[0].mask, 0x2);
    EXPECT_EQ(host().FailedSocketMask(), 0x2);
}

TEST_P(VerifySockets, RefusingABusySocketEndsTheVerify) {
    Start();
    device(1).SetNeverReady(true);
    host().RefuseDutErrors(1);
    // The sequencer road resets the devices first (6); the standard road
    // finds the socket busy at its first page read (2).
    EXPECT_EQ(VerifyWindows().result, Sequencer() ? 6 : 2);
}

TEST_P(VerifySockets, BlocksTheHostLeavesOutAreNotVerified) {
    Start();
    Corrupt(3, 4, 1, 9);
    host().SetBlockUsageFlag(1, 4, false);
    EXPECT_EQ(VerifyWindows().result, 0);
    EXPECT_EQ(Reports(), "none");
}

TEST_P(VerifySockets, VerifyClearsItsBitOfTheOperationState) {
    Start();
    nand->m_OpState = 0xFF;
    EXPECT_EQ(VerifyWindows(8, 8).result, 0);
    EXPECT_EQ(nand->m_OpState, 0xFD);
}

TEST_P(VerifySockets, AVerifyingProgramMakesTheSequencerSkipTheVerify) {
    Start({{"Verify After Programming", 1}});
    Corrupt(0, 2, 2, 2);
    sim::ImageWindows w(dev.BlockBytes(), 8);
    host().SetOpMode(10);
    const sim::WindowRun run =
        w.Deliver(image, 8, [&](ImagePageInfo& info) { return Run([&] { return nand->Verify(info); }); });
    EXPECT_EQ(run.result, 0);
    // Only the standard road has to compare on its own.
    EXPECT_EQ(host().DutErrors().size(), Sequencer() ? 0u : 1u) << Reports();
}

// One road after the other, so that each road's tests share the initialised algorithm.
INSTANTIATE_TEST_SUITE_P(Standard, VerifySockets, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Sequencer, VerifySockets, ::testing::Values(true));

}  // namespace
}  // namespace verifytest
