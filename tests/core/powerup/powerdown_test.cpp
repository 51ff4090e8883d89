// Power-down: the check that no bad-block mark appeared during the job, the
// scheme's own blocks in that check, and the switching off.
#include <gtest/gtest.h>


#include "core/powerup/powerup_fixture.h"
#include "platform/bytes.h"

namespace powertest {
namespace {

using AlgorithmTypes::READ;

// A mark page as the factory writes it: spare word 0 is 0x0000.
std::vector<uint8_t> MarkPage() {
    // The whole page is erased except for the mark word, so nothing else in it can count as a
    // mark.
    std::vector<uint8_t> page(SmallPart().PageBytes(), 0xFF);
    // Byte 2 * 1024 = 2048 is the first one after the main area.
    be::Store16(&page[2 * 1024], 0x0000);
    return page;
}

// Puts the mark on pages 0 and 1 of the block. Done after PowerUp, it looks like a mark made by
// the job, because the map was read while the block was still good.
void Mark(sim::NandDevice& d, uint32_t block) {
    for (uint32_t p : {0u, 1u}) d.WriteRawPage(block, p, MarkPage());
}

// Power-down reads the marks again and compares them with the map. Two sockets change here, on
// different blocks, to show one log line per block but a single error for both.
TEST_F(PowerUpTest, AMarkThatAppearedDuringTheJobFailsItsSocket) {
    // Block 3 is bad on sockets 0 and 2 from the start, so its marks agree with the map and add
    // nothing to the error.
    Ready(SmallPart(), {{{3}, {}, {3}, {}}});
    ASSERT_FALSE(PowerUp().Raised());
    Mark(dev(1), 12);
    Mark(dev(2), 20);
    host().ClearRecords();

    auto r = PowerDown();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    // The values are map bytes with one bit per socket index: socket 1 gives 0x2, and socket 2 in
    // the next line gives 0x4.
    EXPECT_TRUE(LogHas("Inconsistent Bad Block Info: Block 12 was 0x0, now it's 0x2\n")) << EventLogText();
    EXPECT_TRUE(LogHas("Inconsistent Bad Block Info: Block 20 was 0x0, now it's 0x4\n")) << EventLogText();
    const std::vector<sim::DutError> errors = host().DutErrors();
    ASSERT_EQ(errors.size(), 1u) << "one report for all changed sockets";
    EXPECT_EQ(errors[0].code, uint32_t(READ));
    // 0x02 for socket 1 and 0x04 for socket 2 together.
    EXPECT_EQ(errors[0].mask, 0x06);
    EXPECT_EQ(errors[0].detail, 0u);

    // Everything off, the maps and lists cleared.
    std::vector<sim::HostCall> tail;
    // Keeps the supply calls and the device power state in the order they came; rfind at position
    // 0 is a test for the prefix. The device power goes first and the supplies follow.
    for (const sim::HostCall& c : host().Calls())
        if (c.op.rfind("PowerSupply", 0) == 0 || c.op == "DevicePowerStateSet") tail.push_back(c);
    EXPECT_EQ(tail, (std::vector<sim::HostCall>{{"DevicePowerStateSet", {0}},
                                                 {"PowerSupply1Set", {0, 0}},
                                                 {"PowerSupply2Set", {0, 0}},
                                                 {"PowerSupply3Set", {0, 1}}}));
    EXPECT_FALSE(host().DevicePowered());
    EXPECT_EQ(host().PinLevel(12), 0u);
    // The algorithm object lives on after power-down, so its maps can still be read and must hold
    // zeros.
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), " (none)");
    EXPECT_EQ(MapText(nand->m_SecondaryBadBlockInfo_p), " (none)");
    EXPECT_EQ(TestScheme::record.cleanups, 1);
    EXPECT_FALSE(nand->m_bReadDone);
}

