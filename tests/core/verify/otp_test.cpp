// The OTP area of a test device definition: two sectors (image sectors 10
// and 11) on OTP pages 0 and 1 (block 0, pages 2 and 3), the second a
// 64-word sector from column 8. Programmed, verified, read and
// blank-checked, each window taking only the sectors it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/verify/verify_fixture.h"

namespace verifytest {
namespace {

// Fields are image sector, device block, page and column in words. {11, 0, 3, 8} sends image
// sector 11 to block 0, page 3, from word 8, so bytes 0 to 15 of that page stay 0xFF.
const NAND_OTP_Sector kSectors[] = {{10, 0, 2, 0}, {11, 0, 3, 8}};

// The entry bytes must equal the otpEntry of the simulated geometry in the fixture's Config, and
// pages 2 and 3 must lie in the rows its otpFirstRow and otpPages set aside.
NAND_OTP_Info MakeOtp() {
    NAND_OTP_Info otp{};
    otp.SectorCount = 2;
    otp.EntryCmdLen = 2;
    otp.EntryCmd[0] = 0x29;
    otp.EntryCmd[1] = 0x17;
    otp.CmdFlags = NAND_OTP_Info::kSendAddrEnd | NAND_OTP_Info::kSendProgEnd;
    otp.AddrEndCmd = 0x30;
    otp.ProgEndCmd = 0x10;
    // Only a pointer to the static table. Ready copies SectorCount entries into the Rig, where the
    // algorithm reads them, so count and table must agree.
    otp.Sectors = kSectors;
    return otp;
}

constexpr uint32_t kSmallSectorWords = 64;
constexpr uint32_t kColumn = 8;
constexpr bool kStandard = false;  // Ready(sequencer)

// The OTP operations are the processor's on every FPGA, after either verify
// road: the standard FPGA serves them all.
class OtpArea : public VerifyTest {
protected:
    // otp and otp_sizes have to be filled before Ready, which builds both into the key that
    // decides whether the shared algorithm is reused, and cuts the End of each listed image sector
    // to the given size.
    void Start(const std::vector<Feature>& features = {}) {
        otp = MakeOtp();
        otp_sizes = {{10, dev.PageWords()}, {11, kSmallSectorWords}};
        ASSERT_NO_FATAL_FAILURE(Ready(kStandard, int(VerifyScheme::kNumber), features, &otp));
        ASSERT_NO_FATAL_FAILURE(PowerUpScheme());
    }
    // Image bytes of an OTP image sector.
    std::vector<uint8_t> SectorBytes(uint32_t index, uint32_t words) const {
        // A sector's data starts at its block boundary in the image however short it is. With
        // 16-bit pages of 132 words a block is 2112 bytes, so sector 10 starts at byte 21120.
        const size_t at = size_t(index) * dev.BlockBytes();
        return std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + words * 2));
    }
    // What OTP page 0 and 1 of a device should hold after programming.
    std::vector<uint8_t> WantPage(int otpPage) const {
        if (otpPage == 0) return SectorBytes(10, dev.PageWords());
        std::vector<uint8_t> p(dev.PageBytes(), 0xFF);
        const std::vector<uint8_t> data = SectorBytes(11, kSmallSectorWords);
        // Columns count words and the vector counts bytes: 64 words from column 8 fill bytes 16 to
        // 143, and the rest stays erased.
        std::copy(data.begin(), data.end(), p.begin() + kColumn * 2);
        return p;
    }
    // Runs an OTP operation over windows of `window_blocks` of the twelve
    // image sectors.
    sim::WindowRun Windows(int (VerifyProbe::*op)(ImagePageInfo&), uint32_t window_blocks = 12) {
        // The default of 12 blocks puts the whole image in one window; a smaller number splits it.
        // A raised error comes back as -1 through Run.
        sim::ImageWindows w(dev.BlockBytes(), window_blocks);
        return w.Deliver(image, kImageSectors,
                         [&](ImagePageInfo& info) { return Run([&] { return (nand->*op)(info); }); });
    }

    NAND_OTP_Info otp{};
};

