// Power-up on the simulated programmer: supplies and pins, the bad-block
// map of up to four sockets, the scheme's part in the order of the road,
// and the errors that end a power-up.
#include <gtest/gtest.h>

#include <functional>

#include "core/powerup/powerup_fixture.h"

namespace powertest {
namespace {

using sim::HostCall;

// The scheme calls a clean power-up makes, for a map.
std::vector<std::string> ExpectedEvents(const std::vector<std::pair<uint16_t, uint32_t>>& reports) {
    // The first three calls and the last three are fixed; the reports come between them, one for
    // each pair given.
    std::vector<std::string> e = {"BB_InitialHandleBBMark", "GetBlocksToMarkBad", "NewDevicesNotify"};
    for (const auto& r : reports) {
        char t[48];
        // The mask is written in hex and the block in decimal, the form in which the scheme
        // records its calls.
        std::snprintf(t, sizeof t, "ReportBadBlock(0x%X, %u)", unsigned(r.first), unsigned(r.second));
        e.push_back(t);
    }
    e.insert(e.end(), {"ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify"});
    return e;
}

std::string Join(const std::vector<std::string>& v) {
    std::string t;
    for (const std::string& s : v) t += "  " + s + "\n";
    return t;
}

// Adds the FPGA variant as a parameter, so each TEST_P below runs once for each variant.
class PowerUpOnFpga : public PowerUpTest, public ::testing::WithParamInterface<Fpga> {};

INSTANTIATE_TEST_SUITE_P(BothFpgas, PowerUpOnFpga, ::testing::Values(Fpga::Standard, Fpga::Accelerated),
                         [](const ::testing::TestParamInfo<Fpga>& i) {
                             // Gives the test names a readable ending in place of an index.
                             return i.param == Fpga::Standard ? "Standard" : "Accelerated";
                         });

// The map, the scheme's reports and its order of calls are checked for one algorithm that serves
// five jobs in a row, so anything left over from one job would show in the next.
TEST_P(PowerUpOnFpga, FactoryBadBlocksReachTheMapAndTheSchemeOncePerBlock) {
    // One set of devices, jobs of one to four sockets one after the other.
    const BadLists bad = {{{1, 7}, {7}, {7, 30, 31}, {12}}};
    struct Case {
        const char* name;
        uint8_t sockets;  // in the job, by socket index
    };
    // The sockets are bits by index: 0x05 is sockets 0 and 2, which gives 7:0x5, and 0x0B is
    // sockets 0, 1 and 3.
    const Case cases[] = {
        {"one socket", 0x08},
        {"two sockets sharing a block", 0x05},
        {"three sockets", 0x0B},
        {"four sockets", 0x0F},
        {"one socket without bad blocks", 0x02},
    };
    Ready(SmallPart(), bad, GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the scheme recorded for the job before; its settings are kept apart in
        // config.
        TestScheme::record = TestScheme::Record();
        host().SetActiveSockets(c.sockets);
        host().ClearRecords();

        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what() << "\n" << EventLogText();
        EXPECT_EQ(*r.value, 0);

        // A socket outside the job must leave no bits in the map, although its device has bad
        // blocks.
        BadLists inJob;
        for (unsigned s = 0; s < 4; ++s)
            if (c.sockets & (1u << s)) inJob[s] = bad[s];
        EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText(inJob));

        // One report per bad block, ascending, with the map byte as mask.
        std::vector<std::pair<uint16_t, uint32_t>> want;
        // Taken from the map just checked, walking up the block numbers, so both the order and the
        // masks of the reports are tested.
        for (uint32_t b = 0; b < params.DevBlocks; ++b)
            if (nand->m_PrimaryBadBlockInfo_p[b]) want.emplace_back(nand->m_PrimaryBadBlockInfo_p[b], b);
        EXPECT_EQ(TestScheme::record.reports, want);
        EXPECT_EQ(TestScheme::record.events, ExpectedEvents(want)) << Join(TestScheme::record.events);
        // 32 is the number of blocks of the small part, so the scheme must get the whole map back,
        // zeros included.
        EXPECT_EQ(TestScheme::record.report_back,
                  std::vector<uint8_t>(nand->m_PrimaryBadBlockInfo_p, nand->m_PrimaryBadBlockInfo_p + 32));
        EXPECT_EQ(nand->m_SavedBBMap_p, nullptr) << "answer 2: nothing to mark, no saved map";

        EXPECT_TRUE(host().DutErrors().empty());
        EXPECT_TRUE(Violations().empty()) << Violations();
        EXPECT_TRUE(host().Faults().empty());
        EXPECT_EQ(nand->m_QwState1, 0xFFFFFFFFu);
        EXPECT_EQ(nand->m_QwState2, 0xFFFFFFFFu);
        EXPECT_EQ(nand->m_OpState, 0xFF);
        EXPECT_EQ(nand->m_ChipEcc, 0) << "the scan switches on-chip ECC off";
        EXPECT_EQ(host().ScanMode(), 1u) << "scan mode back on after the scan";
        // The scheme's report lines name every socket, the left-out ones as disabled.
        EXPECT_TRUE(LogHasPrefix("Skt1 bad blocks= ")) << EventLogText();
        EXPECT_TRUE(LogHasPrefix("Skt4 bad blocks= ")) << EventLogText();

        // Needed before the next job, and a test too: with nothing marked in between, the check at
        // power-down must find no difference.
        auto d = PowerDown();
        ASSERT_FALSE(d.Raised()) << d.exception->what();
        EXPECT_TRUE(host().DutErrors().empty()) << "the marks are as the power-up found them";
    }
}

// Supplies, two pins and the device power state must come in a fixed order, which bit 31 of
// DieFlags and the device number change.
TEST_P(PowerUpOnFpga, SuppliesAndPinsComeInOrder) {
    struct Case {
        const char* name;
        uint32_t die_flags;
        uint32_t device_num;
        std::vector<HostCall> calls;  // supplies, pins and device power, in order
    };
    // The first two rows differ in the places of supplies 1 and 3, with supply 2 third in both.
    // The last row is the first one without its two calls for pin 179.
    const Case cases[] = {
        {"first supply first",
         0,
         831,
         {{"PinLevelSet", {12, 0, 0, 0}},
          {"PinLevelSet", {179, 0, 0, 0}},
          {"PowerSupply1Set", {180, 0}},
          {"PowerSupply3Set", {160, 0}},
          {"PowerSupply2Set", {800, 1}},
          {"PinLevelSet", {12, 1, 0, 0}},
          {"PinLevelSet", {179, 0, 0, 0}},
          {"DevicePowerStateSet", {1}}}},
        {"DieFlags bit 31: third supply first",
         1u << 31,
         831,
         {{"PinLevelSet", {12, 0, 0, 0}},
          {"PinLevelSet", {179, 0, 0, 0}},
          {"PowerSupply3Set", {160, 0}},
          {"PowerSupply1Set", {180, 0}},
          {"PowerSupply2Set", {800, 1}},
          {"PinLevelSet", {12, 1, 0, 0}},
          {"PinLevelSet", {179, 0, 0, 0}},
          {"DevicePowerStateSet", {1}}}},
        {"device 531 never drives pin 179",
         0,
         531,
         {{"PinLevelSet", {12, 0, 0, 0}},
          {"PowerSupply1Set", {180, 0}},
          {"PowerSupply3Set", {160, 0}},
          {"PowerSupply2Set", {800, 1}},
          {"PinLevelSet", {12, 1, 0, 0}},
          {"DevicePowerStateSet", {1}}}},
    };
    // The device parameters are read at every power-up: one algorithm
    // serves all rows.
    Ready(SmallPart(), {}, GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parms.DieFlags = c.die_flags;
        parms.DeviceNum = c.device_num;
        // Switching off first gives each row a start from unpowered supplies; the records are
        // cleared next, so the calls of this power-down are not counted.
        ASSERT_FALSE(PowerDown().Raised());
        host().ClearRecords();
        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        std::vector<HostCall> got;
        // The pin number is the first argument of PinLevelSet. Other pins are driven as well and
        // are left out, so the comparison covers the order of just these calls.
        for (const HostCall& call : host().Calls())
            if (call.op.rfind("PowerSupply", 0) == 0 || call.op == "DevicePowerStateSet" ||
                (call.op == "PinLevelSet" && (call.args[0] == 12 || call.args[0] == 179)))
                got.push_back(call);
        EXPECT_EQ(got, c.calls);
        // Whatever the order, the levels reached are the same.
        EXPECT_EQ(host().SupplyLevel(1), 180);
        EXPECT_EQ(host().SupplyLevel(2), 800);
        EXPECT_EQ(host().SupplyLevel(3), 160);
        EXPECT_TRUE(host().DevicePowered());
        EXPECT_EQ(host().PinLevel(8), 1u) << "chip enable left inactive";
    }
}

// --- The scheme's blocks to mark ------------------------------------------------------

TEST_F(PowerUpTest, AnAnswerOtherThanTwoSavesTheMapAndAddsTheSchemesBlocks) {
    // Socket 1 already has block 7 from the factory, which the scheme also asks for, to show that
    // a block wanted twice appears once.
    BadLists bad = {{{}, {7, 9}, {}, {2}}};
    // Answer 2 is missing because it means that there is nothing to mark; the test of factory bad
    // blocks covers it.
    for (int answer : {0, 1, 3}) {
        SCOPED_TRACE(answer);
        TestScheme::Reset();
        TestScheme::config.mark_result = answer;
        // Socket 1 gets 3 and the factory-bad 7; 40 lies past the device;
        // socket 2 is not in the job.
        TestScheme::config.mark_blocks = {{{}, {3, 7, 40}, {5}, {}}};
        // Each round boots anew, so the saved map of the round before is not in the way of this
        // power-up.
        Ready(SmallPart(), bad);
        host().SetActiveSockets(0x0B);
        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(nand->m_MarkBadResult, uint32_t(answer));
        EXPECT_EQ(nand->m_MarkBadPages, 1);
        ASSERT_NE(nand->m_SavedBBMap_p, nullptr);
        EXPECT_EQ(MapText(nand->m_SavedBBMap_p), ExpectedMapText(bad)) << "the factory map as read";
        // Block 40 is past the 32 blocks and falls away, as does block 5 of socket 2, since 0x0B
        // leaves that socket out. Blocks 3 and 7 join the factory-bad 9 on socket 1.
        EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText({{{}, {3, 7, 9}, {}, {2}}}));
        // The reports follow the map with the added blocks, not the saved one: block 3 is reported
        // although the factory did not mark it.
        const std::vector<std::pair<uint16_t, uint32_t>> want = {{0x8, 2}, {0x2, 3}, {0x2, 7}, {0x2, 9}};
        EXPECT_EQ(TestScheme::record.reports, want);
    }

