/*
 * Checks the simulated part's OTP area and its packages with two dies. The OTP tests send the
 * entry sequence and then use ordinary read, program and erase commands, whose rows now mean OTP
 * pages until a reset ends the mode. The die tests switch chip enables by hand, since Driver
 * starts with die 0 selected, and check which die answers and how a row address maps to a block of
 * the whole package. Misuse is expected to show both as a failed status and as a recorded
 * violation.
 */
#include <gtest/gtest.h>

#include "nand_driver.h"

namespace {

using nandtest::Driver;
using nandtest::Pattern;
using nandtest::SameBytes;
using sim::NandDevice;
using sim::NandGeometry;
using sim::NandViolationKind;

// Four pages from row 2 cover rows 2 to 5, so rows 1 and 6 are the nearest ones outside the area.
NandGeometry WithOtp() {
    NandGeometry g = nandtest::Large8();
    g.otpPages = 4;
    g.otpFirstRow = 2;  // OTP page i at block 0, page 2 + i
    g.otpEntry = {0x29, 0x17};
    return g;
}

// Both bytes must come in this order with no other command between them, and the chip must already
// be enabled.
void EnterOtp(NandDevice& d) {
    d.Command(0x29);
    d.Command(0x17);
}

TEST(NandOtp, EntrySequenceRedirectsReadAndProgramUntilReset) {
    NandDevice dev(WithOtp());
    Driver bus(dev);
    const std::vector<uint8_t> data = Pattern(2112, 11);
    EnterOtp(dev);
    EXPECT_TRUE(dev.InOtpMode());
    // Block 0, page 3 is row 3, which is OTP page 3 - 2 = 1.
    EXPECT_EQ(bus.Program(0, 3, data), 0xC0);
    EXPECT_TRUE(SameBytes(dev.RawOtpPage(1), data));
    EXPECT_EQ(dev.OtpProgramCount(1), 1u);
    EXPECT_TRUE(dev.PageErased(0, 3)) << "the array page of the same row is untouched";
    EXPECT_TRUE(SameBytes(bus.Read(0, 3), data));

    bus.Reset();
    EXPECT_FALSE(dev.InOtpMode());
    EXPECT_TRUE(SameBytes(bus.Read(0, 3), std::vector<uint8_t>(2112, 0xFF)));
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
}

TEST(NandOtp, ReadAfterAHostDelayNeedsTimeToPass) {
    NandDevice dev(WithOtp());
    Driver bus(dev);
    const std::vector<uint8_t> data = Pattern(2112, 12);
    dev.WriteRawOtpPage(0, data);
    // The OTP road waits a fixed delay instead of polling the status.
    for (bool waited : {false, true}) {
        SCOPED_TRACE(waited ? "with the delay passed" : "without");
        // The first round records violations on purpose, so the second round needs an empty list
        // for its own check.
        dev.ClearViolations();
        EnterOtp(dev);
        dev.Command(0x00);
        bus.Addr(bus.AddressOf(0, 2));
        dev.Command(0x30);
        // Passes the part's read time without a status read, which would switch the output from
        // page data to status.
        if (waited) dev.Elapse(dev.Geometry().busyPolls.read);
        const std::vector<uint8_t> got = bus.ReadBytes(4);
        if (waited) {
            EXPECT_TRUE(SameBytes(got, std::vector<uint8_t>(data.begin(), data.begin() + 4)));
            EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
        } else {
            EXPECT_TRUE(SameBytes(got, std::vector<uint8_t>(4, 0xFF)));
            // Each of the four read cycles made too early counts as one violation.
            EXPECT_EQ(dev.ViolationCount(NandViolationKind::WhileBusy), 4u);
        }
        // Leaves OTP mode, so that the next round can send the entry sequence from the normal
        // state.
        bus.Reset();
    }
}

TEST(NandOtp, TheAreaCannotBeErasedOrAddressedOutsideItsPages) {
    NandDevice dev(WithOtp());
    Driver bus(dev);
    dev.WriteRawOtpPage(3, std::vector<uint8_t>(2112, 0x00));
    EnterOtp(dev);
    EXPECT_EQ(bus.Erase(0), 0xC1);
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::Protocol), 1u);
    EXPECT_EQ(dev.RawOtpPage(3)[0], 0x00);

    EXPECT_EQ(bus.Program(0, 1, {0x00}), 0xC1) << "row 1 lies before the OTP pages";
    EXPECT_EQ(bus.Program(0, 6, {0x00}), 0xC1) << "row 6 lies after them";
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::OutOfRange), 2u);
    EXPECT_TRUE(dev.PageErased(0, 1));
}