TEST_F(OtpArea, ProgramVerifyReadRoundTrip) {
    Start();
    EXPECT_EQ(Run([&] { return nand->BlankCheckOTP(); }), 0);
    const std::vector<std::string> console = programmer->ConsoleLines();
    EXPECT_TRUE(std::find(console.begin(), console.end(), "StdNand::BlankCheck()  BlankCheck OTP pages finished") !=
                console.end());

    EXPECT_EQ(Windows(&VerifyProbe::ProgramOTP).result, 0);
    // The road that programs leaves the area with its closing reset.
    EXPECT_TRUE(device(0).InOtpMode());
    // The device is still in OTP mode after ProgramOTP, so the test issues the reset itself.
    EXPECT_EQ(Run([&] { return nand->ResetDevice(); }), 0);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_EQ(bbmtest::HexDiff(device(s).RawOtpPage(0), WantPage(0)), "");
        EXPECT_EQ(bbmtest::HexDiff(device(s).RawOtpPage(1), WantPage(1)), "");
        EXPECT_EQ(device(s).OtpProgramCount(0), 1u);
        // OTP page 0 shares row 2 with block 0 page 2 of the array. Data found there would mean
        // the program ran without the OTP entry in effect.
        EXPECT_TRUE(device(s).PageErased(0, 2)) << "the array page of the same row is untouched";
    }
    EXPECT_EQ(Windows(&VerifyProbe::VerifyOTP).result, 0);

    SelectReadSocket(2);
    std::vector<uint8_t> out;
    sim::ImageWindows w(dev.BlockBytes(), 12);
    EXPECT_EQ(w.Collect(out, kImageSectors, [&](ImagePageInfo& i) { return Run([&] { return nand->ReadOTP(i); }); })
                  .result,
              0);
    const size_t s10 = size_t(10) * dev.BlockBytes(), s11 = size_t(11) * dev.BlockBytes();
    EXPECT_EQ(bbmtest::HexDiff(std::vector<uint8_t>(out.begin() + long(s10), out.begin() + long(s10 + dev.PageBytes())),
                               WantPage(0)),
              "");
    EXPECT_EQ(bbmtest::HexDiff(
                  std::vector<uint8_t>(out.begin() + long(s11), out.begin() + long(s11 + 2 * kSmallSectorWords)),
                  SectorBytes(11, kSmallSectorWords)),
              "");
    // Collect starts from erased windows, so the byte after the 128 of sector 11 stays 0xFF unless
    // the read runs on.
    EXPECT_EQ(out[s11 + 2 * kSmallSectorWords], 0xFF) << "nothing read past the sector";

    // Programmed pages are no longer blank.
    EXPECT_EQ(Run([&] { return nand->BlankCheckOTP(); }), 0);
    // The call itself still answers 0; a page that is not blank shows up only in the host's socket
    // failures.
    ASSERT_FALSE(host().DutErrors().empty());
    EXPECT_EQ(host().DutErrors()[0].code, uint32_t(AlgorithmTypes::BLANKCHECK));
    EXPECT_EQ(host().DutErrors()[0].mask, 0xF);
    // Detail is the page row plus the word within the page: row 2, word 0.
    EXPECT_EQ(host().DutErrors()[0].detail, 0x0002u);
    EXPECT_EQ(Faults(), "");
}

TEST_F(OtpArea, AMismatchOnOneSocketIsReportedAtItsWord) {
    Start();
    ASSERT_EQ(Windows(&VerifyProbe::ProgramOTP).result, 0);
    std::vector<uint8_t> p = device(1).RawOtpPage(1);
    // Word 13 of the page is the sector's word 5. Its high byte is (8 + 5) * 2 + 1 = 27, inside
    // the programmed bytes 16 to 143.
    p[(kColumn + 5) * 2 + 1] ^= 0x04;
    device(1).WriteRawOtpPage(1, p);
    EXPECT_EQ(Windows(&VerifyProbe::VerifyOTP).result, 0);
    ASSERT_EQ(host().DutErrors().size(), 1u) << Reports();
    EXPECT_EQ(host().DutErrors()[0].code, 5u);
    EXPECT_EQ(host().DutErrors()[0].mask, 0x2);
    // Row 3 plus word 13 gives 0x10: the word counts from the start of the page, not of the
    // sector.
    EXPECT_EQ(host().DutErrors()[0].detail, 0x0003u + kColumn + 5);
}

