// The simulated host's sockets, socket failures, supplies, pins and the
// call-order log.
#include <gtest/gtest.h>

#include "host/sim_host.h"

namespace {

using sim::HostCall;
using sim::SimHost;

// SocketActiveGet for user numbers 1..4, as a socket-index mask.
uint8_t ActiveByQuery(SimHost& host) {
    uint8_t mask = 0;
    for (uint32_t n = 1; n <= 4; ++n)
        if (host.SocketActiveGet(n) == 1) mask |= uint8_t(1u << (4 - n));
    return mask;
}

TEST(SimHostSockets, AcceptedFailureTakesTheSocketsOfTheMaskOutOfTheJob) {
    struct Row {
        uint8_t job;
        uint8_t mask;
        uint8_t active_after;
    };
    const Row rows[] = {
        {0x0F, 0x01, 0x0E},  // index 0 = user socket 4
        {0x0F, 0x08, 0x07},  // index 3 = user socket 1
        {0x0F, 0x05, 0x0A},
        {0x03, 0x02, 0x01},
        {0x0F, 0x00, 0x0F},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "job 0x" << std::hex << unsigned(r.job) << " mask 0x" << unsigned(r.mask));
        SimHost host;
        host.SetActiveSockets(r.job);
        EXPECT_EQ(ActiveByQuery(host), r.job);
        EXPECT_EQ(host.DUTErrorSet(6, r.mask, 0x00401003u, 1), 1);
        EXPECT_EQ(ActiveByQuery(host), r.active_after);
        EXPECT_EQ(host.ActiveSocketMask(), r.active_after);
        EXPECT_EQ(host.EnabledSocketMask(), r.active_after);
        EXPECT_TRUE(host.Faults().empty());
    }
}

TEST(SimHostSockets, ScriptedRefusalsAnswerZeroAndFailNothing) {
    SimHost host;
    host.RefuseDutErrors(2);
    EXPECT_EQ(host.DUTErrorSet(6, 0x1, 0, 1), 0);
    EXPECT_EQ(host.DUTErrorSet(3, 0x2, 0x4242, 0), 0);
    EXPECT_EQ(host.ActiveSocketMask(), 0x0F);
    EXPECT_EQ(host.DUTErrorSet(5, 0x4, 7, 0), 1);
    EXPECT_EQ(host.ActiveSocketMask(), 0x0B);
    EXPECT_EQ(host.FailedSocketMask(), 0x04);

    const auto e = host.DutErrors();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_FALSE(e[0].accepted);
    EXPECT_EQ(e[1].code, 3u);
    EXPECT_EQ(e[1].mask, 0x2);
    EXPECT_EQ(e[1].detail, 0x4242u);
    EXPECT_EQ(e[1].flag, 0u);
    EXPECT_TRUE(e[2].accepted);
}

TEST(SimHostSockets, NoSuchSocketIsAFault) {
    SimHost host;
    EXPECT_EQ(host.SocketActiveGet(0), 0);
    EXPECT_EQ(host.SocketActiveGet(5), 0);
    EXPECT_EQ(host.DUTEnableSet(4, 0), 0);
    EXPECT_EQ(host.DUTEnableSet(7, 1), 0);  // modes are 1 (on) and 4 (off)
    EXPECT_EQ(host.DUTErrorSet(6, 0x10, 0, 1), 1);
    EXPECT_EQ(host.Faults().size(), 5u) << ::testing::PrintToString(host.Faults());
    EXPECT_EQ(host.ActiveSocketMask(), 0x0F);
}

TEST(SimHostSockets, EnableSwitchesSocketsOfTheJobOnlyAndTellsTheHook) {
    SimHost host;
    std::vector<uint8_t> seen;
    host.SetSocketHook([&](uint8_t m) {
        seen.push_back(m);
        (void)host.ActiveSocketMask();  // called outside the host's lock
    });
    EXPECT_EQ(host.DUTEnableSet(4, 1), 1);  // user 1 = index 3
    EXPECT_EQ(host.DUTEnableSet(4, 4), 1);  // user 4 = index 0
    EXPECT_EQ(host.EnabledSocketMask(), 0x06);
    EXPECT_EQ(host.ActiveSocketMask(), 0x0F) << "switched off is not out of the job";
    EXPECT_EQ(host.SocketActiveGet(1), 1);
    EXPECT_EQ(host.DUTEnableSet(1, 1), 1);
    EXPECT_EQ(host.EnabledSocketMask(), 0x0E);

    host.DUTErrorSet(6, 0x01, 0, 1);  // user 4, already off
    EXPECT_EQ(host.DUTEnableSet(1, 4), 0) << "a failed socket stays off";
    EXPECT_EQ(host.EnabledSocketMask(), 0x0E);
    host.DUTErrorSet(6, 0x02, 0, 1);
    EXPECT_EQ(host.EnabledSocketMask(), 0x0C);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x07, 0x06, 0x0E, 0x0C}));

    host.SetActiveSockets(0x05);
    EXPECT_EQ(host.EnabledSocketMask(), 0x05);
    EXPECT_EQ(host.FailedSocketMask(), 0x00);
    EXPECT_EQ(host.DUTEnableSet(1, 3), 0) << "index 1 is not in the job";
    EXPECT_EQ(seen.back(), 0x05);
}