    // A second power-up without a power-down finds the saved map still there.
    host().ClearRecords();
    // The last round ended without a PowerDown, which is what would have given up the saved map.
    auto again = PowerUp();
    ASSERT_TRUE(again.Raised());
    EXPECT_EQ(again.exception->code, 553u);
    EXPECT_EQ(again.exception->message, "Memory Leak Detected");
}

// --- Errors that end the power-up ------------------------------------------------------

TEST_F(PowerUpTest, SchemeAndDeviceFailuresEndThePowerUpWithTheirError) {
    struct Case {
        const char* name;
        std::function<void(PowerUpTest&)> arrange;  // after Initialize
        const char* message;
        std::vector<std::string> last_events;  // the scheme's calls end with these
    };
    // In the first row blocks 4, 9 and 20 are bad. Block 4 is reported with mask 0x1, block 9 with
    // 0x2 is refused, and block 20 is no longer reported. The third row lists no calls, so its end
    // of the record is not tested.
    const Case cases[] = {
        {"the scheme refuses a bad block",
         [](PowerUpTest&) { TestScheme::config.refuse_report_block = 9; },
         "Unknown error calling ReportBadBlock",
         {"ReportBadBlock(0x1, 4)", "ReportBadBlock(0x2, 9)"}},
        {"the scheme finds the bad blocks unacceptable",
         [](PowerUpTest&) { TestScheme::config.read_notify_true = true; },
         "unexpected number or position of bad blocks see eventlog",
         {"PostBadBlockInfo", "BadBlocksReadNotify"}},
        {"a device never gets ready and the host refuses the failure",
         [](PowerUpTest& t) {
             t.dev(2).SetNeverReady(true);
             t.host().RefuseDutErrors(1);
         },
         "Unknown error calling ResetDie",
         {}},
        {"the host refuses an identity failure twice",
         [](PowerUpTest& t) {
             t.dev(1).InjectWrongIdentity({0x2C, 0xB5});
             t.host().RefuseDutErrors(2);
         },
         "Unknown error calling BadBlockMemUpdate",
         {"BB_InitialHandleBBMark"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScheme::Reset();
        Ready(SmallPart(), {{{4}, {9, 20}, {}, {}}});
        // Runs after Ready, which builds new devices and a new host and would lose faults set
        // earlier.
        c.arrange(*this);
        auto r = PowerUp();
        ASSERT_TRUE(r.Raised()) << "answered " << (r.value ? *r.value : -1);
        EXPECT_EQ(r.exception->code, 553u);
        EXPECT_EQ(r.exception->message, c.message);
        EXPECT_EQ(r.exception->file, "stdnand");
        const auto& ev = TestScheme::record.events;
        // Without this the start of the range below could lie before the first event.
        ASSERT_GE(ev.size(), c.last_events.size());
        // Compares just the end of the record: a call made after the failing one would shift it
        // and fail the test.
        EXPECT_EQ(std::vector<std::string>(ev.end() - long(c.last_events.size()), ev.end()), c.last_events)
            << Join(ev);
    }
}

TEST_F(PowerUpTest, RecordedErrorsStillEndThePowerUpWithAFailure) {
    // A host that returns from its exception (tests only) gets a failure
    // answer, and nothing after the error runs.
    TestScheme::config.refuse_report_block = 4;
    Ready(SmallPart(), {{{4, 6}, {}, {}, {}}});
    host().SetExceptionMode(sim::ExceptionMode::Record);
    auto r = PowerUp();
    // The host recorded the error and did not throw it, so Call sees a normal return, with a
    // non-zero answer.
    ASSERT_FALSE(r.Raised());
    EXPECT_EQ(*r.value, 6);
    ASSERT_EQ(host().Exceptions().size(), 1u);
    // Blocks 4 and 6 are bad and 4 is refused, so one report means that 6 was not reached.
    EXPECT_EQ(TestScheme::record.reports.size(), 1u) << "reporting ended at the refused block";
    // Reporting the whole map back comes after the single reports and must not happen once one of
    // them is refused.
    EXPECT_TRUE(TestScheme::record.report_back.empty());
}

TEST_F(PowerUpTest, TheSchemeFailsSocketsWithUnusableBadBlocks) {
    // Eight bad blocks allowed: socket 0 has nine, socket 2 a bad block 0.
    BadLists bad = {{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {0, 5}, {5}}};
    Ready(SmallPart(), bad);
    auto r = PowerUp();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    // The log counts the sockets the other way round: index 0 appears as Skt4 and index 2 as Skt2.
    EXPECT_TRUE(LogHas("To many bad blocks on Skt4, need:10 blocks")) << EventLogText();
    EXPECT_TRUE(LogHas("Block 0 is bad on Skt2")) << EventLogText();
    const std::vector<sim::DutError> errors = host().DutErrors();
    // One error for each failed socket, with its own mask, unlike the single shared error of the
    // check at power-down.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].code, 6u);
    EXPECT_EQ(errors[0].mask, 0x01);
    EXPECT_EQ(errors[1].mask, 0x04);
    // 0x0F without 0x01 and 0x04 leaves sockets 1 and 3.
    EXPECT_EQ(host().ActiveSocketMask(), 0x0A) << "the other sockets go on";

    // A host that refuses such a failure ends the power-up.
    Ready(SmallPart(), bad);
    // One refusal is enough here, and the power-up ends with the same message as when the scheme
    // itself rejects the bad blocks.
    host().RefuseDutErrors(1);
    r = PowerUp();
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->message, "unexpected number or position of bad blocks see eventlog");
}

// Power-up must notice the missing Initialize before it touches a supply.
TEST_F(PowerUpTest, PowerUpBeforeInitializeIsAnError) {
    Boot();
    Create();
    auto r = PowerUp();
    ASSERT_TRUE(r.Raised());
    // This error has its own code, unlike the 553 of the failures during the scan and the scheme's
    // calls.
    EXPECT_EQ(r.exception->code, 32u);
    EXPECT_EQ(r.exception->message, "not intialized");
    EXPECT_TRUE(host().CallsOf("PowerSupply1Set").empty()) << "no supply switched on";
}

}  // namespace
}  // namespace powertest