// Each row changes block 12 exactly as the test above does, where it is reported. The silence here
// is therefore due to the row's condition, and the supplies must go off all the same.
TEST_F(PowerUpTest, TheMarkCheckIsLeftOutWhenItCannotMeanAnything) {
    struct Case {
        const char* name;
        bool check_off;   // "Check BB Marker In DataFile" 0
        bool stop;        // the host asks to stop before power-down
        bool scan_fails;  // the power-up never completed its scan
    };
    const Case cases[] = {
        {"\"Check BB Marker In DataFile\" off", true, false, false},
        {"the host asks to stop", false, true, false},
        {"the power-up never read the marks", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list outlives a row, and Ready would otherwise apply the switched-off check to the
        // next one too.
        features.clear();
        if (c.check_off) features.push_back({"Check BB Marker In DataFile", 0});
        Ready(SmallPart(), {{{3}, {}, {}, {}}});
        if (c.scan_fails) {
            // A wrong identity the host refuses twice ends the scan.
            dev(1).InjectWrongIdentity({0x2C, 0x00});
            host().RefuseDutErrors(2);
            ASSERT_TRUE(PowerUp().Raised());
            // The device answers normally again, so what keeps the check away is the scan that
            // never completed.
            dev(1).ClearFaults();
        } else {
            ASSERT_FALSE(PowerUp().Raised());
        }
        Mark(dev(1), 12);
        // The stop is asked for after PowerUp, so that the power-up itself runs undisturbed.
        if (c.stop) host().RaiseSysEvtAfter(0);
        host().ClearRecords();
        auto r = PowerDown();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_FALSE(LogHasPrefix("Inconsistent Bad Block Info")) << EventLogText();
        EXPECT_TRUE(host().DutErrors().empty());
        EXPECT_EQ(host().SupplyLevel(1), 0);
        EXPECT_FALSE(host().DevicePowered());
    }
}

// Block 4 is good on the device, but the scheme wants it marked. Whether power-down accepts that
// depends on the scheme's answer, on a mark really being there, and on the job having read.
TEST_F(PowerUpTest, TheSchemesBlocksCountAsMarkedWhereTheyWillBe) {
    struct Case {
        const char* name;
        int mark_result;
        bool read_done;
        bool marks_written;  // the marking road wrote the scheme's marks
        bool inconsistent;
    };
    // After power-up the map holds 0x1 for block 4 in each row. Only the third row has neither a
    // mark on the device nor an entry that accounts for it, so the device's 0x0 is reported.
    const Case cases[] = {
        {"answer 1: added to the second map", 1, false, false, false},
        {"answer 0 and the marks written", 0, false, true, false},
        {"answer 0, marks never written", 0, false, false, true},
        {"answer 0 after a read job: added", 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset comes before the settings, which it would wipe, and the settings come before
        // PowerUp, which asks the scheme for its blocks.
        TestScheme::Reset();
        TestScheme::config.mark_result = c.mark_result;
        TestScheme::config.mark_blocks = {{{4}, {}, {}, {}}};
        Ready();
        ASSERT_FALSE(PowerUp().Raised());
        EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), " 4:0x1");
        if (c.marks_written) Mark(dev(0), 4);
        // Set by hand after power-up, in place of running a read job.
        nand->m_bReadDone = c.read_done;
        host().ClearRecords();
        ASSERT_FALSE(PowerDown().Raised());
        // Comparing with the flag also proves that the line is absent in the other rows.
        EXPECT_EQ(LogHas("Inconsistent Bad Block Info: Block 4 was 0x1, now it's 0x0\n"), c.inconsistent)
            << EventLogText();
        EXPECT_EQ(host().DutErrors().size(), c.inconsistent ? 1u : 0u);
        // A saved map still present would make the next power-up raise an error, so power-down has
        // to give it up.
        EXPECT_EQ(nand->m_SavedBBMap_p, nullptr);
    }
}

// Boot and Create without Initialize leave an algorithm that has no scan behind it; power-down
// must not depend on one to switch the supplies off.
TEST_F(PowerUpTest, PowerDownWithoutInitializeStillSwitchesOff) {
    Boot();
    Create();
    auto r = PowerDown();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(host().CallsOf("PowerSupply3Set"), (std::vector<sim::HostCall>{{"PowerSupply3Set", {0, 1}}}));
}

}  // namespace
}  // namespace powertest