TEST(NandOtp, ABrokenEntrySequenceIsAViolation) {
    NandDevice dev(WithOtp());
    Driver bus(dev);
    dev.Command(0x29);
    // 0x70 arrives where the second entry byte, 0x17, is due.
    dev.Command(0x70);
    EXPECT_FALSE(dev.InOtpMode());
    ASSERT_EQ(dev.Violations().size(), 1u);
    EXPECT_NE(dev.Violations()[0].text.find("OTP entry sequence broken off after 1 bytes"), std::string::npos);
    EXPECT_EQ(dev.ReadData() & 0x40, 0x40) << "the breaking command still runs";

    NandDevice plain(nandtest::Large8());
    // No Driver is made for this part, so its chip enable has to be set by hand.
    plain.ChipEnable(true);
    // Neither of the two entry bytes is a command this part knows, which gives the two violations.
    EnterOtp(plain);
    EXPECT_EQ(plain.ViolationCount(NandViolationKind::Protocol), 2u) << "a part without OTP knows no entry";
}

// With `absolute` false a row counts from the start of the selected die; with true it counts from
// the start of the package.
NandGeometry TwoDies(bool absolute) {
    NandGeometry g = NandGeometry::BuiltInPart();
    g.dies = 2;
    g.dieAbsoluteRows = absolute;
    g.dieIdentity = {{0x2C, 0xB3}, {0x2C, 0xB4}};
    return g;
}

TEST(NandDies, EachDieHasItsChipEnableIdentityAndBlocks) {
    NandDevice dev(TwoDies(false));
    Driver bus(dev);  // die 0 selected
    dev.ChipEnable(0, false);
    dev.ChipEnable(1, true);
    EXPECT_EQ(bus.Identity(2), (std::vector<uint8_t>{0x2C, 0xB4}));
    EXPECT_EQ(bus.Program(5, 1, Pattern(2112, 1)), 0xC0);
    // The device lists blocks by their place in the package, so block 5 of die 1 is 4096 + 5 =
    // 4101.
    EXPECT_EQ(dev.BlocksWithData(), std::vector<uint32_t>{4096 + 5}) << "rows are relative to the die";
    EXPECT_EQ(bus.Program(4096, 0, {0, 0}), 0xC1) << "beyond the die's own blocks";
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::OutOfRange), 1u);

    // The dies share the ready line but answer their own status.
    bus.d.Command(0x60);
    bus.Addr(bus.AddressOf(5, 0, 0, true));
    bus.d.Command(0xD0);
    dev.ChipEnable(1, false);
    dev.ChipEnable(0, true);
    EXPECT_FALSE(dev.IsReady());
    // Die 0 reports itself ready although the shared line above still shows die 1's work.
    EXPECT_EQ(bus.Status() & 0x40, 0x40);

    // With both dies enabled, a single read makes both drive the bus, which must count as one
    // contention.
    dev.ChipEnable(1, true);
    dev.Elapse(100);
    dev.Command(0x70);
    dev.ReadData();
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::BusContention), 1u);
}

TEST(NandDies, AbsoluteRowsMustLieInTheSelectedDie) {
    NandDevice dev(TwoDies(true));
    Driver bus(dev);
    dev.ChipEnable(0, false);
    dev.ChipEnable(1, true);
    // As a package address, block 5 lies in die 0, which is not selected, so it fails. Block 4101
    // is die 1's own block 5 and succeeds.
    EXPECT_EQ(bus.Program(5, 0, {0, 0}), 0xC1);
    EXPECT_EQ(bus.Program(4101, 0, {0, 0}), 0xC0);
    EXPECT_EQ(dev.BlocksWithData(), std::vector<uint32_t>{4101});
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::OutOfRange), 1u);
    dev.ChipEnable(2, true);
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::Protocol), 1u) << "a chip enable the package lacks";
}

}  // namespace