TEST(SimHostLog, CallsAreLoggedInOrderWithTheirArguments) {
    SimHost host;
    host.SetPinAvailable(169, false);
    host.PowerSupply1Set(180, false);
    host.PowerSupply3Set(160, false);
    host.PowerSupply2Set(800, true);
    EXPECT_FALSE(host.PinAvailableCheck(169));
    EXPECT_TRUE(host.PinAvailableCheck(12));
    host.PinLevelSet(12, 1, 0, 0);
    host.PinModeSet(165, 1, 0);
    host.PinGroupSet(16, 166, 167, 165, 164);
    host.HWModeSet(0);
    host.ScanModeSet(0);
    host.ReadPhaseSet(2);
    host.DevicePowerStateSet(1);
    host.DUTEnableSet(4, 2);
    host.DUTErrorSet(6, 1, 0, 1);
    const std::vector<HostCall> want = {
        {"PowerSupply1Set", {180, 0}},
        {"PowerSupply3Set", {160, 0}},
        {"PowerSupply2Set", {800, 1}},
        {"PinAvailableCheck", {169}},
        {"PinAvailableCheck", {12}},
        {"PinLevelSet", {12, 1, 0, 0}},
        {"PinModeSet", {165, 1, 0}},
        {"PinGroupSet", {16, 166, 167, 165, 164}},
        {"HWModeSet", {0}},
        {"ScanModeSet", {0}},
        {"ReadPhaseSet", {2}},
        {"DevicePowerStateSet", {1}},
        {"DUTEnableSet", {4, 2}},
        {"DUTErrorSet", {6, 1, 0, 1}},
    };
    EXPECT_EQ(host.Calls(), want);
    EXPECT_EQ(host.CallsOf("PinAvailableCheck").size(), 2u);
    EXPECT_EQ(ToString(want[7]), "PinGroupSet(16, 166, 167, 165, 164)");

    EXPECT_EQ(host.PinLevel(12), 1u);
    EXPECT_EQ(host.PinMode(165), 1u);
    EXPECT_EQ(host.PinLevel(165), 0u);
    EXPECT_FALSE(host.PinLevel(179).has_value());
    EXPECT_EQ(host.ScanMode(), 0u);
    EXPECT_EQ(host.ReadPhase(), 2u);
    EXPECT_TRUE(host.DevicePowered());

    host.SetAllPinsAvailable(false);
    EXPECT_FALSE(host.PinAvailableCheck(12));
    host.ClearRecords();
    EXPECT_TRUE(host.Calls().empty());
}

TEST(SimHostLog, WithTheRecordOffCallsTakeEffectUnrecorded) {
    SimHost host;
    host.SetCallRecord(false);
    host.ReadPhaseSet(1);
    host.PinLevelSet(12, 1, 0, 0);
    host.DUTErrorSet(6, 1, 0, 1);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(host.ReadPhase(), 1u);
    EXPECT_EQ(host.PinLevel(12), 1u);
    EXPECT_EQ(host.DutErrors().size(), 1u) << "socket failures are kept";
    host.SetCallRecord(true);
    host.ReadPhaseSet(2);
    EXPECT_EQ(host.Calls(), (std::vector<HostCall>{{"ReadPhaseSet", {2}}}));
}

TEST(SimHostSupplies, LevelsTakeEffectWithTheNextCallWithFlagTrue) {
    SimHost host;
    host.PowerSupply1Set(180, false);
    host.PowerSupply3Set(160, false);
    EXPECT_EQ(host.SupplyLevel(1), 0) << "flag false only prepares the level";
    host.PowerSupply2Set(800, true);
    EXPECT_EQ(host.SupplyLevel(1), 180);
    EXPECT_EQ(host.SupplyLevel(2), 800);
    EXPECT_EQ(host.SupplyLevel(3), 160);

    host.PowerSupply1Set(0, false);
    host.PowerSupply2Set(0, false);
    EXPECT_EQ(host.SupplyLevel(2), 800);
    host.PowerSupply3Set(0, true);
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(host.SupplyLevel(s), 0) << "supply " << s;
}

}  // namespace