TEST_F(OtpArea, EachWindowTakesTheSectorsItHolds) {
    Start();
    std::vector<uint32_t> programmedAfter;  // OTP pages written after each window
    sim::ImageWindows w(dev.BlockBytes(), 11);
    const sim::WindowRun run = w.Deliver(image, kImageSectors, [&](ImagePageInfo& info) {
        const int r = Run([&] { return nand->ProgramOTP(info); });
        // Packs both counters into one number, page 0 in the units and page 1 in the tens. The
        // sequence 1, 11 means one write each; programming page 0 again in the second window would
        // give 12.
        programmedAfter.push_back(device(0).OtpProgramCount(0) + 10 * device(0).OtpProgramCount(1));
        return r;
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.windows, 2u);
    // The window of sectors 0..10 holds sector 10 only; the next one sector 11.
    EXPECT_EQ(programmedAfter, (std::vector<uint32_t>{1, 11}));
}

TEST_F(OtpArea, SectorsTheHostLeavesOutAreSkippedUnlessForcedForBlankCheck) {
    Start();
    host().SetBlockUsageFlag(1, 11, false);
    EXPECT_EQ(Windows(&VerifyProbe::ProgramOTP).result, 0);
    EXPECT_EQ(device(0).OtpProgramCount(0), 1u);
    EXPECT_EQ(device(0).OtpProgramCount(1), 0u);

    // Sector 10 blank again and sector 11 written behind the algorithm's
    // back: only a forced blank check looks at sector 11.
    for (int s = 0; s < 4; ++s) {
        device(s).WriteRawOtpPage(0, std::vector<uint8_t>(dev.PageBytes(), 0xFF));
        device(s).WriteRawOtpPage(1, WantPage(1));
    }
    // Sector 11 now holds data on every socket, yet its usage flag is still off, so nothing is
    // reported.
    EXPECT_EQ(Run([&] { return nand->BlankCheckOTP(); }), 0);
    EXPECT_EQ(Reports(), "none");

    host().SetFeature("Force OTP Blank Check", 1);
    // Clears the Rig's key so that the next test builds a new algorithm instead of inheriting the
    // forced blank check.
    Changed();
    // Initialised again after the feature is set, the same order as in Ready.
    ASSERT_EQ(Run([&] { return nand->Initialize(); }), 0);
    host().SetBlockUsageFlag(1, 10, false);
    EXPECT_EQ(Run([&] { return nand->BlankCheckOTP(); }), 0);
    ASSERT_EQ(host().DutErrors().size(), 1u) << Reports();
    EXPECT_EQ(host().DutErrors()[0].code, uint32_t(AlgorithmTypes::BLANKCHECK));
    EXPECT_EQ(host().DutErrors()[0].mask, 0xF);
    // Row 3 plus column 8: the sector's first word, already not blank.
    EXPECT_EQ(host().DutErrors()[0].detail, 0x0003u + kColumn);
}

TEST_F(OtpArea, SectorDataOutsideTheWindowIsRefused) {
    Start();
    // A window over image sector 10 that ends in the middle of its data.
    std::vector<uint8_t> buf(dev.PageBytes() / 2, 0xA5);
    // The buffer holds 132 bytes from image offset 21120, while sector 10 needs 264.
    ImagePageInfo info = sim::ImageWindows::MakeInfo(buf.data(), buf.size(), 10, 1, uint64_t(10) * dev.BlockBytes());
    EXPECT_EQ(Run([&] { return nand->ProgramOTP(info); }), -1);
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->code, 40u);
    // The refusal comes before anything is written to page 0.
    EXPECT_EQ(device(0).OtpProgramCount(0), 0u);
}

TEST_F(OtpArea, ASectorLargerThanItsPageIsRefused) {
    otp = MakeOtp();
    // 8 + 132 words would end at 140 on a page of 132. Start would set the fitting size, so this
    // test calls Ready itself.
    otp_sizes = {{10, dev.PageWords()}, {11, dev.PageWords()}};  // from column 8: past the page end
    ASSERT_NO_FATAL_FAILURE(Ready(kStandard, int(VerifyScheme::kNumber), {}, &otp));
    EXPECT_EQ(Windows(&VerifyProbe::VerifyOTP).result, -1);
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->code, 40u);
}

TEST_F(OtpArea, VerifyAndReadEndWithTheOtpArea) {
    Start();
    // The array blocks must match the image too, or Verify would report them beside the OTP
    // mismatch expected below.
    LayOut();
    ASSERT_EQ(Windows(&VerifyProbe::ProgramOTP).result, 0);
    ASSERT_EQ(Run([&] { return nand->ResetDevice(); }), 0);
    std::vector<uint8_t> p = device(3).RawOtpPage(0);
    p[40] ^= 0x80;
    device(3).WriteRawOtpPage(0, p);
    // Windows of 4 cover sectors 0 to 3, 4 to 7 and 8 to 11; the last one holds both OTP sectors.
    EXPECT_EQ(VerifyWindows(kImageSectors, 4).result, 0);
    ASSERT_EQ(host().DutErrors().size(), 1u) << Reports();
    EXPECT_EQ(host().DutErrors()[0].mask, 0x8);
    // Byte 40 is word 20, on row 2.
    EXPECT_EQ(host().DutErrors()[0].detail, 0x0002u + 20);

    std::vector<uint8_t> out;
    // Socket 0 is read because only socket 3 was altered.
    EXPECT_EQ(ReadWindows(0, out, kImageSectors, 4).result, 0);
    const size_t s10 = size_t(10) * dev.BlockBytes();
    EXPECT_EQ(bbmtest::HexDiff(std::vector<uint8_t>(out.begin() + long(s10), out.begin() + long(s10 + dev.PageBytes())),
                               WantPage(0)),
              "");
}

TEST_F(OtpArea, WithoutAnOtpDescriptionTheRoadsNeverEnterTheArea) {
    ASSERT_NO_FATAL_FAILURE(Ready(kStandard));
    ASSERT_NO_FATAL_FAILURE(PowerUpScheme());
    LayOut();
    for (int s = 0; s < 4; ++s) device(s).EnableLog(true);
    // All twelve sectors are walked, including 10 and 11, so only the absent description keeps the
    // roads out of the area.
    EXPECT_EQ(VerifyWindows(kImageSectors, 6).result, 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadWindows(0, out, kImageSectors, 6).result, 0);
    for (int s = 0; s < 4; ++s)
        for (const std::string& l : device(s).Log()) EXPECT_EQ(l.find("OTP"), std::string::npos) << l;
    EXPECT_EQ(Reports(), "none");
}


}  // namespace
}  // namespace verifytest
